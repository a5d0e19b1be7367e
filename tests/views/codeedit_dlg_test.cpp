// The instruction editor, driven through its controls as a user drives it.
#include "views/codeedit_dlg.h"

#include <gtest/gtest.h>

#include "chunk/reader.h"
#include "platform/ui/seam/user_input.h"
#include "platform/ui/win_constants.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/scripted_dialogs.h"
#include "views/code_texts.h"

namespace veskor::views {
namespace {

using test::Abc;
using test::ABx;

// The tests reach the controls by these ids. kList is the opcode combo box here, and kB also holds
// Bx or sBx for opcodes that take one wide operand.
constexpr int kCode = 1018, kA = 1005, kB = 1006, kC = 1007, kList = 1030, kAccept = 1023,
              kCancel = 1003, kByCode = 1028, kByInstruction = 1029;

// The state of the whole editor after the actions of a case: the instruction word, the opcode
// chosen in the list, the three operand texts and what is enabled. An empty c stands for an opcode
// without a C operand.
struct Expected {
  std::uint32_t code;
  int listItem;
  const char* a;
  const char* b;
  const char* c;
  // Enabled: A, B, C, 确定, code edit, opcode list.
  bool enabledA, enabledB, enabledC, enabledAccept, enabledCode, enabledList;
};

// A case opens the editor on word, runs actions on its controls and compares the result with
// expected.
struct EditorCase {
  const char* name;
  std::uint32_t word;
  std::function<void(CodeeditDlg&)> actions;
  Expected expected;
};

// The suite only registers the resources the dialog is created from. Each test builds its own
// record and editor, so no state passes from one test to the next.
class CodeeditDlgTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
};

// Replaces the whole text of an edit. The editor recomputes its word within this call, so the
// callers can check the result without a message loop.
void Type(CodeeditDlg& editor, int id, const char* text) { editor.edit(id).SetText(std::string(text)); }

TEST_F(CodeeditDlgTest, KeepsCodeAndOperandsInStep) {
  // ABx puts the opcode in bits 0 to 5, A from bit 6 and Bx from bit 14, so this word is (1 << 14)
  // | 1 = 0x4001.
  const std::uint32_t loadk = ABx(1, 0, 1);  // LOADK 0 1
  // Abc puts C from bit 14 and B from bit 23. Read as Bx, the B of 2 is worth 2 << 9 = 1024, which
  // is why the switch to LOADK below expects ABx(1, 1, 1024).
  const std::uint32_t move = Abc(0, 1, 2, 0);  // MOVE 1 2 0
  // A jump distance is stored with 131071 added, so this Bx stands for a distance of 0.
  const std::uint32_t jmp = ABx(22, 0, 131071);  // JMP 0 0
  const std::vector<EditorCase> cases = {
      {"opening on LOADK", loadk, [](CodeeditDlg&) {},
       {0x4001, 1, "0", "1", "", true, true, false, false, false, true}},
      {"A then B on a MOVE", move,
       [](CodeeditDlg& e) {
         Type(e, kA, "5");
         // B already reads 2. Typing the same value again changes no bits and leaves 确定 enabled by
         // the edit of A.
         Type(e, kB, "2");
       },
       {Abc(0, 5, 2, 0), 0, "5", "2", "0", true, true, true, true, false, true}},
      {"JMP with -1", move,
       [](CodeeditDlg& e) {
         e.combo(kList).Choose(22);
         // The distance -1 is stored as 131071 - 1 = 131070. A keeps the 1 of the MOVE, which adds
         // 1 << 6 to the word.
         Type(e, kB, "-1");
       },
       {(131070u << 14) | (1u << 6) | 22, 22, "1", "-1", "", true, true, false, true, false, true}},
      {"JMP with 5", jmp, [](CodeeditDlg& e) { Type(e, kB, "5"); },
       {(131076u << 14) | 22, 22, "0", "5", "", true, true, false, true, false, true}},
      {"MOVE switched to LOADK keeps the old B and C bits", move, [](CodeeditDlg& e) { e.combo(kList).Choose(1); },
       {ABx(1, 1, 1024), 1, "1", "2", "", true, true, false, true, false, true}},
      {"ERROR", move, [](CodeeditDlg& e) { e.combo(kList).Choose(38); },
       {(move & ~0x3Fu) | 38, 38, "1", "2", "0", false, false, false, false, false, true}},
      {"ERROR and back", move,
       [](CodeeditDlg& e) {
         e.combo(kList).Choose(38);
         // Choosing ERROR replaced just the low six bits. The operands 1, 2 and 0 are still in the
         // word, and an ordinary opcode makes them editable again.
         e.combo(kList).Choose(12);
       },
       {(move & ~0x3Fu) | 12, 12, "1", "2", "0", true, true, true, true, false, true}},
      {"code mode: 0x7FFFC016", move,
       [](CodeeditDlg& e) {
         e.button(kByCode).Click();
         // The low six bits 0x16 select opcode 22, A is 0, and Bx is 0x7FFFC016 >> 14 = 131071,
         // shown as a distance of 0.
         Type(e, kCode, "0x7FFFC016");
       },
       {0x7FFFC016, 22, "0", "0", "", false, false, false, true, true, false}},
      {"code mode: an opcode of 38", move,
       [](CodeeditDlg& e) {
         e.button(kByCode).Click();
         // The text is read as hexadecimal: 0x26 is 38, the ERROR entry. The operand edits keep
         // the texts of the MOVE and 确定 goes off.
         Type(e, kCode, "26");
       },
       {0x26, 38, "1", "2", "0", false, false, false, false, true, false}},
      {"code mode: xyz", move,
       [](CodeeditDlg& e) {
         e.button(kByCode).Click();
         // Text without a hex digit reads as 0, which is the valid word MOVE 0 0 0, so 确定 stays
         // on.
         Type(e, kCode, "xyz");
       },
       {0, 0, "0", "0", "0", false, false, false, true, true, false}},
      {"letters in an operand edit read as 0", move, [](CodeeditDlg& e) { Type(e, kA, "abc"); },
       {Abc(0, 0, 2, 0), 0, "abc", "2", "0", true, true, true, true, false, true}},
      {"back to instruction mode recomputes from the list", move,
       [](CodeeditDlg& e) {
         e.button(kByCode).Click();
         Type(e, kCode, "0x00004001");
         // Back in instruction mode the word is built from the list and the operand edits. Those
         // already followed the typed code, so LOADK with 0 and 1 gives 0x4001 again.
         e.button(kByInstruction).Click();
       },
       {0x4001, 1, "0", "1", "", true, true, false, true, false, true}},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.name);
    instructions::DecodedInstruction record = instructions::DecodeInstruction(c.word, instructions::kStockOpcodeMap);
    // A marker value that shows whether committing touches the comment.
    record.comment = "kept";
    CodeeditDlg editor;
    // editor.function is not set in these cases, so 确定 has no limits to check against. That is why
    // LOADK 1 with constant 1024 can be committed below.
    editor.targetRecord = &record;
    editor.Create();
    c.actions(editor);
    const Expected& e = c.expected;
    // Edits collect in the working copy. The caller's record is written only when 确定 is clicked.
    EXPECT_EQ(editor.workingCopy.raw, e.code);
    // The code edit shows what 确定 commits: the user's own text in code mode.
    EXPECT_EQ(ReadHexCode(editor.edit(kCode).GetText()), e.code);
    // Instruction mode rewrites the edit in the fixed form with eight digits. In code mode the
    // typed "26" stays as it is, though CodeText would give "0x00000026".
    if (!editor.byCode) {
      EXPECT_EQ(editor.edit(kCode).GetText(), CodeText(e.code));
    }
    // With the stock opcode map the position in the list is the opcode number, and ERROR follows
    // at 38.
    EXPECT_EQ(editor.combo(kList).GetCurSel(), e.listItem);
    EXPECT_EQ(editor.edit(kA).GetText(), std::string(e.a));
    EXPECT_EQ(editor.edit(kB).GetText(), std::string(e.b));
    EXPECT_EQ(editor.edit(kC).GetText(), std::string(e.c));
    EXPECT_EQ(editor.item(kA).IsEnabled(), e.enabledA);
    EXPECT_EQ(editor.item(kB).IsEnabled(), e.enabledB);
    EXPECT_EQ(editor.item(kC).IsEnabled(), e.enabledC);
    EXPECT_EQ(editor.item(kAccept).IsEnabled(), e.enabledAccept);
    EXPECT_EQ(editor.item(kCode).IsEnabled(), e.enabledCode);
    EXPECT_EQ(editor.item(kList).IsEnabled(), e.enabledList);
    EXPECT_EQ(record.raw, c.word) << "nothing reaches the caller before 确定";
    // The cases where 确定 is disabled end here, with the record checked to be unchanged.
    if (e.enabledAccept) {
      editor.button(kAccept).Click();
      EXPECT_TRUE(editor.accepted);
      EXPECT_EQ(record.raw, e.code);
      EXPECT_EQ(record.comment, "kept") << "the comment is made anew at the next fill";
      EXPECT_EQ(editor.Result(), ui::IDOK);
    }
  }
}

