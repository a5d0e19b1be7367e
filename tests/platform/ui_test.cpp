// The dialog model's contract: controls by number, the timing of notifications, Enter and
// Escape, dialog units.
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QDropEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/system_text.h"
#include "platform/ui/ui_setup.h"
#include "res/resources.h"

namespace veskor::ui {
namespace {

// Both templates are built on the first call and shared, so the references stay valid for dialogs
// made from them. They differ in one control, the default button numbered 1, and so in where Enter
// goes.
const DialogTemplate& TestTemplate(bool withDefaultButton) {
  static const DialogTemplate plain{
      900, "Test", 200, 120, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu, 0,
      {
          {10, ControlKind::Edit, "start", 4, 4, 80, 14, kTabStop},
          {11, ControlKind::ComboBox, nullptr, 4, 22, 80, 60, kSort},
          {12, ControlKind::CheckBox, "check", 4, 40, 80, 10, kTabStop},
          {13, ControlKind::TreeView, nullptr, 90, 4, 100, 60, 0},
          {14, ControlKind::ListView, nullptr, 90, 66, 100, 50, 0},
          {15, ControlKind::PushButton, "push", 4, 100, 40, 14, kTabStop},
      }};
  // Copies plain, which therefore has to be initialized above it.
  static const DialogTemplate withDefault = [] {
    DialogTemplate copy = plain;
    copy.controls.push_back({1, ControlKind::DefPushButton, "OK", 50, 100, 40, 14, kTabStop});
    return copy;
  }();
  return withDefaultButton ? withDefault : plain;
}

// Counts every notification, and OK and cancel.
class ProbeDialog final : public Dialog {
 public:
  explicit ProbeDialog(bool withDefaultButton = false) : Dialog(TestTemplate(withDefaultButton)) {}
  // Neither override passes the command on to Dialog, so the dialog stays open and a test can go
  // on counting.
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
  // Records just the pairs asked for, from this call on, so a test can set its controls up first.
  // For a button numbered as OK or cancel, the handler also takes the click away from OnOK or
  // OnCancel.
  void Listen(int id, int code) {
    On(id, code, [this](const Notification& n) { received.push_back(n); });
  }
  int Count(int id, int code) const {
    int count = 0;
    for (const auto& n : received) count += n.id == id && n.code == code;
    return count;
  }
  // Notifications of all controls listened to, in order of arrival; tests read back() for the
  // latest.
  std::vector<Notification> received;
  int oks = 0;
  int cancels = 0;
};

TEST(DialogTest, SettingAnEditsTextNotifiesAtOnce) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(10, EN_CHANGE);
  dialog.edit(10).SetText(QStringLiteral("abc"));
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 1) << "synchronously, before SetText returns";
  dialog.edit(10).SetText(QStringLiteral("abc"));
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 2) << "also for the same text";
  // The key lands in front of \"abc\", because SetText leaves the caret at the start; hence
  // \"dabc\" below.
  QTest::keyClicks(dialog.edit(10).widget(), QStringLiteral("d"));
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 3);
  EXPECT_EQ(dialog.edit(10).GetText(), QStringLiteral("dabc"));
}

// SetCurSel and SetCheck act for the program and stay silent; Choose and Click act for the user
// and notify. Each pair is run on the same control, so the silence is not just a missing handler.
TEST(DialogTest, ProgramSelectionsAndChecksRaiseNoNotification) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(11, CBN_SELCHANGE);
  dialog.Listen(12, BN_CLICKED);
  ComboControl& combo = dialog.combo(11);
  combo.AddString(QStringLiteral("b"));
  combo.AddString(QStringLiteral("a"));
  EXPECT_EQ(combo.GetItemText(0), QStringLiteral("a")) << "a sorted combo inserts in order";
  // Picks \"b\", the second after sorting, so that Choose(0) below is a real change.
  combo.SetCurSel(1);
  EXPECT_EQ(dialog.Count(11, CBN_SELCHANGE), 0);
  combo.Choose(0);
  EXPECT_EQ(dialog.Count(11, CBN_SELCHANGE), 1);
  EXPECT_EQ(combo.GetCurSel(), 0);

  // Checked by the program first, so the one click that follows has to end at unchecked.
  dialog.button(12).SetCheck(BST_CHECKED);
  EXPECT_EQ(dialog.Count(12, BN_CLICKED), 0);
  dialog.button(12).Click();
  EXPECT_EQ(dialog.Count(12, BN_CLICKED), 1);
  EXPECT_EQ(dialog.button(12).GetCheck(), BST_UNCHECKED) << "the user's click toggles it";
}

