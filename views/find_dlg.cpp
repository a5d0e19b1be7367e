// Filling the result list and handing the chosen result to the main window.
#include "views/find_dlg.h"

#include "res/resources.h"
#include "views/code_texts.h"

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
  results.InsertColumn(0, QString::fromUtf8("函数"), Align::Left, 140);
  results.InsertColumn(1, QString::fromUtf8("页"), Align::Left, 64);
  results.InsertColumn(2, QString::fromUtf8("行"), Align::Left, 90);
  results.InsertColumn(3, QString::fromUtf8("内容"), Align::Left, 300);
  On(kResultList, ui::LVN_ITEMCHANGED, [this](const ui::Notification& n) { OnResultChosen(n.row); });
}

QString CFindDlg::CellText(int row, int column) const {
  const analysis::SearchHit& hit = hits_[static_cast<std::size_t>(row)];
  switch (column) {
    case 0:
      return functionLabel ? functionLabel(hit.function) : QString::number(hit.function);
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
          return QStringLiteral("Contant %1").arg(hit.index);
        case analysis::HitPlace::Local:
          return QStringLiteral("Local %1").arg(hit.index);
        case analysis::HitPlace::Upvalue:
          return QStringLiteral("Upvalue %1").arg(hit.index);
        case analysis::HitPlace::Source:
          return QString::number(hit.index + 1);
      }
      return {};
    default:
      return QString::fromStdU16String(hit.text);
  }
}

void CFindDlg::OnOK() {
  const QString text = edit(kQueryEdit).GetText();
  if (text.isEmpty() || !search) return;
  analysis::SearchQuery query{text.toStdU16String(), button(kCodeWordBox).GetCheck() == ui::BST_CHECKED};
  hits_ = search(query);
  ui::ListControl& results = list(kResultList);
  results.DeleteAllItems();
  results.SetVirtualRows(static_cast<int>(hits_.size()), [this](int row, int column) { return CellText(row, column); });
  const int count = static_cast<int>(hits_.size());
  item(kCount).SetText(res::StringResource(hits_.size() >= kMaxResults ? res::IDS_FIND_TRUNCATED : res::IDS_FIND_COUNT)
                           .replace(QStringLiteral("%d"), QString::number(count)));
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
