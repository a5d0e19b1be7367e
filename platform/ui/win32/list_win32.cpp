// The report view over the Win32 list view with owner data: the dialog model holds the rows,
// the view asks for the cells it shows. Selecting a row scrolls only up or down; Copy and the
// context commands are the list's own keys.
#include <algorithm>
#include <cwchar>
#include <iterator>
#include <vector>

#include "platform/ui/seam/clipboard.h"
#include "platform/ui/win32/controls_win32.h"

namespace veskor::ui::win32 {
namespace {

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// Whether the key message matches a shortcut of the templates' form.
bool Matches(const Shortcut& shortcut, WPARAM key) {
  if (shortcut.key == Shortcut::Key::None) return false;
  if (shortcut.control != KeyDown(VK_CONTROL) || shortcut.shift != KeyDown(VK_SHIFT) || shortcut.alt != KeyDown(VK_MENU)) {
    return false;
  }
  return key == VirtualKeyOf(shortcut);
}

// Whether the font draws Chinese with glyphs of its own.
bool HasChinese(HFONT font) {
  const HDC context = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = ::SelectObject(context, font);
  const wchar_t text[] = L"全局函数代码";
  WORD glyphs[std::size(text) - 1] = {};
  const int count = static_cast<int>(std::size(glyphs));
  const bool complete = ::GetGlyphIndicesW(context, text, count, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == static_cast<DWORD>(count) &&
                        std::find(std::begin(glyphs), std::end(glyphs), 0xFFFF) == std::end(glyphs);
  ::SelectObject(context, previous);
  ::DeleteDC(context);
  return complete;
}

int NativeAlign(ListControl::Align align) {
  switch (align) {
    case ListControl::Align::Center:
      return LVCFMT_CENTER;
    case ListControl::Align::Right:
      return LVCFMT_RIGHT;
    case ListControl::Align::Left:
      break;
  }
  return LVCFMT_LEFT;
}

class Win32List final : public Win32TextControl<ListControl> {
 public:
  Win32List(Dialog& owner, const ControlTemplate& resource, HWND window) : Win32TextControl(owner, resource, window) {
    ListView_SetExtendedListViewStyleEx(window_, LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT,
                                        LVS_EX_DOUBLEBUFFER | ((resource.style & kFullRowSelect) != 0 ? LVS_EX_FULLROWSELECT : 0));
    ::SetWindowSubclass(window_, &Win32List::Subclass, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~Win32List() override {
    ::RemoveWindowSubclass(window_, &Win32List::Subclass, 1);
    if (fixedFont_ != nullptr) ::DeleteObject(fixedFont_);
  }

  int GetColumnWidth(int index) const override { return ListView_GetColumnWidth(window_, index); }
  void SetFullRowSelect(bool fullRow) override {
    ListView_SetExtendedListViewStyleEx(window_, LVS_EX_FULLROWSELECT, fullRow ? LVS_EX_FULLROWSELECT : 0);
  }
  void SelectRow(int row) override {
    ClearSelection();
    if (row < 0 || row >= GetItemCount()) return;
    ListView_SetItemState(window_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetSelectionMark(window_, row);
    ScrollRowIntoView(row, false);
  }
  int GetSelectedRow() const override { return ListView_GetNextItem(window_, -1, LVNI_FOCUSED); }
  void SelectRows(int first, int last) override {
    ClearSelection(false);
    for (int row = std::max(first, 0); row <= last && row < GetItemCount(); ++row) {
      ListView_SetItemState(window_, row, LVIS_SELECTED, LVIS_SELECTED);
    }
  }
  std::vector<int> GetSelectedRows() const override {
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(window_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(window_, row, LVNI_SELECTED)) {
      rows.push_back(row);
    }
    if (rows.empty() && GetSelectedRow() >= 0) rows.push_back(GetSelectedRow());
    return rows;
  }
  void AddContextCommand(int command, std::string_view text, std::string_view shortcut) override {
    contextCommands_.push_back({command, std::string(text), std::string(shortcut), ParseShortcut(shortcut)});
  }
  void ScrollToStart() override {
    const int top = ListView_GetTopIndex(window_);
    ListView_Scroll(window_, -::GetScrollPos(window_, SB_HORZ), -top * RowHeight());
  }
  void ScrollToRow(int row) override { ScrollRowIntoView(row, true); }

  bool OnNotify(NMHDR* header, LRESULT& result) override {
    result = 0;
    switch (header->code) {
      case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
        if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
          const std::wstring text = Widen(GetItemText(item.iItem, item.iSubItem));
          const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
          std::copy_n(text.data(), length, item.pszText);
          item.pszText[length] = L'\0';
        }
        return true;
      }
      case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // The current row is the focused one: it moved when a row gained the focus.
        if (change->iItem >= 0 && (change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_FOCUSED) != 0 &&
            (change->uOldState & LVIS_FOCUSED) == 0) {
          OnCurrentRowChanged(change->iItem);
        }
        return true;
      }
      case NM_DBLCLK:
        OnDoubleClicked(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
        return true;
      case NM_RETURN:
        return true;  // taken in the key's own message
      case LVN_ODFINDITEMW:
        result = -1;  // no type-ahead over rows made on demand
        return true;
      default:
        return false;
    }
  }

 protected:
  void OnColumnInserted(int index, Align align, int width) override {
    std::wstring heading = Widen(GetColumnHeading(index));
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = NativeAlign(align);
    column.cx = width;
    column.pszText = heading.data();
    // The wide messages by name: the ListView_ macros send the ANSI ones unless UNICODE is set.
    ::SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    if (index == 0 && align != Align::Left) {
      // The first column takes its alignment only when it is set after it exists.
      ::SendMessageW(window_, LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    }
  }
  void OnRowsReset() override {
    // No rows first: the selection and the focus go with them, at no cost per row.
    ListView_SetItemCountEx(window_, 0, 0);
    ClearSelection();
    ListView_SetItemCountEx(window_, GetItemCount(), 0);
    ::InvalidateRect(window_, nullptr, TRUE);
  }
  void OnRowsAdded(int, int) override {
    ListView_SetItemCountEx(window_, GetItemCount(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  }
  void SetFixedPitchFont() override {
    // At the height of the list's own font: 新宋体, the fixed-pitch face of a Chinese Windows,
    // where the system has it with its Chinese; else the face of Windows' consoles and editors,
    // which has no Chinese (nor is linked to a face that has) and would show the texts as boxes.
    LOGFONTW current{};
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(window_, WM_GETFONT, 0, 0));
    if (font == nullptr || ::GetObjectW(font, sizeof current, &current) == 0) current.lfHeight = -12;
    LOGFONTW fixed{};
    fixed.lfHeight = current.lfHeight;
    fixed.lfCharSet = DEFAULT_CHARSET;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    if (fixedFont_ != nullptr) ::DeleteObject(fixedFont_);
    fixedFont_ = nullptr;
    for (const wchar_t* face : {L"NSimSun", L"Consolas"}) {
      std::wcscpy(fixed.lfFaceName, face);
      HFONT made = ::CreateFontIndirectW(&fixed);
      if (made == nullptr) continue;
      if (fixedFont_ != nullptr) ::DeleteObject(fixedFont_);
      fixedFont_ = made;
      if (HasChinese(made)) break;
    }
    ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), TRUE);
  }
  void OnRowInserted(int) override {
    ListView_SetItemCountEx(window_, GetItemCount(), LVSICF_NOINVALIDATEALL);
    ::InvalidateRect(window_, nullptr, TRUE);
  }
  void OnRowsChanged(int first, int last) override { ListView_RedrawItems(window_, first, last); }
  void SetColumnWidth(int index, int width) override { ListView_SetColumnWidth(window_, index, width); }
  int RowAreaWidth() const override {
    RECT client{};
    ::GetClientRect(window_, &client);
    return client.right;
  }

 private:
  struct ContextCommand {
    int command;
    std::string text;
    std::string shortcutText;
    Shortcut shortcut;
  };

  // The selection (and the focus) off every row. A change of all rows at once costs a
  // notification per row in some list views, a million for a long function: the rows selected
  // are taken one by one while they are few.
  void ClearSelection(bool focus = true) {
    const UINT mask = LVIS_SELECTED | (focus ? LVIS_FOCUSED : 0);
    const int selected = ListView_GetSelectedCount(window_);
    if (selected > kFewSelected) {
      ListView_SetItemState(window_, -1, 0, mask);
      return;
    }
    for (int row = selected > 0 ? ListView_GetNextItem(window_, -1, LVNI_SELECTED) : -1; row >= 0;
         row = ListView_GetNextItem(window_, row, LVNI_SELECTED)) {
      ListView_SetItemState(window_, row, 0, LVIS_SELECTED);
    }
    const int focused = focus ? ListView_GetNextItem(window_, -1, LVNI_FOCUSED) : -1;
    if (focused >= 0) ListView_SetItemState(window_, focused, 0, LVIS_FOCUSED);
  }
  static constexpr int kFewSelected = 64;

  int RowHeight() const {
    RECT rect{};
    if (GetItemCount() == 0 || !ListView_GetItemRect(window_, ListView_GetTopIndex(window_), &rect, LVIR_BOUNDS)) return 1;
    return std::max(1, static_cast<int>(rect.bottom - rect.top));
  }

  // Up or down only: to the nearest edge, or (centred) to the middle when the row is out of sight.
  void ScrollRowIntoView(int row, bool centred) {
    if (row < 0 || row >= GetItemCount()) return;
    const int top = ListView_GetTopIndex(window_);
    const int perPage = std::max(1, ListView_GetCountPerPage(window_));
    if (row >= top && row < top + perPage) return;
    int wantedTop = row < top ? row : row - perPage + 1;
    if (centred) wantedTop = row - perPage / 2;
    wantedTop = std::clamp(wantedTop, 0, std::max(0, GetItemCount() - perPage));
    ListView_Scroll(window_, 0, (wantedTop - top) * RowHeight());
  }

  void ShowContextMenu(LPARAM where) {
    if (contextCommands_.empty()) return;
    POINT point{XOf(where), YOf(where)};
    if (where == static_cast<LPARAM>(-1)) {
      // From the keyboard: at the current row, else the list's corner.
      RECT rect{};
      const int row = GetSelectedRow();
      if (row < 0 || !ListView_GetItemRect(window_, row, &rect, LVIR_LABEL)) ::GetClientRect(window_, &rect);
      point = {rect.left, rect.bottom};
      ::ClientToScreen(window_, &point);
    }
    HMENU menu = ::CreatePopupMenu();
    for (const ContextCommand& entry : contextCommands_) {
      const std::wstring text = Widen(entry.shortcutText.empty() ? entry.text : entry.text + '\t' + entry.shortcutText);
      ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(entry.command), text.c_str());
    }
    const int chosen = static_cast<int>(::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, window_, nullptr));
    ::DestroyMenu(menu);
    if (chosen != 0) owner().Dispatch(Notification{chosen, BN_CLICKED});
  }

  bool OnKey(WPARAM key) {
    for (const ContextCommand& entry : contextCommands_) {
      if (Matches(entry.shortcut, key)) {
        owner().Dispatch(Notification{entry.command, BN_CLICKED});
        return true;
      }
    }
    if (key == VK_RETURN && !KeyDown(VK_CONTROL) && !KeyDown(VK_SHIFT) && !KeyDown(VK_MENU) && OnReturn(GetSelectedRow())) {
      return true;
    }
    if (key == 'C' && KeyDown(VK_CONTROL) && !KeyDown(VK_SHIFT) && !KeyDown(VK_MENU)) {
      SetClipboardText(SelectedRowsText());
      return true;
    }
    return false;
  }

  // Sideways stays where the user put it, whatever the view does on a click.
  LRESULT KeepingAcross(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const int across = ::GetScrollPos(window, SB_HORZ);
    const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
    const int now = ::GetScrollPos(window, SB_HORZ);
    if (now != across) ListView_Scroll(window, across - now, 0);
    return result;
  }

  static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Win32List*>(data);
    switch (message) {
      case WM_KEYDOWN:
        if (self->OnKey(wParam)) return 0;
        break;
      case WM_CONTEXTMENU:
        self->ShowContextMenu(lParam);
        return 0;
      case WM_GETDLGCODE:
        // Enter is the list's own where the dialog listens for NM_RETURN.
        if (wParam == VK_RETURN && self->owner().HasHandler(self->id(), NM_RETURN)) return DLGC_WANTALLKEYS;
        break;
      case WM_SIZE: {
        const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
        self->FitColumns();
        return result;
      }
      case WM_NOTIFY: {
        // The header's: a column the user drags takes room from the last one or gives it back.
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
        if (header->code == HDN_ITEMCHANGEDW || header->code == HDN_ITEMCHANGEDA) {
          const int column = reinterpret_cast<const NMHEADERW*>(lParam)->iItem;
          if (column + 1 < self->GetColumnCount()) self->FitColumns();
        }
        return result;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return self->KeepingAcross(window, message, wParam, lParam);
      default:
        break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
  }

  static int XOf(LPARAM value) { return static_cast<short>(LOWORD(value)); }
  static int YOf(LPARAM value) { return static_cast<short>(HIWORD(value)); }

  std::vector<ContextCommand> contextCommands_;
  HFONT fixedFont_ = nullptr;

 public:
  const std::vector<ContextCommand>& contextCommands() const { return contextCommands_; }
};

}  // namespace

std::vector<std::pair<int, std::string>> ContextMenuOf(const ListControl& list) {
  std::vector<std::pair<int, std::string>> items;
  for (const auto& entry : static_cast<const Win32List&>(list).contextCommands()) {
    items.emplace_back(entry.command, entry.shortcutText.empty() ? entry.text : entry.text + '\t' + entry.shortcutText);
  }
  return items;
}

std::unique_ptr<Control> WrapListControl(Dialog& dialog, const ControlTemplate& resource, HWND window) {
  return std::make_unique<Win32List>(dialog, resource, window);
}

}  // namespace veskor::ui::win32