TEST(DialogTest, EveryTreeSelectionChangeNotifiesAlsoWhileDeleting) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(13, TVN_SELCHANGED);
  TreeControl& tree = dialog.tree(13);
  const auto root = tree.InsertItem(QStringLiteral("root"), nullptr);
  const auto child = tree.InsertItem(QStringLiteral("child"), root);
  EXPECT_TRUE(dialog.received.empty()) << "inserting selects nothing";
  tree.SelectItem(root);
  tree.SelectItem(root);
  // An ASSERT, since the next line indexes the vector and must not run on an empty one.
  ASSERT_EQ(dialog.received.size(), 1u) << "selecting the selected item raises nothing";
  EXPECT_EQ(dialog.received[0].item, root);
  tree.SelectItem(child);
  EXPECT_EQ(dialog.received.back().item, child);
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), QStringLiteral("child"));
  // Selecting the child from code leaves its parent collapsed.
  EXPECT_FALSE(tree.IsExpanded(root));
  // The child is selected at this point. Deleting everything takes the count from 2 to 3: one
  // notification without an item, and none for the root on the way.
  tree.DeleteAllItems();
  ASSERT_EQ(dialog.received.size(), 3u);
  EXPECT_EQ(dialog.received.back().item, nullptr);
  EXPECT_EQ(tree.GetCount(), 0);
}

// The first dialog has no default button, so Enter in the edit becomes OnOK. The second has one,
// and Enter clicks it even while another button has the focus.
TEST(DialogTest, EnterReachesTheDefaultButtonOrOk) {
  ProbeDialog plain;
  plain.Create();
  plain.window()->show();
  QTest::keyClick(plain.edit(10).widget(), Qt::Key_Return);
  EXPECT_EQ(plain.oks, 1);
  QTest::keyClick(plain.edit(10).widget(), Qt::Key_Escape);
  EXPECT_EQ(plain.cancels, 1);
  // ProbeDialog's OnCancel merely counts, so the close request is turned into a command and the
  // window remains.
  plain.window()->close();
  EXPECT_EQ(plain.cancels, 2) << "the close box is the cancel command";
  EXPECT_TRUE(plain.window()->isVisible()) << "and the dialog decides whether it ends";

  ProbeDialog withDefault(true);
  withDefault.Create();
  withDefault.window()->show();
  // With this handler the click is delivered as a notification, which is why oks stays 0 below.
  withDefault.Listen(1, BN_CLICKED);
  withDefault.Listen(15, BN_CLICKED);
  withDefault.button(15).widget()->setFocus();
  QTest::keyClick(withDefault.button(15).widget(), Qt::Key_Return);
  EXPECT_EQ(withDefault.Count(1, BN_CLICKED), 1) << "the default button, not the focused one";
  EXPECT_EQ(withDefault.Count(15, BN_CLICKED), 0);
  EXPECT_EQ(withDefault.oks, 0);
}

TEST(DialogTest, DialogUnitsComeFromTheTemplateFont) {
  ProbeDialog dialog;
  dialog.Create();
  const DialogUnits units = dialog.units();
  EXPECT_EQ(units.cx, UnitsOf(TemplateFont("MS Shell Dlg", 9)).cx);
  EXPECT_GT(units.cx, 3);
  EXPECT_GT(units.cy, 8);
  // A horizontal unit is a quarter of cx and a vertical one an eighth of cy. With cx 6 and cy 12
  // the tree would lie at 135, 6 and measure 150 by 90. Multiplying before dividing matters in
  // integers: 90 * 7 / 4 is 157, while 7 / 4 first would give 90.
  EXPECT_EQ(dialog.item(13).widget()->geometry(), QRect(90 * units.cx / 4, 4 * units.cy / 8,
                                                        100 * units.cx / 4, 60 * units.cy / 8));
  // The template's size is that of the client area; caption and frame come on top of it.
  EXPECT_EQ(dialog.client()->size(), QSize(200 * units.cx / 4, 120 * units.cy / 8));
  // 宋体 9 point: 12 pixels, Latin half an em wide.
  EXPECT_EQ(TemplateUnits("宋体", 9).cx, 6);
  EXPECT_EQ(TemplateUnits("宋体", 9).cy, 12);
}

