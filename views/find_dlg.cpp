// Filling the result list and handing the chosen result to the main window.
#include "views/find_dlg.h"

#include "platform/codepage/codepage.h"
#include "res/resources.h"
#include "views/code_texts.h"
#include "views/data_texts.h"

namespace veskor::views {
namespace {

constexpr int kQueryEdit = 1001;
constexpr int kCodeWordBox = 1002;
constexpr int kResultList = 1003;
constexpr int kCount = 1004;

}  // namespace

CFindDlg::CFindDlg() : ui::Dialog(res::DialogResource(res::IDD_FIND)) {}

void CFindDlg::OnInitDialog() {
  ui::ListControl& results = list(kResultList);
  results.SetFullRowSelect(true);
  using Align = ui::ListControl::Align;
  results.InsertColumn(0, "函数", Align::Left, 140);
  results.InsertColumn(1, "页", Align::Left, 64);
  results.InsertColumn(2, "行", Align::Left, 90);
  results.InsertColumn(3, "内容", Align::Left, 300);
  On(kResultList, ui::LVN_ITEMCHANGED, [this](const ui::Notification& n) { OnResultChosen(n.row); });
}

std::string CFindDlg::CellText(int row, int column) const {
  const analysis::SearchHit& hit = hits_[static_cast<std::size_t>(row)];
  switch (column) {
    case 0:
      return functionLabel ? functionLabel(hit.function) : std::to_string(hit.function);
    case 1:
      switch (hit.place) {
        case analysis::HitPlace::Label:
          return res::StringResource(res::IDS_TAB_FUNCTION_HEAD);
        case analysis::HitPlace::Instruction:
          return res::StringResource(res::IDS_TAB_CODE);
        case analysis::HitPlace::Source:
          return res::StringResource(res::IDS_TAB_SOURCE);
        default:
          return res::StringResource(res::IDS_TAB_DATA);
      }
    case 2:
      // As the page shows the row: its position, or its group and index.
      switch (hit.place) {
        case analysis::HitPlace::Label:
          return res::StringResource(res::IDS_PAGE_LABEL);
        case analysis::HitPlace::Instruction:
          return PositionText(hit.index + 1);
        case analysis::HitPlace::Constant:
          return "Contant " + std::to_string(hit.index);
        case analysis::HitPlace::Local:
          return "Local " + std::to_string(hit.index);
        case analysis::HitPlace::Upvalue:
          return "Upvalue " + std::to_string(hit.index);
        case analysis::HitPlace::Source:
          return std::to_string(hit.index + 1);
      }
      return {};
    default:
      return platform::TextToUtf8(hit.text);
  }
}

void CFindDlg::OnOK() {
  const std::string text = edit(kQueryEdit).GetText();
  if (text.empty() || !search) return;
  analysis::SearchQuery query{Utf16Text(text), button(kCodeWordBox).GetCheck() == ui::BST_CHECKED};
  hits_ = search(query);
  ui::ListControl& results = list(kResultList);
  results.DeleteAllItems();
  results.SetVirtualRows(static_cast<int>(hits_.size()), [this](int row, int column) { return CellText(row, column); });
  const int count = static_cast<int>(hits_.size());
  item(kCount).SetText(res::ReplacePlaceholder(
      res::StringResource(hits_.size() >= kMaxResults ? res::IDS_FIND_TRUNCATED : res::IDS_FIND_COUNT), "%d",
      std::to_string(count)));
  if (!hits_.empty()) results.SelectRow(0);
}

void CFindDlg::OnCancel() { ShowWindow(false); }

void CFindDlg::Clear() {
  hits_.clear();
  list(kResultList).DeleteAllItems();
  item(kCount).SetText({});
}

bool CFindDlg::GoToNext() {
  if (hits_.empty()) return false;
  const int current = list(kResultList).GetSelectedRow();
  const int next = current < 0 ? 0 : (current + 1) % static_cast<int>(hits_.size());
  if (next == current) {
    OnResultChosen(next);  // a single result: shown again
  } else {
    list(kResultList).SelectRow(next);
  }
  return true;
}

void CFindDlg::OnResultChosen(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= hits_.size() || !go) return;
  go(hits_[static_cast<std::size_t>(row)]);
}

}  // namespace veskor::views
