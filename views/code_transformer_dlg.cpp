// The conversion runs on its own thread; the dialog polls it once a second and ends after it.
#include "views/code_transformer_dlg.h"

#include <algorithm>

#include "platform/codepage/codepage.h"
#include "res/resources.h"

namespace veskor::views {
namespace {

constexpr int kSourceList = 1030;
constexpr int kTargetList = 1031;
constexpr int kOkButton = 1003;
constexpr int kCancelButton = 1023;
constexpr int kProgressBar = 1032;
constexpr int kCurrentFunction = 1033;
constexpr int kAllFunctions = 1034;
constexpr int kTraditionalBox = 1035;  // 简体转繁体: simplified Chinese characters become traditional

constexpr std::uint32_t kDefaultCodePage = 936;

// The weight of a function in the progress bar. The first operand is widened before the additions,
// so three large 32-bit counts cannot wrap the sum.
std::uint64_t ItemsOf(const chunk::FunctionProto& proto) {
  return std::uint64_t{proto.constantCount} + proto.upvalueNameCount + proto.localCount;
}

}  // namespace

CCodeTransformerDlg::CCodeTransformerDlg() : ui::Dialog(res::DialogResource(res::IDD_CODE_TRANSFORMER)) {}

CCodeTransformerDlg::~CCodeTransformerDlg() = default;

void CCodeTransformerDlg::OnInitDialog() {
  On(kOkButton, ui::BN_CLICKED, [this] { OnStartConversion(); });
  // Calls the base class directly, past the conversionStarted test in the override.
  // OnStartConversion disables this button, so it works only before a conversion.
  On(kCancelButton, ui::BN_CLICKED, [this] { ui::Dialog::OnCancel(); });
  On(kSourceList, ui::CBN_SELCHANGE, [this] { OnSelectionChanged(); });
  On(kTargetList, ui::CBN_SELCHANGE, [this] { OnSelectionChanged(); });
  const std::vector<std::size_t>& rows = res::CodePageRowsByNumber();
  // Filled in the order in which the names are added to both lists below, so a list position is
  // also an index into codePages_.
  for (std::size_t i = 0; i < codePages_.size(); ++i) codePages_[i] = encoding::kCodePageTable[rows[i]].codePage;
  const auto positionOf = [this](std::uint32_t codePage) {
    const auto* at = std::find(codePages_.begin(), codePages_.end(), codePage);
    // A code page missing from the table selects 936 instead. If the thread's page is 936, both
    // lists start on the same entry and OnSelectionChanged keeps the start button disabled until
    // one of them changes.
    if (at == codePages_.end()) at = std::find(codePages_.begin(), codePages_.end(), kDefaultCodePage);
    return static_cast<int>(at - codePages_.begin());
  };
  for (int list : {kSourceList, kTargetList}) {
    for (const std::uint32_t codePage : codePages_) combo(list).AddString(res::CodePageName(codePage));
  }
  // The strings are in the code page they are shown in, detected or chosen.
  combo(kSourceList).SetCurSel(positionOf(platform::GetThreadAnsiCodePage()));
  combo(kTargetList).SetCurSel(positionOf(kDefaultCodePage));
  button(kCurrentFunction).SetCheck(ui::BST_CHECKED);
  button(kAllFunctions).SetCheck(ui::BST_UNCHECKED);
  OnSelectionChanged();
  progress(kProgressBar).SetRange(0, 100);
  progress(kProgressBar).SetPos(0);
}

bool CCodeTransformerDlg::Converting() const {
  return worker_.Started() && worker_.GetExitCode() == ui::STILL_ACTIVE;
}

bool CCodeTransformerDlg::ConvertsAllFunctions() const {
  return button(kAllFunctions).GetCheck() == ui::BST_CHECKED;
}

void CCodeTransformerDlg::OnOK() {
  // conversionStarted is not cleared once set, so from then on the dialog ends only through
  // OnTimer, which calls the base class itself.
  if (!conversionStarted) ui::Dialog::OnOK();
}

void CCodeTransformerDlg::OnCancel() {
  if (!conversionStarted) ui::Dialog::OnCancel();
}

void CCodeTransformerDlg::OnSelectionChanged() {
  const int source = combo(kSourceList).GetCurSel();
  const int target = combo(kTargetList).GetCurSel();
  // A negative position means nothing is selected. Equal positions are the same code page, so
  // there is nothing to convert.
  item(kOkButton).Enable(source >= 0 && target >= 0 && source != target);
}

void CCodeTransformerDlg::OnStartConversion() {
  const int source = combo(kSourceList).GetCurSel();
  const int target = combo(kTargetList).GetCurSel();
  if (source < 0 || target < 0) return;
  // The job is filled in before the worker starts, because ConvertFunctions reads it without a
  // lock. The dialog thread must leave it alone until the worker is joined.
  job.owner = this;
  job.sourceCodePage = codePages_[static_cast<std::size_t>(source)];
  job.targetCodePage = codePages_[static_cast<std::size_t>(target)];
  job.report = {};
  job.script = button(kTraditionalBox).GetCheck() == ui::BST_CHECKED ? encoding::ScriptConversion::SimplifiedToTraditional
                                                                    : encoding::ScriptConversion::None;
  for (int id : {kSourceList, kTargetList, kCurrentFunction, kAllFunctions, kTraditionalBox, kOkButton, kCancelButton}) {
    item(id).Enable(false);
  }
  // Set before the worker starts, so Enter, Escape and the close box are already ignored when it
  // begins to change prototypes.
  conversionStarted = true;
  std::vector<chunk::FunctionProto*> functions;
  if (ConvertsAllFunctions()) {
    functions = allFunctions;
  } else if (prototype != nullptr) {
    functions = {prototype};
  }
  // The worker gets its own list of pointers, but the prototypes still belong to the opener and
  // must outlive the run.
  worker_.Start([this, functions = std::move(functions)] { return ConvertFunctions(functions); });
  SetTimer(kTimerId, kPollMilliseconds);
}

std::uint32_t CCodeTransformerDlg::ConvertFunctions(std::vector<chunk::FunctionProto*> functions) {
  totalItems_ = 0;
  // The total is needed before the first function is converted, since SendProgress divides by it.
  for (const chunk::FunctionProto* proto : functions) totalItems_ += ItemsOf(*proto);
  encoding::PairConverter converter(job.sourceCodePage, job.targetCodePage);
  doneItems_ = 0;
  for (chunk::FunctionProto* proto : functions) {
    // Both fields must describe this function before the conversion call, as ReencodeTarget and
    // SendProgress answer from them.
    converting_ = proto;
    convertingItems_ = ItemsOf(*proto);
    encoding::ReencodeJob part{this, job.sourceCodePage, job.targetCodePage, {}, &converter, job.script};
    encoding::ReencodePrototype(&part);
    job.report.Add(part.report);
    // Added only once the function is finished; until then SendProgress counts it through
    // convertingItems_.
    doneItems_ += convertingItems_;
  }
  converting_ = nullptr;
  if (shownPosition_ < 100) progress(kProgressBar).SendPos(100);  // also when there was nothing to convert
  return 0;
}

// With 200 items in all, 50 done and a function of 100 items at 40 percent, the sum is 100 * 50 +
// 100 * 40 = 9000, and 9000 / 200 shows 45. A total of zero counts as 100 percent.
void CCodeTransformerDlg::SendProgress(int position) {
  // The position within the function becomes the position within all of them; the bar hears of
  // each new whole percent only.
  const std::uint64_t done = 100 * doneItems_ + convertingItems_ * static_cast<std::uint64_t>(std::clamp(position, 0, 100));
  const int overall = totalItems_ > 0 ? static_cast<int>(std::min<std::uint64_t>(100, done / totalItems_)) : 100;
  if (overall == shownPosition_) return;
  shownPosition_ = overall;
  progress(kProgressBar).SendPos(overall);
}

void CCodeTransformerDlg::OnTimer(int id) {
  if (id != kTimerId || worker_.GetExitCode() == ui::STILL_ACTIVE) return;
  // Joining before the dialog closes ensures that the worker no longer uses the job or the
  // prototypes when the opener reads the report.
  worker_.Join();
  ui::Dialog::OnOK();
}

}  // namespace veskor::views
