// The controls over Qt widgets. Each one forwards the user's actions to its dialog as the
// notification the window code registers for; changes made by the program notify only where
// the dialog model says they do (an edit's text, the tree's selection).
#include "platform/ui/controls.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QThread>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <limits>
#include <optional>

#include "platform/dialog_int.h"
#include "platform/ui/dialog.h"
#include "platform/ui/win_constants.h"

namespace veskor::ui {
namespace {

// Takes Enter away from a widget that would act on it and hands it to the dialog.
class EnterForwarder final : public QObject {
 public:
  EnterForwarder(QObject* parent, std::function<void()> onEnter)
      : QObject(parent), onEnter_(std::move(onEnter)) {}

 protected:
  // Returning true ends the event here, so the watched widget never sees the key press; key
  // releases and other keys go on to it as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        onEnter_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onEnter_;
};

// Hands the watched widget's tooltip requests to a function instead of the widget.
class TipFilter final : public QObject {
 public:
  TipFilter(QObject* parent, std::function<void(QHelpEvent*)> onTip) : QObject(parent), onTip_(std::move(onTip)) {}
  // The request counts as handled even when the function shows nothing, so the widget's own
  // tooltip cannot appear in its place.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    onTip_(static_cast<QHelpEvent*>(event));
    return true;
  }

 private:
  std::function<void(QHelpEvent*)> onTip_;
};

// Calls back when the watched widget changes size.
class ResizeFollower final : public QObject {
 public:
  ResizeFollower(QObject* parent, std::function<void()> onResize)
      : QObject(parent), onResize_(std::move(onResize)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return false;
  }

 private:
  std::function<void()> onResize_;
};

}  // namespace

Control::Control(Dialog& owner, const ControlTemplate& resource, QWidget* widget)
    : owner_(owner), id_(resource.id), kind_(resource.kind), widget_(widget), anchor_(resource.anchor) {
  widget_->setGeometry(owner.units().Rect(resource.x, resource.y, resource.cx, resource.cy));
  widget_->setEnabled((resource.style & kDisabled) == 0);
  widget_->setVisible((resource.style & kHidden) == 0);
  widget_->setFocusPolicy((resource.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
}

// Starts from the designed rectangle on every call, so repeated resizing adds up no error. With
// extra 40 wide, a control designed at x 10 and 100 wide moves to x 50 under kMoveRight, or
// becomes 140 wide under kGrowWidth.
void Control::FollowSize(QSize extra) {
  if (anchor_ == 0) return;
  QRect rect = designed_;
  if ((anchor_ & kMoveRight) != 0) rect.translate(extra.width(), 0);
  if ((anchor_ & kMoveDown) != 0) rect.translate(0, extra.height());
  if ((anchor_ & kGrowWidth) != 0) rect.setWidth(rect.width() + extra.width());
  if ((anchor_ & kGrowHeight) != 0) rect.setHeight(rect.height() + extra.height());
  widget_->setGeometry(rect);
}

void Control::SetText(const QString& text) { widget_->setWindowTitle(text); }
QString Control::GetText() const { return widget_->windowTitle(); }

// The same 32 bits read two ways: 0xFFFFFFFF becomes -1 when signed and 4294967295 otherwise.
void Control::SetInt(std::uint32_t value, bool isSigned) {
  SetText(isSigned ? QString::number(static_cast<std::int32_t>(value)) : QString::number(value));
}

std::optional<std::uint32_t> ParseDialogInt(const QString& text, bool isSigned) {
  return platform::ParseDialogInt(text.toStdU16String(), isSigned);
}

// A result of 0 may be a real zero or a text without a usable number; only translated tells them
// apart. Signed "-5" gives 0xFFFFFFFB, and "12ab" gives 12 because reading stops at the first
// other character.
std::uint32_t Control::GetInt(bool* translated, bool isSigned) const {
  const auto value = ParseDialogInt(GetText(), isSigned);
  if (translated != nullptr) *translated = value.has_value();
  return value.value_or(0);
}

void Control::Enable(bool enabled) { widget_->setEnabled(enabled); }
// Goes through FocusWidget because the widget that takes the focus may be an inner one, as a tab
// control's strip is.
void Control::SetFocus() { FocusWidget()->setFocus(Qt::OtherFocusReason); }
bool Control::IsEnabled() const { return widget_->isEnabled(); }
void Control::Show(bool shown) { widget_->setVisible(shown); }
// isHidden reflects what was asked for this control alone. isVisible would be false for each
// control while the dialog itself is not on screen.
bool Control::IsShown() const { return !widget_->isHidden(); }
void Control::SetCheck(int) {}
int Control::GetCheck() const { return BST_UNCHECKED; }

void Control::Notify(int code, int row, const void* item) {
  owner_.Dispatch(Notification{id_, code, row, item});
}

EditControl::EditControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QLineEdit(parent)), edit_(static_cast<QLineEdit*>(widget())) {
  edit_->setReadOnly((resource.style & kReadOnly) != 0);
  edit_->setAlignment((resource.style & kCenter) != 0 ? Qt::AlignCenter
                                                      : Qt::AlignLeft | Qt::AlignVCenter);
  edit_->setFrame((resource.style & (kBorder | kStaticEdge | kClientEdge)) != 0);
  // Set before the signal is connected, so the template's text causes no EN_CHANGE.
  if (resource.text != nullptr) edit_->setText(QString::fromUtf8(resource.text));
  // textChanged comes for the program's changes too, synchronously: EN_CHANGE.
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this] { Notify(EN_CHANGE); });
}