TEST_F(CodeeditDlgTest, OpensInInstructionModeWithItsList) {
  instructions::DecodedInstruction record = instructions::DecodeInstruction(ABx(1, 0, 1), instructions::kStockOpcodeMap);
  CodeeditDlg editor;
  editor.targetRecord = &record;
  editor.Create();
  EXPECT_EQ(editor.GetWindowText(), std::string("代码编辑"));
  EXPECT_EQ(editor.button(kByInstruction).GetCheck(), ui::BST_CHECKED);
  EXPECT_EQ(editor.button(kByCode).GetCheck(), ui::BST_UNCHECKED);
  EXPECT_FALSE(editor.byCode);
  // The list holds opcodes 0 to 37 and the ERROR entry.
  ASSERT_EQ(editor.combo(kList).GetCount(), 39);
  EXPECT_EQ(editor.combo(kList).GetItemText(0), std::string("MOVE"));
  EXPECT_EQ(editor.combo(kList).GetItemText(37), std::string("VARARG"));
  EXPECT_EQ(editor.combo(kList).GetItemText(38), std::string("ERROR"));
  EXPECT_EQ(editor.edit(kCode).GetText(), std::string("0x00004001"));
}

TEST_F(CodeeditDlgTest, ByCodeThenOkCommitsTheShownCode) {
  instructions::DecodedInstruction record = instructions::DecodeInstruction(Abc(0, 1, 2, 0), instructions::kStockOpcodeMap);
  CodeeditDlg editor;
  editor.targetRecord = &record;
  editor.Create();
  // This edit is made in instruction mode, and nothing is typed after the switch. The commit must
  // therefore take the word that the code edit shows at that moment.
  Type(editor, kA, "7");
  editor.button(kByCode).Click();
  editor.button(kAccept).Click();
  EXPECT_TRUE(editor.accepted);
  EXPECT_EQ(record.raw, Abc(0, 7, 2, 0));
}