TEST(DialogTest, ListRowsAndColumns) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(14, NM_DBLCLK);
  ListControl& list = dialog.list(14);
  list.InsertColumn(0, QStringLiteral("A"), ListControl::Align::Center, 60);
  list.InsertColumn(1, QStringLiteral("B"), ListControl::Align::Left, 100);
  EXPECT_EQ(list.GetColumnWidth(1), 100);
  list.InsertItem(0, QStringLiteral("second"));
  // Inserting at 0 again pushes \"second\" down to row 1, the row whose second cell is set next.
  list.InsertItem(0, QStringLiteral("first"));
  list.SetItemText(1, 1, QStringLiteral("x"));
  EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("first"));
  EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("x"));
  list.DoubleClick(1);
  ASSERT_EQ(dialog.Count(14, NM_DBLCLK), 1);
  EXPECT_EQ(dialog.received.back().row, 1);
  // Virtual rows have no stored text; the function is asked for a cell by row and column. For the
  // last row it gives 999999 * 10 + 1 = 9999991.
  list.SetVirtualRows(1000000, [](int row, int column) { return QString::number(row * 10 + column); });
  EXPECT_EQ(list.GetItemCount(), 1000000);
  EXPECT_EQ(list.GetItemText(999999, 1), QStringLiteral("9999991"));
  // Clears virtual rows as well, not just inserted ones.
  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0);
}

// Leading blanks are skipped and digits are read up to the first other character, so \"12abc\" is
// 12, while text without a leading number gives no value. A minus sign counts only when signed,
// and a number outside the 32-bit range of its kind gives no value either.
TEST(DialogTest, ReadsNumbersTheWayGetDlgItemIntDoes) {
  struct Case {
    const char* text;
    bool isSigned;
    // The bits of the result, also for signed input: -5 is 4294967296 - 5 = 0xFFFFFFFB.
    std::optional<std::uint32_t> value;
  };
  for (const Case& c : {Case{"42", false, 42u}, Case{"  7 ", false, 7u}, Case{"-1", true, 0xFFFFFFFFu},
                        Case{"-1", false, std::nullopt}, Case{"4294967295", false, 4294967295u},
                        Case{"4294967296", false, std::nullopt}, Case{"2147483648", true, std::nullopt},
                        Case{"-2147483648", true, 0x80000000u}, Case{"12abc", false, 12u},
                        Case{" -5x", true, 0xFFFFFFFBu}, Case{"-", true, std::nullopt},
                        Case{"", false, std::nullopt}, Case{"abc", true, std::nullopt}}) {
    EXPECT_EQ(ParseDialogInt(QString::fromLatin1(c.text), c.isSigned), c.value) << c.text;
  }
}

// The Windows form is a list of label|patterns pairs. Each label keeps its own parentheses and
// gets a second pair with the patterns, split by blanks instead of semicolons, and the filters are
// joined by \";;\". \"*.*\" becomes \"*\", since Qt would take the dot literally and leave out
// names without one.
TEST(DialogTest, WindowsFiltersBecomeQtNameFilters) {
  EXPECT_EQ(QtNameFilters(QString::fromUtf8("Lua二进制文件(*.luac;*.out)|*.luac;*.out|所有文件(*.*)|*.*||")),
            QString::fromUtf8("Lua二进制文件(*.luac;*.out) (*.luac *.out);;所有文件(*.*) (*)"));
}

TEST(DialogTest, ButtonsNumberedOkOrCancelWithoutAHandlerAreTheDialogsCommands) {
  ProbeDialog dialog(true);
  dialog.Create();
  dialog.button(1).Click();
  EXPECT_EQ(dialog.oks, 1);
  // The same button is clicked before and after this line, so the handler alone makes the
  // difference.
  dialog.Listen(1, BN_CLICKED);
  dialog.button(1).Click();
  EXPECT_EQ(dialog.oks, 1) << "a handler of its own takes the click";
  EXPECT_EQ(dialog.Count(1, BN_CLICKED), 1);
}