// Notifies once either way: QLineEdit emits textChanged only for a real change, so the equal case
// has to call Notify itself. An EN_CHANGE handler must therefore not set this edit's text
// unconditionally, since even the same text notifies again.
void EditControl::SetText(const QString& text) {
  if (edit_->text() == text) {
    Notify(EN_CHANGE);  // setting an edit's text always notifies, even to the same text
    return;
  }
  edit_->setText(text);
  edit_->setCursorPosition(0);
}
QString EditControl::GetText() const { return edit_->text(); }
void EditControl::SetReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }

RichEditControl::RichEditControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QTextEdit(parent)), edit_(static_cast<QTextEdit*>(widget())) {
  edit_->setAcceptRichText(false);
  edit_->setLineWrapMode(QTextEdit::NoWrap);
  edit_->setReadOnly((resource.style & kReadOnly) != 0);
  QObject::connect(edit_, &QTextEdit::textChanged, edit_, [this] { Notify(EN_CHANGE); });
}
void RichEditControl::SetText(const QString& text) { edit_->setPlainText(text); }
QString RichEditControl::GetText() const { return edit_->toPlainText(); }
void RichEditControl::SetFontFace(const QString& family) {
  QFont font = edit_->font();
  font.setFamily(family);
  edit_->setFont(font);
}

namespace {

// Called while the Control base is being built, before the ButtonControl exists, so it depends on
// the template alone. A kind other than check box or radio button becomes a push button.
QAbstractButton* MakeButton(const ControlTemplate& resource, QWidget* parent) {
  const QString text = QString::fromUtf8(resource.text != nullptr ? resource.text : "");
  switch (resource.kind) {
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::RadioButton:
      return new QRadioButton(text, parent);
    default: {
      auto* button = new QPushButton(text, parent);
      // Enter presses only the template's default button, never whichever has the focus.
      button->setAutoDefault(false);
      button->setDefault(resource.kind == ControlKind::DefPushButton);
      return button;
    }
  }
}

}  // namespace

ButtonControl::ButtonControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, MakeButton(resource, parent)),
      button_(static_cast<QAbstractButton*>(widget())),
      isDefault_(resource.kind == ControlKind::DefPushButton) {
  // clicked comes only from the user (or Click()), never from setChecked: BN_CLICKED.
  QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { Notify(BN_CLICKED); });
}
void ButtonControl::SetText(const QString& text) { button_->setText(text); }
QString ButtonControl::GetText() const { return button_->text(); }
void ButtonControl::SetCheck(int state) { button_->setChecked(state == BST_CHECKED); }
int ButtonControl::GetCheck() const { return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED; }
void ButtonControl::Click() { button_->click(); }

