// Controls addressed by number, with the operations and notifications the window code relies
// on. Each toolkit backend implements the abstract operations; what every backend must do the
// same way (numbers read as GetDlgItemInt reads them, anchors, a list's rows, a sorted combo's
// order, which program changes notify) is done here once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/win_constants.h"
#include "platform/ui/seam/geometry.h"

namespace veskor::ui {

class Dialog;

// What a notification carries besides its code: the list row or tree item it concerns.
struct Notification {
  int id = 0;
  int code = 0;
  int row = -1;                // list: the row; -1 when none
  const void* item = nullptr;  // tree: the newly selected item
};

// Reads a number as GetDlgItemInt does: blanks, for a signed number a '-', decimal digits up to
// the first other character; nothing when there are none or the number does not fit 32 bits.
std::optional<std::uint32_t> ParseDialogInt(std::string_view text, bool isSigned);

class Control {
 public:
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int id() const { return id_; }
  ControlKind kind() const { return kind_; }
  Dialog& owner() const { return owner_; }

  virtual void SetText(std::string_view text) = 0;
  virtual std::string GetText() const = 0;

  // SetDlgItemInt / GetDlgItemInt: decimal, signed or unsigned. Anything that is not a number,
  // or one that does not fit 32 bits, reads as 0 and clears *translated.
  void SetInt(std::uint32_t value, bool isSigned);
  std::uint32_t GetInt(bool* translated, bool isSigned) const;

  virtual void Enable(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void Show(bool shown) = 0;
  // Whether the control itself is shown (its window may be hidden).
  virtual bool IsShown() const = 0;
  virtual void SetFocus() = 0;
  virtual bool HasFocus() const = 0;

  // In pixels of its dialog's client area.
  virtual Rect GetRect() const = 0;
  virtual void SetRect(const Rect& rect) = 0;

  // Check boxes and radio buttons; setting a state raises no click.
  virtual void SetCheck(int state);
  virtual int GetCheck() const;

  // Moves and sizes the control by its anchor for a client `extra` larger than designed (the
  // place it has when its dialog is made counts as designed).
  void RememberDesignedRect() { designed_ = GetRect(); }
  Rect DesignedRect() const { return designed_; }
  void FollowSize(Size extra);
  // Where the anchor puts the control for a client `extra` larger than designed.
  Rect AnchoredRect(Size extra) const;

 protected:
  Control(Dialog& owner, const ControlTemplate& resource);
  void Notify(int code, int row = -1, const void* item = nullptr) const;

 private:
  Dialog& owner_;
  int id_;
  ControlKind kind_;
  std::uint8_t anchor_;
  Rect designed_;
};

class EditControl : public Control {
 public:
  // Raises EN_CHANGE once, at once, also when the text stays the same.
  void SetText(std::string_view text) final;
  virtual void SetReadOnly(bool readOnly) = 0;

 protected:
  using Control::Control;
  // The backend's own text change, without a notification.
  virtual void SetTextQuietly(std::string_view text) = 0;
  // The user changed the text (the backend calls this; changes made by SetText stay quiet).
  void OnUserEdit() const;

 private:
  bool settingText_ = false;
};

// A multi-line editor that takes plain text only: pasted formatting never arrives. Its text
// notifies like an edit's.
class RichEditControl : public EditControl {
 public:
  virtual void SetFont(std::string_view face, int pixelSize) = 0;

 protected:
  using EditControl::EditControl;
};

class ButtonControl : public Control {
 public:
  bool IsDefault() const { return isDefault_; }
  // A click as the user makes it: toggles a check box, checks a radio button, raises BN_CLICKED.
  virtual void Click() = 0;

 protected:
  ButtonControl(Dialog& owner, const ControlTemplate& resource);

 private:
  bool isDefault_;
};

class StaticControl : public Control {
 protected:
  using Control::Control;
};

class ComboControl : public Control {
 public:
  // At the end, or in order when the combo sorts (case-insensitively, as every backend does);
  // returns the position.
  int AddString(std::string_view text);
  virtual int GetCount() const = 0;
  // Selecting by program raises no notification; the user's choice raises CBN_SELCHANGE.
  virtual void SetCurSel(int index) = 0;
  virtual int GetCurSel() const = 0;
  virtual std::string GetItemText(int index) const = 0;
  virtual void ResetContent() = 0;
  // The user picks an entry.
  void Choose(int index);

