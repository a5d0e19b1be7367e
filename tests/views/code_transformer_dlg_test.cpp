// The encoding conversion dialog, run in a real modal loop with the user's actions posted to it.
#include "views/code_transformer_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "chunk/reader.h"
#include "encoding/chinese_script.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/seam/user_input.h"
#include "views/constant_form_view.h"
#include "tests/support/code_page_lists.h"
#include "tests/support/environment.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::views {
namespace {

using test::ChooseCodePage;
using test::ChosenCodePage;

// The numbers hold for this dialog only: 1003 is its OK button and 1023 its cancel button, while
// the instruction editor uses the same two ids the other way round.
constexpr int kSource = 1030, kTarget = 1031, kOk = 1003, kCancel = 1023, kProgress = 1032;
constexpr int kCurrentFunction = 1033, kAllFunctions = 1034;

// Each test starts from a freshly loaded chunk with 2000 Shift-JIS strings and one local name. A
// test binds a dialog to chunk_.root, chooses code pages and clicks through the controls, then
// reads the strings back from the same root, because the conversion rewrites the prototype in
// place.
class TransformerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
  void SetUp() override {
    test::ProtoSpec spec;
    // The tests look at index 0 and at index 1999, the two ends of this table, so a conversion
    // that stops early is noticed.
    for (int i = 0; i < 2000; ++i) spec.constants.push_back(test::Str("\x93\xFA\x96\x7B"));
    // A name needs its closing zero written out, whereas test::Str adds one to a constant by
    // itself.
    spec.locals = {{std::string("\x83\x65") + '\0', 0, 1}};
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk_.header, chunk_.root).ok());
  }
  // The code page is set for the thread and would outlast the fixture, so it is reset for the next
  // test on this thread.
  void TearDown() override { platform::SetThreadAnsiCodePage(0); }
  chunk::Chunk chunk_;
};

// The source list starts on the code page the strings are shown in; both lists name the code
// pages in Chinese, by number.
TEST_F(TransformerTest, OpensOnTheDisplayCodePageWithTheNamesByNumber) {
  struct Case {
    std::uint32_t display;
    const char* source;
    bool okEnabled;
  };
  // A display code page of 1252 leaves the source list on 936. The target starts on 936 as well,
  // so source and target are equal and OK is off, just as for a display code page of 936.
  for (const Case& c : {Case{932, "932 日文 (Shift-JIS)", true}, Case{950, "950 繁体中文 (Big5)", true},
                        Case{936, "936 简体中文 (GBK)", false}, Case{1252, "936 简体中文 (GBK)", false}}) {
    // This comes before the dialog is created because the opening choice of the source list
    // follows it.
    platform::SetThreadAnsiCodePage(c.display);
    CCodeTransformerDlg dialog;
    dialog.prototype = &chunk_.root;
    dialog.Create();
    EXPECT_EQ(dialog.GetWindowText(), std::string("编码转换"));
    EXPECT_EQ(ChosenCodePage(dialog, kSource), std::string(c.source)) << c.display;
    EXPECT_EQ(ChosenCodePage(dialog, kTarget), std::string("936 简体中文 (GBK)")) << c.display;
    EXPECT_EQ(dialog.item(kOk).IsEnabled(), c.okEnabled) << "no conversion from a code page to itself";
    EXPECT_EQ(dialog.progress(kProgress).GetPos(), 0);
    EXPECT_EQ(dialog.button(kCurrentFunction).GetText(), std::string("当前函数"));
    EXPECT_EQ(dialog.button(kAllFunctions).GetText(), std::string("全部函数"));
    EXPECT_EQ(dialog.button(kCurrentFunction).GetCheck(), ui::BST_CHECKED);
    EXPECT_FALSE(dialog.ConvertsAllFunctions());
  }
  // No prototype is bound here: the lists and the state of the OK button do not need one.
  CCodeTransformerDlg dialog;
  dialog.Create();
  for (int list : {kSource, kTarget}) {
    const ui::ComboControl& codePages = dialog.combo(list);
    ASSERT_EQ(codePages.GetCount(), 12);
    EXPECT_EQ(codePages.GetItemText(0), std::string("874 泰文 (Windows-874)"));
    EXPECT_EQ(codePages.GetItemText(11), std::string("65001 Unicode (UTF-8)"));
    for (int i = 1; i < 12; ++i) {
      // std::stoul reads the leading digits and stops at the space, so the order is checked by
      // number. Compared as text, "65001" would come before "874".
      EXPECT_LT(std::stoul(codePages.GetItemText(i - 1)), std::stoul(codePages.GetItemText(i)));
    }
    // Wide enough for its longest name: nothing is cut off.
    EXPECT_TRUE(ui::user::ShowsEntriesWhole(codePages));
  }
  // The target still stands on 936, so choosing 932 as the source makes a real conversion and
  // choosing 936 takes it away again.
  ChooseCodePage(dialog, kSource, 932);
  EXPECT_TRUE(dialog.item(kOk).IsEnabled());
  ChooseCodePage(dialog, kSource, 936);
  EXPECT_FALSE(dialog.item(kOk).IsEnabled());
}