StaticControl::StaticControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QLabel(parent)), label_(static_cast<QLabel*>(widget())) {
  label_->setTextFormat(Qt::PlainText);
  label_->setText(QString::fromUtf8(resource.text != nullptr ? resource.text : ""));
  label_->setAlignment(((resource.style & kCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                       Qt::AlignTop);
  if (label_->sizeHint().height() > label_->height()) label_->resize(label_->width(), label_->sizeHint().height());
}
void StaticControl::SetText(const QString& text) { label_->setText(text); }
QString StaticControl::GetText() const { return label_->text(); }

ComboControl::ComboControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QComboBox(parent)),
      combo_(static_cast<QComboBox*>(widget())),
      sorted_((resource.style & kSort) != 0) {
  // A drop-down list's height in the template includes the list; the box itself is one line.
  QRect box = combo_->geometry();
  box.setHeight(owner.units().Y(14));
  combo_->setGeometry(box);
  combo_->setMaxVisibleItems(12);
  if ((resource.style & kDropDown) != 0) {
    // Text typed into the edit field is never taken as a choice and never becomes an item;
    // Enter there is the dialog's Enter.
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setCompleter(nullptr);
    // Needs setEditable(true) first, since otherwise there is no line edit. The filter belongs to
    // the combo and goes with it; the owner it refers to has to live at least as long.
    combo_->lineEdit()->installEventFilter(new EnterForwarder(combo_, [&owner] { owner.PressEnter(); }));
  }
  // activated is the user's choice only.
  QObject::connect(combo_, &QComboBox::activated, combo_, [this] {
    if (combo_->lineEdit() != nullptr) combo_->lineEdit()->setCursorPosition(0);
    Notify(CBN_SELCHANGE);
  });
}

// Returns the index at which the text landed, which sorting may put anywhere. The scan passes
// equal texts, so a duplicate goes after the first one: adding "b" to "a", "B", "c" gives 2.
int ComboControl::AddString(const QString& text) {
  int index = combo_->count();
  if (sorted_) {
    index = 0;
    while (index < combo_->count() &&
           QString::compare(combo_->itemText(index), text, Qt::CaseInsensitive) <= 0) {
      ++index;
    }
  }
  const QSignalBlocker quiet(combo_);
  combo_->insertItem(index, text);
  return index;
}
int ComboControl::GetCount() const { return combo_->count(); }
// Silent: the program's choice sends no CBN_SELCHANGE, and the blocker also keeps Qt's own signals
// back. An index of -1 leaves nothing chosen.
void ComboControl::SetCurSel(int index) {
  const QSignalBlocker quiet(combo_);
  combo_->setCurrentIndex(index);
  if (combo_->lineEdit() != nullptr) combo_->lineEdit()->setCursorPosition(0);  // the label's start
}
int ComboControl::GetCurSel() const { return combo_->currentIndex(); }
QString ComboControl::GetItemText(int index) const { return combo_->itemText(index); }
void ComboControl::ResetContent() {
  const QSignalBlocker quiet(combo_);
  combo_->clear();
}
// Acts as the user would: SetCurSel is silent, so the notification is sent here, even when the
// index was already the current one.
void ComboControl::Choose(int index) {
  SetCurSel(index);
  Notify(CBN_SELCHANGE);
}

ProgressControl::ProgressControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QProgressBar(parent)), bar_(static_cast<QProgressBar*>(widget())) {
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
}
void ProgressControl::SetRange(int low, int high) { bar_->setRange(low, high); }
void ProgressControl::SetPos(int position) { bar_->setValue(position); }
int ProgressControl::GetPos() const { return bar_->value(); }
// May be called from a worker thread, which then waits until the bar's thread has set the value.
// The first branch is needed because a blocking call to one's own thread would never return. The
// bar's thread must not be waiting for that worker meanwhile, or neither goes on.
void ProgressControl::SendPos(int position) {
  if (QThread::currentThread() == bar_->thread()) {
    SetPos(position);
    return;
  }
  QMetaObject::invokeMethod(bar_, [this, position] { SetPos(position); }, Qt::BlockingQueuedConnection);
}