// A function of 5 rows, a stack of 4, 6 constants, 1 upvalue and no child function.
chunk::Chunk CheckedFunction() {
  // The limits that the refusal cases run into: registers 0 to 3, upvalue 0, constants k0 to k5
  // and rows 1 to 5. The caller releases the root when it is done with the function.
  test::ProtoSpec spec;
  spec.maxStackSize = 4;
  spec.upvalueCount = 1;
  spec.constants = {test::Num(0), test::Num(1), test::Num(2), test::Num(3), test::Num(4), test::Num(5)};
  spec.code = {ABx(1, 0, 0), ABx(1, 1, 1), Abc(0, 2, 1, 0), Abc(12, 0, 1, 2), Abc(30, 0, 1, 0)};
  chunk::Chunk chunk;
  // An ASSERT cannot be used here, because it returns without a value and this function returns a
  // chunk.
  EXPECT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk.header, chunk.root).ok());
  return chunk;
}

// Accepting and closing are separate results. Enter on an unchanged instruction closes the dialog
// with IDOK, but accepted stays false and the record is not written.
TEST_F(CodeeditDlgTest, EnterCommitsWhileOkMayBePressed) {
  struct Case {
    const char* how;
    const char* typedA;  // into A of MOVE 1, 2, 0 at row 3; none: nothing typed
    bool accepted;
    std::uint32_t committed;
    int result;
  };
  const std::uint32_t move = Abc(0, 1, 2, 0);
  const Case cases[] = {
      {"enter after an edit", "3", true, Abc(0, 3, 2, 0), ui::IDOK},
      {"enter with nothing changed", nullptr, false, move, ui::IDOK},
      {"escape", "3", false, move, ui::IDCANCEL},
      {"cancel", "3", false, move, ui::IDCANCEL},
  };
  chunk::Chunk chunk = CheckedFunction();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    instructions::DecodedInstruction record = instructions::DecodeInstruction(move, instructions::kStockOpcodeMap);
    CodeeditDlg editor;
    editor.targetRecord = &record;
    editor.function = &chunk.root;
    // pc counts from 0, so 2 is row 3, the MOVE of the function.
    editor.pc = 2;
    editor.Create();
    editor.ShowWindow(true);
    if (c.typedA != nullptr) Type(editor, kA, c.typedA);
    // Both cases whose name starts with "enter" press the key; they differ only in whether A was
    // typed first.
    if (std::string(c.how).starts_with("enter")) ui::user::PressKey(editor.edit(kA), "Return");
    if (std::string(c.how) == "escape") ui::user::PressKey(editor.edit(kA), "Escape");
    if (std::string(c.how) == "cancel") editor.button(kCancel).Click();
    EXPECT_EQ(editor.accepted, c.accepted);
    EXPECT_EQ(record.raw, c.committed);
    EXPECT_EQ(editor.Result(), c.result);
  }
  // Released only after the loop, since each editor holds a pointer to this root.
  chunk::ReleaseFunctionProto(&chunk.root);
}

