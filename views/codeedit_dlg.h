// The instruction editor: one instruction by its 32-bit code ("编码方式") or by opcode and
// operands ("指令方式"), the two forms kept in step while the user types.
#pragma once

#include "chunk/model.h"
#include "instructions/opcodes.h"
#include "platform/ui/seam/dialog.h"

namespace veskor::views {

class CodeeditDlg final : public ui::Dialog {
 public:
  CodeeditDlg();

  instructions::DecodedInstruction* targetRecord = nullptr;  // the caller's, set before the run
  // The function the instruction stands in and its position there, set before the run: 确定
  // refuses an operand the function does not have. None: nothing is checked.
  const chunk::FunctionProto* function = nullptr;
  std::uint32_t pc = 0;
  instructions::DecodedInstruction workingCopy;              // what the code edit shows
  const instructions::OpcodeMap* opcodeMap = &instructions::kStockOpcodeMap;  // the chunk's numbering
  bool accepted = false;
  bool byCode = false;

 protected:
  void OnInitDialog() override;
  // Enter commits as 确定 does while 确定 may be pressed; else it leaves without committing.
  void OnOK() override;

 private:
  void ShowCode(std::uint32_t code);
  void TakeCode(std::uint32_t code);
  void ShowWorkingFields();
  void OnCodeChanged();
  void OnOpcodeSelected();
  void OnOperandChanged(int edit);
  void OnAccept();
  void OnByInstruction();
  void OnByCode();
};

}  // namespace veskor::views