// The bar's face: the gap between the columns and a little of each side, with the sizing cursor.
class SplitterControl::Bar final : public QWidget {
 public:
  Bar(SplitterControl& splitter, QWidget* parent) : QWidget(parent), splitter_(splitter) {
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    dragFrom_ = event->globalPosition().toPoint().x();
    // The drag starts from the offset in effect, not from wanted_, which may lie beyond the
    // limits; otherwise the bar would not follow the pointer until the excess was used up.
    startOffset_ = splitter_.AppliedOffset();
    splitter_.wanted_ = startOffset_;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragFrom_) return;
    // Counted from the press, not from the last move, so clamped or skipped moves leave no drift:
    // pressed at 300 with offset 10, a pointer at 340 asks for 50. Screen coordinates are used
    // because the bar itself moves under the pointer.
    splitter_.wanted_ = startOffset_ + event->globalPosition().toPoint().x() - *dragFrom_;
    splitter_.owner_.UpdateLayout();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!dragFrom_ || event->button() != Qt::LeftButton) return;
    mouseMoveEvent(event);
    dragFrom_.reset();
    splitter_.wanted_ = splitter_.applied_;  // the offset is where the bar stopped
  }

 private:
  SplitterControl& splitter_;
  // The pointer's screen x at the press; empty while no drag is going on, which makes moves and
  // releases do nothing.
  std::optional<int> dragFrom_;
  int startOffset_ = 0;
};

SplitterControl::SplitterControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new Bar(*this, parent)),
      designedGap_(owner.units().Rect(resource.x, resource.y, resource.cx, resource.cy)) {
  // The gap is narrow; the bar takes a little of each side so that a pointer finds it.
  widget()->setGeometry(designedGap_.adjusted(-kGrip, 0, kGrip, 0));
  widget()->raise();
}

// Keeps the wish unclamped. Arrange limits it on each layout, so an offset too large for the
// present window can take full effect once the window has grown.
void SplitterControl::SetOffset(int pixels) {
  wanted_ = pixels;
  owner_.UpdateLayout();
}

// Adds applied_ to the geometry each control has now, so the controls must first be back where the
// layout places them without the splitter. Run twice without that, it would shift the columns
// twice.
void SplitterControl::Arrange(QSize extra, const std::vector<Control*>& controls) {
  // The left column may lose half of its narrowest control, the right one only what the client
  // has beyond its design.
  // A control belongs to the column its middle is in.
  const auto isLeft = [this](const Control* control) {
    // Decided from the design, so a control does not change columns however far the bar has moved.
    return control->DesignedGeometry().center().x() < designedGap_.center().x();
  };
  int leftmost = std::numeric_limits<int>::max();
  for (const Control* control : controls) {
    if (control != this && isLeft(control)) leftmost = std::min(leftmost, control->DesignedGeometry().width() / 2);
  }
  if (leftmost == std::numeric_limits<int>::max()) leftmost = 0;
  // With left controls 200 and 120 wide the lower limit is -60, so a wish of -90 gives -60; with
  // 50 pixels of extra width a wish of 80 gives 50. The max keeps the upper limit from falling
  // below the lower one, which std::clamp requires.
  applied_ = std::clamp(wanted_, -leftmost, std::max(0, extra.width()));
  for (Control* control : controls) {
    if (control == this) continue;
    QRect rect = control->widget()->geometry();
    if (isLeft(control)) {
      rect.setWidth(rect.width() + applied_);
    } else {
      // setLeft moves the left edge and keeps the right one, so this column loses the width the
      // other gained and the gap between them stays the same.
      rect.setLeft(rect.left() + applied_);
    }
    control->widget()->setGeometry(rect);
  }
  QRect bar = widget()->geometry();
  bar.moveLeft(designedGap_.left() - kGrip + applied_);
  widget()->setGeometry(bar);
  widget()->raise();
}

