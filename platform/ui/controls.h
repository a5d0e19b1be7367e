// Controls addressed by number, over Qt widgets, with the operations and notifications the
// window code relies on.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/dialog_template.h"

class QAbstractItemModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTabBar;
class QTextEdit;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QAbstractButton;

namespace veskor::ui {

class Dialog;

// What a notification carries besides its code: the list row or tree item it concerns.
struct Notification {
  int id = 0;
  int code = 0;
  int row = -1;                    // list: the row; -1 when none
  const void* item = nullptr;      // tree: the newly selected item
};

class Control {
 public:
  Control(Dialog& owner, const ControlTemplate& resource, QWidget* widget);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int id() const { return id_; }
  ControlKind kind() const { return kind_; }
  QWidget* widget() const { return widget_; }

  virtual void SetText(const QString& text);
  virtual QString GetText() const;

  // SetDlgItemInt / GetDlgItemInt: decimal, signed or unsigned. Reading accepts blanks around
  // the number; anything else, or a number that does not fit 32 bits, reads as 0 and clears
  // *translated.
  void SetInt(std::uint32_t value, bool isSigned);
  std::uint32_t GetInt(bool* translated, bool isSigned) const;

  // Moves and sizes the control by its anchor for a client that is `extra` larger than designed
  // (the geometry it has when the dialog is made counts as designed).
  void RememberDesignedGeometry() { designed_ = widget_->geometry(); }
  QRect DesignedGeometry() const { return designed_; }
  void FollowSize(QSize extra);

  void Enable(bool enabled);
  bool IsEnabled() const;
  // The keyboard's focus to the control (SetFocus).
  void SetFocus();
  // The widget that takes the focus for the control: the control itself but for compound ones.
  virtual QWidget* FocusWidget() const { return widget_; }
  void Show(bool shown);
  // Whether the control itself is shown (its window may be hidden).
  bool IsShown() const;

  // Check boxes and radio buttons; setting a state raises no click.
  virtual void SetCheck(int state);
  virtual int GetCheck() const;

 protected:
  void Notify(int code, int row = -1, const void* item = nullptr);

  Dialog& owner_;

 private:
  int id_;
  ControlKind kind_;
  QWidget* widget_;
  std::uint8_t anchor_;
  QRect designed_;
};

// Parses GetDlgItemInt's way; exposed for the editors that read numbers the same way.
std::optional<std::uint32_t> ParseDialogInt(const QString& text, bool isSigned);

class EditControl final : public Control {
 public:
  EditControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  // Raises EN_CHANGE at once, also when the program sets the text.
  void SetText(const QString& text) override;
  QString GetText() const override;
  void SetReadOnly(bool readOnly);

 private:
  QLineEdit* edit_;
};

// A multi-line editor that takes plain text only: pasted formatting never arrives.
class RichEditControl final : public Control {
 public:
  RichEditControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  void SetText(const QString& text) override;
  QString GetText() const override;
  void SetFontFace(const QString& family);

 private:
  QTextEdit* edit_;
};

class ButtonControl final : public Control {
 public:
  ButtonControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  void SetText(const QString& text) override;
  QString GetText() const override;
  void SetCheck(int state) override;
  int GetCheck() const override;
  bool IsDefault() const { return isDefault_; }
  // A click as the user makes it (raises BN_CLICKED).
  void Click();

 private:
  QAbstractButton* button_;
  bool isDefault_;
};

class StaticControl final : public Control {
 public:
  StaticControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  void SetText(const QString& text) override;
  QString GetText() const override;

 private:
  QLabel* label_;
};

class ComboControl final : public Control {
 public:
  ComboControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  int AddString(const QString& text);  // sorted position when the combo sorts
  int GetCount() const;
  // Selecting by program raises no notification; the user's choice raises CBN_SELCHANGE.
  void SetCurSel(int index);
  int GetCurSel() const;
  QString GetItemText(int index) const;
  void ResetContent();
  // The user picks an entry (raises CBN_SELCHANGE).
  void Choose(int index);
  QComboBox* combo() const { return combo_; }

 private:
  QComboBox* combo_;
  bool sorted_;
};

class ProgressControl final : public Control {
 public:
  ProgressControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  void SetRange(int low, int high);
  void SetPos(int position);
  int GetPos() const;
  // From a worker thread: hands the position to the window thread and waits until it has
  // taken it (the window thread must be serving its messages).
  void SendPos(int position);

 private:
  QProgressBar* bar_;
};

// A bar between two columns of controls that the user drags sideways: the controls left of it
// widen by what it moved, the ones right of it narrow and move along. It never makes the right
// column narrower than designed, nor a control of the left one narrower than half its design;
// an offset asked for beyond that waits until the dialog is wide enough.
class SplitterControl final : public Control {
 public:
  SplitterControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  // Pixels right of its designed place.
  void SetOffset(int pixels);
  int GetOffset() const { return wanted_; }
  // Where the bar is now: the offset asked for, as far as the room allows.
  int AppliedOffset() const { return applied_; }
  // Lays the columns out after the controls have followed a client `extra` larger than designed.
  void Arrange(QSize extra, const std::vector<Control*>& controls);

