// Find, go to and back: moving the window to a function, a page and a row of it.
#include "analysis/function_names.h"
#include "app/veskor_dlg.h"
#include "instructions/annotator.h"
#include "platform/codepage/codepage.h"
#include "res/resources.h"

namespace veskor::app {
namespace {

constexpr int kCodeList = 1019;
constexpr int kTabHead = 1;
constexpr int kTabCode = 2;
constexpr int kTabData = 3;
constexpr std::size_t kMaxHistory = 100;

}  // namespace

CVeskorDlg::Place CVeskorDlg::CurrentPlace() const {
  Place place;
  place.function = codeView.currentIndex;
  place.tab = pageTabs->GetCurSel();
  if (place.tab == kTabCode) place.row = codeView.list(kCodeList).GetSelectedRow();
  return place;
}

void CVeskorDlg::ShowPlace(const Place& place) {
  if (place.function >= treeItems.size()) return;
  if (codeView.currentIndex != place.function || functionTree->GetSelectedItem() != treeItems[place.function].treeItem) {
    functionTree->SelectItem(treeItems[place.function].treeItem);
  }
  pageTabs->Choose(place.tab);
  if (place.tab == kTabCode && place.row >= 0 && place.row < codeView.list(kCodeList).GetItemCount()) {
    codeView.list(kCodeList).SelectRow(place.row);
    codeView.list(kCodeList).ScrollToRow(place.row);
    codeView.list(kCodeList).SetFocus();  // the keys go on from the row shown
  }
}

void CVeskorDlg::OnEditFind() {
  if (!find_) {
    find_ = std::make_unique<views::CFindDlg>();
    find_->search = [this](const analysis::SearchQuery& query) {
      if (rootProto == nullptr) return std::vector<analysis::SearchHit>{};
      const auto naming = IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC) ? analysis::Naming::LineHeuristic
                                                                          : analysis::Naming::DataFlow;
      const std::uint32_t codePage = platform::GetThreadAnsiCodePage();
      return analysis::FindInChunk(analysis::ListFunctions(*rootProto, codePage, naming, opcodeMap), *currentHeader,
                                   opcodeMap, query, codePage, views::CFindDlg::kMaxResults);
    };
    find_->go = [this](const analysis::SearchHit& hit) { GoToHit(hit); };
    find_->functionLabel = [this](std::uint32_t function) {
      return function < treeItems.size() ? functionTree->GetItemText(treeItems[function].treeItem) : std::string();
    };
    find_->Create(this);
  }
  find_->ShowWindow(true);
  find_->ActivateWindow();
  find_->edit(1001).SetFocus();
}

void CVeskorDlg::OnEditFindNext() {
  if (!find_ || !find_->GoToNext()) OnEditFind();
}

void CVeskorDlg::GoToHit(const analysis::SearchHit& hit) {
  if (hit.function >= treeItems.size()) return;
  if (functionTree->GetSelectedItem() != treeItems[hit.function].treeItem) {
    functionTree->SelectItem(treeItems[hit.function].treeItem);
  }
  switch (hit.place) {
    case analysis::HitPlace::Label:
      pageTabs->Choose(kTabHead);
      break;
    case analysis::HitPlace::Instruction:
      pageTabs->Choose(kTabCode);
      codeView.list(kCodeList).SelectRow(static_cast<int>(hit.index));
      codeView.list(kCodeList).ScrollToRow(static_cast<int>(hit.index));
      break;
    case analysis::HitPlace::Constant:
    case analysis::HitPlace::Local:
    case analysis::HitPlace::Upvalue: {
      pageTabs->Choose(kTabData);
      using Kind = views::ConstantFormView::RowKind;
      const Kind kind = hit.place == analysis::HitPlace::Constant ? Kind::Constant
                        : hit.place == analysis::HitPlace::Local  ? Kind::Local
                                                                  : Kind::Upvalue;
      dataView.SelectEntry(kind, hit.index);
      break;
    }
  }
}

void CVeskorDlg::OnGoTo() {
  if (rootProto == nullptr || pageTabs->GetCurSel() != kTabCode) return;
  const int row = codeView.list(kCodeList).GetSelectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= codeView.decodedCode.size()) return;
  const instructions::DecodedInstruction& record = codeView.decodedCode[static_cast<std::size_t>(row)];
  Place target = CurrentPlace();
  if (record.opcode == instructions::kOpClosure) {
    // The child the CLOSURE makes, in the tree.
    const chunk::FunctionProto* proto = codeView.CurrentProto();
    const auto child = static_cast<std::uint32_t>(record.argBx);
    if (proto == nullptr || child >= proto->children.size()) return;
    const chunk::FunctionProto* wanted = &proto->children[child];
    std::size_t index = 0;
    while (index < treeItems.size() && treeItems[index].proto != wanted) ++index;
    if (index == treeItems.size()) return;
    target.function = static_cast<std::uint32_t>(index);
    target.row = 0;
  } else {
    const auto named = instructions::CommentTargetRow(record, static_cast<std::uint32_t>(row));
    if (!named || *named < 1 || *named > static_cast<long long>(codeView.decodedCode.size())) return;
    target.row = static_cast<int>(*named - 1);
  }
  history.push_back(CurrentPlace());
  if (history.size() > kMaxHistory) history.erase(history.begin());
  ShowPlace(target);
}

void CVeskorDlg::OnBack() {
  if (history.empty() || rootProto == nullptr) return;
  const Place place = history.back();
  history.pop_back();
  ShowPlace(place);
}

}  // namespace veskor::app
