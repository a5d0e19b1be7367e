// Edits, buttons, labels, combo boxes, progress bars, tabs and the tree over their Win32 classes.
// Program changes that the dialog model says are quiet are made with the control's own
// notification muted; the user's changes arrive as WM_COMMAND and WM_NOTIFY.
#include "platform/ui/win32/controls_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veskor::ui::win32 {
namespace {

// An edit's or a rich edit's text, read-only state and change notification.
template <typename Base>
class Win32Editor : public Win32Control<Base> {
 public:
  using Win32Control<Base>::Win32Control;
  // The line ends are converted on the way out, as SetTextQuietly converts them on the way in, so
  // the model does not see the control's form of them.
  std::string GetText() const override { return Narrow(ToModelLines(WindowText(this->window_))); }
  void SetReadOnly(bool readOnly) override { ::SendMessageW(this->window_, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0); }
  void OnCommand(int code) override {
    // Nothing here tells the program's change from the user's: an EN_CHANGE that gets this far is
    // reported as an edit.
    if (code == EN_CHANGE) this->OnUserEdit();
  }

 protected:
  void SetTextQuietly(std::string_view text) override {
    ::SetWindowTextW(this->window_, ToWindowsLines(Widen(text)).c_str());
    // The start of the text in view, as after typing Home.
    ::SendMessageW(this->window_, EM_SETSEL, 0, 0);
    ::SendMessageW(this->window_, EM_SCROLLCARET, 0, 0);
  }
};

class Win32Edit final : public Win32Editor<EditControl> {
 public:
  using Win32Editor::Win32Editor;
};

class Win32RichEdit final : public Win32Editor<RichEditControl> {
 public:
  // A rich edit sends no EN_CHANGE until its event mask holds ENM_CHANGE; without the last message
  // below, OnCommand would have nothing to report.
  Win32RichEdit(Dialog& owner, const ControlTemplate& resource, HWND window) : Win32Editor(owner, resource, window) {
    // Plain text only: pasted formatting never arrives. The mode can change only while empty.
    ::SendMessageW(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    ::SendMessageW(window_, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
    ::SendMessageW(window_, EM_SETEVENTMASK, 0, ENM_CHANGE);
  }
  // A control does not own the font given to it by WM_SETFONT, so the wrapper deletes the one it
  // made. The font the window came with is not kept in font_ and is left alone.
  ~Win32RichEdit() override {
    if (font_ != nullptr) ::DeleteObject(font_);
  }
  void SetFont(std::string_view face, int pixelSize) override {
    // A negative height asks for the character height without the internal leading: a pixelSize of
    // 16 is passed as -16 and gives 16-pixel characters, where +16 would fit the whole line cell
    // into 16 pixels.
    HFONT font = ::CreateFontW(-pixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, Widen(face).c_str());
    ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The old font goes only after the control has the new one, so the control is not left drawing
    // with a deleted handle.
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = font;
  }

 private:
  HFONT font_ = nullptr;
};

class Win32Button final : public Win32TextControl<ButtonControl> {
 public:
  using Win32TextControl::Win32TextControl;
  // BM_SETCHECK sends no BN_CLICKED, so setting the state from the program does not come back as a
  // click.
  void SetCheck(int state) override { ::SendMessageW(window_, BM_SETCHECK, static_cast<WPARAM>(state), 0); }
  int GetCheck() const override {
    // Two answers only: the indeterminate state of a three-state box reads as unchecked.
    return ::SendMessageW(window_, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
  }
  // On a disabled button this does nothing, and no BN_CLICKED follows.
  void Click() override {
    // The button's own reaction to a click: an automatic box or radio button changes, then
    // BN_CLICKED comes back through the dialog procedure.
    if (::IsWindowEnabled(window_)) ::SendMessageW(window_, BM_CLICK, 0, 0);
  }
  void OnCommand(int code) override {
    if (code == BN_CLICKED) Notify(BN_CLICKED);
  }
};

class Win32Static final : public Win32TextControl<StaticControl> {
 public:
  using Win32TextControl::Win32TextControl;
};

class Win32Combo final : public Win32TextControl<ComboControl> {
 public:
  Win32Combo(Dialog& owner, const ControlTemplate& resource, HWND window) : Win32TextControl(owner, resource, window) {
    RECT dropped;
    ::SendMessageW(window_, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    // Taken before any SetRect call can change it; SetRect then uses it as the least height.
    droppedHeight_ = dropped.bottom - dropped.top;
  }
  int GetCount() const override { return static_cast<int>(::SendMessageW(window_, CB_GETCOUNT, 0, 0)); }
  // An index of -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so OnCommand hears
  // only of the user's choices.
  void SetCurSel(int index) override {
    ::SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(window_, CB_SETEDITSEL, 0, MAKELPARAM(0, 0));  // the label's start
  }
  // With nothing selected the reply is CB_ERR, which is -1.
  int GetCurSel() const override { return static_cast<int>(::SendMessageW(window_, CB_GETCURSEL, 0, 0)); }
  std::string GetItemText(int index) const override {
    const LRESULT length = ::SendMessageW(window_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index outside the list gives an empty string.
    if (length == CB_ERR) return {};
    // CB_GETLBTEXT also writes a terminating null that the length leaves out: for "abc" the length
    // is 3, the buffer holds 4, and the resize below drops the last one again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(window_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Narrow(text);
  }
  void ResetContent() override { ::SendMessageW(window_, CB_RESETCONTENT, 0, 0); }
  // The height a combo box is given is that of its dropped list; it keeps the template's.
  void SetRect(const Rect& rect) override {
    // With a droppedHeight_ of 120, a height of 24 is passed on as 120 and one of 150 stays 150.
    // Passing the bare 24 could leave the list no room to open.
    Win32TextControl::SetRect({rect.x, rect.y, rect.width, std::max(rect.height, droppedHeight_)});
  }
  void OnCommand(int code) override {
    if (code == CBN_SELCHANGE) Notify(CBN_SELCHANGE);
  }

 protected:
  void InsertString(int index, std::string_view text) override {
    ::SendMessageW(window_, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(Widen(text).c_str()));
  }

 private:
  int droppedHeight_ = 0;
};

class Win32Progress final : public Win32TextControl<ProgressControl> {
 public:
  using Win32TextControl::Win32TextControl;
  void SetRange(int low, int high) override { ::SendMessageW(window_, PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
  // SendPos from a worker ends here, and its SendMessageW returns only once the window thread
  // takes the message. That is why WorkerThread's destructor serves messages until the worker has
  // finished, and joins only then.
  void SetPos(int position) override { ::SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(position), 0); }
  int GetPos() const override { return static_cast<int>(::SendMessageW(window_, PBM_GETPOS, 0, 0)); }
  // A message sent from another thread waits until the window thread has handled it.
  void SendPos(int position) override { SetPos(position); }
};

class Win32Tab final : public Win32TextControl<TabControl> {
 public:
  using Win32TextControl::Win32TextControl;
  void InsertItem(int index, std::string_view text) override {
    // The item structure wants a writable pointer, so the text is put in a local string that lives
    // until the message has returned.
    std::wstring wide = Widen(text);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = wide.data();
    ::SendMessageW(window_, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }
  int GetItemCount() const override { return static_cast<int>(::SendMessageW(window_, TCM_GETITEMCOUNT, 0, 0)); }
  std::string GetItemText(int index) const override {
    // Room for 255 characters and the terminating null; a longer label comes back cut.
    wchar_t buffer[256] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 256;
    ::SendMessageW(window_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    // Read through pszText, not from buffer: the control may point it at its own text instead of
    // filling the buffer.
    return Narrow(item.pszText);
  }
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so a change made by the program does not reach OnNotify.
  void SetCurSel(int index) override { ::SendMessageW(window_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0); }
  int GetCurSel() const override { return static_cast<int>(::SendMessageW(window_, TCM_GETCURSEL, 0, 0)); }
  // True means the notification is dealt with and result holds the reply; other codes are left to
  // the caller with result untouched.
  bool OnNotify(NMHDR* header, LRESULT& result) override {
    if (header->code != TCN_SELCHANGE) return false;
    // Notification codes are unsigned values counted down from zero: this one is 0U - 551, which
    // the cast turns into -551.
    Notify(static_cast<int>(TCN_SELCHANGE));
    result = 0;
    return true;
  }
};

// The bar: a static over the gap and a little of each side, with the sizing cursor, that
// follows the pointer while the left button holds it.
class Win32Splitter final : public Win32Control<SplitterControl> {
 public:
  Win32Splitter(Dialog& owner, const ControlTemplate& resource, HWND window) : Win32Control(owner, resource, window) {
    ::SetWindowSubclass(window_, &Win32Splitter::Subclass, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  // The subclass holds a plain pointer to this object, so it has to go before the object does.
  // Procedure and id must be the pair given to SetWindowSubclass.
  ~Win32Splitter() override { ::RemoveWindowSubclass(window_, &Win32Splitter::Subclass, 1); }
  void SetRect(const Rect& rect) override {
    // Above the columns' edges it covers.
    ::SetWindowPos(window_, HWND_TOP, rect.x, rect.y, rect.width, rect.height, SWP_NOACTIVATE);
  }

 private:
  // Drag distances are taken in screen coordinates because the bar may move under the pointer.
  // Pressed at screen 300 with the bar's left edge at 296, the client x is 4; at screen 320, with
  // the bar moved along, it is 4 again, though the pointer went 20 pixels.
  static int ScreenX(HWND window, LPARAM where) {
    // The casts to short keep the sign. While the mouse is captured the pointer can be left of the
    // bar, and a low word of 0xFFF6 must read as -10, not 65526.
    POINT point{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    ::ClientToScreen(window, &point);
    return point.x;
  }

  static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Win32Splitter*>(data);
    switch (message) {
      case WM_NCHITTEST:
        return HTCLIENT;  // a static is otherwise transparent to the pointer
      case WM_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEWE)));
        // TRUE ends the handling of the message, so default processing does not put another cursor
        // back.
        return TRUE;
      case WM_LBUTTONDOWN:
        // The fixed start of the drag: OnDragged gets the whole distance from here each time, not
        // the step since the last move.
        self->dragFrom_ = ScreenX(window, lParam);
        self->dragging_ = true;
        ::SetCapture(window);
        self->OnDragStarted();
        return 0;
      case WM_MOUSEMOVE:
        if (self->dragging_) self->OnDragged(ScreenX(window, lParam) - self->dragFrom_);
        return 0;
      case WM_LBUTTONUP:
        if (!self->dragging_) return 0;
        // The place of release is reported before the end, since the last WM_MOUSEMOVE may have
        // come from somewhere else.
        self->OnDragged(ScreenX(window, lParam) - self->dragFrom_);
        // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED
        // during the call; with the flag still set, that case would report the end a second time.
        self->dragging_ = false;
        ::ReleaseCapture();
        self->OnDragEnded();
        return 0;
      // Another window can take the capture in the middle of a drag, and then no button-up arrives
      // here. The drag ends at the last distance reported.
      case WM_CAPTURECHANGED:
        if (self->dragging_) {
          self->dragging_ = false;
          self->OnDragEnded();
        }
        return 0;
      default:
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
  }

  // The screen x of the press, meaningful only while dragging_ is set.
  int dragFrom_ = 0;
  bool dragging_ = false;
};

// The tree and the tooltip it runs by hand. The window subclass watches the pointer: PointerAt
// shows the tip over a label that CutLabelTip finds cut, and HideTip takes it away on leaving,
// clicking, scrolling or typing. Selection changes come separately, through OnNotify.
class Win32Tree final : public Win32TextControl<TreeControl> {
 public:
  Win32Tree(Dialog& owner, const ControlTemplate& resource, HWND window) : Win32TextControl(owner, resource, window) {
    if ((resource.style & kNoTooltips) != 0) return;
    // A label the tree cuts shows whole where the pointer rests on it, in a tooltip laid over the
    // label (as Windows' tree view does; Wine's shows none).
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TRANSPARENT, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, Instance(), nullptr);
    // The tree then works without tips: the subclass is not installed, so PointerAt does not run
    // with a null tip_.
    if (tip_ == nullptr) return;
    // One tool serves the whole tree; PointerAt gives it a label's text before each showing.
    TTTOOLINFOW tool = Tool();
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tip_, WM_SETFONT, ::SendMessageW(window_, WM_GETFONT, 0, 0), FALSE);
    ::SetWindowSubclass(window_, &Win32Tree::Subclass, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~Win32Tree() override {
    // Without a tooltip there is no subclass either, so nothing is left to undo.
    if (tip_ == nullptr) return;
    ::RemoveWindowSubclass(window_, &Win32Tree::Subclass, 1);
    ::DestroyWindow(tip_);
  }
  // Null when the template turned tooltips off or the window could not be made.
  HWND Tooltip() const { return tip_; }

  // Cut where the label runs past either side of the tree's client area.
  std::string CutLabelTip(Item item) const override {
    if (item == nullptr) return {};
    RECT text{};
    const HTREEITEM node = Handle(item);
    std::memcpy(&text, &node, sizeof node);  // the item goes in, its rectangle comes out
    // TRUE asks for the rectangle of the text alone, not the whole row. The call fails for an item
    // that is not showing, such as one under a collapsed parent, and then there is no tip.
    if (::SendMessageW(window_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text)) == FALSE) return {};
    RECT client{};
    ::GetClientRect(window_, &client);
    // In a client area 200 wide, a label from 20 to 200 is whole and gives an empty string; from
    // 20 to 201, or from -5 to 100, it is cut and gives its full text.
    return text.left < 0 || text.right > client.right ? GetItemText(item) : std::string();
  }
  // A null parent means the top level. The new item goes after its last sibling, so the order of
  // calls is the order shown.
  Item InsertItem(std::string_view text, Item parent) override {
    std::wstring wide = Widen(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent == nullptr ? TVI_ROOT : Handle(parent);
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = wide.data();
    return Node(reinterpret_cast<HTREEITEM>(::SendMessageW(window_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))));
  }
  void SelectItem(Item item) override {
    // Covers null with nothing selected too. Past this line the tree sends TVN_SELCHANGEDW before
    // SelectItem returns, so a handler can run inside the call.
    if (GetSelectedItem() == item) return;
    ::SendMessageW(window_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Handle(item)));
  }
  Item GetSelectedItem() const override { return Next(nullptr, TVGN_CARET); }
  std::string GetItemText(Item item) const override {
    if (item == nullptr) return {};
    // At most 1023 characters and the terminating null; a longer label is cut.
    std::wstring buffer(1024, L'\0');
    TVITEMW query{};
    query.mask = TVIF_TEXT;
    query.hItem = Handle(item);
    query.pszText = buffer.data();
    query.cchTextMax = static_cast<int>(buffer.size());
    ::SendMessageW(window_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    // As with tabs, the tree may have set pszText to text of its own, so buffer itself is not
    // read.
    return Narrow(query.pszText);
  }
  void SetItemText(Item item, std::string_view text) override {
    std::wstring wide = Widen(text);
    TVITEMW change{};
    change.mask = TVIF_TEXT;
    change.hItem = Handle(item);
    change.pszText = wide.data();
    ::SendMessageW(window_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
  }
  // With an item selected, OnNotify passes on one change to a null item while the items still
  // exist; with none selected, nothing is reported.
  void DeleteAllItems() override {
    // The selection leaves the items first, reported like any change; the deletion then moves
    // no selection.
    if (GetSelectedItem() != nullptr) ::SendMessageW(window_, TVM_SELECTITEM, TVGN_CARET, 0);
    // Keeps OnNotify from passing on selection changes that the tree may send while its items are
    // going away.
    deleting_ = true;
    ::SendMessageW(window_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    deleting_ = false;
  }
  int GetCount() const override { return static_cast<int>(::SendMessageW(window_, TVM_GETCOUNT, 0, 0)); }
  // Only the direct children, in the order shown; a null parent gives the top-level items. Deeper
  // levels take a call for each child.
  std::vector<Item> Children(Item parent) const override {
    std::vector<Item> children;
    // TVGN_ROOT and TVGN_CHILD each give the first item of a level, and TVGN_NEXT walks its
    // siblings until it returns null.
    for (Item child = parent == nullptr ? Next(nullptr, TVGN_ROOT) : Next(parent, TVGN_CHILD); child != nullptr;
         child = Next(child, TVGN_NEXT)) {
      children.push_back(child);
    }
    return children;
  }
  bool IsExpanded(Item item) const override {
    if (item == nullptr) return false;
    const LRESULT state = ::SendMessageW(window_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(Handle(item)), TVIS_EXPANDED);
    return (state & TVIS_EXPANDED) != 0;
  }
  void Expand(Item item, bool expanded) override {
    ::SendMessageW(window_, TVM_EXPAND, expanded ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(Handle(item)));
  }
  bool OnNotify(NMHDR* header, LRESULT& result) override {
    if (header->code != TVN_SELCHANGEDW) return false;
    // The cast is valid only after the check of the code above. During a deletion the notification
    // is swallowed but still counts as handled.
    if (!deleting_) OnSelectionChanged(Node(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem));
    result = 0;
    return true;
  }

 private:
  static HTREEITEM Handle(Item item) { return reinterpret_cast<HTREEITEM>(item); }
  static Item Node(HTREEITEM item) { return reinterpret_cast<Item>(item); }
  // A null from suits the relations that belong to the whole tree, TVGN_ROOT and TVGN_CARET; a
  // null result means there is no such item.
  Item Next(Item from, WPARAM relation) const {
    return Node(reinterpret_cast<HTREEITEM>(::SendMessageW(window_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(Handle(from)))));
  }

  // The tooltip finds its tool by hwnd and uId, so each message must carry the same pair as the
  // registration.
  TTTOOLINFOW Tool() const {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // Tracking leaves showing and placing to this class, and absolute puts the tip exactly where
    // it is told. The tip lies over the label, so it must hand mouse messages on to the tree, or
    // it would take the pointer from the label it explains.
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    tool.hwnd = window_;
    tool.uId = 1;
    return tool;
  }

  void HideTip() {
    // A null tipItem_ means no tip is up, so the many messages that lead here cost nothing then.
    if (tipItem_ == nullptr) return;
    tipItem_ = nullptr;
    TTTOOLINFOW tool = Tool();
    ::SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  }

  // The tip of the label under the pointer at `at` (client coordinates): shown over a cut one.
  void PointerAt(POINT at) {
    TVHITTESTINFO hit{};
    hit.pt = at;
    const HTREEITEM item = reinterpret_cast<HTREEITEM>(::SendMessageW(window_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // Only the label's text counts; the indent, the expand button, the icon and the space to the
    // right take the tip away.
    if (item == nullptr || (hit.flags & TVHT_ONITEMLABEL) == 0) {
      HideTip();
      return;
    }
    // Moves within the same label leave its tip standing instead of hiding and showing it again.
    if (Node(item) == tipItem_) return;
    // The old tip goes first, so the early returns below leave none showing for another item.
    HideTip();
    const std::wstring text = Widen(CutLabelTip(Node(item)));
    if (text.empty()) return;
    // The label's rectangle becomes the tip's: first from client to screen coordinates, then
    // widened by the tooltip's own border. With a border of 3 pixels, a label at screen x 100 puts
    // the tip at 97 and its text at 100 again.
    RECT label{};
    std::memcpy(&label, &item, sizeof item);
    if (::SendMessageW(window_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)) == FALSE) return;
    TTTOOLINFOW tool = Tool();
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    // The tip's text where the label's is: its frame and margins go outside.
    ::MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&label), 2);
    ::SendMessageW(tip_, TTM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&label));
    ::SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(label.left, label.top));
    ::SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    // Recorded only now that the tip is up, so that HideTip acts on a tip that really shows.
    tipItem_ = Node(item);
    // Windows sends WM_MOUSELEAVE once for each request, so it is asked for with each tip. Without
    // it the tip would stay when the pointer goes straight out of the tree.
    TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, window_, 0};
    ::TrackMouseEvent(&leave);
  }

  // Only watches: unlike the splitter's procedure, it passes each message on, so the tree still
  // selects, scrolls and expands as usual.
  static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Win32Tree*>(data);
    switch (message) {
      case WM_MOUSEMOVE:
        self->PointerAt({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        break;
      // After any of these the label may have moved or the pointer may be gone, so a tip laid over
      // its old place would be wrong.
      case WM_MOUSELEAVE:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MOUSEWHEEL:
      case WM_HSCROLL:
      case WM_VSCROLL:
      case WM_KEYDOWN:
      case WM_KILLFOCUS:
        self->HideTip();
        break;
      default:
        break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
  }

  bool deleting_ = false;
  HWND tip_ = nullptr;
  // The item whose tip is showing, null when none is.
  Item tipItem_ = nullptr;
};

}  // namespace

// The unchecked cast relies on WrapControl, which makes a Win32Tree for a TreeView template. The
// result is null for a tree without a tooltip.
HWND CutLabelTooltipOf(const TreeControl& tree) { return static_cast<const Win32Tree&>(tree).Tooltip(); }

// Picks the wrapper by the template's kind, not by the window's class, so the two must agree. The
// caller owns the wrapper.
std::unique_ptr<Control> WrapControl(Dialog& dialog, const ControlTemplate& resource, HWND window) {
  switch (resource.kind) {
    case ControlKind::Edit:
      return std::make_unique<Win32Edit>(dialog, resource, window);
    case ControlKind::RichEdit:
      return std::make_unique<Win32RichEdit>(dialog, resource, window);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return std::make_unique<Win32Button>(dialog, resource, window);
    case ControlKind::ComboBox:
      return std::make_unique<Win32Combo>(dialog, resource, window);
    case ControlKind::ListView:
      return WrapListControl(dialog, resource, window);
    case ControlKind::TreeView:
      return std::make_unique<Win32Tree>(dialog, resource, window);
    case ControlKind::TabControl:
      return std::make_unique<Win32Tab>(dialog, resource, window);
    case ControlKind::ProgressBar:
      return std::make_unique<Win32Progress>(dialog, resource, window);
    case ControlKind::Splitter:
      return std::make_unique<Win32Splitter>(dialog, resource, window);
    case ControlKind::Static:
    case ControlKind::EtchedLine:
    case ControlKind::Icon:
    case ControlKind::GroupBox:
      // The kinds that only show something share the plain static wrapper returned after the
      // switch.
      break;
  }
  return std::make_unique<Win32Static>(dialog, resource, window);
}

// A cast across to the other base of the wrappers, null for a control that is not a NativeControl,
// so callers must be ready for that.
NativeControl* NativeOf(Control& control) { return dynamic_cast<NativeControl*>(&control); }

}  // namespace veskor::ui::win32
