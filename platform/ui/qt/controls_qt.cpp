// The controls over Qt widgets. Each forwards the user's actions to its dialog as the
// notification the window code registers for; program changes notify only where the dialog
// model says they do.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <optional>

#include "platform/ui/qt/qt.h"

namespace veskor::ui::qt {
namespace {

// Takes Enter away from a widget that would act on it and hands it to the dialog.
class EnterForwarder final : public QObject {
 public:
  // The parent owns this filter as a QObject child, so whatever onEnter captures must stay valid
  // for as long as that parent lives.
  EnterForwarder(QObject* parent, std::function<void()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Key presses alone are looked at, so the release of the same key still reaches the widget.
    // Modifiers are not checked: Shift+Enter is forwarded just as Enter is, while
    // DialogWidget::keyPressEvent is stricter.
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        onEnter_();
        // Returning true ends the event here. Without that the widget would act on Enter as well,
        // after the dialog already has.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onEnter_;
};

// Template texts are UTF-8 and may be null; a null text becomes an empty string, so callers need
// no check of their own.
QString TextOf(const ControlTemplate& resource) { return QString::fromUtf8(resource.text != nullptr ? resource.text : ""); }

// A single-line edit field. It keeps no copy of the text: GetText reads the widget each time, so
// what the user has typed is there at once.
class QtEdit final : public QtControl<EditControl> {
 public:
  QtEdit(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtControl(owner, resource, new QLineEdit(parent)), edit_(static_cast<QLineEdit*>(widget_)) {
    edit_->setReadOnly((resource.style & kReadOnly) != 0);
    edit_->setAlignment((resource.style & kCenter) != 0 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    // One of the three border styles is enough for a frame. Qt draws a single kind here, so the
    // styles are not told apart.
    edit_->setFrame((resource.style & (kBorder | kStaticEdge | kClientEdge)) != 0);
    // The template's text goes in before textChanged is connected, so filling the field during
    // construction does not reach OnUserEdit.
    edit_->setText(TextOf(resource));
    // textChanged fires for setText as well as for typing. SetTextQuietly therefore also arrives
    // at OnUserEdit, and telling a program change from the user's is not done at this connection.
    QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this] { OnUserEdit(); });
  }
  std::string GetText() const override { return FromQt(edit_->text()); }
  void SetReadOnly(bool readOnly) override { edit_->setReadOnly(readOnly); }

 protected:
  void SetTextQuietly(std::string_view text) override {
    edit_->setText(ToQt(text));
    // setText leaves the cursor at the end, which would scroll a long text to its tail; going back
    // to position 0 shows its start.
    edit_->setCursorPosition(0);
  }

