// The encoding conversion dialog: choose a source and a target code page and whether the
// function shown or every function of the chunk is converted, then re-encode their strings on a
// worker thread while the progress bar follows it.
#pragma once

#include <array>
#include <vector>

#include "chunk/model.h"
#include "encoding/code_page_table.h"
#include "encoding/reencode.h"
#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/worker_thread.h"

namespace veskor::views {

class CCodeTransformerDlg final : public ui::Dialog, public encoding::ReencodeOwner {
 public:
  CCodeTransformerDlg();
  ~CCodeTransformerDlg() override;

  // While the worker runs, nothing ends the dialog: not Enter, not Escape, not the close box.
  void OnOK() override;
  void OnCancel() override;

  // The worker's: the prototype it converts now, and its progress in that prototype.
  chunk::FunctionProto* ReencodeTarget() override { return converting_; }
  void SendProgress(int position) override;

  bool Converting() const;
  // Whether "全部函数" is chosen.
  bool ConvertsAllFunctions() const;

  chunk::FunctionProto* prototype = nullptr;       // the current function; set by the opener
  std::vector<chunk::FunctionProto*> allFunctions;  // every function of the chunk; set by the opener
  bool conversionStarted = false;                  // read by the opener afterwards
  encoding::ReencodeJob job;                       // the code pages, and the report of every function

  static constexpr int kTimerId = 1;
  static constexpr int kPollMilliseconds = 1000;

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void OnSelectionChanged();
  void OnStartConversion();
  // The worker's entry: the functions one after another, the converters opened once.
  std::uint32_t ConvertFunctions(std::vector<chunk::FunctionProto*> functions);

  // The code page of each list position: the table's, by number.
  std::array<std::uint32_t, encoding::kCodePageTable.size()> codePages_{};
  ui::WorkerThread worker_;
  // The worker's own while it runs.
  chunk::FunctionProto* converting_ = nullptr;
  std::uint64_t doneItems_ = 0;        // strings and names of the functions already converted
  std::uint64_t convertingItems_ = 0;  // of the one being converted
  std::uint64_t totalItems_ = 0;
  int shownPosition_ = -1;
};

}  // namespace veskor::views