TabControl::TabControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QFrame(parent)) {
  auto* frame = static_cast<QFrame*>(widget());
  frame->setFrameShape(QFrame::NoFrame);
  tabs_ = new QTabBar(frame);
  tabs_->setDrawBase(true);
  tabs_->setExpanding(false);
  tabs_->move(0, 0);
  // The page area below the strip is framed, as the tab control's client is, and follows the
  // control's size.
  auto* area = new QFrame(frame);
  area->setFrameShape(QFrame::StyledPanel);
  // The strip is taken as 21 pixels high. The resize filter below uses the same numbers, and both
  // places have to change together.
  area->setGeometry(0, 21, frame->width(), frame->height() - 21);
  area->lower();
  frame->installEventFilter(new ResizeFollower(frame, [frame, area] {
    area->setGeometry(0, 21, frame->width(), frame->height() - 21);
  }));
  // currentChanged comes for the program's changes as well as the user's, so SetCurSel blocks it
  // and Choose lets it through.
  QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this] { Notify(TCN_SELCHANGE); });
}

// QTabBar makes the first tab inserted the current one and would report it; the blocker keeps that
// from the dialog. No layout manages the strip, so it is resized by hand for each new tab.
void TabControl::InsertItem(int index, const QString& text) {
  const QSignalBlocker quiet(tabs_);
  tabs_->insertTab(index, text);
  tabs_->adjustSize();
  tabs_->raise();
}
int TabControl::GetItemCount() const { return tabs_->count(); }
QString TabControl::GetItemText(int index) const { return tabs_->tabText(index); }
void TabControl::SetCurSel(int index) {
  const QSignalBlocker quiet(tabs_);
  tabs_->setCurrentIndex(index);
}
int TabControl::GetCurSel() const { return tabs_->currentIndex(); }
// Choosing the tab that is already current sends nothing, because the notification depends on
// currentChanged.
void TabControl::Choose(int index) { tabs_->setCurrentIndex(index); }
QRect TabControl::GetClientRect() const { return QRect(QPoint(0, 0), widget()->size()); }
QWidget* TabControl::FocusWidget() const { return tabs_; }

TreeControl::TreeControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new QTreeWidget(parent)), tree_(static_cast<QTreeWidget*>(widget())) {
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setRootIsDecorated((resource.style & kLinesAtRoot) != 0);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setHorizontalScrollBarPolicy((resource.style & kHScroll) != 0 ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  // Fires for the user's and the program's changes alike, so SelectItem needs no Notify of its
  // own. The item is null when the selection is cleared.
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_,
                   [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                     Notify(TVN_SELCHANGED, -1, current);
                   });
  if ((resource.style & kNoTooltips) == 0) {
    tree_->viewport()->installEventFilter(new TipFilter(tree_->viewport(), [this](QHelpEvent* help) {
      QTreeWidgetItem* item = tree_->itemAt(help->pos());
      const QString tip = CutLabelTip(item);
      if (tip.isEmpty()) {
        QToolTip::hideText();
      } else {
        QToolTip::showText(help->globalPos(), tip, tree_->viewport(), tree_->visualItemRect(item));
      }
    }));
  }
}

QString TreeControl::CutLabelTip(Item item) const {
  if (item == nullptr) return {};
  // The text starts after the item's indentation, within the style's margins.
  const QRect cell = tree_->visualItemRect(item);
  const int margin = tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
  // A cell starting at 20 with margin 3 and a 180-pixel text ends at 206, so in a 200-pixel view
  // it is cut and gets a tip. A cell starting left of 0 is cut by scrolling.
  const int right = cell.left() + 2 * margin + tree_->fontMetrics().horizontalAdvance(item->text(0));
  const bool cut = cell.left() < 0 || right > tree_->viewport()->width();
  return cut ? item->text(0) : QString();
}

void TreeControl::Expand(Item item) {
  if (item != nullptr) item->setExpanded(true);
}

// A null parent puts the item at the top level. It goes last among its siblings, and the tree owns
// it from then on, so the pointer is good only until DeleteAllItems.
TreeControl::Item TreeControl::InsertItem(const QString& text, Item parent) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  if (parent == nullptr) {
    tree_->addTopLevelItem(item);
  } else {
    parent->addChild(item);
  }
  return item;
}

// Notifies through currentItemChanged before it returns, but not when the item is already current.
void TreeControl::SelectItem(Item item) {
  if (tree_->currentItem() == item) return;
  tree_->setCurrentItem(item);
}

TreeControl::Item TreeControl::GetSelectedItem() const { return tree_->currentItem(); }
void TreeControl::SetItemText(Item item, const QString& text) { item->setText(0, text); }

