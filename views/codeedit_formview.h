// The code page: the current prototype's instructions, one row each (position, code, text
// form, comment); a double-click edits one in the instruction editor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instructions/annotator.h"
#include "instructions/opcodes.h"
#include "views/page.h"

namespace veskor::views {

class CodeeditFormview final : public FunctionPage {
 public:
  CodeeditFormview();

  // Decodes the whole function again and shows its rows.
  void FillCodePage();
  void OnInstructionDblClk(const ui::Notification& notification);

  // Record i belongs to row i; the rows' texts are made from these when they are shown. Its
  // comment is made when the row is first shown (a function of a million instructions shows a
  // few dozen), or asked for here.
  std::vector<instructions::DecodedInstruction> decodedCode;
  const std::string& Comment(std::size_t row) const;

  // The list's context menu passes the window's commands it offers (转到, 查找) here.
  std::function<void(int command)> onCommand;

 protected:
  void OnInitDialog() override;

 private:
  std::string CellText(int row, int column) const;

  // Which records have their comment; the annotator of the function the rows show.
  mutable std::vector<bool> commented_;
  mutable std::unique_ptr<instructions::Annotator> annotator_;
  mutable std::string comment_;
};

}  // namespace veskor::views
