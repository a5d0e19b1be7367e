// The encoding conversion dialog, run in a real modal loop with the user's actions posted to it.
#include "views/code_transformer_dlg.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "chunk/reader.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "views/constant_form_view.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::views {
namespace {

constexpr int kSource = 1030, kTarget = 1031, kOk = 1003, kCancel = 1023, kProgress = 1032;
constexpr int kShiftJisPosition = 8, kGbkPosition = 9;

class TransformerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
  void SetUp() override {
    test::ProtoSpec spec;
    for (int i = 0; i < 2000; ++i) spec.constants.push_back(test::Str("\x93\xFA\x96\x7B"));
    spec.locals = {{std::string("\x83\x65") + '\0', 0, 1}};
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk_.header, chunk_.root).ok());
  }
  chunk::Chunk chunk_;
};

TEST_F(TransformerTest, OpensOnGbkWithOkDisabled) {
  CCodeTransformerDlg dialog;
  dialog.prototype = &chunk_.root;
  dialog.Create();
  EXPECT_EQ(dialog.GetWindowText(), QString::fromUtf8("编码转换"));
  for (int list : {kSource, kTarget}) {
    ASSERT_EQ(dialog.combo(list).GetCount(), 12);
    EXPECT_EQ(dialog.combo(list).GetItemText(0), QStringLiteral("51932:EUC-JP (EUC Japanese)"));
    EXPECT_EQ(dialog.combo(list).GetItemText(dialog.combo(list).GetCurSel()),
              QStringLiteral("936:GB2312 (ANSI/OEM Simplified Chinese (PRC, Singapore); Chinese Simplified (GB2312))"));
  }
  EXPECT_EQ(dialog.progress(kProgress).GetPos(), 0);
  EXPECT_FALSE(dialog.item(kOk).IsEnabled());
  dialog.combo(kSource).Choose(kShiftJisPosition);
  EXPECT_TRUE(dialog.item(kOk).IsEnabled());
  dialog.combo(kSource).Choose(kGbkPosition);
  EXPECT_FALSE(dialog.item(kOk).IsEnabled()) << "no conversion from a code page to itself";
}

TEST_F(TransformerTest, CancelConvertsNothing) {
  CCodeTransformerDlg dialog;
  dialog.prototype = &chunk_.root;
  dialog.Create();
  dialog.combo(kSource).Choose(kShiftJisPosition);
  dialog.button(kCancel).Click();
  EXPECT_EQ(dialog.Result(), ui::IDCANCEL);
  EXPECT_FALSE(dialog.conversionStarted);
  EXPECT_EQ(chunk_.root.ConstantText(0), std::string("\x93\xFA\x96\x7B") + '\0');
}

TEST_F(TransformerTest, ConvertsOnAWorkerAndEndsAtTheNextTick) {
  CCodeTransformerDlg dialog;
  dialog.prototype = &chunk_.root;
  dialog.Create();
  dialog.window()->show();
  bool disabledWhileConverting = false;
  bool stillOpenAfterEscapeAndClose = false;
  qint64 reachedHundred = -1;
  QElapsedTimer clock;
  clock.start();
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (reachedHundred < 0 && dialog.progress(kProgress).GetPos() == 100) reachedHundred = clock.elapsed();
  });
  watch.start(5);
  QTimer::singleShot(0, [&] {
    dialog.combo(kSource).Choose(kShiftJisPosition);
    dialog.button(kOk).Click();
    disabledWhileConverting = !dialog.item(kSource).IsEnabled() && !dialog.item(kTarget).IsEnabled() &&
                              !dialog.item(kOk).IsEnabled() && !dialog.item(kCancel).IsEnabled();
  });
  QTimer::singleShot(300, [&] {
    QTest::keyClick(dialog.combo(kTarget).widget(), Qt::Key_Escape);
    QTest::keyClick(dialog.window(), Qt::Key_Return);
    dialog.window()->close();
    stillOpenAfterEscapeAndClose = dialog.window()->isVisible();
  });
  const int result = dialog.window()->exec();
  const qint64 ended = clock.elapsed();
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_TRUE(dialog.conversionStarted);
  EXPECT_TRUE(disabledWhileConverting);
  EXPECT_TRUE(stillOpenAfterEscapeAndClose) << "nothing ends the dialog while it converts";
  ASSERT_GE(reachedHundred, 0);
  EXPECT_LE(ended - reachedHundred, 1500) << "it ends at the first poll after the worker";
  EXPECT_GE(ended, 900) << "the poll comes once a second";
  EXPECT_EQ(chunk_.root.ConstantText(1999), std::string("\xC8\xD5\xB1\xBE") + '\0');
  EXPECT_EQ(chunk_.root.LocalName(0), std::string("\xA5\xC6") + '\0');
}

TEST_F(TransformerTest, TheDataPageShowsTheConvertedStringsAndDropsPendingEdits) {
  test::ScriptedDialogs dialogs;
  FunctionTreeItems items{{nullptr, &chunk_.root}};
  currentHeader = &chunk_.header;
  ::setenv("VESKOR_ANSI_CODEPAGE", "936", 1);
  ConstantFormView page;
  page.Create();
  page.itemList = &items;
  page.FillDataList();
  page.list(1019).SelectRow(1);
  page.richEdit(1021).SetText(QStringLiteral("pending"));
  ASSERT_TRUE(page.pendingEdits);
  dialogs.AnswerModal([](ui::Dialog& dialog) {
    QTimer::singleShot(0, [&dialog] {
      dialog.combo(kSource).Choose(kShiftJisPosition);
      dialog.button(kOk).Click();
    });
    return dialog.window()->exec();
  });
  page.button(1003).Click();
  EXPECT_EQ(page.list(1019).GetItemText(1, 3), QString::fromUtf8("日本"));
  EXPECT_FALSE(page.pendingEdits);
  EXPECT_TRUE(page.dataChanged);
  ::unsetenv("VESKOR_ANSI_CODEPAGE");
  currentHeader = nullptr;
}

}  // namespace
}  // namespace veskor::views