 private:
  QLineEdit* edit_;
};

// A multi-line text field over QTextEdit that holds plain text, despite the widget's ability to
// show formatted text.
class QtRichEdit final : public QtControl<RichEditControl> {
 public:
  QtRichEdit(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtControl(owner, resource, new QTextEdit(parent)), edit_(static_cast<QTextEdit*>(widget_)) {
    // Pasted text loses its formatting, so what the user sees matches what toPlainText returns in
    // GetText.
    edit_->setAcceptRichText(false);
    // Long lines stay whole and are reached by scrolling sideways; they are not broken at the
    // right edge.
    edit_->setLineWrapMode(QTextEdit::NoWrap);
    edit_->setReadOnly((resource.style & kReadOnly) != 0);
    // setPlainText raises textChanged too, so this connection sees program changes made by
    // SetTextQuietly along with the user's typing.
    QObject::connect(edit_, &QTextEdit::textChanged, edit_, [this] { OnUserEdit(); });
  }
  std::string GetText() const override { return FromQt(edit_->toPlainText()); }
  void SetReadOnly(bool readOnly) override { edit_->setReadOnly(readOnly); }
  // Changes the font of the whole field, starting from the current one so that its other
  // properties survive. The size is in pixels, not points, and must be above zero for Qt to take
  // it. The weight goes back to normal even where the inherited font is bold.
  void SetFont(std::string_view face, int pixelSize) override {
    QFont font = edit_->font();
    font.setFamily(ToQt(face));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    edit_->setFont(font);
  }

 protected:
  void SetTextQuietly(std::string_view text) override {
    edit_->setPlainText(ToQt(text));
    edit_->moveCursor(QTextCursor::Start);
  }

 private:
  QTextEdit* edit_;
};

// Makes the Qt button for a template kind. The two checkable kinds have cases of their own; the
// default branch serves both push button kinds, which differ just in the default flag.
QAbstractButton* MakeButton(const ControlTemplate& resource, QWidget* parent) {
  switch (resource.kind) {
    case ControlKind::CheckBox:
      return new QCheckBox(TextOf(resource), parent);
    case ControlKind::RadioButton:
      return new QRadioButton(TextOf(resource), parent);
    default: {
      auto* button = new QPushButton(TextOf(resource), parent);
      // Enter presses only the template's default button, never whichever has the focus.
      button->setAutoDefault(false);
      // This marks the button that Qt draws as the default one. A plain Enter that reaches the
      // dialog window goes to PressEnter there, not through Qt's own default button handling.
      button->setDefault(resource.kind == ControlKind::DefPushButton);
      return button;
    }
  }
}

// One class serves push buttons, check boxes and radio buttons through their common Qt base,
// QAbstractButton. The differences between them are settled in MakeButton.
class QtButton final : public QtControl<ButtonControl> {
 public:
  QtButton(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtControl(owner, resource, MakeButton(resource, parent)), button_(static_cast<QAbstractButton*>(widget_)) {
    // clicked comes only from the user (or Click()), never from setChecked.
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { Notify(BN_CLICKED); });
  }
  void SetText(std::string_view text) override { button_->setText(ToQt(text)); }
  std::string GetText() const override { return FromQt(button_->text()); }
  // There are two states: a value other than BST_CHECKED clears the mark. On a push button, which
  // is not checkable, the call has no effect and GetCheck stays at BST_UNCHECKED.
  void SetCheck(int state) override { button_->setChecked(state == BST_CHECKED); }
  int GetCheck() const override { return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED; }
  // Acts like the user's click: a check box turns over first and then BN_CLICKED goes out. Qt
  // ignores the call while the button is disabled.
  void Click() override { button_->click(); }