TEST_F(CodeeditDlgTest, OkAndEnterRefuseWhatTheFunctionDoesNotHave) {
  struct Case {
    const char* name;
    std::uint32_t word;
    int edit;
    const char* typed;
    const char* says;
  };
  // An operand of 256 or more in C names a constant, so 262 is k6. The jump starts from pc 1, row
  // 2: the next row is 3, and 3 more lead to row 6 of 5. In the child case the edit of A only
  // enables 确定; the complaint is about the Bx that was there from the start.
  const Case cases[] = {
      {"a constant past the constants", ABx(1, 0, 0), kB, "9", "操作数Bx：常量k9不存在，函数只有6个常量"},
      {"a constant in C", Abc(12, 0, 1, 2), kC, "262", "操作数C：常量k6不存在，函数只有6个常量"},
      {"a register at the stack size", Abc(0, 1, 2, 0), kA, "4", "操作数A：寄存器4不小于最大堆尺寸4"},
      {"an upvalue past the count", Abc(4, 0, 0, 0), kB, "1", "操作数B：upvalue 1不存在，函数只有1个upvalue"},
      {"a child the function does not have", ABx(36, 0, 0), kA, "1", "操作数Bx：子函数0不存在，函数只有0个子函数"},
      {"a jump out of the code", ABx(22, 0, 131071), kB, "3", "操作数sBx：跳转到第6行，不在代码之内（第1行到第5行）"},
  };
  chunk::Chunk chunk = CheckedFunction();
  for (const Case& c : cases) {
    // Enter and the button must refuse alike, so each case runs once with each of them.
    for (const bool byEnter : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byEnter ? " by Enter" : " by 确定"));
      test::ScriptedDialogs dialogs;
      // The message box is answered from this queue, so the answer has to be there before the
      // commit is tried.
      dialogs.AnswerBox(ui::IDOK);
      instructions::DecodedInstruction record = instructions::DecodeInstruction(c.word, instructions::kStockOpcodeMap);
      CodeeditDlg editor;
      editor.targetRecord = &record;
      editor.function = &chunk.root;
      editor.pc = 1;
      editor.Create();
      editor.ShowWindow(true);
      Type(editor, c.edit, c.typed);
      if (byEnter) {
        ui::user::PressKey(editor.edit(c.edit), "Return");
      } else {
        editor.button(kAccept).Click();
      }
      // One refused commit shows one box. This stops the test because the next lines read the
      // first entry.
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, std::string(c.says));
      EXPECT_EQ(dialogs.boxes[0].caption, std::string("代码编辑"));
      EXPECT_EQ(dialogs.boxes[0].type, ui::MB_OK | ui::MB_ICONWARNING);
      EXPECT_FALSE(editor.accepted);
      EXPECT_EQ(record.raw, c.word) << "nothing reaches the caller";
      EXPECT_TRUE(editor.IsWindowShown()) << "the dialog stays open";
      EXPECT_EQ(editor.edit(c.edit).GetText(), std::string(c.typed)) << "with the text as typed";
    }
  }
  // The editors that pointed at this root are gone by now.
  chunk::ReleaseFunctionProto(&chunk.root);
}

