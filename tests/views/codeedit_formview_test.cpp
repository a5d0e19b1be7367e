// The code page over a bound prototype, with the instruction editor answered by script.
#include "views/codeedit_formview.h"

#include <gtest/gtest.h>

#include "chunk/reader.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/environment.h"
#include "tests/support/scripted_dialogs.h"
#include "platform/ui/seam/user_input.h"
#include "platform/ui/win_constants.h"
#include "views/codeedit_dlg.h"

namespace veskor::views {
namespace {

using test::Abc;
using test::ABx;

// The instruction list, the one control of the page that these tests read; other ids below belong
// to the editor dialog.
constexpr int kList = 1019;

// Load builds a chunk from a spec and binds the page to it through items_ and currentHeader. A
// test then queues its answer for the editor, opens a row and compares the list with the code in
// chunk_.root. The page works on that root directly, so a committed edit shows in both.
class CodePageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }

  void Load(const test::ProtoSpec& spec) {
    chunk_ = chunk::Chunk{};
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk_.header, chunk_.root).ok());
    // One entry for the root function, which currentIndex 0 selects. The page keeps a pointer to
    // this list, so the list is a member and not a local.
    items_ = {{nullptr, &chunk_.root}};
    currentHeader = &chunk_.header;
    page_.Create();
    page_.itemList = &items_;
    page_.currentIndex = 0;
    // The fill comes last, because it needs the created list control, the bound function and the
    // header.
    page_.FillCodePage();
  }
  void TearDown() override {
    // currentHeader is shared by the pages and points into chunk_, so it must be cleared before
    // the fixture is destroyed.
    currentHeader = nullptr;
    // An answer left over means that a dialog or box the test expected did not open.
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }
  std::string Cell(int row, int column) { return page_.list(kList).GetItemText(row, column); }

  // Members are destroyed in reverse order, so page_ goes first, while the items, the chunk and
  // the scripted dialogs it uses still exist.
  test::ScriptedDialogs dialogs_;
  chunk::Chunk chunk_;
  FunctionTreeItems items_;
  CodeeditFormview page_;
};

TEST_F(CodePageTest, ColumnsAndRows) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("hello")};
  // The comment of GETGLOBAL is its constant 0, "hello". The second instruction has nothing to
  // explain and leaves its cell empty.
  spec.code = {ABx(5, 0, 0), Abc(30, 0, 1, 0)};
  Load(spec);
  ui::ListControl& list = page_.list(kList);
  const char* headings[] = {"位置", "编码", "指令", "注释"};
  const int widths[] = {60, 100, 130, 300};
  const ui::ListControl::Align aligns[] = {ui::ListControl::Align::Center, ui::ListControl::Align::Center,
                                           ui::ListControl::Align::Left, ui::ListControl::Align::Left};
  ASSERT_EQ(list.GetColumnCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.GetColumnHeading(i), std::string(headings[i]));
    EXPECT_EQ(list.GetColumnWidth(i), widths[i]);
    EXPECT_EQ(list.GetColumnAlign(i), aligns[i]);
  }
  ASSERT_EQ(list.GetItemCount(), 2);
  // Positions are shown from 1, while rows and code indexes count from 0.
  EXPECT_EQ(Cell(0, 0), std::string("[0001]"));
  EXPECT_EQ(Cell(0, 1), std::string("0x00000005"));
  EXPECT_EQ(Cell(0, 2), std::string("GETGLOBAL,0,0"));
  EXPECT_EQ(Cell(0, 3), std::string("hello"));
  EXPECT_EQ(Cell(1, 0), std::string("[0002]"));
  EXPECT_EQ(Cell(1, 3), std::string());
}

TEST_F(CodePageTest, AnEmptyFunctionShowsNoRowsAndIgnoresDoubleClicks) {
  Load(test::ProtoSpec{});
  chunk_.root.code.clear();  // no file holds such a function; an edited model may
  // The count is stored beside the vector and has to be brought in line by hand.
  chunk_.root.codeCount = 0;
  page_.FillCodePage();
  EXPECT_EQ(page_.list(kList).GetItemCount(), 0);
  // Row 0 no longer exists and -1 means no row at all. Neither may open the editor, and no answer
  // is queued for one.
  page_.list(kList).DoubleClick(0);
  page_.list(kList).DoubleClick(-1);
  EXPECT_TRUE(dialogs_.modalRuns.empty());
}

TEST_F(CodePageTest, ManyInstructionsNumberOnWithFiveDigits) {
  test::ProtoSpec spec;
  spec.code.assign(12345, Abc(0, 0, 0, 0));
  Load(spec);
  EXPECT_EQ(page_.list(kList).GetItemCount(), 12345);
  // Row 12344 is position 12345: four digits are the minimum width, not the limit.
  EXPECT_EQ(Cell(12344, 0), std::string("[12345]"));
  EXPECT_EQ(Cell(9998, 0), std::string("[9999]"));
}

