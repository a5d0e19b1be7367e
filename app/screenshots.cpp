// veskor-screenshots DIR FILE: the main window on FILE, one PNG per tab (the source page filled), maximised, with the
// tree widened to its longest label and with a cut label's tooltip, with the find results and
// with the 查看 menu open, with the opcode-map dialog, drawn offscreen on a 1600 x 1000 screen.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/veskor_app.h"
#include "chunk/chunk_file.h"
#include "app/veskor_dlg.h"
#include "views/code_transformer_dlg.h"
#include "views/codeedit_dlg.h"
#include "views/find_dlg.h"
#include "views/opcode_map_dlg.h"
#include "views/xxtea_key_dlg.h"
#include "res/resources.h"

namespace {

// Layouts and scroll bars catch up over a few rounds of posted events.
void Settle() {
  for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: veskor-screenshots DIR FILE [TEXT TO FIND]\n");
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  // A screen large enough for a maximised window worth looking at.
  const QString screen = folder + QStringLiteral("/offscreen-screen.json");
  QFile config(screen);
  if (!config.open(QIODevice::WriteOnly)) return 2;
  config.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  config.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).toLocal8Bit());
  QApplication application(argc, argv);
  veskor::app::CVeskorApp::PrepareDesktop(application);
  const auto save = [&](const QPixmap& picture, const QString& name) {
    const QString path = folder + u'/' + name;
    if (!picture.save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      std::exit(2);
    }
    std::printf("%s\n", qPrintable(path));
  };
  veskor::app::CVeskorDlg dialog({QStringLiteral("veskor"), QString::fromLocal8Bit(argv[2])});
  dialog.Create();
  dialog.window()->show();
  const char* names[] = {"header", "function-head", "code", "data", "source"};
  for (int tab = 0; tab < 5; ++tab) {
    dialog.pageTabs->Choose(tab);
    while (dialog.sourceView.Filling()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();
    const QString path = folder + QStringLiteral("/window-%1-%2.png").arg(tab).arg(QString::fromLatin1(names[tab]));
    if (!dialog.window()->grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 2;
    }
    std::printf("%s\n", qPrintable(path));
  }
  // The instruction editor on the fifth instruction of the main function.
  if (dialog.codeView.decodedCode.size() > 4) {
    veskor::views::CodeeditDlg editor;
    editor.targetRecord = &dialog.codeView.decodedCode[4];
    editor.Create();
    editor.window()->show();
    Settle();
    const QString path = folder + QStringLiteral("/instruction-editor.png");
    if (!editor.window()->grab().save(path)) return 2;
    std::printf("%s\n", qPrintable(path));
  }
  // A cut label of the tree at the designed size, and its tooltip.
  dialog.functionTree->tree()->expandAll();
  Settle();
  for (const auto& node : dialog.treeItems) {
    if (dialog.functionTree->CutLabelTip(node.treeItem).isEmpty()) continue;
    QTreeWidget* tree = dialog.functionTree->tree();
    const QPoint at = tree->visualItemRect(node.treeItem).center();
    QHelpEvent hover(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &hover);
    Settle();
    QPixmap scene = dialog.window()->grab();
    QPainter painter(&scene);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QTipLabel") && top->isVisible()) {
        painter.drawPixmap(top->pos() - dialog.window()->mapToGlobal(QPoint(0, 0)), top->grab());
      }
    }
    painter.end();
    save(scene, QStringLiteral("tree-tooltip.png"));
    QToolTip::hideText();
    break;
  }

  // The encoding conversion dialog as it opens, on the main function in its display code page.
  veskor::views::CCodeTransformerDlg transformer;
  transformer.prototype = dialog.rootProto;
  transformer.Create();
  transformer.window()->show();
  Settle();
  const QString transformerPath = folder + QStringLiteral("/encoding-conversion.png");
  if (!transformer.window()->grab().save(transformerPath)) return 2;
  std::printf("%s\n", qPrintable(transformerPath));
  // The prompt for an encrypted file's key, with the sign it suggests.
  veskor::views::XxteaKeyDlg prompt;
  prompt.sign = QStringLiteral("XXTEA");
  prompt.Create();
  prompt.window()->show();
  QApplication::processEvents();
  const QString promptPath = folder + QStringLiteral("/xxtea-key.png");
  if (!prompt.window()->grab().save(promptPath)) return 2;
  std::printf("%s\n", qPrintable(promptPath));

  // The opcode-map dialog with the map inferred from the chunk, two rows selected for a swap.
  veskor::chunk::Chunk loaded;
  if (veskor::chunk::LoadChunkFile(std::filesystem::path(argv[2]), loaded).ok()) {
    veskor::views::COpcodeMapDlg opcodeMap;
    opcodeMap.chunk = &loaded;
    opcodeMap.chunkFile = QString::fromLocal8Bit(argv[2]);
    opcodeMap.inferAtOnce = true;
    opcodeMap.Create();
    opcodeMap.window()->show();
    while (opcodeMap.Inferring()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    veskor::ui::ListControl& rows = opcodeMap.list(1002);
    rows.SelectRows(12, 13);
    Settle();
    save(opcodeMap.window()->grab(), QStringLiteral("opcode-map.png"));
    opcodeMap.window()->hide();
    veskor::chunk::ReleaseFunctionProto(&loaded.root);
  }

  // Maximised, on the code page of the function with the most instructions.
  dialog.window()->showMaximized();
  std::size_t largest = 0;
  for (std::size_t i = 0; i < dialog.treeItems.size(); ++i) {
    if (dialog.treeItems[i].proto->codeCount > dialog.treeItems[largest].proto->codeCount) largest = i;
  }
  dialog.functionTree->SelectItem(dialog.treeItems[largest].treeItem);
  dialog.functionTree->tree()->expandAll();
  dialog.pageTabs->Choose(2);
  Settle();
  save(dialog.window()->grab(), QStringLiteral("window-maximised.png"));

  // The tree widened by its bar until its longest label shows whole.
  dialog.window()->showNormal();
  dialog.window()->resize(1100, 640);
  Settle();
  int widest = 0;
  for (const auto& node : dialog.treeItems) {
    const QRect cell = dialog.functionTree->tree()->visualItemRect(node.treeItem);
    widest = std::max(widest, cell.left() + dialog.functionTree->tree()->fontMetrics().horizontalAdvance(node.treeItem->text(0)));
  }
  dialog.treeSplitter->SetOffset(widest + 24 - dialog.functionTree->tree()->viewport()->width());
  dialog.functionTree->SelectItem(dialog.treeItems.back().treeItem);
  dialog.pageTabs->Choose(3);
  Settle();
  save(dialog.window()->grab(), QStringLiteral("window-wide-tree.png"));
  dialog.treeSplitter->SetOffset(0);

  // The find window's results for a text every chunk has in its code.
  dialog.ChooseMenuItem(veskor::res::ID_EDIT_FIND);
  veskor::views::CFindDlg& find = *dialog.findDialog();
  find.edit(1001).SetText(QString::fromLocal8Bit(argc > 3 ? argv[3] : "RETURN"));
  find.PressEnter();
  find.window()->resize(900, 480);
  Settle();
  save(find.window()->grab(), QStringLiteral("find-results.png"));
  find.OnCancel();

  // The 查看 menu with its 显示编码 list open, over the window.
  dialog.window()->showNormal();
  dialog.window()->resize(1000, 640);
  Settle();
  QMenu* view = nullptr;
  for (QAction* top : dialog.menuBar()->actions()) {
    if (top->text().startsWith(QString::fromUtf8("查看"))) view = top->menu();
  }
  if (view == nullptr) return 2;
  const QPoint below = dialog.menuBar()->mapToGlobal(dialog.menuBar()->actionGeometry(view->menuAction()).bottomLeft());
  view->popup(below);
  Settle();
  QMenu* codePages = view->actions().front()->menu();
  const QPoint beside = view->mapToGlobal(view->actionGeometry(view->actions().front()).topRight());
  codePages->popup(beside);
  Settle();
  QPixmap scene = dialog.window()->grab();
  QPainter painter(&scene);
  const QPoint origin = dialog.window()->mapToGlobal(QPoint(0, 0));
  painter.drawPixmap(view->pos() - origin, view->grab());
  painter.drawPixmap(codePages->pos() - origin, codePages->grab());
  painter.end();
  save(scene, QStringLiteral("view-menu.png"));
  return 0;
}
