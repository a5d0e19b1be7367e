// The code page: the current prototype's instructions, one row each (position, code, text
// form, comment); a double-click edits one in the instruction editor.
#pragma once

#include <functional>
#include <vector>

#include "instructions/opcodes.h"
#include "views/page.h"

namespace veskor::views {

class CodeeditFormview final : public FunctionPage {
 public:
  CodeeditFormview();

  // Decodes and annotates the whole function again and shows its rows.
  void FillCodePage();
  void OnInstructionDblClk(const ui::Notification& notification);

  // Record i belongs to row i; the rows' texts are made from these when they are shown.
  std::vector<instructions::DecodedInstruction> decodedCode;

  // The list's context menu command 转到 calls this (the main window follows the row).
  std::function<void()> onGoTo;

 protected:
  void OnInitDialog() override;

 private:
  QString CellText(int row, int column) const;
};

}  // namespace veskor::views
