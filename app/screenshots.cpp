// veskor-screenshots DIR FILE: the main window on FILE, one PNG per tab, drawn offscreen.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "app/veskor_app.h"
#include "app/veskor_dlg.h"
#include "views/code_transformer_dlg.h"
#include "views/codeedit_dlg.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: veskor-screenshots DIR FILE\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication application(argc, argv);
  veskor::app::CVeskorApp::PrepareDesktop(application);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  veskor::app::CVeskorDlg dialog({QStringLiteral("veskor"), QString::fromLocal8Bit(argv[2])});
  dialog.Create();
  dialog.window()->show();
  const char* names[] = {"header", "function-head", "code", "data"};
  for (int tab = 0; tab < 4; ++tab) {
    dialog.pageTabs->Choose(tab);
    QApplication::processEvents();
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
    QApplication::processEvents();
    const QString path = folder + QStringLiteral("/instruction-editor.png");
    if (!editor.window()->grab().save(path)) return 2;
    std::printf("%s\n", qPrintable(path));
  }
  // The encoding conversion dialog as it opens.
  veskor::views::CCodeTransformerDlg transformer;
  transformer.prototype = dialog.rootProto;
  transformer.Create();
  transformer.window()->show();
  QApplication::processEvents();
  const QString transformerPath = folder + QStringLiteral("/encoding-conversion.png");
  if (!transformer.window()->grab().save(transformerPath)) return 2;
  std::printf("%s\n", qPrintable(transformerPath));
  return 0;
}