QString TreeControl::GetItemText(Item item) const { return item == nullptr ? QString() : item->text(0); }

void TreeControl::DeleteAllItems() {
  // The selection leaves the items before they go, and that change is reported.
  if (tree_->currentItem() != nullptr) tree_->setCurrentItem(nullptr);
  tree_->clear();
}

int TreeControl::GetCount() const {
  int count = 0;
  for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) ++count;
  return count;
}

std::vector<TreeControl::Item> TreeControl::Children(Item parent) const {
  std::vector<Item> children;
  const int count = parent == nullptr ? tree_->topLevelItemCount() : parent->childCount();
  for (int i = 0; i < count; ++i) {
    children.push_back(parent == nullptr ? tree_->topLevelItem(i) : parent->child(i));
  }
  return children;
}

bool TreeControl::IsExpanded(Item item) const { return item != nullptr && item->isExpanded(); }

// The report view: making a row current scrolls it into view vertically only, and Copy takes
// the selected rows whole.
class ListControl::View final : public QTreeView {
 public:
  View(ListControl& list, QWidget* parent) : QTreeView(parent), list_(list) {}

  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    // QTreeView's scrollTo also moves sideways to bring the cell into view, so the horizontal
    // position is saved and put back.
    const int across = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      list_.CopySelectedRows();
      event->accept();
      return;
    }
    // Enter on a row is the list's own where the dialog listens for it (NM_RETURN); otherwise
    // it is the dialog's Enter.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Enter with Ctrl, Shift
    // or Alt goes to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        list_.owner_.HasHandler(list_.id(), NM_RETURN)) {
      list_.Notify(NM_RETURN, currentIndex().isValid() ? currentIndex().row() : -1);
      event->accept();
      return;
    }
    QTreeView::keyPressEvent(event);
  }

 private:
  ListControl& list_;
};

// Rows of texts, or a function that makes a row's texts when the view asks for them.
class ListControl::Model final : public QAbstractTableModel {
 public:
  struct Column {
    QString heading;
    Align align;
  };

  int rowCount(const QModelIndex& parent) const override {
    // A table has no rows beneath a row, hence 0 for a valid parent. The count comes from
    // virtualCount_ when source_ is set and from rows_ otherwise; the two are not used together.
    return parent.isValid() ? 0 : (source_ ? virtualCount_ : static_cast<int>(rows_.size()));
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) return AlignmentOf(columns_[static_cast<std::size_t>(index.column())].align);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].heading;
    if (role == Qt::TextAlignmentRole) return AlignmentOf(columns_[static_cast<std::size_t>(section)].align);
    return {};
  }

  // A row may hold fewer cells than there are columns, and a missing one reads as empty. With a
  // source nothing is cached: the function runs for each request, so it has to be quick and give
  // the same answer until RowChanged or a reset.
  QString Text(int row, int column) const {
    if (row < 0 || row >= rowCount({}) || column < 0) return {};
    if (source_) return source_(row, column);
    const auto& cells = rows_[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : QString();
  }

  // Views need the begin and end calls around the change itself. The index must be within 0 to the
  // column count, which InsertColumn ensures by clamping. Stored cells keep their positions, so
  // columns belong in place before rows are filled.
  void AddColumn(int index, const QString& heading, Align align) {
    beginInsertColumns({}, index, index);
    columns_.insert(columns_.begin() + index, Column{heading, align});
    endInsertColumns();
  }
  // Returns where the row really went: with three rows, 99 gives 3 and a negative number 0. A
  // virtual list takes no stored rows and answers -1.
  int InsertRow(int row, const QString& text) {
    if (source_) return -1;
    row = std::clamp(row, 0, static_cast<int>(rows_.size()));
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, std::vector<QString>{text});
    endInsertRows();
    return row;
  }
  void SetText(int row, int column, const QString& text) {
    if (source_ || row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return;
    auto& cells = rows_[static_cast<std::size_t>(row)];
    // Grows the row to reach the column: setting column 3 of a row with one cell makes four, the
    // ones between empty.
    if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = text;
    emit dataChanged(index(row, column), index(row, column));
  }
  void Clear() {
    beginResetModel();
    rows_.clear();
    source_ = nullptr;
    virtualCount_ = 0;
    endResetModel();
  }
  void SetSource(int count, std::function<QString(int, int)> text) {
    beginResetModel();
    rows_.clear();
    source_ = std::move(text);
    virtualCount_ = count;
    endResetModel();
  }
  // Appends without a reset, so selection and scroll position survive: 20 rows added to 100 are
  // announced as 100 to 119. The source must be able to answer for them before this is called.
  void AddRows(int count) {
    if (!source_ || count <= 0) return;
    beginInsertRows({}, virtualCount_, virtualCount_ + count - 1);
    virtualCount_ += count;
    endInsertRows();
  }
  const std::vector<Column>& columns() const { return columns_; }
  void RowChanged(int row) {
    if (row >= 0 && row < rowCount({})) emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
  }

 private:
  static QVariant AlignmentOf(Align align) {
    switch (align) {
      case Align::Center:
        return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
      case Align::Right:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      case Align::Left:
        break;
    }
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }

  std::vector<Column> columns_;
  std::vector<std::vector<QString>> rows_;
  std::function<QString(int, int)> source_;
  int virtualCount_ = 0;
};

