// The main window as it lives on a desktop: a normal window that sizes, remembers its place,
// opens dropped and recent files, finds, goes to and back, and copies rows.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>
#include <QTreeWidget>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/veskor_dlg.h"
#include "instructions/opcodes.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/files.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::app {
namespace {

namespace fs = std::filesystem;

constexpr int kCodeList = 1019;
constexpr int kDataList = 1019;

class DesktopWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("veskor-desktop-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const char* name : {"module.luac", "opcodes.luac", "panels.luac"}) {
      fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/amd64" / name, folder_ / name);
    }
  }
  void TearDown() override {
    window_.reset();
    fs::remove_all(folder_);
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }
  QString PathOf(const std::string& name) const { return QString::fromStdString((folder_ / name).string()); }
  CVeskorDlg& Start(const std::string& name = {}) {
    window_.reset();
    QStringList commandLine{QStringLiteral("veskor")};
    if (!name.empty()) commandLine << PathOf(name);
    window_ = std::make_unique<CVeskorDlg>(commandLine);
    window_->Create();
    window_->window()->show();
    QCoreApplication::processEvents();
    return *window_;
  }
  // A chunk whose main function and only child each have `count` instructions.
  std::string LongChunk(int count) {
    test::ProtoSpec child;
    child.code.assign(static_cast<std::size_t>(count), test::Abc(0, 1, 0, 0));
    child.code.push_back(0x0080001E);
    test::ProtoSpec root = child;
    root.children = {child};
    const std::string name = "long.luac";
    std::ofstream(folder_ / name, std::ios::binary) << test::BuildChunk(root);
    return name;
  }

  test::ScriptedDialogs dialogs_;
  fs::path folder_;
  std::unique_ptr<CVeskorDlg> window_;
};

TEST_F(DesktopWindowTest, TheAboutBoxsOkButtonClosesIt) {
  CVeskorDlg& window = Start();
  int result = 0;
  dialogs_.AnswerModal([&](ui::Dialog& about) {
    QTimer::singleShot(0, [&about] { about.button(ui::IDOK).Click(); });
    result = about.window()->exec();
    return result;
  });
  window.ChooseMenuItem(res::ID_APP_ABOUT);
  EXPECT_EQ(result, ui::IDOK);
}

TEST_F(DesktopWindowTest, ItIsANormalWindowWithItsIcon) {
  CVeskorDlg& window = Start();
  EXPECT_EQ(window.window()->windowType(), Qt::Window);
  EXPECT_EQ(window.window()->parentWidget(), nullptr);
  EXPECT_TRUE(window.window()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(window.window()->windowIcon().isNull());
}

TEST_F(DesktopWindowTest, ListsStartAtTheTopWhenFilledAgain) {
  CVeskorDlg& window = Start(LongChunk(300));
  window.pageTabs->Choose(2);
  QCoreApplication::processEvents();
  QScrollBar* down = window.codeView.list(kCodeList).view()->verticalScrollBar();
  down->setValue(down->maximum());
  ASSERT_GT(down->value(), 0);
  window.functionTree->SelectItem(window.treeItems[1].treeItem);
  QCoreApplication::processEvents();
  EXPECT_EQ(down->value(), 0) << "a new function's code starts at its first row";
}

TEST_F(DesktopWindowTest, CopyTakesWholeRowsOfTheCodeList) {
  CVeskorDlg& window = Start("module.luac");
  window.pageTabs->Choose(2);
  ui::ListControl& code = window.codeView.list(kCodeList);
  code.SelectRows(0, 1);
  QTest::keyClick(code.view(), Qt::Key_C, Qt::ControlModifier);
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied, code.GetItemText(0, 0) + u'\t' + code.GetItemText(0, 1) + u'\t' + code.GetItemText(0, 2) + u'\t' +
                        code.GetItemText(0, 3) + u'\n' + code.GetItemText(1, 0) + u'\t' + code.GetItemText(1, 1) + u'\t' +
                        code.GetItemText(1, 2) + u'\t' + code.GetItemText(1, 3) + u'\n');
  EXPECT_TRUE(copied.startsWith(QStringLiteral("[0001]\t0x")));
}