 private:
  QAbstractButton* button_;
};

// A text label that the program can address by its number. Labels with a negative number are made
// by MakeDecoration instead and cannot be changed afterwards.
class QtStatic final : public QtControl<StaticControl> {
 public:
  QtStatic(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtControl(owner, resource, new QLabel(parent)), label_(static_cast<QLabel*>(widget_)) {
    // Plain text is set before the text itself, so that characters such as < appear as they are
    // and are not guessed to be markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setText(TextOf(resource));
    label_->setAlignment(((resource.style & kCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    // Grows a label whose template height is too small for the font in use, and never shrinks one.
    // With a height of 13 and a size hint of 16 the label becomes 16 high; with a height of 40 it
    // stays 40. The width is kept.
    if (label_->sizeHint().height() > label_->height()) label_->resize(label_->width(), label_->sizeHint().height());
  }
  void SetText(std::string_view text) override { label_->setText(ToQt(text)); }
  std::string GetText() const override { return FromQt(label_->text()); }

 private:
  QLabel* label_;
};

// A drop-down list, or with kDropDown a box with an edit field. lineEdit() is null for the plain
// list, which is how the methods below tell the two apart.
class QtCombo final : public QtControl<ComboControl> {
 public:
  QtCombo(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtControl(owner, resource, new QComboBox(parent)), combo_(static_cast<QComboBox*>(widget_)) {
    // A drop-down list's height in the template includes the list; the box itself is one line.
    QRect box = combo_->geometry();
    // The box gets a height of 14 dialog units whatever the template says, while its position and
    // width stay as they were set by the base class.
    box.setHeight(owner.units().Y(14));
    combo_->setGeometry(box);
    combo_->setMaxVisibleItems(12);
    if ((resource.style & kDropDown) != 0) {
      // Text typed into the edit field is never taken as a choice and never becomes an item;
      // Enter there is the dialog's Enter.
      combo_->setEditable(true);
      // Together with the missing completer this leaves typed text alone: Enter adds no item, and
      // typing a few letters does not fill in the rest of an existing one.
      combo_->setInsertPolicy(QComboBox::NoInsert);
      combo_->setCompleter(nullptr);
      // The filter sits on the inner line edit because that is where the key press arrives. Left
      // to itself, Qt would answer Enter by choosing an item whose text equals the typed one. The
      // box owns the filter, and the owner dialog is held by reference, so it must outlive the
      // box.
      combo_->lineEdit()->installEventFilter(new EnterForwarder(combo_, [&owner] { owner.PressEnter(); }));
    }
    // activated is the user's choice only.
    QObject::connect(combo_, &QComboBox::activated, combo_, [this] {
      // Choosing an item puts its label into the edit field with the cursor at the end. Moving the
      // cursor first means that a handler of CBN_SELCHANGE already finds the field showing the
      // label's start.
      if (combo_->lineEdit() != nullptr) combo_->lineEdit()->setCursorPosition(0);
      Notify(CBN_SELCHANGE);
    });
  }
  void SetText(std::string_view text) override {
    // Sets the typed text without touching the choice. For a drop-down list there is no field to
    // fill, so the call does nothing; use SetCurSel there.
    if (combo_->lineEdit() != nullptr) combo_->lineEdit()->setText(ToQt(text));
  }
  std::string GetText() const override { return FromQt(combo_->currentText()); }
  int GetCount() const override { return combo_->count(); }
  // Chooses an item for the program, silently, unlike the user's choice. An index of -1 leaves
  // nothing chosen.
  void SetCurSel(int index) override {
    const QSignalBlocker quiet(combo_);
    combo_->setCurrentIndex(index);
    if (combo_->lineEdit() != nullptr) combo_->lineEdit()->setCursorPosition(0);  // the label's start
  }
  int GetCurSel() const override { return combo_->currentIndex(); }
  std::string GetItemText(int index) const override { return FromQt(combo_->itemText(index)); }
  void ResetContent() override {
    const QSignalBlocker quiet(combo_);
    combo_->clear();
  }

 protected:
  void InsertString(int index, std::string_view text) override {
    // Qt makes the first item put into an empty box the current one by itself. The blocker keeps
    // that change from being signalled.
    const QSignalBlocker quiet(combo_);
    combo_->insertItem(index, ToQt(text));
  }

 private:
  QComboBox* combo_;
};

// A progress bar that starts at 0 in a range of 0 to 100. SendPos is the method meant for worker
// threads; the others touch the widget directly and belong on its own thread.
class QtProgress final : public QtTextControl<ProgressControl> {
 public:
  QtProgress(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtTextControl(owner, resource, new QProgressBar(parent)), bar_(static_cast<QProgressBar*>(widget_)) {
    bar_->setRange(0, 100);
    // A fresh QProgressBar has no valid value yet, it starts below its minimum; setting 0 makes
    // GetPos return 0 from the beginning.
    bar_->setValue(0);
    bar_->setTextVisible(false);
  }
  // Qt resets the bar if its value lies outside the new range, so set the range before the
  // position. A range of 0 to 0 shows Qt's busy indicator.
  void SetRange(int low, int high) override { bar_->setRange(low, high); }
  // Qt ignores a value outside the range: with 0 to 100, a position of 120 leaves the bar where it
  // was and does not fill it.
  void SetPos(int position) override { bar_->setValue(position); }
  int GetPos() const override { return bar_->value(); }
  void SendPos(int position) override {
    // On the widget's own thread the position must be set directly, since a blocking queued call
    // from a thread to itself would wait forever.
    if (QThread::currentThread() == bar_->thread()) {
      SetPos(position);
      return;
    }
    // The worker waits until the widget's thread has set the position, so that thread must be
    // serving events. If it were waiting for the worker at that moment, both would hang.
    QMetaObject::invokeMethod(bar_, [this, position] { SetPos(position); }, Qt::BlockingQueuedConnection);
  }

 private:
  QProgressBar* bar_;
};

// A tab strip over a framed area that holds the pages.
class QtTab final : public QtTextControl<TabControl> {
 public:
  QtTab(Dialog& owner, const ControlTemplate& resource, QWidget* parent) : QtTextControl(owner, resource, new QFrame(parent)) {
    auto* frame = static_cast<QFrame*>(widget_);
    frame->setFrameShape(QFrame::NoFrame);
    // The frame is the control's widget, and the tab bar and the area are its children. No layout
    // manages them, so both are placed by hand.
    tabs_ = new QTabBar(frame);
    tabs_->setDrawBase(true);
    tabs_->setExpanding(false);
    tabs_->move(0, 0);
    auto* area = new QFrame(frame);
    area->setFrameShape(QFrame::StyledPanel);
    // The strip takes the top 21 pixels and the area the rest: a frame of 300 by 200 gets an area
    // of 300 by 179. The resize handler below repeats these numbers, so change them together.
    area->setGeometry(0, 21, frame->width(), frame->height() - 21);
    area->lower();
    frame->installEventFilter(new ResizeFollower(frame, [frame, area] {
      area->setGeometry(0, 21, frame->width(), frame->height() - 21);
    }));
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this] { Notify(TCN_SELCHANGE); });
  }
  void InsertItem(int index, std::string_view text) override {
    // Qt selects the first tab put into an empty bar and signals that; the blocker keeps it from
    // going out as TCN_SELCHANGE.
    const QSignalBlocker quiet(tabs_);
    tabs_->insertTab(index, ToQt(text));
    // Outside a layout the bar does not grow by itself, so a new tab would be cut off without
    // this.
    tabs_->adjustSize();
    tabs_->raise();
  }
  int GetItemCount() const override { return tabs_->count(); }
  std::string GetItemText(int index) const override { return FromQt(tabs_->tabText(index)); }
  void SetCurSel(int index) override {
    // Silences the change, so a caller that selects a tab must switch the pages itself.
    // TCN_SELCHANGE is left to the user's own choice.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(index);
  }
  int GetCurSel() const override { return tabs_->currentIndex(); }
  QTabBar* bar() const { return tabs_; }
  // The keyboard focus belongs to the tab bar, not to the frame around it. FollowInTabOrder starts
  // from this widget when it chains a page's controls behind the tabs.
  QWidget* focusWidget() const override { return tabs_; }

 private:
  QTabBar* tabs_;
};

// The bar's face: the gap between the columns and a little of each side, with the sizing cursor.
class QtSplitter final : public QtControl<SplitterControl> {
 public:
  QtSplitter(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtControl(owner, resource, new Bar(*this, parent)) {
    widget_->setCursor(Qt::SplitHCursor);
    // Pressing the bar must not take the focus away from the control the user was working in.
    widget_->setFocusPolicy(Qt::NoFocus);
  }
  void SetRect(const Rect& rect) override {
    QtControl::SetRect(rect);
    widget_->raise();  // above the columns' edges it covers
  }

 private:
  class Bar final : public QWidget {
   public:
    Bar(QtSplitter& splitter, QWidget* parent) : QWidget(parent), splitter_(splitter) {}

   protected:
    void mousePressEvent(QMouseEvent* event) override {
      if (event->button() != Qt::LeftButton) return;
      // Global coordinates are needed because the bar itself moves during the drag; a position
      // relative to the bar would shift along with it.
      dragFrom_ = event->globalPosition().toPoint().x();
      splitter_.OnDragStarted();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
      // Reports the whole distance from the press, not the step since the last event. A drag that
      // began at 500 and is now at 530 gives 30, and back at 490 gives -10. Without a start
      // position nothing is reported.
      if (dragFrom_) splitter_.OnDragged(event->globalPosition().toPoint().x() - *dragFrom_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
      if (!dragFrom_ || event->button() != Qt::LeftButton) return;
      // Reports the release point first, so that the last OnDragged carries the final distance
      // before OnDragEnded. It must run before reset, which would make it do nothing.
      mouseMoveEvent(event);
      dragFrom_.reset();
      splitter_.OnDragEnded();
    }

   private:
    QtSplitter& splitter_;
    std::optional<int> dragFrom_;
  };
};

// Hands the watched widget's tooltip requests to a function instead of the widget.
class TipFilter final : public QObject {
 public:
  TipFilter(QObject* parent, std::function<void(QHelpEvent*)> onTip) : QObject(parent), onTip_(std::move(onTip)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Other events pass through untouched. A tooltip request ends here even if the function shows
    // nothing, so the widget's own tooltip does not appear.
    if (event->type() != QEvent::ToolTip) return false;
    onTip_(static_cast<QHelpEvent*>(event));
    return true;
  }

 private:
  std::function<void(QHelpEvent*)> onTip_;
};

// A tree of single-column items. Its Item handles are the QTreeWidgetItem pointers themselves, so
// a handle is good for as long as the tree keeps that item.
class QtTree final : public QtTextControl<TreeControl> {
 public:
  QtTree(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtTextControl(owner, resource, new QTreeWidget(parent)), tree_(static_cast<QTreeWidget*>(widget_)) {
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated((resource.style & kLinesAtRoot) != 0);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setHorizontalScrollBarPolicy((resource.style & kHScroll) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The one column becomes as wide as its widest visible label and is not stretched to the view,
    // so a horizontal scroll bar can appear once labels are wider than the view.
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);
    // This fires for program changes too, so SelectItem reports just as a user's choice does. A
    // null item means that the selection has gone.
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelectionChanged(Node(current)); });
    if ((resource.style & kNoTooltips) == 0) {
      // The filter sits on the viewport because tooltip requests arrive there, and their position
      // is then already in the coordinates itemAt expects. Over empty space itemAt gives null, for
      // which CutLabelTip returns an empty text.
      tree_->viewport()->installEventFilter(new TipFilter(tree_->viewport(), [this](QHelpEvent* help) {
        QTreeWidgetItem* item = tree_->itemAt(help->pos());
        const QString tip = ToQt(CutLabelTip(Node(item)));
        if (tip.isEmpty()) {
          QToolTip::hideText();
        } else {
          QToolTip::showText(help->globalPos(), tip, tree_->viewport(), tree_->visualItemRect(item));
        }
      }));
    }
  }
  // Returns the item's label if part of it lies outside the view, otherwise an empty string. It is
  // computed on demand, so it follows scrolling and resizing.
  std::string CutLabelTip(Item item) const override {
    if (item == nullptr) return {};
    // The text starts after the item's indentation, within the style's margins.
    const QTreeWidgetItem* widget = Widget(item);
    const QRect cell = tree_->visualItemRect(widget);
    const int margin = tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const int right = cell.left() + 2 * margin + tree_->fontMetrics().horizontalAdvance(widget->text(0));
    // A label is cut on the left when scrolled out, or on the right when it runs past the view.
    // With the cell at 40, a margin of 3 and a text width of 180, the right end is 226: cut in a
    // view of 200, whole in one of 240.
    const bool cut = cell.left() < 0 || right > tree_->viewport()->width();
    return cut ? FromQt(widget->text(0)) : std::string();
  }
  // Adds the item last among its siblings; a null parent means the top level. The new item has no
  // owner until one of the two calls hands it to the tree.
  Item InsertItem(std::string_view text, Item parent) override {
    auto* item = new QTreeWidgetItem(QStringList{ToQt(text)});
    if (parent == nullptr) {
      tree_->addTopLevelItem(item);
    } else {
      Widget(parent)->addChild(item);
    }
    return Node(item);
  }
  void SelectItem(Item item) override {
    // Selecting the current item again does nothing. Null clears the selection.
    if (tree_->currentItem() != Widget(item)) tree_->setCurrentItem(Widget(item));
  }
  Item GetSelectedItem() const override { return Node(tree_->currentItem()); }
  std::string GetItemText(Item item) const override { return item == nullptr ? std::string() : FromQt(Widget(item)->text(0)); }
  // The item must not be null here, whereas GetItemText answers null with an empty string.
  void SetItemText(Item item, std::string_view text) override { Widget(item)->setText(0, ToQt(text)); }
  void DeleteAllItems() override {
    // The selection leaves the items before they go, and that change is reported.
    if (tree_->currentItem() != nullptr) tree_->setCurrentItem(nullptr);
    // Blocked while the items are destroyed, so that no signal can carry an item that is being
    // deleted. Handles held from before are invalid after clear.
    const QSignalBlocker quiet(tree_);
    tree_->clear();
  }
  int GetCount() const override {
    int count = 0;
    // The iterator walks the whole tree, so children at each depth count, in collapsed branches
    // too. The cost grows with the number of items.
    for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) ++count;
    return count;
  }
  // Gives the direct children in their order, or the top-level items for null; deeper levels need
  // a call for each child.
  std::vector<Item> Children(Item parent) const override {
    std::vector<Item> children;
    const int count = parent == nullptr ? tree_->topLevelItemCount() : Widget(parent)->childCount();
    for (int i = 0; i < count; ++i) children.push_back(Node(parent == nullptr ? tree_->topLevelItem(i) : Widget(parent)->child(i)));
    return children;
  }
  bool IsExpanded(Item item) const override { return item != nullptr && Widget(item)->isExpanded(); }
  void Expand(Item item, bool expanded) override {
    if (item != nullptr) Widget(item)->setExpanded(expanded);
  }

 private:
  // The two casts are each other's inverse and keep null as null, which the null checks above
  // depend on.
  static QTreeWidgetItem* Widget(Item item) { return reinterpret_cast<QTreeWidgetItem*>(item); }
  static Item Node(QTreeWidgetItem* item) { return reinterpret_cast<Item>(item); }
  QTreeWidget* tree_;
};

}  // namespace

QWidget* FocusWidget() { return QApplication::focusWidget(); }

// Makes the control for a template entry that has a number; QtDialogWindow sends entries with a
// negative number to MakeDecoration. The kinds that leave the switch by break become a label whose
// text can be changed. There is no default case, so a compiler can warn when a new kind is not
// listed.
std::unique_ptr<Control> MakeControl(Dialog& dialog, const ControlTemplate& resource, QWidget* parent) {
  switch (resource.kind) {
    case ControlKind::Edit:
      return std::make_unique<QtEdit>(dialog, resource, parent);
    case ControlKind::RichEdit:
      return std::make_unique<QtRichEdit>(dialog, resource, parent);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return std::make_unique<QtButton>(dialog, resource, parent);
    case ControlKind::ComboBox:
      return std::make_unique<QtCombo>(dialog, resource, parent);
    case ControlKind::ListView:
      return MakeListControl(dialog, resource, parent);
    case ControlKind::TreeView:
      return std::make_unique<QtTree>(dialog, resource, parent);
    case ControlKind::TabControl:
      return std::make_unique<QtTab>(dialog, resource, parent);
    case ControlKind::ProgressBar:
      return std::make_unique<QtProgress>(dialog, resource, parent);
    case ControlKind::Splitter:
      return std::make_unique<QtSplitter>(dialog, resource, parent);
    case ControlKind::Static:
    case ControlKind::EtchedLine:
    case ControlKind::Icon:
    case ControlKind::GroupBox:
      break;
  }
  return std::make_unique<QtStatic>(dialog, resource, parent);
}

// The reference cast throws std::bad_cast for a control that is not built on QtControlBase, so a
// control of another make cannot slip through as a wrong pointer.
QWidget* WidgetOf(const Control& control) { return dynamic_cast<const QtControlBase&>(control).widget(); }

// Unchecked: the argument must be a control that MakeControl made for a TabControl entry.
QTabBar* TabBarOf(const TabControl& tabs) { return static_cast<const QtTab&>(tabs).bar(); }

// Makes the parts of a dialog that have no number and that nobody changes later. No handle is
// returned; the parent widget owns what is made here.
void MakeDecoration(const Dialog& dialog, const ControlTemplate& resource, QWidget* parent) {
  QWidget* widget = nullptr;
  const QString text = TextOf(resource);
  switch (resource.kind) {
    case ControlKind::EtchedLine: {
      auto* line = new QFrame(parent);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      widget = line;
      break;
    }
    case ControlKind::GroupBox: {
      auto* frame = new QFrame(parent);
      frame->setFrameShape(QFrame::Box);
      frame->setFrameShadow(QFrame::Sunken);
      auto* title = new QLabel(text, parent);
      // The title sits 6 pixels in from the frame's left edge and at the template's top, while the
      // frame is moved down further below.
      title->move(dialog.units().X(resource.x) + 6, dialog.units().Y(resource.y));
      // Filling the background hides the piece of the frame's line that runs behind the title.
      title->setAutoFillBackground(true);
      widget = frame;
      // The frame goes behind its siblings, so it does not cover controls that were made before
      // it.
      frame->lower();
      break;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(parent);
      // The icon is square: its width in dialog units sets both sides, and the height in the
      // template plays no part in the picture's size.
      const int size = dialog.units().X(resource.cx);
      label->setPixmap(IconOf(resource.resource).pixmap(size, size));
      widget = label;
      break;
    }
    default: {
      auto* label = new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(((resource.style & kCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      widget = label;
      break;
    }
  }
  QRect rect = ToQt(dialog.units().ToPixels(resource.x, resource.y, resource.cx, resource.cy));
  // Lowers the top edge by 4 dialog units and leaves the bottom where it is, so the line runs
  // through the title's height, not above it.
  if (resource.kind == ControlKind::GroupBox) rect.adjust(0, dialog.units().Y(4), 0, 0);
  // A label keeps its whole line: the stand-in font's descenders reach below the cell.
  if (resource.kind == ControlKind::Static) rect.setHeight(std::max(rect.height(), widget->sizeHint().height()));
  widget->setGeometry(rect);
  // An explicit hide lasts when the window is shown later; a child that is set visible now appears
  // together with its parent.
  widget->setVisible((resource.style & kHidden) == 0);
}

}  // namespace veskor::ui::qt