// Every template of the program: its IDOK and IDCANCEL buttons end up at OnOK and OnCancel
// unless the dialog handles them itself.
TEST(DialogTest, EveryTemplatesOkAndCancelButtonsWork) {
  // The templates and what they refer to come from the program's resources, which have to be
  // registered before a dialog is created.
  res::RegisterResources();
  for (const int id : {res::IDD_ABOUTBOX, res::IDD_MAIN, res::IDD_HEAD, res::IDD_FUNHEAD, res::IDD_CODE,
                       res::IDD_DATA, res::IDD_CODE_EDIT, res::IDD_CODE_TRANSFORMER, res::IDD_FIND}) {
    // Sets no handlers, so a click on OK or cancel has nowhere to go but the two commands counted
    // here.
    class Probe final : public Dialog {
     public:
      using Dialog::Dialog;
      void OnOK() override { ++oks; }
      void OnCancel() override { ++cancels; }
      int oks = 0, cancels = 0;
    } probe(res::DialogResource(id));
    probe.Create();
    // Counted from the template itself: one without such buttons expects 0, and a click that
    // reaches the wrong command upsets both counts.
    int expectedOks = 0, expectedCancels = 0;
    for (const ControlTemplate& control : res::DialogResource(id).controls) {
      // Controls of other kinds are passed over even if they carry one of the two numbers.
      if (control.kind != ControlKind::PushButton && control.kind != ControlKind::DefPushButton) continue;
      if (control.id != IDOK && control.id != IDCANCEL) continue;
      probe.button(control.id).Click();
      (control.id == IDOK ? expectedOks : expectedCancels)++;
    }
    EXPECT_EQ(probe.oks, expectedOks) << id;
    EXPECT_EQ(probe.cancels, expectedCancels) << id;
  }
}

// A list long and wide enough to scroll both ways, laid out.
void FillWide(ListControl& list) {
  // Six columns of 120 pixels make 720, far more than the 100 dialog units the list is wide in the
  // template.
  for (int column = 0; column < 6; ++column) list.InsertColumn(column, QStringLiteral("column"), ListControl::Align::Left, 120);
  list.SetVirtualRows(500, [](int row, int column) { return QStringLiteral("%1:%2").arg(row).arg(column); });
  // Lets the pending layout run, so the scroll bars have their ranges before a test moves them.
  QCoreApplication::processEvents();
}

TEST(DialogTest, AListFilledAgainStartsAtTheTop) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.window()->show();
  ListControl& list = dialog.list(14);
  FillWide(list);
  list.view()->verticalScrollBar()->setValue(list.view()->verticalScrollBar()->maximum());
  list.view()->horizontalScrollBar()->setValue(300);
  // Without this the zeros below would prove nothing, as a list that did not scroll is at the top
  // anyway.
  ASSERT_GT(list.view()->verticalScrollBar()->value(), 0);
  // Still far more rows than fit, so the return to the top cannot come from the range having
  // shrunk to nothing.
  list.SetVirtualRows(400, [](int row, int) { return QString::number(row); });
  QCoreApplication::processEvents();
  EXPECT_EQ(list.view()->verticalScrollBar()->value(), 0);
  EXPECT_EQ(list.view()->horizontalScrollBar()->value(), 0);
}

TEST(DialogTest, SelectingARowNeverScrollsSideways) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.window()->show();
  ListControl& list = dialog.list(14);
  FillWide(list);
  // A click on a cell that is only partly in view: its column runs past the list's right edge.
  const QRect cell = list.view()->visualRect(list.view()->model()->index(1, 1));
  ASSERT_LT(cell.left(), list.view()->viewport()->width());
  ASSERT_GT(cell.right(), list.view()->viewport()->width());
  // 5 pixels inside the cell's left edge, in the part that is in view.
  QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 5, cell.center().y()));
  // Qt scrolls a clicked item into view once the double-click interval has passed.
  QTest::qWait(QApplication::doubleClickInterval() + 300);
  EXPECT_EQ(list.GetSelectedRow(), 1);
  EXPECT_EQ(list.view()->horizontalScrollBar()->value(), 0);
  // The row is far below the view, so this has to scroll down and still leave the sideways
  // position alone.
  list.SelectRow(400);
  EXPECT_EQ(list.view()->horizontalScrollBar()->value(), 0);
  EXPECT_GT(list.view()->verticalScrollBar()->value(), 0) << "down to the row, still";
}