TEST_F(DesktopWindowTest, ResizingGivesTheExtraRoomToTheTreeAndTheLists) {
  CVeskorDlg& window = Start("module.luac");
  const QSize designed = window.window()->size();
  EXPECT_EQ(window.window()->minimumSize(), designed);
  const QRect tree = window.functionTree->widget()->geometry();
  const QRect code = window.codeView.list(kCodeList).widget()->geometry();
  const QRect data = window.dataView.list(kDataList).widget()->geometry();
  const QRect save = window.saveButton->widget()->geometry();
  window.window()->resize(designed + QSize(300, 200));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.functionTree->widget()->geometry(), tree.adjusted(0, 0, 0, 200));
  EXPECT_EQ(window.saveButton->widget()->geometry(), save.translated(0, 200));
  // The pages take what the tab control gains, less what they lacked of their own design.
  for (const auto& [list, before] : {std::pair{&window.codeView.list(kCodeList), code}, std::pair{&window.dataView.list(kDataList), data}}) {
    const QRect now = list->widget()->geometry();
    EXPECT_EQ(now.topLeft(), before.topLeft());
    EXPECT_GT(now.width(), before.width() + 250);
    EXPECT_GT(now.height(), before.height() + 150);
  }
  window.window()->showMaximized();
  QCoreApplication::processEvents();
  EXPECT_GE(window.codeView.list(kCodeList).widget()->width(), code.width());
}

TEST_F(DesktopWindowTest, SizeAndPlaceAreRemembered) {
  CVeskorDlg& window = Start();
  const QSize bigger = window.window()->size() + QSize(120, 90);
  window.window()->resize(bigger);
  QCoreApplication::processEvents();
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  CVeskorDlg& again = Start();
  EXPECT_EQ(again.window()->size(), bigger);
}

void Drop(CVeskorDlg& window, const QString& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.window(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.window(), &drop);
}

TEST_F(DesktopWindowTest, ADroppedFileOpensAfterTheSavePrompt) {
  CVeskorDlg& window = Start("module.luac");
  Drop(window, PathOf("opcodes.luac"));
  EXPECT_EQ(window.filePath, PathOf("opcodes.luac"));
  window.modified = 1;
  dialogs_.AnswerBox(ui::IDCANCEL);
  Drop(window, PathOf("module.luac"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("是否保存被更改的文件?"));
  EXPECT_EQ(window.filePath, PathOf("opcodes.luac")) << "Cancel keeps the file";
}

TEST_F(DesktopWindowTest, RecentFilesListTheLastOpenedNewestFirst) {
  CVeskorDlg& window = Start();
  EXPECT_FALSE(window.IsMenuItemEnabled(res::ID_FILE_RECENT_NONE)) << "(无) while there are none";
  Drop(window, PathOf("module.luac"));
  Drop(window, PathOf("opcodes.luac"));
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_RECENT_FIRST), QStringLiteral("&1 ") + PathOf("opcodes.luac"));
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_RECENT_FIRST + 1), QStringLiteral("&2 ") + PathOf("module.luac"));
  CVeskorDlg& again = Start();
  again.ChooseMenuItem(res::ID_FILE_RECENT_FIRST + 1);
  EXPECT_EQ(again.filePath, PathOf("module.luac"));
  EXPECT_EQ(again.MenuItemText(res::ID_FILE_RECENT_FIRST), QStringLiteral("&1 ") + PathOf("module.luac"));
}

TEST_F(DesktopWindowTest, TheMenusShowTheShortcuts) {
  CVeskorDlg& window = Start();
  const std::pair<int, const char*> shortcuts[] = {
      {res::ID_FILE_OPEN, "Ctrl+O"},       {res::ID_FILE_SAVE, "Ctrl+S"},     {res::ID_FILE_SAVE_AS, "Ctrl+Shift+S"},
      {res::ID_FILE_CLOSE, "Ctrl+W"},      {res::ID_FILE_EXIT, "Ctrl+Q"},     {res::ID_EDIT_FIND, "Ctrl+F"},
      {res::ID_EDIT_FIND_NEXT, "F3"},      {res::ID_EDIT_GOTO, "Ctrl+G"},     {res::ID_EDIT_BACK, "Alt+Left"},
  };
  for (const auto& [command, keys] : shortcuts) EXPECT_EQ(window.MenuItemShortcut(command), QString::fromLatin1(keys)) << command;
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_OPEN), QString::fromUtf8("打开(&O)"));
}

