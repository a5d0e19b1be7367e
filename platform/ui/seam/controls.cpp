// What every backend's controls do alike: numbers, anchors, quiet program changes, a sorted
// combo's order and the rows of a list.
#include "platform/ui/seam/controls.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "platform/dialog_int.h"
#include "platform/ui/seam/dialog.h"

namespace veskor::ui {
namespace {

// Folds A to Z without the locale, so the bytes of other UTF-8 characters pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive order of UTF-8 texts: Latin letters fold, everything else by code point.
bool SortsAfter(std::string_view text, std::string_view other) {
  // The ranges are passed in reverse: "text after other" is asked as "other before text". Equal
  // texts give false, on which AddString relies.
  return std::lexicographical_compare(other.begin(), other.end(), text.begin(), text.end(), [](char a, char b) {
    // Compared unsigned, so that bytes from 0x80 up sort after ASCII; the byte order of UTF-8 is
    // then the order of the code points.
    return static_cast<unsigned char>(Lower(a)) < static_cast<unsigned char>(Lower(b));
  });
}

}  // namespace

std::optional<std::uint32_t> ParseDialogInt(std::string_view text, bool isSigned) {
  // Blanks, the sign and the digits are ASCII: other bytes end the number as other characters do.
  std::u16string wide(text.size(), u'\0');
  // Widening goes through unsigned char, since a signed char would extend its sign: byte 0xE6 must
  // become 0x00E6, not 0xFFE6.
  std::transform(text.begin(), text.end(), wide.begin(), [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
  return platform::ParseDialogInt(wide, isSigned);
}

Control::Control(Dialog& owner, const ControlTemplate& resource)
    : owner_(owner), id_(resource.id), kind_(resource.kind), anchor_(resource.anchor) {}

// The same 32 bits print either way: 4294967295 shows as "-1" when signed.
void Control::SetInt(std::uint32_t value, bool isSigned) {
  SetText(isSigned ? std::to_string(static_cast<std::int32_t>(value)) : std::to_string(value));
}

std::uint32_t Control::GetInt(bool* translated, bool isSigned) const {
  const auto value = ParseDialogInt(GetText(), isSigned);
  // Tells a real 0 from text that is no number, as both return 0. Callers that do not care pass
  // null.
  if (translated != nullptr) *translated = value.has_value();
  return value.value_or(0);
}

// Does nothing for controls without a check state, which also read as unchecked.
void Control::SetCheck(int) {}
int Control::GetCheck() const { return BST_UNCHECKED; }

void Control::FollowSize(Size extra) {
  // A control without an anchor is not touched at all, so a place the program gave it stays.
  if (anchor_ != 0) SetRect(AnchoredRect(extra));
}

// Starts from the designed place, not the present one, so repeated resizing adds up no error. With
// kGrowWidth a control designed 100 wide is 150 at 50 extra pixels and 100 again at none.
Rect Control::AnchoredRect(Size extra) const {
  Rect rect = designed_;
  if ((anchor_ & kMoveRight) != 0) rect.x += extra.width;
  if ((anchor_ & kMoveDown) != 0) rect.y += extra.height;
  if ((anchor_ & kGrowWidth) != 0) rect.width += extra.width;
  if ((anchor_ & kGrowHeight) != 0) rect.height += extra.height;
  return rect;
}

void Control::Notify(int code, int row, const void* item) const {
  owner_.Dispatch(Notification{id_, code, row, item});
}

void EditControl::SetText(std::string_view text) {
  // While this is set, OnUserEdit ignores what the backend reports about the program's own change,
  // which would otherwise notify twice. It is cleared before Notify, so the handler runs with
  // edits reported as usual.
  settingText_ = true;
  SetTextQuietly(text);
  settingText_ = false;
  Notify(EN_CHANGE);
}

void EditControl::OnUserEdit() const {
  if (!settingText_) Notify(EN_CHANGE);
}

ButtonControl::ButtonControl(Dialog& owner, const ControlTemplate& resource)
    : Control(owner, resource), isDefault_(resource.kind == ControlKind::DefPushButton) {}

ComboControl::ComboControl(Dialog& owner, const ControlTemplate& resource)
    : Control(owner, resource), sorted_((resource.style & kSort) != 0) {}

// A sorted combo is searched from the front for the first entry that sorts after the text, so
// equal entries keep the order they were added in: "beta" goes to position 2 among "Alpha", "Beta"
// and "gamma".
int ComboControl::AddString(std::string_view text) {
  int index = GetCount();
  if (sorted_) {
    index = 0;
    while (index < GetCount() && !SortsAfter(GetItemText(index), text)) ++index;
  }
  InsertString(index, text);
  return index;
}

// The selection changes before the notification, so a handler reads the new entry. Choosing the
// current entry again notifies too.
void ComboControl::Choose(int index) {
  SetCurSel(index);
  Notify(CBN_SELCHANGE);
}

void SplitterControl::SetOffset(int pixels) {
  // Kept as asked, without a limit; Arrange limits only applied_. An offset too large for now can
  // thus take effect once there is room.
  wanted_ = pixels;
  owner().UpdateLayout();
}

// Works out how far the bar may go, then places both columns and the bar. Columns are told apart
// by the designed places, so a control never changes sides while the bar moves.
void SplitterControl::Arrange(Size extra, const std::vector<Control*>& controls) {
  const Rect gap = DesignedRect();
  // A control belongs to the column its middle is in.
  const auto isLeft = [&gap](const Control* control) {
    const Rect designed = control->DesignedRect();
    // Both middles are doubled to stay in whole numbers. With a gap at 200, 10 wide, the limit is
    // 410: a control at 100 that is 205 wide gives 405 and is left, one 210 wide gives 410 and is
    // right.
    return 2 * designed.x + designed.width < 2 * gap.x + gap.width;
  };
  // The left column may lose half of its narrowest control, the right one only what the client
  // has beyond its design.
  int leftmost = std::numeric_limits<int>::max();
  for (const Control* control : controls) {
    if (control != this && isLeft(control)) leftmost = std::min(leftmost, control->DesignedRect().width / 2);
  }
  // With nothing on the left the bar cannot go left of its designed place.
  if (leftmost == std::numeric_limits<int>::max()) leftmost = 0;
  // If the narrowest left control is 80 wide and the client has 30 extra, the range is -40 to 30:
  // -100 becomes -40 and 50 becomes 30. The max with 0 keeps the upper bound from falling below
  // the lower, which std::clamp requires.
  applied_ = std::clamp(wanted_, -leftmost, std::max(0, extra.width));
  for (Control* control : controls) {
    if (control == this) continue;
    Rect rect = control->AnchoredRect(extra);
    if (isLeft(control)) {
      rect.width += applied_;
    } else {
      // Moving and narrowing by the same amount keeps the right edge in place.
      rect.x += applied_;
      rect.width -= applied_;
    }
    control->SetRect(rect);
  }
  Rect bar = AnchoredRect(extra);
  // Sideways the bar follows the gap's design and the offset, not its anchor; the anchor still
  // decides its height and vertical place. A gap at 200, 4 wide, gives a bar at 198, 8 wide.
  bar.x = gap.x - kGrip + applied_;
  bar.width = gap.width + 2 * kGrip;
  SetRect(bar);
}

void SplitterControl::OnDragStarted() {
  // The drag starts from where the bar is seen. Starting from a larger offset still waiting for
  // room, the first pixels of the drag would do nothing.
  dragStart_ = applied_;
  wanted_ = applied_;
}

void SplitterControl::OnDragged(int pixels) {
  // `pixels` counts from the press, not from the last move, so it is added to the start.
  wanted_ = dragStart_ + pixels;
  owner().UpdateLayout();
}

// Otherwise a drag past the limit would go on pulling the bar when the dialog is widened later.
void SplitterControl::OnDragEnded() { wanted_ = applied_; }  // the offset is where the bar stopped

void TabControl::Choose(int index) {
  // The tab already chosen is left alone, so its page is not told of a change.
  if (index == GetCurSel()) return;
  SetCurSel(index);
  Notify(TCN_SELCHANGE);
}

void TreeControl::OnSelectionChanged(Item item) const { Notify(TVN_SELCHANGED, -1, item); }

void ListControl::InsertColumn(int index, std::string_view heading, Align align, int width) {
  // An index out of range goes to the nearer end: 7 in a list of two columns appends.
  index = std::clamp(index, 0, GetColumnCount());
  columns_.insert(columns_.begin() + index, Column{std::string(heading), align});
  widths_.insert(widths_.begin() + index, width);
  // Keeps FitColumns out while the widths are being set; a backend that calls it on each width
  // change would otherwise stretch a column midway.
  fitting_ = true;
  OnColumnInserted(index, align, width);
  // The column that was last gives back what it took.
  for (int i = 0; i + 1 < GetColumnCount(); ++i) SetColumnWidth(i, widths_[static_cast<std::size_t>(i)]);
  fitting_ = false;
  // Fits once, with the columns at their given widths and the flag cleared.
  FitColumns();
}

void ListControl::FitColumns() {
  if (widths_.empty() || fitting_) return;
  const int last = GetColumnCount() - 1;
  int others = 0;
  for (int i = 0; i < last; ++i) others += GetColumnWidth(i);
  // With 500 pixels of room, 300 taken by the others and 100 given, the last column gets 200. With
  // 350 of room only 50 are left, so it keeps its 100 and the list scrolls sideways.
  const int width = std::max(widths_.back(), RowAreaWidth() - others);
  if (width == GetColumnWidth(last)) return;
  // SetColumnWidth may lead the backend back here; the flag ends that at once.
  fitting_ = true;
  SetColumnWidth(last, width);
  fitting_ = false;
}

bool ListControl::OnReturn(int row) const {
  // Without a handler the key is not used up, and the caller can leave Enter to the dialog.
  if (!owner().HasHandler(id(), NM_RETURN)) return false;
  Notify(NM_RETURN, row);
  return true;
}

std::string ListControl::GetColumnHeading(int index) const {
  return index >= 0 && index < GetColumnCount() ? columns_[static_cast<std::size_t>(index)].heading : std::string();
}

ListControl::Align ListControl::GetColumnAlign(int index) const {
  return index >= 0 && index < GetColumnCount() ? columns_[static_cast<std::size_t>(index)].align : Align::Left;
}

int ListControl::InsertItem(int row, std::string_view text) {
  // Rows from a supplier are not held here, so none can be inserted.
  if (source_) return -1;
  row = std::clamp(row, 0, static_cast<int>(rows_.size()));
  rows_.insert(rows_.begin() + row, std::vector<std::string>{std::string(text)});
  OnRowInserted(row);
  return row;
}

void ListControl::SetItemText(int row, int column, std::string_view text) {
  if (source_ || row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return;
  auto& cells = rows_[static_cast<std::size_t>(row)];
  // Cells that were skipped become empty: setting column 3 of a row with one cell makes four, the
  // two between them blank.
  if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
  cells[static_cast<std::size_t>(column)] = text;
  OnRowsChanged(row, row);
}

std::string ListControl::GetItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount() || column < 0) return {};
  // The supplier is asked on each call and nothing is kept, so a change in its data shows at the
  // next read.
  if (source_) return source_(row, column);
  const auto& cells = rows_[static_cast<std::size_t>(row)];
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : std::string();
}

int ListControl::GetItemCount() const { return source_ ? sourceCount_ : static_cast<int>(rows_.size()); }

// Also drops the supplier, which returns the list to rows held here. The fields are set before
// OnRowsReset, so a view that asks back sees the empty list.
void ListControl::DeleteAllItems() {
  rows_.clear();
  source_ = nullptr;
  sourceCount_ = 0;
  OnRowsReset();
  ScrollToStart();
}

// Replaces held rows as well as an earlier supplier. A negative count becomes 0, and an empty
// `text` leaves a list of held rows with none in it.
void ListControl::SetVirtualRows(int count, CellText text) {
  rows_.clear();
  source_ = std::move(text);
  sourceCount_ = std::max(count, 0);
  OnRowsReset();
  ScrollToStart();
}

void ListControl::AddVirtualRows(int count) {
  if (!source_ || count <= 0) return;
  const int first = sourceCount_;
  sourceCount_ += count;
  // The new rows start at the old count: 2 more after 3 are reported as first 3, count 2.
  OnRowsAdded(first, count);
}

void ListControl::UpdateRow(int row) {
  if (row >= 0 && row < GetItemCount()) OnRowsChanged(row, row);
}

// A row has one field for each of the list's columns, with an empty one where a cell is missing,
// so the tabs line up when pasted. The last line ends in a line break too.
std::string ListControl::SelectedRowsText() const {
  std::string text;
  for (const int row : GetSelectedRows()) {
    for (int column = 0; column < GetColumnCount(); ++column) {
      if (column > 0) text += '\t';
      text += GetItemText(row, column);
    }
    text += '\n';
  }
  return text;
}

void ListControl::OnCurrentRowChanged(int row) const { Notify(LVN_ITEMCHANGED, row); }

}  // namespace veskor::ui