TEST_F(TransformerTest, CancelConvertsNothing) {
  CCodeTransformerDlg dialog;
  dialog.prototype = &chunk_.root;
  dialog.Create();
  // With 932 to 936 chosen OK is available, so it is the cancel button alone that keeps the
  // strings as they were.
  ChooseCodePage(dialog, kSource, 932);
  dialog.button(kCancel).Click();
  EXPECT_EQ(dialog.Result(), ui::IDCANCEL);
  EXPECT_FALSE(dialog.conversionStarted);
  EXPECT_EQ(chunk_.root.ConstantText(0), std::string("\x93\xFA\x96\x7B") + '\0');
}

TEST_F(TransformerTest, ConvertsOnAWorkerAndEndsAtTheNextTick) {
  CCodeTransformerDlg dialog;
  dialog.prototype = &chunk_.root;
  dialog.Create();
  dialog.ShowWindow(true);
  bool disabledWhileConverting = false;
  bool stillOpenAfterEscapeAndClose = false;
  // A value of -1 means the bar has not been seen at 100 yet.
  long long reachedHundred = -1;
  const auto start = std::chrono::steady_clock::now();
  // Times are counted from before the modal loop starts, on a clock that never runs backwards.
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  // A look at the bar every 5 ms while the dialog runs; one still waiting afterwards does nothing.
  const auto watching = std::make_shared<bool>(true);
  std::function<void()> watch = [&, watching] {
    // The flag must be tested before anything else. The lambda shares ownership of it, but holds
    // dialog, reachedHundred and watch itself as references to locals of this test.
    if (!*watching) return;
    if (reachedHundred < 0 && dialog.progress(kProgress).GetPos() == 100) reachedHundred = elapsed();
    ui::user::After(5, watch);
  };
  ui::user::After(5, watch);
  // The actions are posted before DoModal because that call blocks until the dialog ends; its loop
  // then runs them.
  ui::user::After(0, [&] {
    ChooseCodePage(dialog, kSource, 932);
    dialog.button(kOk).Click();
    // Read directly after the click, so the controls have to be disabled by the click itself and
    // not by a later poll.
    disabledWhileConverting = !dialog.item(kSource).IsEnabled() && !dialog.item(kTarget).IsEnabled() &&
                              !dialog.item(kOk).IsEnabled() && !dialog.item(kCancel).IsEnabled();
  });
  // 300 ms lies well before the first poll at about one second, so the dialog is still busy when
  // Escape, Enter and the close box are tried.
  ui::user::After(300, [&] {
    ui::user::PressKey(dialog.combo(kTarget), "Escape");
    ui::user::PressKey(dialog, "Return");
    ui::user::ClickCloseBox(dialog);
    stillOpenAfterEscapeAndClose = dialog.IsWindowShown();
  });
  const int result = dialog.DoModal();
  // Taken before any check runs, so that the checks add nothing to the measured time.
  const long long ended = elapsed();
  *watching = false;
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_TRUE(dialog.conversionStarted);
  EXPECT_TRUE(disabledWhileConverting);
  EXPECT_TRUE(stillOpenAfterEscapeAndClose) << "nothing ends the dialog while it converts";
  // This has to stop the test: with reachedHundred still at -1 the difference below would mean
  // nothing.
  ASSERT_GE(reachedHundred, 0);
  // One poll period of a second plus half a second of slack. A bar seen full at 40 ms and a dialog
  // ended at 1010 ms give 970.
  EXPECT_LE(ended - reachedHundred, 1500) << "it ends at the first poll after the worker";
  // A dialog that closed as soon as a quick worker was done would end far below 900 ms.
  EXPECT_GE(ended, 900) << "the poll comes once a second";
  EXPECT_EQ(chunk_.root.ConstantText(1999), std::string("\xC8\xD5\xB1\xBE") + '\0');
  EXPECT_EQ(chunk_.root.LocalName(0), std::string("\xA5\xC6") + '\0');
}