// Copied text has a tab between cells and a line break after each row, the last one included. The
// cells name their own row and column, so a missing or misplaced one shows in the clipboard.
TEST(DialogTest, CopyTakesTheSelectedRowsWhole) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.window()->show();
  ListControl& list = dialog.list(14);
  list.InsertColumn(0, QStringLiteral("A"), ListControl::Align::Left, 40);
  list.InsertColumn(1, QStringLiteral("B"), ListControl::Align::Left, 40);
  list.SetVirtualRows(5, [](int row, int column) { return QStringLiteral("r%1c%2").arg(row).arg(column); });
  dialog.Listen(14, LVN_ITEMCHANGED);
  list.SelectRow(1);
  // Shift+Down twice extends the selection from row 1 to row 3.
  QTest::keyClick(list.view(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(list.view(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(list.view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("r1c0\tr1c1\nr2c0\tr2c1\nr3c0\tr3c1\n"));
  list.SelectRow(4);
  QTest::keyClick(list.view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("r4c0\tr4c1\n")) << "a click selects one row again";
}

// One control for each way of following a resize: the list grows in both directions, the first
// button has no anchor and stays, the corner button moves along at its own size.
const DialogTemplate& ResizableTemplate() {
  static const DialogTemplate resizable{
      901, "Sizes", 200, 120, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu | kDialogResizable | kDialogAppWindow, 0,
      {
          {20, ControlKind::ListView, nullptr, 4, 4, 120, 90, 0, 0, kGrowWidth | kGrowHeight},
          {21, ControlKind::PushButton, "stays", 130, 4, 50, 14, 0},
          {22, ControlKind::PushButton, "corner", 130, 100, 50, 14, 0, 0, kMoveRight | kMoveDown},
      }};
  return resizable;
}

TEST(DialogTest, AResizableDialogsControlsFollowTheirAnchors) {
  Dialog dialog(ResizableTemplate());
  dialog.Create();
  dialog.window()->show();
  EXPECT_EQ(dialog.window()->windowType(), Qt::Window) << "a normal top-level window";
  EXPECT_EQ(dialog.window()->parentWidget(), nullptr);
  const QSize designed = dialog.window()->size();
  // The designed size is the smallest allowed, so controls are not squeezed below their template
  // layout.
  EXPECT_EQ(dialog.window()->minimumSize(), designed);
  const QRect list = dialog.item(20).widget()->geometry();
  const QRect stays = dialog.item(21).widget()->geometry();
  const QRect corner = dialog.item(22).widget()->geometry();
  dialog.window()->resize(designed + QSize(150, 80));
  EXPECT_EQ(dialog.item(20).widget()->geometry(), list.adjusted(0, 0, 150, 80));
  EXPECT_EQ(dialog.item(21).widget()->geometry(), stays);
  EXPECT_EQ(dialog.item(22).widget()->geometry(), corner.translated(150, 80));
  // Back at the designed size the list must have its first rectangle again, so any drift in the
  // anchoring would show.
  dialog.window()->resize(designed);
  EXPECT_EQ(dialog.item(20).widget()->geometry(), list);
}

// The drag is played by sending Qt's two events by hand. The enter event has to be accepted, as Qt
// delivers no drop to a window that refused the drag. The file need not exist: its URL is just
// turned back into a local path.
TEST(DialogTest, DroppedFilesReachTheDialog) {
  class Target final : public Dialog {
   public:
    Target() : Dialog(ResizableTemplate()) {}
    void OnDropFiles(const QStringList& paths) override { dropped = paths; }
    QStringList dropped;
  } target;
  target.Create();
  target.DragAcceptFiles(true);
  target.window()->show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.luac"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target.window(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target.window(), &drop);
  EXPECT_EQ(target.dropped, QStringList{QStringLiteral("/tmp/dropped.luac")});
}

TEST(DialogTest, CheckAndRadioMenuItems) {
  static const MenuTemplate menu{950, {{0, "View", false, {
      {960, "check", false, {}, MenuItemKind::Check, "Ctrl+K"},
      {961, "one", false, {}, MenuItemKind::Radio},
      {962, "two", false, {}, MenuItemKind::Radio},
  }}}};
  // Answers each menu number with the menu above, so the dialog gets it for 950.
  struct Menus final : ResourceProvider {
    const MenuTemplate& Menu(int) const override { return menu; }
    QIcon Icon(int) const override { return {}; }
  } menus;
  SetResourceProvider(&menus);
  // A copy, because the shared template is const and other tests use it without a menu.
  DialogTemplate withMenu = ResizableTemplate();
  withMenu.menu = 950;
  Dialog dialog(withMenu);
  dialog.Create();
  EXPECT_EQ(dialog.MenuItemShortcut(960), QStringLiteral("Ctrl+K"));
  // Choosing a check item toggles its mark without any handler of the dialog.
  dialog.ChooseMenuItem(960);
  EXPECT_TRUE(dialog.IsMenuItemChecked(960));
  // The first two numbers bound the group and the third is the item to mark. Choosing 961
  // afterwards has to move the mark within that group.
  dialog.CheckMenuRadioItem(961, 962, 962);
  EXPECT_TRUE(dialog.IsMenuItemChecked(962));
  dialog.ChooseMenuItem(961);
  EXPECT_TRUE(dialog.IsMenuItemChecked(961));
  EXPECT_FALSE(dialog.IsMenuItemChecked(962)) << "one radio item of a group at a time";
  // The provider set above is a local object, so the program's own is put back before it goes
  // away.
  res::RegisterResources();
}

TEST(DialogTest, FileDialogsShowEachFilterOnceAndOpenWide) {
  FileDialogRequest request;
  request.filter = QString::fromUtf8("Lua二进制文件(*.luac;*.out)|*.luac;*.out|所有文件(*.*)|*.*||");
  const auto dialog = MakeFileDialog(nullptr, request);
  // Qt's own dialog is asked for because its widgets can be inspected; the system's would have no
  // \"fileTypeCombo\" to find.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Hides the pattern list that the Qt filter adds behind the label. Otherwise the label's own
  // \"(*.luac;*.out)\" would be followed by the same patterns again.
  EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
  const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0), QString::fromUtf8("Lua二进制文件(*.luac;*.out)"));
  EXPECT_EQ(types->itemText(1), QString::fromUtf8("所有文件(*.*)"));
  EXPECT_GE(dialog->width(), 900);
}

// Where the columns fit, the last one takes the rest of the width and nothing scrolls sideways;
// where they do not, the list scrolls.
TEST(DialogTest, AListScrollsSidewaysOnlyWhenItsColumnsDoNotFit) {
  Dialog dialog(ResizableTemplate());
  dialog.Create();
  dialog.window()->show();
  ListControl& list = dialog.list(20);
  list.InsertColumn(0, QStringLiteral("A"), ListControl::Align::Left, 150);
  list.InsertColumn(1, QStringLiteral("B"), ListControl::Align::Left, 200);
  list.SetVirtualRows(3, [](int row, int column) { return QStringLiteral("%1:%2").arg(row).arg(column); });
  // Events are processed twice, since showing or hiding a scroll bar changes the width of the view
  // and can call for another layout.
  const auto scrollsSideways = [&] {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return list.view()->horizontalScrollBar()->isVisible();
  };
  // The columns need 150 + 200 = 350 pixels, so the view has to be narrower for the first half of
  // the test.
  ASSERT_LT(list.view()->viewport()->width(), 350);
  EXPECT_TRUE(scrollsSideways());
  EXPECT_EQ(list.GetColumnWidth(1), 200);
  const QSize designed = dialog.window()->size();
  dialog.window()->resize(designed + QSize(400, 0));
  EXPECT_FALSE(scrollsSideways());
  EXPECT_EQ(list.GetColumnWidth(0), 150);
  EXPECT_EQ(list.GetColumnWidth(1), list.view()->viewport()->width() - 150) << "the last column fills the list";
  // A column the user widens takes from the last one, down to what the last one was given.
  list.view()->header()->resizeSection(0, 250);
  EXPECT_EQ(list.GetColumnWidth(1), std::max(200, list.view()->viewport()->width() - 250));
  dialog.window()->resize(designed);
  EXPECT_TRUE(scrollsSideways());
  // The filled width is not kept: once the columns no longer fit, the last one returns to what it
  // was given.
  EXPECT_EQ(list.GetColumnWidth(1), 200);
}

TEST(DialogTest, FileDialogsStartInTheFolderAskedForWithTheNameAndFilter) {
  const QString folder = QDir::tempPath();
  FileDialogRequest request;
  request.filter = QString::fromUtf8("Lua二进制文件(*.luac;*.out)|*.luac;*.out|Lua脚本(*.lua)|*.lua|所有文件(*.*)|*.*||");
  request.initialFolder = folder;
  request.initialName = QStringLiteral("ui.lua");
  // Counted from 0, so this is the second filter, the one for Lua scripts.
  request.initialFilter = 1;
  const auto dialog = MakeFileDialog(nullptr, request);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
  // Guards front() below, which must not be called on an empty list.
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), QStringLiteral("ui.lua"));
  const auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->currentText(), QString::fromUtf8("Lua脚本(*.lua)"));
}

