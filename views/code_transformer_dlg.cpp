// The conversion runs on its own thread; the dialog polls it once a second and ends after it.
#include "views/code_transformer_dlg.h"

#include "res/resources.h"

namespace veskor::views {
namespace {

constexpr int kSourceList = 1030;
constexpr int kTargetList = 1031;
constexpr int kOkButton = 1003;
constexpr int kCancelButton = 1023;
constexpr int kProgressBar = 1032;

}  // namespace

CCodeTransformerDlg::CCodeTransformerDlg() : ui::Dialog(res::DialogResource(res::IDD_CODE_TRANSFORMER)) {}

CCodeTransformerDlg::~CCodeTransformerDlg() = default;

void CCodeTransformerDlg::OnInitDialog() {
  On(kOkButton, ui::BN_CLICKED, [this] { OnStartConversion(); });
  On(kCancelButton, ui::BN_CLICKED, [this] { ui::Dialog::OnCancel(); });
  On(kSourceList, ui::CBN_SELCHANGE, [this] { OnSelectionChanged(); });
  On(kTargetList, ui::CBN_SELCHANGE, [this] { OnSelectionChanged(); });
  for (int list : {kSourceList, kTargetList}) {
    for (const auto& entry : encoding::kCodePageTable) combo(list).AddString(QString::fromStdU16String(entry.label));
    combo(list).SetCurSel(static_cast<int>(encoding::kDefaultCodePagePosition));
  }
  for (std::size_t i = 0; i < codePages_.size(); ++i) codePages_[i] = encoding::kCodePageTable[i].codePage;
  item(kOkButton).Enable(false);
  progress(kProgressBar).SetRange(0, 100);
  progress(kProgressBar).SetPos(0);
}

bool CCodeTransformerDlg::Converting() const {
  return worker_.Started() && worker_.GetExitCode() == ui::STILL_ACTIVE;
}

void CCodeTransformerDlg::OnOK() {
  if (!conversionStarted) ui::Dialog::OnOK();
}

void CCodeTransformerDlg::OnCancel() {
  if (!conversionStarted) ui::Dialog::OnCancel();
}

void CCodeTransformerDlg::OnSelectionChanged() {
  const int source = combo(kSourceList).GetCurSel();
  const int target = combo(kTargetList).GetCurSel();
  item(kOkButton).Enable(source >= 0 && target >= 0 && source != target);
}

void CCodeTransformerDlg::OnStartConversion() {
  const int source = combo(kSourceList).GetCurSel();
  const int target = combo(kTargetList).GetCurSel();
  if (source < 0 || target < 0) return;
  job.owner = this;
  job.sourceCodePage = codePages_[static_cast<std::size_t>(source)];
  job.targetCodePage = codePages_[static_cast<std::size_t>(target)];
  for (int id : {kSourceList, kTargetList, kOkButton, kCancelButton}) item(id).Enable(false);
  conversionStarted = true;
  worker_.Start([this] { return encoding::ReencodePrototype(&job); });
  SetTimer(kTimerId, kPollMilliseconds);
}

void CCodeTransformerDlg::OnTimer(int id) {
  if (id != kTimerId || worker_.GetExitCode() == ui::STILL_ACTIVE) return;
  worker_.Join();
  ui::Dialog::OnOK();
}

void CCodeTransformerDlg::SendProgress(int position) { progress(kProgressBar).SendPos(position); }

}  // namespace veskor::views