ListControl::ListControl(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
    : Control(owner, resource, new View(*this, parent)),
      view_(static_cast<QTreeView*>(widget())),
      model_(new Model) {
  model_->setParent(view_);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);  // rows are laid out by arithmetic, not measured one by one
  view_->setAllColumnsShowFocus(false);
  // Several rows may be selected, for copying; a click still makes one row current.
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectItems);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setTextElideMode(Qt::ElideRight);
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionsMovable(false);
  QObject::connect(view_, &QTreeView::doubleClicked, view_,
                   [this](const QModelIndex& index) { Notify(NM_DBLCLK, index.row()); });
  // Comes after setModel, which gives the view its selection model. The signal fires for the
  // program's changes too, and the row is -1 when no row is current any more.
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, view_,
                   [this](const QModelIndex& current) { Notify(LVN_ITEMCHANGED, current.row()); });
  view_->viewport()->installEventFilter(new ResizeFollower(view_->viewport(), [this] { FitColumns(); }));
  // A column the user drags wider or narrower takes room from the last one or gives it back.
  QObject::connect(view_->header(), &QHeaderView::sectionResized, view_, [this](int index) {
    if (index + 1 < static_cast<int>(widths_.size())) FitColumns();
  });
}

void ListControl::FitColumns() {
  if (widths_.empty() || fitting_) return;
  int others = 0;
  for (int i = 0; i + 1 < static_cast<int>(widths_.size()); ++i) others += view_->header()->sectionSize(i);
  const int last = static_cast<int>(widths_.size()) - 1;
  // Stops resize signals caused by this very change from starting another fit.
  fitting_ = true;
  // The last column takes what the others leave, but never less than the width InsertColumn gave
  // it: in a 500-pixel viewport, others of 300 and a width of 120 give 200; at 400 it stays 120
  // and the view scrolls sideways.
  view_->header()->resizeSection(last, std::max(widths_.back(), view_->viewport()->width() - others));
  fitting_ = false;
}

ListControl::~ListControl() = default;