 protected:
  ComboControl(Dialog& owner, const ControlTemplate& resource);
  virtual void InsertString(int index, std::string_view text) = 0;

 private:
  bool sorted_;
};

class ProgressControl : public Control {
 public:
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int position) = 0;
  virtual int GetPos() const = 0;
  // From a worker thread: hands the position to the window thread and waits until it has taken
  // it (the window thread must be serving its messages).
  virtual void SendPos(int position) = 0;

 protected:
  using Control::Control;
};

// A bar between two columns of controls that the user drags sideways: the controls left of it
// widen by what it moved, the ones right of it narrow and move along. It never makes the right
// column narrower than designed, nor a control of the left one narrower than half its design;
// an offset asked for beyond that waits until the dialog is wide enough.
class SplitterControl : public Control {
 public:
  void SetText(std::string_view) final {}
  std::string GetText() const final { return {}; }
  // Pixels right of its designed place.
  void SetOffset(int pixels);
  int GetOffset() const { return wanted_; }
  // Where the bar is now: the offset asked for, as far as the room allows.
  int AppliedOffset() const { return applied_; }
  // Lays the columns out after the controls have followed a client `extra` larger than designed.
  void Arrange(Size extra, const std::vector<Control*>& controls);

 protected:
  using Control::Control;
  static constexpr int kGrip = 2;  // pixels of each column the bar covers, for a pointer to find it
  // The backend reports the user's drag here: pressed, moved `pixels` from where it was
  // pressed, let go.
  void OnDragStarted();
  void OnDragged(int pixels);
  void OnDragEnded();

 private:
  int wanted_ = 0;
  int applied_ = 0;
  int dragStart_ = 0;
};

// The tab control: a strip of tabs over an area that holds the pages, which are its children.
class TabControl : public Control {
 public:
  virtual void InsertItem(int index, std::string_view text) = 0;
  virtual int GetItemCount() const = 0;
  virtual std::string GetItemText(int index) const = 0;
  // Choosing by program raises nothing; a click raises TCN_SELCHANGE.
  virtual void SetCurSel(int index) = 0;
  virtual int GetCurSel() const = 0;
  // A click on a tab: TCN_SELCHANGE when the choice changes.
  void Choose(int index);
  // The whole control, in its own coordinates.
  Rect GetClientRect() const { return {0, 0, GetRect().width, GetRect().height}; }

 protected:
  using Control::Control;
};

struct TreeNode;  // a backend's item, never seen above the seam

class TreeControl : public Control {
 public:
  using Item = TreeNode*;
  // Inserts after the parent's last child (at the top level for a null parent).
  virtual Item InsertItem(std::string_view text, Item parent) = 0;
  // Any change of the selection, by program or user, raises TVN_SELCHANGED with the new item;
  // selecting the selected item raises nothing.
  virtual void SelectItem(Item item) = 0;
  virtual Item GetSelectedItem() const = 0;
  virtual std::string GetItemText(Item item) const = 0;
  virtual void SetItemText(Item item, std::string_view text) = 0;
  // The selection leaves the items first, and that change is reported, once, with no item.
  virtual void DeleteAllItems() = 0;
  virtual int GetCount() const = 0;
  virtual std::vector<Item> Children(Item parent) const = 0;
  virtual bool IsExpanded(Item item) const = 0;
  virtual void Expand(Item item, bool expanded) = 0;
  // The whole label of an item that the tree shows cut (past either edge of its view), as its
  // tooltip says it; empty when the label shows whole. Pointing at a cut label shows it, unless
  // the template asks for no tooltips.
  virtual std::string CutLabelTip(Item item) const = 0;

