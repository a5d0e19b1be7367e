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
constexpr int kTabSource = 4;
// The oldest place gives way once the list grows past this: the 101st push erases the first entry.
constexpr std::size_t kMaxHistory = 100;

}  // namespace

// Reads the live pages, so it must run before a jump moves them. A row is recorded for the code
// and source pages only; on other tabs it keeps the default Place gives it.
CVeskorDlg::Place CVeskorDlg::CurrentPlace() const {
  Place place;
  place.function = codeView.currentIndex;
  place.tab = pageTabs->GetCurSel();
  if (place.tab == kTabCode) place.row = codeView.list(kCodeList).GetSelectedRow();
  if (place.tab == kTabSource) place.row = sourceView.GetSelectedRow();
  return place;
}

// Goes from the outside in: function, then tab, then row. Selecting the tree node leads to
// OnFunctionSelected, which refills the code list, so the row is checked against the rows of the
// function being shown. A place whose function is not in the tree is ignored.
void CVeskorDlg::ShowPlace(const Place& place) {
  if (place.function >= treeItems.size()) return;
  // Skipped when the function is already shown, because OnFunctionSelected may ask about pending
  // edits and fills the pages again.
  if (codeView.currentIndex != place.function || functionTree->GetSelectedItem() != treeItems[place.function].treeItem) {
    functionTree->SelectItem(treeItems[place.function].treeItem);
  }
  // Raised only around Choose, so whatever runs on the tab change can tell this move from other
  // tab changes.
  showingPlace_ = true;
  pageTabs->Choose(place.tab);
  showingPlace_ = false;
  if (place.tab == kTabCode && place.row >= 0 && place.row < codeView.list(kCodeList).GetItemCount()) {
    codeView.list(kCodeList).SelectRow(place.row);
    codeView.list(kCodeList).ScrollToRow(place.row);
    codeView.list(kCodeList).SetFocus();  // the keys go on from the row shown
  }
  if (place.tab == kTabSource && place.row >= 0) sourceView.ShowRow(place.row);
}

void CVeskorDlg::OnEditFind() {
  // The dialog is made on first use and kept. Its callbacks capture the window, not the chunk, and
  // read the members on every call, so they serve whichever chunk is open by then.
  if (!find_) {
    find_ = std::make_unique<views::CFindDlg>();
    find_->search = [this](const analysis::SearchQuery& query) {
      if (rootProto == nullptr) return std::vector<analysis::SearchHit>{};
      const auto naming = IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC) ? analysis::Naming::LineHeuristic
                                                                          : analysis::Naming::DataFlow;
      const std::uint32_t codePage = platform::GetThreadAnsiCodePage();
      // On the source page its own lines come first, then the chunk's places as elsewhere.
      std::vector<analysis::SearchHit> hits;
      if (pageTabs->GetCurSel() == kTabSource && !query.codeWord) hits = FindInSource(query);
      // Source hits use up part of the shared limit: after 30 of them this search may add
      // kMaxResults - 30. The unsigned subtraction relies on FindInSource being held to the same
      // limit.
      std::vector<analysis::SearchHit> inChunk =
          analysis::FindInChunk(analysis::ListFunctions(*rootProto, codePage, naming, opcodeMap), *currentHeader,
                                opcodeMap, query, codePage, views::CFindDlg::kMaxResults - hits.size());
      hits.insert(hits.end(), std::make_move_iterator(inChunk.begin()), std::make_move_iterator(inChunk.end()));
      return hits;
    };
    find_->go = [this](const analysis::SearchHit& hit) { GoToHit(hit); };
    find_->functionLabel = [this](std::uint32_t function) {
      return function < treeItems.size() ? functionTree->GetItemText(treeItems[function].treeItem) : QString();
    };
    find_->Create(window());
  }
  find_->ShowWindow(true);
  find_->window()->raise();
  find_->window()->activateWindow();
  find_->edit(1001).SetFocus();
}

// Searches only the source text now on the page, so every hit is credited to the function shown.
// The query is UTF-16 and is turned into UTF-8 to match the bytes of the lines.
std::vector<analysis::SearchHit> CVeskorDlg::FindInSource(const analysis::SearchQuery& query) const {
  std::vector<analysis::SearchHit> hits;
  const QByteArray needle = QString::fromStdU16String(query.text).toUtf8();
  const views::SourceText& text = sourceView.text();
  for (const std::uint32_t row : text.LinesContaining(std::string_view(needle.constData(), static_cast<std::size_t>(needle.size())),
                                                      views::CFindDlg::kMaxResults)) {
    const std::string_view line = text.Line(row);
    hits.push_back({sourceView.currentIndex, analysis::HitPlace::Source, row,
                    QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed().toStdU16String()});
  }
  return hits;
}