// A little gettext catalog in either byte order: magic, revision, count, the two tables, and
// the strings after them.
std::string Catalog(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian) {
  std::string bytes;
  // Appends 32 bits in the chosen byte order: 28 becomes 1C 00 00 00 in little endian and 00 00 00
  // 1C in big endian.
  const auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  const auto count = static_cast<std::uint32_t>(entries.size());
  // Written in the catalog's own byte order, so a reader can tell the order from these four bytes.
  word(0x950412DE);
  word(0);
  word(count);
  // The header is 7 words, 28 bytes, and the table of originals follows at once. Its entries take
  // 8 bytes each, a length and an offset, so the translations' table starts at 28 + 8 * count.
  word(28);
  word(28 + 8 * count);
  // The size and offset of the optional hash table; zero means there is none.
  word(0);
  word(0);
  // The strings start behind both tables, at 28 + 16 * 3 = 76 for three entries. From there this
  // has to advance in step with the strings collected below.
  std::uint32_t at = 28 + 16 * count;
  std::string strings;
  for (int table = 0; table < 2; ++table) {
    for (const auto& [original, translation] : entries) {
      const std::string& text = table == 0 ? original : translation;
      // The stored length leaves out the closing NUL, while the offset of the next string counts
      // it.
      word(static_cast<std::uint32_t>(text.size()));
      word(at);
      strings += text + '\0';
      at += static_cast<std::uint32_t>(text.size()) + 1;
    }
  }
  return bytes + strings;
}

