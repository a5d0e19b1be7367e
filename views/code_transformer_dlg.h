// The encoding conversion dialog: choose a source and a target code page, then re-encode every
// string of one prototype on a worker thread while the progress bar follows it.
#pragma once

#include <array>

#include "chunk/model.h"
#include "encoding/code_page_table.h"
#include "encoding/reencode.h"
#include "platform/ui/dialog.h"
#include "platform/ui/worker_thread.h"

namespace veskor::views {

class CCodeTransformerDlg final : public ui::Dialog, public encoding::ReencodeOwner {
 public:
  CCodeTransformerDlg();
  ~CCodeTransformerDlg() override;

  // While the worker runs, nothing ends the dialog: not Enter, not Escape, not the close box.
  void OnOK() override;
  void OnCancel() override;

  chunk::FunctionProto* ReencodeTarget() override { return prototype; }
  void SendProgress(int position) override;

  bool Converting() const;

  chunk::FunctionProto* prototype = nullptr;  // set by the opener before the run
  bool conversionStarted = false;             // read by the opener afterwards
  encoding::ReencodeJob job;

  static constexpr int kTimerId = 1;
  static constexpr int kPollMilliseconds = 1000;

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void OnSelectionChanged();
  void OnStartConversion();

  std::array<std::uint32_t, encoding::kCodePageTable.size()> codePages_{};
  ui::WorkerThread worker_;
};

}  // namespace veskor::views