void CVeskorDlg::OnEditFindNext() {
  // Opens the dialog when there is none yet or when it has no next hit to go to.
  if (!find_ || !find_->GoToNext()) OnEditFind();
}

void CVeskorDlg::GoToHit(const analysis::SearchHit& hit) {
  if (hit.function >= treeItems.size()) return;
  // The function comes first: hit.index counts within it, and the lists hold its rows only after
  // the selection has changed.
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
    case analysis::HitPlace::Source:
      pageTabs->Choose(kTabSource);
      sourceView.ShowRow(static_cast<int>(hit.index));
      break;
  }
}

// On the source page this leads to the code of the selected lines. On the code page a CLOSURE
// leads to the child function, a row that names another row leads there, and any other row leads
// to its source line. Each jump pushes the place it leaves, after the checks that could still call
// it off.
void CVeskorDlg::OnGoTo() {
  if (rootProto == nullptr) return;
  if (pageTabs->GetCurSel() == kTabSource) {
    // The code of the selected lines.
    if (sourceView.SelectedInstructions().empty()) return;
    history.push_back(CurrentPlace());
    if (history.size() > kMaxHistory) history.erase(history.begin());
    pageTabs->Choose(kTabCode);
    return;
  }
  if (pageTabs->GetCurSel() != kTabCode) return;
  const int row = codeView.list(kCodeList).GetSelectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= codeView.decodedCode.size()) return;
  const instructions::DecodedInstruction& record = codeView.decodedCode[static_cast<std::size_t>(row)];
  // Starts as a copy of the present place, so a jump within the function changes only the row.
  Place target = CurrentPlace();
  if (record.opcode == instructions::kOpClosure) {
    // The child the CLOSURE makes, in the tree.
    const chunk::FunctionProto* proto = codeView.CurrentProto();
    const auto child = static_cast<std::uint32_t>(record.argBx);
    if (proto == nullptr || child >= proto->children.size()) return;
    // Tree nodes hold the addresses of these same child prototypes, so comparing pointers finds
    // the exact node even when two functions look alike.
    const chunk::FunctionProto* wanted = &proto->children[child];
    std::size_t index = 0;
    while (index < treeItems.size() && treeItems[index].proto != wanted) ++index;
    if (index == treeItems.size()) return;
    target.function = static_cast<std::uint32_t>(index);
    target.row = 0;
  } else if (const auto named = instructions::CommentTargetRow(record, static_cast<std::uint32_t>(row))) {
    // The named row counts from 1 and the list from 0: 12 selects row 11, while 0 or a number past
    // the end is refused.
    if (*named < 1 || *named > static_cast<long long>(codeView.decodedCode.size())) return;
    target.row = static_cast<int>(*named - 1);
  } else {
    // A row that names no other row: its line of the source.
    target.tab = kTabSource;
    target.row = -1;
    history.push_back(CurrentPlace());
    if (history.size() > kMaxHistory) history.erase(history.begin());
    pageTabs->Choose(kTabSource);
    sourceView.ShowInstruction(codeView.currentIndex, static_cast<std::uint32_t>(row));
    return;
  }
  history.push_back(CurrentPlace());
  if (history.size() > kMaxHistory) history.erase(history.begin());
  ShowPlace(target);
}

// Selects one unbroken run of rows covering the spans of the first span's function. Spans 4-6 and
// 9-11 of function 2, with one of function 3 between them, give rows 4 to 11 of function 2.
void CVeskorDlg::SelectCodeOfSourceRows() {
  const std::vector<decompile::InstructionSpan> spans = sourceView.SelectedInstructions();
  if (spans.empty()) return;
  // The rows of the first line's function; a line of a function inside it shows that function.
  const std::uint32_t function = spans.front().function;
  std::uint32_t first = spans.front().first, last = spans.front().last;
  for (const decompile::InstructionSpan& span : spans) {
    if (span.function != function) continue;
    first = std::min(first, span.first);
    last = std::max(last, span.last);
  }
  if (function >= treeItems.size()) return;
  if (codeView.currentIndex != function) functionTree->SelectItem(treeItems[function].treeItem);
  ui::ListControl& rows = codeView.list(kCodeList);
  // Checked after the tree selection, when the list holds the rows of the wanted function.
  if (static_cast<int>(last) >= rows.GetItemCount()) return;
  rows.SelectRow(static_cast<int>(first));
  rows.SelectRows(static_cast<int>(first), static_cast<int>(last));
  rows.ScrollToRow(static_cast<int>(first));
}

void CVeskorDlg::OnBack() {
  if (history.empty() || rootProto == nullptr) return;
  // Copied before pop_back destroys the entry. The place being left is not pushed, so repeated
  // calls walk steadily towards older places.
  const Place place = history.back();
  history.pop_back();
  ShowPlace(place);
}

}  // namespace veskor::app