// Every pop-up of the menu bar and every item in it has its letter; Alt and the letter opens a
// pop-up, F10 the first, and the letter alone chooses an item of the open one.
TEST_F(DesktopWindowTest, TheMenusOpenFromTheKeyboard) {
  CVeskorDlg& window = Start("module.luac");
  window.window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
  for (QAction* top : window.menuBar()->actions()) {
    EXPECT_TRUE(top->text().contains(u'&')) << top->text().toStdString();
    if (top->menu() == nullptr) continue;
    for (QAction* item : top->menu()->actions()) {
      if (item->isSeparator()) continue;
      EXPECT_TRUE(item->text().contains(u'&')) << item->text().toStdString();
    }
  }
  const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_F, "文件(&F)"}, {Qt::Key_E, "编辑(&E)"}, {Qt::Key_V, "查看(&V)"}};
  for (const auto& [key, title] : keys) {
    QTest::keyClick(window.window(), key, Qt::AltModifier);
    ASSERT_EQ(window.OpenMenuTitle(), QString::fromUtf8(title));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_TRUE(window.OpenMenuTitle().isEmpty());
  }
  QTest::keyClick(window.window(), Qt::Key_F10);
  ASSERT_EQ(window.OpenMenuTitle(), QString::fromUtf8("文件(&F)"));
  dialogs_.AnswerFile(std::nullopt);
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_O);  // 打开(&O)
  EXPECT_EQ(dialogs_.fileRequests.size(), 1u);
  dialogs_.AnswerModal([](ui::Dialog& about) { return about.Result(); });
  QTest::keyClick(window.window(), Qt::Key_A, Qt::AltModifier);  // 关于(&A)...
  ASSERT_EQ(dialogs_.modalRuns.size(), 1u);
  EXPECT_EQ(dialogs_.modalRuns[0]->id, res::IDD_ABOUTBOX);
}

// Tab goes from the tree to the tab strip, through the page shown, to the button.
TEST_F(DesktopWindowTest, TabGoesThroughThePageShownInItsOrder) {
  CVeskorDlg& window = Start("panels.luac");
  window.window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
  const auto visit = [&](int tab) {
    window.pageTabs->Choose(tab);
    window.functionTree->SetFocus();
    std::vector<QWidget*> seen;
    for (int i = 0; i < 12 && (seen.empty() || QApplication::focusWidget() != seen.front()); ++i) {
      seen.push_back(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return seen;
  };
  const std::vector<QWidget*> code = {window.functionTree->FocusWidget(), window.pageTabs->FocusWidget(),
                                      window.codeView.list(kCodeList).FocusWidget(), window.saveButton->FocusWidget()};
  EXPECT_EQ(visit(2), code);
  std::vector<QWidget*> data = {window.functionTree->FocusWidget(), window.pageTabs->FocusWidget()};
  for (const int id : {1017, 1025, 1026, 1003, 1023, kDataList}) data.push_back(window.dataView.item(id).FocusWidget());
  data.push_back(window.saveButton->FocusWidget());
  EXPECT_EQ(visit(3), data);
}

// The code list's context menu: 转到, 复制 and 查找, each with its keys.
TEST_F(DesktopWindowTest, TheCodeListsContextMenuGoesToCopiesAndFinds) {
  CVeskorDlg& window = Start("opcodes.luac");
  window.pageTabs->Choose(2);
  ui::ListControl& code = window.codeView.list(kCodeList);
  const QList<QAction*> commands = code.view()->actions();
  ASSERT_EQ(commands.size(), 3);
  EXPECT_EQ(commands[0]->text(), QString::fromUtf8("转到(&G)\tCtrl+G"));
  EXPECT_EQ(commands[1]->text(), QString::fromUtf8("复制(&C)\tCtrl+C"));
  EXPECT_EQ(commands[2]->text(), QString::fromUtf8("查找(&F)...\tCtrl+F"));
  int jump = 0;
  while (window.codeView.decodedCode[static_cast<std::size_t>(jump)].opcode != instructions::kOpJmp) ++jump;
  code.SelectRow(jump);
  commands[1]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), code.SelectedRowsText());
  commands[0]->trigger();
  EXPECT_EQ(code.GetSelectedRow(), jump + 1 + window.codeView.decodedCode[static_cast<std::size_t>(jump)].argBx);
  commands[2]->trigger();
  ASSERT_NE(window.findDialog(), nullptr);
  EXPECT_TRUE(window.findDialog()->IsWindowShown());
}