 protected:
  using Control::Control;
  // The backend reports every change of the selection here.
  void OnSelectionChanged(Item item) const;
};

// A report view over rows held here, in memory, or made on demand by the page: a million rows
// cost no per-row widget, insert or repaint.
class ListControl : public Control {
 public:
  enum class Align { Left, Center, Right };
  using CellText = std::function<std::string(int row, int column)>;

  void InsertColumn(int index, std::string_view heading, Align align, int width);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  std::string GetColumnHeading(int index) const;
  Align GetColumnAlign(int index) const;
  // The last column also takes what the list has to spare beyond the width it was given, so the
  // list scrolls sideways only when the columns do not fit.
  virtual int GetColumnWidth(int index) const = 0;

  int InsertItem(int row, std::string_view text);
  void SetItemText(int row, int column, std::string_view text);
  std::string GetItemText(int row, int column) const;
  int GetItemCount() const;
  void DeleteAllItems();
  // Rows supplied on demand: `count` rows whose cells `text` makes when they are shown.
  void SetVirtualRows(int count, CellText text);
  // More rows from the same supplier, after the last: the view stays where it is, the selection
  // with it.
  void AddVirtualRows(int count);
  // The rows in the system's fixed-pitch font (for source text), at the list's size.
  virtual void SetFixedPitchFont() = 0;
  // Shows again the cells of a row (after the page changed what they are made from).
  void UpdateRow(int row);

  virtual void SetFullRowSelect(bool fullRow) = 0;
  // One row selected and current, whatever was selected before.
  virtual void SelectRow(int row) = 0;
  // The current row, -1 for none.
  virtual int GetSelectedRow() const = 0;
  // Selects rows first to last (what a shift-click does), for copying.
  virtual void SelectRows(int first, int last) = 0;
  // The selected rows in order, or the current one when none is selected.
  virtual std::vector<int> GetSelectedRows() const = 0;
  // What Copy puts on the clipboard: the selected rows, every column, tab-separated, a line each.
  std::string SelectedRowsText() const;
  // A command of the list's context menu, with a shortcut ("Ctrl+G", may be empty) while the
  // list has the focus; choosing it raises BN_CLICKED with `command` at the owner.
  virtual void AddContextCommand(int command, std::string_view text, std::string_view shortcut) = 0;
  // Back at the first row and column, as a list is after it is filled again.
  virtual void ScrollToStart() = 0;
  // Brings the row into view, in the middle when it was out of sight; never sideways.
  virtual void ScrollToRow(int row) = 0;
  // A double-click as the user makes it (raises NM_DBLCLK with the row, -1 for none). Enter
  // on the current row raises NM_RETURN with it, when the dialog has a handler for that;
  // otherwise Enter is the dialog's.
  void DoubleClick(int row) const { Notify(NM_DBLCLK, row); }

 protected:
  using Control::Control;
  // What the view follows: the rows were replaced, one was inserted, some changed.
  virtual void OnColumnInserted(int index, Align align, int width) = 0;
  virtual void OnRowsReset() = 0;
  virtual void OnRowInserted(int row) = 0;
  virtual void OnRowsAdded(int first, int count) = 0;
  virtual void OnRowsChanged(int first, int last) = 0;
  // The backend reports the user's moves of the current row and double-clicks here.
  void OnCurrentRowChanged(int row) const;
  void OnDoubleClicked(int row) const { Notify(NM_DBLCLK, row); }
  // Enter on the current row: true when the dialog took it as NM_RETURN.
  bool OnReturn(int row) const;
  // The backend's column widths and the width its rows show in, for FitColumns.
  virtual void SetColumnWidth(int index, int width) = 0;
  virtual int RowAreaWidth() const = 0;
  // Gives the last column what the others leave of the row area, at least the width it was
  // given; the backend calls this when the view's width or another column's width changed.
  void FitColumns();

 private:
  struct Column {
    std::string heading;
    Align align;
  };
  std::vector<Column> columns_;
  std::vector<int> widths_;  // as the columns were given
  bool fitting_ = false;
  std::vector<std::vector<std::string>> rows_;
  CellText source_;
  int sourceCount_ = 0;
};

}  // namespace veskor::ui
