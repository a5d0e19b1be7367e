// The report view over a QTreeView and a table model that reads the dialog model's rows: only
// the rows in view are ever asked for. Making a row current scrolls it into view vertically
// only, and Copy takes the selected rows whole.
#include <QAbstractTableModel>
#include <QAction>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/clipboard.h"

namespace veskor::ui::qt {
namespace {

// The vertical flag goes with every result because the value for TextAlignmentRole replaces the
// view's whole default alignment. Left shares the final return, which also serves a value outside
// the enum.
QVariant AlignmentOf(ListControl::Align align) {
  switch (align) {
    case ListControl::Align::Center:
      return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
    case ListControl::Align::Right:
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case ListControl::Align::Left:
      break;
  }
  return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
}

// Keeps no copy of the rows: each call reads the list as it stands, so the list must outlive the
// model, and the change methods below only announce what the list has already done.
class RowsModel final : public QAbstractTableModel {
 public:
  explicit RowsModel(const ListControl& list) : list_(list) {}
  // The table is flat. A valid parent must report 0, or the tree view would take each row to have
  // the whole list as its children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : list_.GetItemCount(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : list_.GetColumnCount(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return ToQt(list_.GetItemText(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole) return AlignmentOf(list_.GetColumnAlign(index.column()));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= list_.GetColumnCount()) return {};
    if (role == Qt::DisplayRole) return ToQt(list_.GetColumnHeading(section));
    if (role == Qt::TextAlignmentRole) return AlignmentOf(list_.GetColumnAlign(section));
    return {};
  }
  // The rows or columns were replaced underneath.
  void Reset() {
    // Nothing happens between the two calls since the list has already changed. A reset makes the
    // view read everything again, and it clears the selection and the current row without a
    // currentRowChanged signal.
    beginResetModel();
    endResetModel();
  }
  // Rows were added after the last.
  void RowsAdded(int first, int count) {
    // The last row is inclusive: first 5 and count 3 announce rows 5 to 7, so count must be at
    // least 1. Unlike a reset, this keeps the selection and the current row.
    beginInsertRows({}, first, first + count - 1);
    endInsertRows();
  }
  void RowsChanged(int first, int last) {
    // A range outside the rows is dropped: with 10 rows, last 9 passes and last 10 is ignored.
    if (first >= 0 && last < rowCount({})) emit dataChanged(index(first, 0), index(last, columnCount({}) - 1));
  }

 private:
  const ListControl& list_;
};

class View final : public QTreeView {
 public:
  // Runs as an argument of QtList's base constructor, before the list itself is constructed, so it
  // may only store the reference and must not call the list.
  View(const ListControl& list, QWidget* parent) : QTreeView(parent), list_(list) {}

  // The base class scrolls both ways to show the cell, so the horizontal position is saved first
  // and put back afterwards.
  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    const int across = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const ListControl& list_;
};

class QtList final : public QtTextControl<ListControl> {
 public:
  friend class View;
  QtList(Dialog& owner, const ControlTemplate& resource, QWidget* parent)
      : QtTextControl(owner, resource, new View(*this, parent)), view_(static_cast<QTreeView*>(widget_)), model_(new RowsModel(*this)) {
    // The view owns the model, so both go together when the view is destroyed.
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
    SetFullRowSelect((resource.style & kFullRowSelect) != 0);
    QObject::connect(view_, &QTreeView::doubleClicked, view_, [this](const QModelIndex& index) { OnDoubleClicked(index.row()); });
    // setModel gives the view a new selection model, so this connection has to follow it. With no
    // current row, the index is invalid and the row passed on is -1.
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, view_,
                     [this](const QModelIndex& current) { OnCurrentRowChanged(current.row()); });
    // The widths the page gave or the user dragged, for the header to keep across fills.
    QObject::connect(view_->header(), &QHeaderView::sectionResized, view_, [this](int index, int, int width) {
      if (index >= 0 && static_cast<std::size_t>(index) < widths_.size()) widths_[static_cast<std::size_t>(index)] = width;
      // A column the user drags wider or narrower takes room from the last one or gives it back.
      if (index + 1 < GetColumnCount()) FitColumns();
    });
    // The viewport is watched rather than the view because it also changes width when the vertical
    // scroll bar comes or goes.
    view_->viewport()->installEventFilter(new ResizeFollower(view_->viewport(), [this] { FitColumns(); }));
  }

