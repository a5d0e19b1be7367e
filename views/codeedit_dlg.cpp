// The instruction editor's handlers. Setting an edit's text raises its change handler at
// once, so showing a code runs OnCodeChanged within the step that shows it.
#include "views/codeedit_dlg.h"

#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/win_constants.h"
#include "res/resources.h"
#include "textform/operands.h"
#include "views/code_texts.h"

namespace veskor::views {
namespace {

constexpr int kCodeEdit = 1018;
constexpr int kEditA = 1005;
constexpr int kEditB = 1006;
constexpr int kEditC = 1007;
constexpr int kOpcodeList = 1030;
constexpr int kAcceptButton = 1023;
constexpr int kCancelButton = 1003;
constexpr int kByCodeRadio = 1028;
constexpr int kByInstructionRadio = 1029;
// The list position of "ERROR", which is added after the opcode rows; positions 0 to 37 are taken
// as opcodes.
constexpr int kErrorItem = 38;

}  // namespace

CodeeditDlg::CodeeditDlg() : ui::Dialog(res::DialogResource(res::IDD_CODE_EDIT)) {}

void CodeeditDlg::OnInitDialog() {
  On(kCancelButton, ui::BN_CLICKED, [this] { OnCancel(); });
  On(kCodeEdit, ui::EN_CHANGE, [this] { OnCodeChanged(); });
  On(kOpcodeList, ui::CBN_SELCHANGE, [this] { OnOpcodeSelected(); });
  On(kEditA, ui::EN_CHANGE, [this] { OnOperandChanged(kEditA); });
  On(kEditB, ui::EN_CHANGE, [this] { OnOperandChanged(kEditB); });
  On(kEditC, ui::EN_CHANGE, [this] { OnOperandChanged(kEditC); });
  On(kAcceptButton, ui::BN_CLICKED, [this] { OnAccept(); });
  On(kByInstructionRadio, ui::BN_CLICKED, [this] { OnByInstruction(); });
  On(kByCodeRadio, ui::BN_CLICKED, [this] { OnByCode(); });

  // All editing happens on this copy. The caller's record is written only in OnAccept, so leaving
  // in another way keeps it as it was.
  workingCopy = *targetRecord;
  // The rows are added in table order because a list position is used as the opcode number, both
  // when selecting an entry and when reading the selection.
  for (const auto& row : instructions::OpcodeTable) combo(kOpcodeList).AddString(row.mnemonic);
  combo(kOpcodeList).AddString("ERROR");
  for (int id : {kOpcodeList, kCodeEdit, kEditA, kEditB, kEditC, kAcceptButton}) item(id).Enable(false);
  // Showing the code raises OnCodeChanged, which enables the accept button even though nothing was
  // edited. The button is therefore set again further down, from a comparison of the two codes.
  ShowCode(workingCopy.raw);
  ShowWorkingFields();
  // Without a table row the opcode has no known operand mode, so the operand edits stay disabled
  // and only the opcode list can be used.
  if (instructions::HasOpcodeRow(workingCopy.opcode)) {
    const bool threeOperands = instructions::OpcodeMode(workingCopy.opcode) == instructions::kModeABC;
    item(kEditA).Enable(true);
    item(kEditB).Enable(true);
    item(kEditC).Enable(threeOperands);
  }
  item(kOpcodeList).Enable(true);
  item(kCodeEdit).Enable(true);
  item(kAcceptButton).Enable(targetRecord->raw != workingCopy.raw);
  byCode = false;
  button(kByCodeRadio).SetCheck(ui::BST_UNCHECKED);
  button(kByInstructionRadio).SetCheck(ui::BST_CHECKED);
  item(kCodeEdit).Enable(false);
}

void CodeeditDlg::ShowCode(std::uint32_t code) { edit(kCodeEdit).SetText(CodeText(code)); }

void CodeeditDlg::TakeCode(std::uint32_t code) {
  // Decoding replaces the whole record, so the comment is carried across by hand and would
  // otherwise be lost.
  std::string comment = std::move(workingCopy.comment);
  workingCopy = instructions::DecodeInstruction(code, *opcodeMap);
  workingCopy.comment = std::move(comment);
}

void CodeeditDlg::ShowWorkingFields() {
  // The operand edits keep their former texts here; they are only disabled, together with the
  // accept button.
  if (!instructions::HasOpcodeRow(workingCopy.opcode)) {
    for (int id : {kEditA, kEditB, kEditC, kAcceptButton}) item(id).Enable(false);
    combo(kOpcodeList).SetCurSel(kErrorItem);
    return;
  }
  combo(kOpcodeList).SetCurSel(workingCopy.opcode);
  // Each text set raises that edit's change handler, which finds the code unchanged.
  if (instructions::OpcodeMode(workingCopy.opcode) == instructions::kModeABC) {
    // Copied to locals first because each SetInt re-enters OnOperandChanged, which may replace
    // workingCopy while the remaining edits are still to be filled.
    const std::int32_t a = workingCopy.argA, b = workingCopy.argB, c = workingCopy.argC;
    edit(kEditA).SetInt(static_cast<std::uint32_t>(a), true);
    edit(kEditB).SetInt(static_cast<std::uint32_t>(b), true);
    edit(kEditC).SetInt(static_cast<std::uint32_t>(c), true);
  } else {
    const std::int32_t a = workingCopy.argA, bx = workingCopy.argBx;
    edit(kEditA).SetInt(static_cast<std::uint32_t>(a), true);
    edit(kEditB).SetInt(static_cast<std::uint32_t>(bx), true);
    edit(kEditC).SetText({});
  }
}

void CodeeditDlg::OnCodeChanged() {
  // Comes before the mode test, so a code shown by ShowCode in instruction mode enables the button
  // too. In code mode ShowWorkingFields may disable it again for an opcode without a row.
  item(kAcceptButton).Enable(true);
  if (!byCode) return;
  const std::uint32_t code = ReadHexCode(edit(kCodeEdit).GetText());
  // Another spelling of the same number, such as "0x41" for "0x00000041", changes nothing.
  if (code == workingCopy.raw) return;
  // The code edit itself is not rewritten here, so the text is left as the user typed it.
  TakeCode(code);
  ShowWorkingFields();
}

void CodeeditDlg::OnOpcodeSelected() {
  const int selected = combo(kOpcodeList).GetCurSel();
  if (byCode) return;
  // An opcode is written in the chunk's numbering; ERROR as a number the numbering leaves out.
  std::uint32_t code = instructions::SetInstructionOpcode(workingCopy.raw, static_cast<std::int32_t>(opcodeMap->FirstUnnumberedField()));
  if (selected >= 0 && selected <= 37) {
    // The list position is the opcode of the table, which opcodeMap translates into the number
    // this chunk uses for it.
    const auto encoded = instructions::EncodeOpcode(workingCopy.raw, static_cast<std::uint32_t>(selected), *opcodeMap);
    if (!encoded) {
      // The numbering has no number for it: the instruction stays as it was.
      ShowWorkingFields();
      return;
    }
    code = *encoded;
  }
  // workingCopy must hold the new opcode before the C edit is cleared below: the clearing raises
  // OnOperandChanged, which ignores C only when it sees a mode without it.
  TakeCode(code);
  ShowCode(code);
  if (selected > 37) {
    for (int id : {kEditA, kEditB, kEditC, kAcceptButton}) item(id).Enable(false);
    combo(kOpcodeList).SetCurSel(kErrorItem);
    return;
  }
  item(kEditA).Enable(true);
  item(kEditB).Enable(true);
  if (instructions::OpcodeMode(static_cast<std::uint32_t>(selected)) == instructions::kModeABC) {
    item(kEditC).Enable(true);
  } else {
    edit(kEditC).SetText({});
    item(kEditC).Enable(false);
  }
}

void CodeeditDlg::OnOperandChanged(int id) {
  // In code mode the operand edits are filled from the code, and their change events must not
  // write back into it.
  if (byCode) return;
  // An empty C edit would read as 0 and be written into bits that belong to another operand in
  // this mode.
  if (id == kEditC && instructions::OpcodeMode(workingCopy.opcode) != instructions::kModeABC) return;
  const std::int32_t value = ReadOperand(edit(id).GetText());
  std::uint32_t code = workingCopy.raw;
  if (id == kEditA) code = instructions::SetInstructionA(code, value);
  // This edit stands for B or Bx depending on the opcode's mode, and the map is needed to tell the
  // opcode from the raw word.
  if (id == kEditB) code = instructions::SetInstructionB(code, value, *opcodeMap);
  if (id == kEditC) code = instructions::SetInstructionC(code, value);
  // Ends the echo when ShowWorkingFields sets a text that already matches the code.
  if (code == workingCopy.raw) return;
  TakeCode(code);
  ShowCode(code);
}

void CodeeditDlg::OnAccept() {
  if (function != nullptr) {
    // An operand that the function does not have would make a chunk the game refuses: say which
    // and why, and stay open with the text as typed.
    const auto problems = textform::CheckInstruction(*function, pc, workingCopy, *opcodeMap);
    if (!problems.empty()) {
      std::string text;
      for (const textform::InstructionProblem& problem : problems) {
        if (!text.empty()) text += '\n';
        text += InstructionProblemText(problem);
      }
      ui::MessageBox(this, text, res::StringResource(res::IDS_CODE_EDIT_CAPTION), ui::MB_OK | ui::MB_ICONWARNING);
      return;
    }
  }
  *targetRecord = workingCopy;
  // The caller looks at this flag after the run, since closing through OnOK alone does not mean
  // that the record was written.
  accepted = true;
  ui::Dialog::OnOK();
}

void CodeeditDlg::OnOK() {
  if (item(kAcceptButton).IsEnabled()) {
    OnAccept();
  } else {
    ui::Dialog::OnOK();
  }
}

void CodeeditDlg::OnByInstruction() {
  // Must be cleared first, because OnOpcodeSelected returns at once in code mode. That call then
  // applies the selected opcode to the current code and enables the operand edits that its mode
  // uses.
  byCode = false;
  item(kCodeEdit).Enable(false);
  item(kOpcodeList).Enable(true);
  OnOpcodeSelected();
}

void CodeeditDlg::OnByCode() {
  // From here OnCodeChanged decodes each typed code and refreshes the opcode and operand fields,
  // which stay disabled and only mirror it.
  byCode = true;
  item(kCodeEdit).Enable(true);
  for (int id : {kOpcodeList, kEditA, kEditB, kEditC}) item(id).Enable(false);
}

}  // namespace veskor::views