TEST_F(CodePageTest, ACommitChangesCodeTextAndComment) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("a"), test::Str("b")};
  spec.code = {ABx(1, 0, 0), ABx(1, 1, 0), Abc(30, 0, 1, 0)};
  Load(spec);
  EXPECT_EQ(Cell(1, 3), std::string("a"));
  // The script plays the user inside the double-click below: it changes the operand, clicks 确定 and
  // returns the result the dialog then has.
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    dialog.edit(1006).SetText(std::string("1"));  // Bx 0 -> 1
    dialog.button(1023).Click();
    return dialog.Result();
  });
  page_.list(kList).DoubleClick(1);
  ASSERT_EQ(dialogs_.modalRuns.size(), 1u);
  EXPECT_EQ(dialogs_.modalRuns[0]->id, res::IDD_CODE_EDIT);
  EXPECT_EQ(chunk_.root.code[1], ABx(1, 1, 1));
  // (1 << 14) | (1 << 6) | 1 = 0x4041: Bx 1, A 1 and opcode 1.
  EXPECT_EQ(Cell(1, 1), std::string("0x00004041"));
  EXPECT_EQ(Cell(1, 2), std::string("LOADK,1,1"));
  EXPECT_EQ(Cell(1, 3), std::string("b")) << "the comment of the new constant at once";
  EXPECT_EQ(chunk_.root.code[0], ABx(1, 0, 0)) << "the neighbours are unchanged";
  EXPECT_EQ(Cell(0, 2), std::string("LOADK,0,0"));
  EXPECT_EQ(Cell(0, 3), std::string("a"));
  // A commit goes straight into the function. The data counts as changed, but nothing is left
  // waiting to be applied.
  EXPECT_TRUE(page_.dataChanged);
  EXPECT_FALSE(page_.pendingEdits);
}

TEST_F(CodePageTest, TheEditorRefusesAConstantTheFunctionDoesNotHave) {
  test::ProtoSpec spec;
  spec.constants = {test::Num(0), test::Num(1), test::Num(2), test::Num(3), test::Num(4), test::Num(5)};
  // A stack of 4 makes register 3 valid, so the constant is the only operand that can be refused.
  spec.maxStackSize = 4;
  spec.code = {ABx(1, 0, 0), Abc(30, 0, 1, 0)};
  Load(spec);
  dialogs_.AnswerBox(ui::IDOK);
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    dialog.edit(1005).SetText(std::string("3"));
    dialog.edit(1006).SetText(std::string("9"));  // LOADK,3,9 with 6 constants
    dialog.button(1023).Click();
    EXPECT_EQ(dialog.edit(1006).GetText(), std::string("9")) << "still open, as typed";
    // The refused commit left the dialog open, so the script must cancel it before it has a result
    // to return.
    dialog.button(1003).Click();
    return dialog.Result();
  });
  page_.list(kList).DoubleClick(0);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, std::string("操作数Bx：常量k9不存在，函数只有6个常量"));
  // Neither the refused constant nor the valid register 3 typed with it has reached the code.
  EXPECT_EQ(chunk_.root.code[0], ABx(1, 0, 0));
  EXPECT_FALSE(page_.dataChanged);
}

// Enter on a row opens the editor on it, as a double-click does; the keyboard needs no mouse.
TEST_F(CodePageTest, EnterOnARowOpensTheEditor) {
  test::ProtoSpec spec;
  spec.maxStackSize = 3;  // register 2 exists
  spec.constants = {test::Num(3)};
  spec.code = {ABx(1, 0, 0), ABx(1, 1, 0), Abc(30, 0, 1, 0)};
  Load(spec);
  // Enter works on the selected row, so the selection has to come first.
  page_.list(kList).SelectRow(1);
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    dialog.edit(1005).SetText(std::string("2"));  // A 1 -> 2
    dialog.button(1023).Click();
    return dialog.Result();
  });
  ui::user::PressKey(page_.list(kList), "Return");
  ASSERT_EQ(dialogs_.modalRuns.size(), 1u);
  EXPECT_EQ(chunk_.root.code[1], ABx(1, 2, 0));
  EXPECT_EQ(chunk_.root.code[0], ABx(1, 0, 0));
}

TEST_F(CodePageTest, CancelChangesNothing) {
  test::ProtoSpec spec;
  spec.code = {ABx(1, 0, 0), Abc(30, 0, 1, 0)};
  spec.constants = {test::Num(3)};
  Load(spec);
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    // The typed register changes only the editor's own copy, which the cancel button discards.
    dialog.edit(1005).SetText(std::string("7"));
    dialog.button(1003).Click();
    return dialog.Result();
  });
  page_.list(kList).DoubleClick(0);
  EXPECT_EQ(chunk_.root.code[0], ABx(1, 0, 0));
  EXPECT_EQ(Cell(0, 1), std::string("0x00000001"));
  EXPECT_FALSE(page_.dataChanged);
}

TEST_F(CodePageTest, CommentsComeFromTheAnsiCodePage) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("\xC8\xD5\xB1\xBE")};
  spec.code = {ABx(1, 0, 0), Abc(30, 0, 1, 0)};
  // Set before the page is filled, so the GBK bytes of the constant can be read as text.
  test::SetEnvironment("VESKOR_ANSI_CODEPAGE", "936");
  Load(spec);
  EXPECT_EQ(Cell(0, 3), std::string("日本"));
  // The list is not filled again after this change. The cell is empty all the same, so its text is
  // converted when it is asked for.
  test::SetEnvironment("VESKOR_ANSI_CODEPAGE", "65001");
  EXPECT_EQ(Cell(0, 3), std::string()) << "not UTF-8: an empty cell";
  // Environment variables belong to the whole process and would reach the tests that follow.
  test::ClearEnvironment("VESKOR_ANSI_CODEPAGE");
}

}  // namespace
}  // namespace veskor::views