// "当前函数" converts the function the page shows, "全部函数" every function of the chunk, as
// `reencode` does; the one progress bar runs over all of them.
TEST_F(TransformerTest, ConvertsTheCurrentFunctionOrEveryFunction) {
  // Three nested functions hold one convertible string each: a constant in the root, a constant in
  // the child and an upvalue name in the grandchild. The number in the root is there to be left
  // out of the count.
  test::ProtoSpec grandchild;
  grandchild.upvalueNames = {std::string("\x83\x65") + '\0'};
  test::ProtoSpec child;
  child.constants = {test::Str("\x93\xFA")};
  child.children = {grandchild};
  test::ProtoSpec root;
  root.constants = {test::Str("\x96\x7B"), test::Num(1)};
  root.children = {child};
  for (const bool everyFunction : {false, true}) {
    // The chunk is loaded anew for each pass, since the first pass has already rewritten strings
    // in its own copy.
    chunk::Chunk loaded;
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(root), loaded.header, loaded.root).ok());
    chunk::FunctionProto& inner = loaded.root.children[0];
    CCodeTransformerDlg dialog;
    dialog.prototype = &inner;  // the page shows the child
    // The child is both the current function and a member of the list. The count of 3 at the end
    // shows that it is not converted a second time.
    dialog.allFunctions = {&loaded.root, &inner, &inner.children[0]};
    dialog.Create();
    ui::user::After(0, [&] {
      ChooseCodePage(dialog, kSource, 932);
      if (everyFunction) dialog.button(kAllFunctions).Click();
      dialog.button(kOk).Click();
      // The choice of scope is locked as soon as the conversion starts, like the code page lists.
      EXPECT_FALSE(dialog.item(kAllFunctions).IsEnabled());
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    EXPECT_EQ(dialog.ConvertsAllFunctions(), everyFunction);
    EXPECT_EQ(dialog.progress(kProgress).GetPos(), 100);
    EXPECT_EQ(inner.ConstantText(0), std::string("\xC8\xD5") + '\0') << "the current function, always";
    EXPECT_EQ(loaded.root.ConstantText(0), std::string(everyFunction ? "\xB1\xBE" : "\x96\x7B") + '\0');
    EXPECT_EQ(inner.children[0].UpvalueName(0), std::string(everyFunction ? "\xA5\xC6" : "\x83\x65") + '\0');
    // All functions give 1 + 1 + 1 = 3 changed strings, the child alone gives 1.
    EXPECT_EQ(dialog.job.report.stringsChanged, everyFunction ? 3u : 1u);
  }
}

// 简体转繁体: simplified characters that Big5 lacks become their traditional forms first.
TEST_F(TransformerTest, TheCheckBoxTurnsSimplifiedChineseIntoTraditional) {
  // Without ICU (Windows) the system's mapping may be missing, as under Wine.
  if (!encoding::SimplifiedToTraditional(u"\u7b80")) GTEST_SKIP() << "this system has no LCMAP_TRADITIONAL_CHINESE";
  constexpr int kTraditional = 1035;
  const std::string simplified = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";  // 简体中文 in GBK
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "checked" : "not checked");
    test::ProtoSpec spec;
    spec.constants = {test::Str(simplified)};
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk.header, chunk.root).ok());
    CCodeTransformerDlg dialog;
    dialog.prototype = &chunk.root;
    dialog.Create();
    EXPECT_EQ(dialog.item(kTraditional).GetText(), std::string("简体转繁体"));
    EXPECT_EQ(dialog.item(kTraditional).GetCheck(), 0);
    ui::user::After(0, [&] {
      // After this line source and target are both 936 and OK is off; choosing 950 as the target
      // turns it on for the click below.
      ChooseCodePage(dialog, kSource, 936);
      ChooseCodePage(dialog, kTarget, 950);
      if (checked) dialog.button(kTraditional).Click();
      dialog.button(kOk).Click();
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    const std::string traditional = *platform::TextToBytes(u"\u7c21\u9ad4\u4e2d\u6587", 950);  // 簡體中文
    // Without the check box the string keeps its GBK bytes as a whole, even though Big5 has the
    // last two characters: a string is converted completely or not at all.
    EXPECT_EQ(chunk.root.ConstantText(0), (checked ? traditional : simplified) + '\0');
  }
}

TEST_F(TransformerTest, TheDataPageShowsTheConvertedStringsAndDropsPendingEdits) {
  test::ScriptedDialogs dialogs;
  FunctionTreeItems items{{nullptr, &chunk_.root}};
  currentHeader = &chunk_.header;
  // The page shows strings in this code page, and so the dialog it opens starts its source list on
  // 936.
  test::SetEnvironment("VESKOR_ANSI_CODEPAGE", "936");
  ConstantFormView page;
  page.Create();
  page.itemList = &items;
  page.FillDataList();
  // Row 0 is the heading of the constants, so row 1 is constant 0.
  page.list(1019).SelectRow(1);
  page.richEdit(1021).SetText(std::string("pending"));
  // Without a pending edit the check that the conversion drops it would prove nothing.
  ASSERT_TRUE(page.pendingEdits);
  // The answer is queued before the button is clicked, because the click opens the dialog and
  // returns only when it has ended.
  dialogs.AnswerModal([](ui::Dialog& dialog) {
    ui::user::After(0, [&dialog] {
      EXPECT_EQ(ChosenCodePage(dialog, kSource), std::string("936 简体中文 (GBK)"));
      ChooseCodePage(dialog, kSource, 932);
      dialog.button(kOk).Click();
    });
    // The script hands the dialog to the real modal loop, which the posted actions and the
    // once-a-second poll depend on.
    return ui::NativeDialogs().RunModal(dialog);
  });
  page.button(1003).Click();
  // The bytes are now GBK, so the page, still showing 936, reads them correctly; the text
  // "pending" is gone.
  EXPECT_EQ(page.list(1019).GetItemText(1, 3), std::string("日本"));
  EXPECT_FALSE(page.pendingEdits);
  EXPECT_TRUE(page.dataChanged);
  test::ClearEnvironment("VESKOR_ANSI_CODEPAGE");
  currentHeader = nullptr;
}

}  // namespace
}  // namespace veskor::views