// The bar between the tree and the pages: dragged right it widens the tree and the button under
// it and narrows the pages, never below their design; the next start keeps it.
TEST_F(DesktopWindowTest, TheBarBetweenTreeAndPagesIsDraggedAndRemembered) {
  CVeskorDlg& window = Start("panels.luac");
  const QSize designed = window.window()->size();
  const QRect tree = window.functionTree->widget()->geometry();
  const QRect tabs = window.pageTabs->widget()->geometry();
  const QRect save = window.saveButton->widget()->geometry();
  window.window()->resize(designed + QSize(400, 0));
  QCoreApplication::processEvents();
  const QRect wideTabs = window.pageTabs->widget()->geometry();
  QWidget* bar = window.treeSplitter->widget();
  EXPECT_EQ(bar->cursor().shape(), Qt::SplitHCursor);
  const auto drag = [bar](int pixels) {
    const QPoint grip = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(pixels, 0)), bar->mapToGlobal(QPointF(grip + QPoint(pixels, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip);  // the bar went along with the pointer
  };
  drag(250);
  EXPECT_EQ(window.functionTree->widget()->geometry(), tree.adjusted(0, 0, 250, 0));
  EXPECT_EQ(window.saveButton->widget()->geometry(), save.adjusted(0, 0, 250, 0));
  EXPECT_EQ(window.pageTabs->widget()->geometry(), wideTabs.adjusted(250, 0, 0, 0));
  const QSize client = window.pageTabs->GetClientRect().size();
  EXPECT_EQ(window.codeView.window()->geometry(), QRect(8, 25, client.width() - 16, client.height() - 33));
  EXPECT_TRUE(window.functionTree->CutLabelTip(window.treeItems[1].treeItem).isEmpty()) << "the label shows whole";
  drag(1000);
  EXPECT_EQ(window.pageTabs->widget()->width(), tabs.width()) << "the pages keep their design";
  drag(-2000);
  EXPECT_EQ(window.functionTree->widget()->width(), tree.width() - tree.width() / 2) << "the tree keeps half";
  drag(tree.width() / 2 + 300);
  const QRect kept = window.functionTree->widget()->geometry();
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  CVeskorDlg& again = Start("panels.luac");
  QCoreApplication::processEvents();
  EXPECT_EQ(again.window()->size(), designed + QSize(400, 0));
  EXPECT_EQ(again.functionTree->widget()->geometry(), kept);
  again.window()->resize(designed);
  QCoreApplication::processEvents();
  EXPECT_EQ(again.functionTree->widget()->geometry(), tree) << "no room at the designed size";
}

// A label the tree cuts shows whole in a tooltip where the pointer rests; a whole one shows none.
TEST_F(DesktopWindowTest, ACutLabelShowsWholeInItsTooltip) {
  CVeskorDlg& window = Start("panels.luac");
  QTreeWidget* tree = window.functionTree->tree();
  const auto hover = [&](ui::TreeControl::Item item) {
    const QPoint at = tree->visualItemRect(item).center();
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_TRUE(window.functionTree->CutLabelTip(window.treeItems[0].treeItem).isEmpty());
  EXPECT_TRUE(hover(window.treeItems[0].treeItem).isEmpty()) << "全局 shows whole";
  const ui::TreeControl::Item cut = window.treeItems[5].treeItem;
  EXPECT_EQ(window.functionTree->GetItemText(cut), QStringLiteral("Inventory_EquipmentPanel:OnItemMouseEnterTooltip"));
  EXPECT_EQ(window.functionTree->CutLabelTip(cut), window.functionTree->GetItemText(cut));
  EXPECT_EQ(hover(cut), window.functionTree->GetItemText(cut));
  // Scrolled sideways, the start of a label is cut as much as its end was.
  tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
  EXPECT_EQ(hover(window.treeItems[6].treeItem), QStringLiteral("FormatQuestRewardDescription"));
  QToolTip::hideText();
}

TEST_F(DesktopWindowTest, FindListsEveryPlaceAndF3GoesToTheNext) {
  CVeskorDlg& window = Start("module.luac");
  window.ChooseMenuItem(res::ID_EDIT_FIND);
  views::CFindDlg* find = window.findDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->IsWindowShown());
  // "count" is a local's name in counter, the key of an Inventory field, and in code comments.
  find->edit(1001).SetText(QStringLiteral("count"));
  find->PressEnter();
  ASSERT_FALSE(find->hits().empty());
  EXPECT_EQ(find->item(1004).GetText(), QString::fromUtf8("找到%1处").arg(find->hits().size()));
  ui::ListControl& results = find->list(1003);
  EXPECT_EQ(results.GetItemCount(), static_cast<int>(find->hits().size()));
  // The first result is shown at once.
  const analysis::SearchHit& first = find->hits()[0];
  EXPECT_EQ(window.codeView.currentIndex, first.function);
  bool sawData = false, sawCode = false;
  for (std::size_t i = 0; i < find->hits().size(); ++i) {
    const analysis::SearchHit& hit = find->hits()[i];
    if (i > 0) window.ChooseMenuItem(res::ID_EDIT_FIND_NEXT);  // F3
    EXPECT_EQ(results.GetSelectedRow(), static_cast<int>(i));
    EXPECT_EQ(window.codeView.currentIndex, hit.function);
    EXPECT_NE(QString::fromStdU16String(hit.text).indexOf(QStringLiteral("count")), -1);
    if (hit.place == analysis::HitPlace::Instruction) {
      sawCode = true;
      EXPECT_EQ(window.pageTabs->GetCurSel(), 2);
      EXPECT_EQ(window.codeView.list(kCodeList).GetSelectedRow(), static_cast<int>(hit.index));
      EXPECT_EQ(results.GetItemText(static_cast<int>(i), 1), QString::fromUtf8("代码"));
    } else if (hit.place == analysis::HitPlace::Constant || hit.place == analysis::HitPlace::Local) {
      sawData = true;
      EXPECT_EQ(window.pageTabs->GetCurSel(), 3);
      const int row = window.dataView.list(kDataList).GetSelectedRow();
      ASSERT_GE(row, 0);
      EXPECT_EQ(window.dataView.rows()[static_cast<std::size_t>(row)].index, hit.index);
    }
  }
  EXPECT_TRUE(sawCode && sawData);
  window.ChooseMenuItem(res::ID_EDIT_FIND_NEXT);
  EXPECT_EQ(results.GetSelectedRow(), 0) << "F3 after the last goes round to the first";

  find->button(1002).SetCheck(ui::BST_CHECKED);  // a code word in hex
  find->edit(1001).SetText(QStringLiteral("0x0080001E"));
  find->PressEnter();
  EXPECT_EQ(find->hits().size(), window.treeItems.size()) << "every function ends in RETURN 0 1";
}

// The opcodes fixture's main function has jumps, loops and comparisons, and closures.
TEST_F(DesktopWindowTest, GoToFollowsTheRowACommentNamesAndBackReturns) {
  CVeskorDlg& window = Start("opcodes.luac");
  window.pageTabs->Choose(2);
  ui::ListControl& code = window.codeView.list(kCodeList);
  const auto& rows = window.codeView.decodedCode;
  int jump = -1, closure = -1;
  for (std::size_t pc = 0; pc < rows.size(); ++pc) {
    if (rows[pc].opcode == instructions::kOpJmp && jump < 0) jump = static_cast<int>(pc);
    if (rows[pc].opcode == instructions::kOpClosure && closure < 0) closure = static_cast<int>(pc);
  }
  ASSERT_GE(jump, 0);
  ASSERT_GE(closure, 0);
  code.SelectRow(jump);
  window.ChooseMenuItem(res::ID_EDIT_GOTO);
  const int target = jump + 1 + rows[static_cast<std::size_t>(jump)].argBx;
  EXPECT_EQ(code.GetSelectedRow(), target);
  EXPECT_NE(window.codeView.Comment(static_cast<std::size_t>(jump)).find("to [" + std::to_string(target + 1) + "]"), std::string::npos);

  code.SelectRow(closure);
  window.ChooseMenuItem(res::ID_EDIT_GOTO);
  const chunk::FunctionProto* child = &window.rootProto->children[static_cast<std::size_t>(rows[static_cast<std::size_t>(closure)].argBx)];
  EXPECT_EQ(window.codeView.CurrentProto(), child) << "a CLOSURE leads to its function";
  EXPECT_EQ(window.treeItems[window.codeView.currentIndex].treeItem, window.functionTree->GetSelectedItem());

  window.ChooseMenuItem(res::ID_EDIT_BACK);  // Alt+Left
  EXPECT_EQ(window.codeView.CurrentProto(), window.rootProto);
  EXPECT_EQ(code.GetSelectedRow(), closure);
  window.ChooseMenuItem(res::ID_EDIT_BACK);
  EXPECT_EQ(code.GetSelectedRow(), jump);
}

// `veskor` itself, as a user starts it from a terminal.
int RunVeskor(const std::string& arguments, std::string& output) {
  FILE* pipe = ::popen((std::string(VESKOR_WINDOW) + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[1024];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VeskorCommandTest, HelpVersionAndNoDisplay) {
  std::string out;
  EXPECT_EQ(RunVeskor("--help", out), 0);
  EXPECT_EQ(out.rfind("usage: veskor [FILE]", 0), 0u) << out;
  out.clear();
  EXPECT_EQ(RunVeskor("--version", out), 0);
  EXPECT_EQ(out, "veskor " VESKOR_VERSION "\n");
  out.clear();
  // No display at all: one line and status 1, not Qt's abort with its advice to reinstall.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  FILE* pipe = ::popen((noDisplay + VESKOR_WINDOW + " 2>&1").c_str(), "r");
  char buffer[1024];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "veskor: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
}

}  // namespace
}  // namespace veskor::app