 private:
  class Bar;
  static constexpr int kGrip = 2;  // pixels of each column the bar covers
  QRect designedGap_;  // between the columns, as the template draws it
  int wanted_ = 0;
  int applied_ = 0;
};

// The tab control: a tab strip over an area that holds the pages, which are its children.
class TabControl final : public Control {
 public:
  TabControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  void InsertItem(int index, const QString& text);
  int GetItemCount() const;
  QString GetItemText(int index) const;
  // Choosing by program raises nothing; a click raises TCN_SELCHANGE.
  void SetCurSel(int index);
  int GetCurSel() const;
  void Choose(int index);
  // The client rectangle, in the control's own coordinates.
  QRect GetClientRect() const;
  QWidget* FocusWidget() const override;

 private:
  QTabBar* tabs_;
};

class TreeControl final : public Control {
 public:
  using Item = QTreeWidgetItem*;
  TreeControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  // Inserts after the parent's last child (at the top level for a null parent).
  Item InsertItem(const QString& text, Item parent);
  // Any change of the selection, by program or user, raises TVN_SELCHANGED with the new item;
  // selecting the selected item raises nothing.
  void SelectItem(Item item);
  Item GetSelectedItem() const;
  QString GetItemText(Item item) const;
  void SetItemText(Item item, const QString& text);
  // Deleting the selected item moves the selection and reports it, like any other change.
  void DeleteAllItems();
  int GetCount() const;
  std::vector<Item> Children(Item parent) const;
  bool IsExpanded(Item item) const;
  void Expand(Item item);
  // The whole label of an item that the tree shows cut (past either edge of its view), as its
  // tooltip says it; empty when the label shows whole. Pointing at a cut label shows it, unless
  // the template asks for no tooltips.
  QString CutLabelTip(Item item) const;
  QTreeWidget* tree() const { return tree_; }

 private:
  QTreeWidget* tree_;
};

// A report view over rows held in memory (or supplied on demand by the page).
class ListControl final : public Control {
 public:
  enum class Align { Left, Center, Right };
  ListControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent);
  ~ListControl() override;
  void InsertColumn(int index, const QString& heading, Align align, int width);
  int GetColumnCount() const;
  QString GetColumnHeading(int index) const;
  // The last column also takes what the list has to spare beyond the width it was given, so the
  // list scrolls sideways only when the columns do not fit.
  int GetColumnWidth(int index) const;
  Align GetColumnAlign(int index) const;
  int InsertItem(int row, const QString& text);
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  int GetItemCount() const;
  void DeleteAllItems();
  // Rows supplied on demand: `count` rows whose cells `text` makes when they are shown.
  void SetVirtualRows(int count, std::function<QString(int row, int column)> text);
  // More rows from the same supplier, after the last: the view stays where it is, the selection
  // with it.
  void AddVirtualRows(int count);
  // The rows in the system's fixed-pitch font (for source text), at the list's size.
  void SetFixedPitchFont();
  void SetFullRowSelect(bool fullRow);
  void SelectRow(int row);
  int GetSelectedRow() const;
  // Selects rows first to last (what a shift-click does), for copying.
  void SelectRows(int first, int last);
  // The selected rows in order, or the current one when none is selected.
  std::vector<int> GetSelectedRows() const;
  // What Copy puts on the clipboard: the selected rows, every column, tab-separated, a line each.
  QString SelectedRowsText() const;
  // A command of the list's context menu; choosing it raises BN_CLICKED with `command` at the
  // owner. The menu shows `shortcut` beside it; the keys themselves belong to whoever handles
  // them (the window's menu, the list's own Copy).
  void AddContextCommand(int command, const QString& text, const QString& shortcut);
  // Puts SelectedRowsText on the clipboard, as Ctrl+C in the list does.
  void CopySelectedRows();
  // Back at the first row and column, as a list is after it is filled again.
  void ScrollToStart();
  // Brings the row into view, in the middle when it was out of sight.
  void ScrollToRow(int row);
  // A double-click as the user makes it (raises NM_DBLCLK with the row, -1 for none). Enter
  // on the current row raises NM_RETURN, when the dialog has a handler for it.
  void DoubleClick(int row);
  // Shows again the cells of a row supplied on demand.
  void UpdateRow(int row);
  QTreeView* view() const { return view_; }

 private:
  class Model;
  class View;
  // Gives the last column what the columns leave of the view's width.
  void FitColumns();
  QTreeView* view_;
  Model* model_;
  std::vector<int> widths_;  // as the columns were given
  bool fitting_ = false;
};

}  // namespace veskor::ui
