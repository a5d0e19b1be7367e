// What only the Qt backend does: the stand-in fonts' dialog units and Qt's file dialogs made
// from the seam's requests.
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/dialog_service.h"

namespace veskor::ui {
namespace {

TEST(QtBackendTest, TemplateFontsMeasureAsOnWindows) {
  const DialogUnits shellDlg = qt::TemplateUnits("MS Shell Dlg", 9);
  // Only lower bounds are checked here, so this font may measure differently between machines,
  // while the next one must match exactly.
  EXPECT_GT(shellDlg.cx, 3);
  EXPECT_GT(shellDlg.cy, 8);
  // 宋体 9 point: 12 pixels, Latin half an em wide.
  EXPECT_EQ(qt::TemplateUnits("宋体", 9).cx, 6);
  // At 96 dots per inch, 9 points come to 9 * 96 / 72 = 12 pixels.
  EXPECT_EQ(qt::TemplateUnits("宋体", 9).cy, 12);
}

TEST(QtBackendTest, FileDialogsShowEachFilterOnceAndOpenWide) {
  FileDialogRequest request;
  // Labels and patterns alternate between bars and a double bar ends the list, so this string
  // holds two filters.
  request.filter = "Lua二进制文件(*.luac;*.out)|*.luac;*.out|所有文件(*.*)|*.*||";
  const auto dialog = qt::MakeFileDialog(nullptr, request);
  // Qt's own widget dialog is needed, since a native one has no child combo box to inspect.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // The labels already spell out their patterns, so Qt's own pattern details must stay hidden.
  EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
  const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0), QString::fromUtf8("Lua二进制文件(*.luac;*.out)"));
  EXPECT_EQ(types->itemText(1), QString::fromUtf8("所有文件(*.*)"));
  EXPECT_GE(dialog->width(), 900);
}

TEST(QtBackendTest, FileDialogsStartInTheFolderAskedForWithTheNameAndFilter) {
  const QString folder = QDir::tempPath();
  FileDialogRequest request;
  request.filter = "Lua二进制文件(*.luac;*.out)|*.luac;*.out|Lua脚本(*.lua)|*.lua|所有文件(*.*)|*.*||";
  request.initialFolder = folder.toStdString();
  request.initialName = "ui.lua";
  // The index counts from zero: 1 picks the Lua脚本 entry, the second of three.
  request.initialFilter = 1;
  const auto dialog = qt::MakeFileDialog(nullptr, request);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Canonical paths resolve symbolic links, so a linked temporary folder still compares equal.
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
  // Stops the test before front() could be called on an empty list.
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), QStringLiteral("ui.lua"));
  const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->currentText(), QString::fromUtf8("Lua脚本(*.lua)"));
}

}  // namespace
}  // namespace veskor::ui