TEST_F(CodeeditDlgTest, TextTypedIntoTheOpcodeFieldIsIgnored) {
  instructions::DecodedInstruction record = instructions::DecodeInstruction(Abc(0, 1, 2, 0), instructions::kStockOpcodeMap);
  CodeeditDlg editor;
  editor.targetRecord = &record;
  editor.Create();
  editor.ShowWindow(true);
  // An opcode can only be chosen from the list: typed letters change neither the word nor the
  // entries.
  ui::user::TypeText(editor.combo(kList), "LOADK");
  EXPECT_EQ(editor.workingCopy.raw, Abc(0, 1, 2, 0));
  EXPECT_EQ(editor.combo(kList).GetCount(), 39) << "typing adds no item";
  // Nothing was changed, so Enter closes the dialog without a commit, as it does in an operand
  // edit.
  ui::user::PressKey(editor.combo(kList), "Return");
  EXPECT_FALSE(editor.accepted) << "Enter there is the dialog's Enter";
  EXPECT_EQ(record.raw, Abc(0, 1, 2, 0));
}

TEST(CodeTextsTest, ReadingsOfTheEditors) {
  struct HexCase {
    const char* text;
    std::uint32_t value;
  };
  // Leading blanks and an optional 0x are skipped and reading stops at the first character that is
  // no hex digit, so "12zz" gives 0x12. A value beyond 32 bits becomes 0xFFFFFFFF, and -1 wraps to
  // the same word.
  for (const HexCase& c : {HexCase{"0x7FFFC016", 0x7FFFC016}, HexCase{"  7fffc016", 0x7FFFC016},
                           HexCase{"xyz", 0}, HexCase{"0x", 0}, HexCase{"12zz", 0x12},
                           HexCase{"0x1FFFFFFFF", 0xFFFFFFFF}, HexCase{"-1", 0xFFFFFFFF}, HexCase{"", 0}}) {
    EXPECT_EQ(ReadHexCode(std::string(c.text)), c.value) << c.text;
  }
  EXPECT_EQ(ReadOperand(std::string(" -12x")), -12);
  EXPECT_EQ(ReadOperand(std::string("abc")), 0);
  // Unlike a hex code, a decimal operand that is out of range reads as 0 and not as the largest
  // value.
  EXPECT_EQ(ReadOperand(std::string("99999999999")), 0);
  // Positions are filled up to four digits and simply grow beyond that.
  EXPECT_EQ(PositionText(1), std::string("[0001]"));
  EXPECT_EQ(PositionText(12345), std::string("[12345]"));
  EXPECT_EQ(CodeText(0x4001), std::string("0x00004001"));
}

}  // namespace
}  // namespace veskor::views