TEST(SystemTextTest, CatalogTranslationsAreFoundAndEveryOffsetIsChecked) {
  // Listed in byte order of the originals, as gettext catalogs are sorted and Catalog writes them
  // as given.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"Is a directory", "是一个目录"},
      {"No such file or directory", "没有那个文件或目录"},
  };
  for (const bool bigEndian : {false, true}) {
    const std::string catalog = Catalog(entries, bigEndian);
    EXPECT_EQ(CatalogTranslation(catalog, "Is a directory"), std::optional<std::string>("是一个目录")) << bigEndian;
    EXPECT_EQ(CatalogTranslation(catalog, "No such file or directory"), std::optional<std::string>("没有那个文件或目录"));
    EXPECT_EQ(CatalogTranslation(catalog, "Permission denied"), std::nullopt);
    // Cut anywhere, the catalog gives no text it does not hold whole.
    for (std::size_t length = 0; length < catalog.size(); ++length) {
      // A cut may fall in the header, a table or a string. Either no text comes back or the whole
      // one, so a shortened translation fails here.
      const auto found = CatalogTranslation(std::string_view(catalog).substr(0, length), "No such file or directory");
      EXPECT_TRUE(!found || *found == "没有那个文件或目录") << length;
    }
  }
  std::string wrongMagic = Catalog(entries, false);
  wrongMagic[0] = 'x';
  EXPECT_EQ(CatalogTranslation(wrongMagic, "Is a directory"), std::nullopt);
  std::string hugeOffset = Catalog(entries, false);
  // With three entries the translations' table starts at 28 + 24 = 52, its second entry at 60 and
  // that entry's offset at 64. Changing the lowest byte and the highest, at 67, turns the offset
  // 159 into 0x7F0000FF, far past the end of the catalog.
  hugeOffset[28 + 8 * 3 + 8 + 4] = '\xFF';  // the second translation's offset
  hugeOffset[28 + 8 * 3 + 8 + 7] = '\x7F';
  EXPECT_EQ(CatalogTranslation(hugeOffset, "Is a directory"), std::nullopt);
}

TEST(SystemTextTest, TheSystemsWordsAreChineseWhereItHasThem) {
  // The expected words depend on the machine: Chinese where the C library's catalog is installed,
  // its English text elsewhere.
  const bool chinese = QFileInfo::exists(QStringLiteral("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"));
  EXPECT_EQ(SystemErrorText(ENOENT), chinese ? "没有那个文件或目录" : "No such file or directory");
  EXPECT_EQ(SystemErrorText(EISDIR), chinese ? "是一个目录" : "Is a directory");
}

}  // namespace
}  // namespace veskor::ui