void ListControl::InsertColumn(int index, const QString& heading, Align align, int width) {
  index = std::clamp(index, 0, model_->columnCount({}));
  widths_.insert(widths_.begin() + index, width);
  // Adding and resizing columns emits sectionResized while the widths are half set; the fit waits
  // until all are in place. Every column returns to its given width here, including one the user
  // has dragged.
  fitting_ = true;
  model_->AddColumn(index, heading, align);
  for (std::size_t i = 0; i < widths_.size(); ++i) view_->header()->resizeSection(static_cast<int>(i), widths_[i]);
  fitting_ = false;
  FitColumns();
}
int ListControl::GetColumnCount() const { return model_->columnCount({}); }
QString ListControl::GetColumnHeading(int index) const {
  return model_->headerData(index, Qt::Horizontal, Qt::DisplayRole).toString();
}
int ListControl::GetColumnWidth(int index) const { return view_->header()->sectionSize(index); }
void ListControl::CopySelectedRows() { QGuiApplication::clipboard()->setText(SelectedRowsText()); }
ListControl::Align ListControl::GetColumnAlign(int index) const {
  return model_->columns().at(static_cast<std::size_t>(index)).align;
}
int ListControl::InsertItem(int row, const QString& text) { return model_->InsertRow(row, text); }
void ListControl::SetItemText(int row, int column, const QString& text) { model_->SetText(row, column, text); }
QString ListControl::GetItemText(int row, int column) const { return model_->Text(row, column); }
int ListControl::GetItemCount() const { return model_->rowCount({}); }
void ListControl::DeleteAllItems() {
  model_->Clear();
  ScrollToStart();
}
// The function is kept until the next call or DeleteAllItems, so what it refers to must live that
// long. Row and column are its arguments, in that order.
void ListControl::SetVirtualRows(int count, std::function<QString(int, int)> text) {
  model_->SetSource(count, std::move(text));
  ScrollToStart();
}
void ListControl::AddVirtualRows(int count) { model_->AddRows(count); }
void ListControl::SetFixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont current = view_->font();
  // A font sized in points reports -1 here, so the size is copied in whichever unit the present
  // font uses.
  if (current.pixelSize() > 0) {
    font.setPixelSize(current.pixelSize());
  } else {
    font.setPointSizeF(current.pointSizeF());
  }
  view_->setFont(font);
}
void ListControl::ScrollToRow(int row) {
  view_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
}
void ListControl::ScrollToStart() {
  view_->scrollToTop();
  view_->horizontalScrollBar()->setValue(0);
}
std::vector<int> ListControl::GetSelectedRows() const {
  std::vector<int> rows;
  // There is one index for each selected cell, so a row can occur many times and in any order: 4,
  // 2, 2 ends as 2, 4. With nothing selected the current row stands in.
  for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
  if (rows.empty() && view_->currentIndex().isValid()) rows.push_back(view_->currentIndex().row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}
// Cells are parted by tabs and each row ends with a newline, the last one too. Virtual rows are
// asked from their source here, so copying many of them runs it once for each cell.
QString ListControl::SelectedRowsText() const {
  QString text;
  for (const int row : GetSelectedRows()) {
    for (int column = 0; column < GetColumnCount(); ++column) {
      if (column > 0) text += u'\t';
      text += GetItemText(row, column);
    }
    text += u'\n';
  }
  return text;
}
// Both ends are included. The selection changes but the current row does not, so no
// LVN_ITEMCHANGED is sent.
void ListControl::SelectRows(int first, int last) {
  const QItemSelection rows(model_->index(first, 0), model_->index(last, model_->columnCount({}) - 1));
  view_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}
void ListControl::AddContextCommand(int command, const QString& text, const QString& shortcut) {
  // Shown after a tab, the keys are the menu's shortcut column without being a second shortcut
  // for the same keys.
  auto* action = new QAction(shortcut.isEmpty() ? text : text + u'\t' + shortcut, view_);
  view_->addAction(action);
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // Arrives at the dialog as a button click with the command as its id, not the list's, which is
  // why it does not go through Notify.
  QObject::connect(action, &QAction::triggered, view_, [this, command] { owner_.Dispatch(Notification{command, BN_CLICKED}); });
}
void ListControl::SetFullRowSelect(bool fullRow) {
  view_->setSelectionBehavior(fullRow ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  view_->setAllColumnsShowFocus(fullRow);
}
void ListControl::SelectRow(int row) {
  // One row selected and current, whatever was selected before.
  const auto rows = view_->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                               : QItemSelectionModel::NoUpdate;
  // In cell mode only the first column's cell is selected; the Rows flag widens that to the whole
  // row. A change of current row sends LVN_ITEMCHANGED.
  view_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect | rows);
}
int ListControl::GetSelectedRow() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? current.row() : -1;
}
// Sends the notification alone; neither the current row nor the selection moves.
void ListControl::DoubleClick(int row) { Notify(NM_DBLCLK, row); }
void ListControl::UpdateRow(int row) { model_->RowChanged(row); }

}  // namespace veskor::ui