  int GetColumnWidth(int index) const override { return view_->header()->sectionSize(index); }
  void SetFullRowSelect(bool fullRow) override {
    view_->setSelectionBehavior(fullRow ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    view_->setAllColumnsShowFocus(fullRow);
  }
  void SelectRow(int row) override {
    // One row selected and current, whatever was selected before.
    const auto rows = view_->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                                 : QItemSelectionModel::NoUpdate;
    // The index names only column 0; Rows widens the selection to the full row, while NoUpdate
    // adds no flag and leaves that one cell selected. Selecting the row that is already current
    // does not call OnCurrentRowChanged again.
    view_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect | rows);
  }
  int GetSelectedRow() const override {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() : -1;
  }
  // Selects every cell of the range whatever the selection behavior, but leaves the current row
  // alone, so GetSelectedRow does not follow it.
  void SelectRows(int first, int last) override {
    const QItemSelection rows(model_->index(first, 0), model_->index(last, model_->columnCount({}) - 1));
    view_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  }
  std::vector<int> GetSelectedRows() const override {
    std::vector<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    if (rows.empty() && view_->currentIndex().isValid()) rows.push_back(view_->currentIndex().row());
    // There is one index per selected cell, so rows repeat. Sorting comes first because unique
    // drops only adjacent repeats: 4, 4, 1, 1 becomes 1, 1, 4, 4 and then 1, 4.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
  }
  void AddContextCommand(int command, std::string_view text, std::string_view shortcut) override {
    auto* action = new QAction(ToQt(text), view_);
    if (!shortcut.empty()) {
      action->setShortcut(QKeySequence(ToQt(shortcut)));
      // The shortcut works only while the view has the focus, so the same keys stay free for other
      // controls.
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    view_->addAction(action);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(action, &QAction::triggered, view_, [this, command] { owner().Dispatch(Notification{command, BN_CLICKED}); });
  }
  void ScrollToStart() override {
    view_->scrollToTop();
    // scrollToTop moves only vertically.
    view_->horizontalScrollBar()->setValue(0);
  }
  void ScrollToRow(int row) override { view_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter); }
  QTreeView* view() const { return view_; }

 protected:
  void OnColumnInserted(int index, Align, int width) override {
    // Stored before the reset, which applies widths by position: 80, 120 with 60 inserted at 1
    // becomes 80, 60, 120.
    widths_.insert(widths_.begin() + index, width);
    Reset();
  }
  void OnRowsReset() override { Reset(); }
  void OnRowInserted(int) override { Reset(); }
  void OnRowsAdded(int first, int count) override { model_->RowsAdded(first, count); }
  void SetFixedPitchFont() override {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont current = view_->font();
    // A QFont holds its size in pixels or in points, and pixelSize is -1 in the second case.
    if (current.pixelSize() > 0) {
      font.setPixelSize(current.pixelSize());
    } else {
      font.setPointSizeF(current.pointSizeF());
    }
    view_->setFont(font);
  }
  void OnRowsChanged(int first, int last) override { model_->RowsChanged(first, last); }
  void SetColumnWidth(int index, int width) override { view_->header()->resizeSection(index, width); }
  int RowAreaWidth() const override { return view_->viewport()->width(); }

 private:
  // The model tells the view its rows were replaced; the columns keep their widths.
  void Reset() {
    // Each resizeSection below can fire the sectionResized handler, which writes widths_ and may
    // refit the columns, so the loop reads from a copy.
    const std::vector<int> widths = widths_;
    model_->Reset();
    for (std::size_t i = 0; i < widths.size(); ++i) view_->header()->resizeSection(static_cast<int>(i), widths[i]);
  }

  QTreeView* view_;
  RowsModel* model_;
  std::vector<int> widths_;
};

void View::keyPressEvent(QKeyEvent* event) {
  // Caught before the base class, which would copy only the current cell's text.
  if (event->matches(QKeySequence::Copy)) {
    SetClipboardText(list_.SelectedRowsText());
    event->accept();
    return;
  }
  // Enter on a row is the list's own where the dialog listens for it (NM_RETURN); otherwise it
  // is the dialog's Enter.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the keypad carries KeypadModifier, so that one is ignored; with Shift, Ctrl or Alt
  // the key goes to the base class and OnReturn is not called.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      static_cast<const QtList&>(list_).OnReturn(currentIndex().isValid() ? currentIndex().row() : -1)) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace

std::unique_ptr<Control> MakeListControl(Dialog& dialog, const ControlTemplate& resource, QWidget* parent) {
  return std::make_unique<QtList>(dialog, resource, parent);
}

// The cast is unchecked and relies on the list having been made by MakeListControl.
QTreeView* ViewOf(const ListControl& list) { return static_cast<const QtList&>(list).view(); }

}  // namespace veskor::ui::qt
