// The source page: the current function, with the functions inside it, as Lua source a line a
// row, strings decoded in the display code page. A short function is written at once; a long one
// fills on a worker thread with the page's progress bar, and filling again or emptying the page
// cancels it without waiting.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "decompile/line_map.h"
#include "platform/ui/worker_thread.h"
#include "views/page.h"
#include "views/source_fill.h"
#include "views/source_text.h"

namespace veskor::views {

class SourceFormView final : public FunctionPage {
 public:
  SourceFormView();
  ~SourceFormView() override;

  // Writes the current function again (the chunk, its opcode map or the display code page changed).
  void FillSourcePage();
  // Stops a fill and empties the page: the chunk is going.
  void ClearSourcePage();
  bool Filling() const { return fill_ != nullptr; }

  const SourceText& text() const { return text_; }
  // The instructions the selected rows were made from, in the order of the rows.
  std::vector<decompile::InstructionSpan> SelectedInstructions() const;
  // The row of function `function`'s instruction `pc`; nothing when the page has none for it.
  std::optional<int> RowOf(std::uint32_t function, std::uint32_t pc) const;
  // Selects and shows a row; a row the fill has not reached yet is selected when it arrives.
  void ShowRow(int row);
  // Shows the row function's instruction pc starts on; while a fill runs, once it is done.
  void ShowInstruction(std::uint32_t function, std::uint32_t pc);
  int GetSelectedRow() const;

  // The chunk the functions belong to; the main window sets it, null while no file is open.
  const chunk::Chunk* chunk = nullptr;

  // The list's context menu passes the window's commands it offers (转到, 查找) here.
  std::function<void(int command)> onCommand;

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void StopFill();
  // Moves what the fill made into the rows; ends the fill when it is done.
  void TakeFromFill();
  void AddText(std::string_view text);

  SourceText text_;
  std::unique_ptr<decompile::LineMap> lines_;
  std::unique_ptr<SourceFill> fill_;
  std::unique_ptr<ui::WorkerThread> worker_;
  // Cancelled fills still running: joined once they have seen the cancel.
  std::vector<std::pair<std::unique_ptr<SourceFill>, std::unique_ptr<ui::WorkerThread>>> stopping_;
  std::optional<int> wantedRow_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> wantedInstruction_;
  int shownRows_ = 0;
};

}  // namespace veskor::views
