// The dialog model's contract on whichever backend is built: controls by number, the timing of
// notifications, Enter and Escape, dialog units, lists, menus and their shortcuts, timers, modal
// runs, the worker's progress, dropped files, the clipboard and the settings. The user's part
// goes through the backend's own event path (platform/ui/seam/user_input.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>

#include "platform/ui/seam/clipboard.h"
#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/seam/settings_store.h"
#include "platform/ui/seam/ui_setup.h"
#include "platform/ui/seam/user_input.h"
#include "platform/ui/seam/worker_thread.h"

namespace veskor::ui {

// Readable failures.
inline void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ") " << rect.width << " x " << rect.height;
}
inline void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }

namespace {

// Both templates are built once and live until the program ends, so a dialog may refer to them for
// as long as it likes. Number 11 has no tab stop and 16 wants Enter; later tests rely on both.
const DialogTemplate& TestTemplate(bool withDefaultButton) {
  static const DialogTemplate plain{
      900, "Test", 200, 120, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu, 0,
      {
          {10, ControlKind::Edit, "start", 4, 4, 80, 14, kTabStop | kAutoHScroll},
          {11, ControlKind::ComboBox, nullptr, 4, 22, 80, 60, kSort},
          {12, ControlKind::CheckBox, "check", 4, 40, 80, 10, kTabStop},
          {13, ControlKind::TreeView, nullptr, 90, 4, 100, 60, kHasButtons | kLinesAtRoot},
          {14, ControlKind::ListView, nullptr, 90, 66, 100, 50, 0},
          {15, ControlKind::PushButton, "push", 4, 100, 40, 14, kTabStop},
          {16, ControlKind::RichEdit, nullptr, 4, 56, 80, 40, kMultiline | kWantReturn | kVScroll | kTabStop},
          {17, ControlKind::ProgressBar, nullptr, 4, 116, 80, 4, 0},
      }};
  // The copy adds only button 1, so the two dialogs differ in nothing but having a default button.
  static const DialogTemplate withDefault = [] {
    DialogTemplate copy = plain;
    copy.controls.push_back({1, ControlKind::DefPushButton, "OK", 50, 100, 40, 14, kTabStop});
    return copy;
  }();
  return withDefaultButton ? withDefault : plain;
}

// Counts every notification, and OK and cancel.
class ProbeDialog : public Dialog {
 public:
  // Neither command ends the dialog here, since both overrides only count. One dialog can thus
  // take several keys and clicks in a row. The list of notifications is never emptied, so counts
  // add up over a test.
  explicit ProbeDialog(bool withDefaultButton = false) : Dialog(TestTemplate(withDefaultButton)) {}
  explicit ProbeDialog(const DialogTemplate& resource) : Dialog(resource) {}
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
  // Listening is not passive: once a handler exists for OK's click or for Enter on a list, the
  // dialog no longer treats that event as its own command. The handler keeps a pointer to this
  // object, which must stay where it is.
  void Listen(int id, int code) {
    On(id, code, [this](const Notification& n) { received.push_back(n); });
  }
  int Count(int id, int code) const {
    int count = 0;
    for (const auto& n : received) count += n.id == id && n.code == code;
    return count;
  }
  std::vector<Notification> received;
  int oks = 0;
  int cancels = 0;
};

TEST(DialogModelTest, SettingAnEditsTextNotifiesAtOnce) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(10, EN_CHANGE);
  dialog.Listen(16, EN_CHANGE);
  dialog.edit(10).SetText("abc");
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 1) << "synchronously, before SetText returns";
  dialog.edit(10).SetText("abc");
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 2) << "also for the same text";
  // Typing goes through the user's event path, unlike SetText, but has to raise the same single
  // notification per change.
  user::TypeText(dialog.edit(10), "d");
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 3);
  EXPECT_EQ(dialog.edit(10).GetText(), "dabc") << "typed at the start, where a new text puts the caret";

  // The rich edit: lines as the model writes them, one notification per change.
  dialog.richEdit(16).SetText("一行\n二行");
  EXPECT_EQ(dialog.Count(16, EN_CHANGE), 1);
  EXPECT_EQ(dialog.richEdit(16).GetText(), "一行\n二行");
  user::TypeText(dialog.richEdit(16), "字");
  EXPECT_EQ(dialog.Count(16, EN_CHANGE), 2);
  EXPECT_EQ(dialog.richEdit(16).GetText(), "字一行\n二行");
}

// A program's SetCurSel and SetCheck are silent, while Choose and Click act as the user and
// notify. Code that sets a control must therefore update whatever depends on it by itself.
TEST(DialogModelTest, ProgramSelectionsAndChecksRaiseNoNotification) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(11, CBN_SELCHANGE);
  dialog.Listen(12, BN_CLICKED);
  ComboControl& combo = dialog.combo(11);
  // Insertion order is b, C, a, B and the result a, b, B, C: case is ignored in sorting, and the
  // later B goes behind the b already there. An index returned for an earlier item may no longer
  // be right after another insert.
  for (const char* text : {"b", "C", "a", "B"}) combo.AddString(text);
  ASSERT_EQ(combo.GetCount(), 4);
  EXPECT_EQ(combo.GetItemText(0), "a") << "a sorted combo inserts in order, whatever the case";
  EXPECT_EQ(combo.GetItemText(1), "b");
  EXPECT_EQ(combo.GetItemText(2), "B") << "an equal text goes after the ones there";
  EXPECT_EQ(combo.GetItemText(3), "C");
  combo.SetCurSel(1);
  EXPECT_EQ(dialog.Count(11, CBN_SELCHANGE), 0);
  combo.Choose(0);
  EXPECT_EQ(dialog.Count(11, CBN_SELCHANGE), 1);
  EXPECT_EQ(combo.GetCurSel(), 0);
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);

  dialog.button(12).SetCheck(BST_CHECKED);
  EXPECT_EQ(dialog.Count(12, BN_CLICKED), 0);
  dialog.button(12).Click();
  EXPECT_EQ(dialog.Count(12, BN_CLICKED), 1);
  // It was checked by the program just before, so one click clears it.
  EXPECT_EQ(dialog.button(12).GetCheck(), BST_UNCHECKED) << "the user's click toggles it";
  dialog.button(12).Enable(false);
  dialog.button(12).Click();
  EXPECT_EQ(dialog.Count(12, BN_CLICKED), 1) << "a disabled button takes no click";
}

// Trees differ from combos and tabs: a selection made by the program notifies too. Handlers have
// to expect calls while the program itself fills or clears the tree.
TEST(DialogModelTest, EveryTreeSelectionChangeNotifiesAlsoWhileDeleting) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(13, TVN_SELCHANGED);
  TreeControl& tree = dialog.tree(13);
  const auto root = tree.InsertItem("全局", nullptr);
  const auto child = tree.InsertItem("child", root);
  const auto second = tree.InsertItem("second", root);
  EXPECT_TRUE(dialog.received.empty()) << "inserting selects nothing";
  // A null parent stands for the top level, so this lists the roots only, not their children.
  EXPECT_EQ(tree.Children(nullptr), std::vector<TreeControl::Item>{root});
  EXPECT_EQ(tree.Children(root), (std::vector<TreeControl::Item>{child, second}));
  tree.SelectItem(root);
  tree.SelectItem(root);
  ASSERT_EQ(dialog.received.size(), 1u) << "selecting the selected item raises nothing";
  EXPECT_EQ(dialog.received[0].item, root);
  tree.SelectItem(child);
  EXPECT_EQ(dialog.received.back().item, child);
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), "child");
  tree.SetItemText(child, "Panel:OnFrameCreate");
  EXPECT_EQ(tree.GetItemText(child), "Panel:OnFrameCreate");
  tree.Expand(root, true);
  EXPECT_TRUE(tree.IsExpanded(root));
  tree.Expand(root, false);
  EXPECT_FALSE(tree.IsExpanded(root));
  EXPECT_EQ(tree.GetCount(), 3);
  // The selected child goes together with its parent. The selection must not wander over the
  // remaining items on the way, since each stop would call the handler with an item about to be
  // deleted. The three notifications are root, child and null.
  tree.DeleteAllItems();
  ASSERT_EQ(dialog.received.size(), 3u) << "once, as the selection leaves the items";
  EXPECT_EQ(dialog.received.back().item, nullptr);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  EXPECT_EQ(tree.GetCount(), 0);
}

TEST(DialogModelTest, EnterReachesTheDefaultButtonOrOk) {
  ProbeDialog plain;
  plain.Create();
  plain.ShowWindow(true);
  // There is no default button in this template, so Enter in the edit becomes OnOK directly.
  user::PressKey(plain.edit(10), "Return");
  EXPECT_EQ(plain.oks, 1);
  user::PressKey(plain.edit(10), "Escape");
  EXPECT_EQ(plain.cancels, 1);
  user::ClickCloseBox(plain);
  EXPECT_EQ(plain.cancels, 2) << "the close box is the cancel command";
  EXPECT_TRUE(plain.IsWindowShown()) << "and the dialog decides whether it ends";
  plain.Listen(16, EN_CHANGE);
  // Number 16 is multi-line and wants Enter, so the key becomes a line break in its text and never
  // reaches the dialog.
  user::PressKey(plain.richEdit(16), "Return");
  EXPECT_EQ(plain.oks, 1) << "a multi-line editor that wants Enter keeps it";
  EXPECT_EQ(plain.richEdit(16).GetText(), "\n");

  ProbeDialog withDefault(true);
  withDefault.Create();
  withDefault.ShowWindow(true);
  // With a handler on button 1, the click is delivered there and OnOK is not called, which is why
  // the count of OKs stays 0 below.
  withDefault.Listen(1, BN_CLICKED);
  withDefault.Listen(15, BN_CLICKED);
  user::PressKey(withDefault.button(15), "Return");
  EXPECT_EQ(withDefault.Count(1, BN_CLICKED), 1) << "the default button, not the focused one";
  EXPECT_EQ(withDefault.Count(15, BN_CLICKED), 0);
  EXPECT_EQ(withDefault.oks, 0);
}

// Template positions are in dialog units, which depend on the font, so the expected pixels are
// worked out from the dialog's own units instead of being written down.
TEST(DialogModelTest, ControlsSitWhereTheTemplatesDialogUnitsPutThem) {
  ProbeDialog dialog;
  dialog.Create();
  const DialogUnits units = dialog.units();
  EXPECT_GT(units.cx, 3);
  EXPECT_GT(units.cy, 8);
  for (const int id : {10, 12, 13, 14, 15}) {
    // The result of the search is used without a check, so each number in the loop must exist in
    // the template. Begin and end may come from separate calls because both return the same static
    // object.
    const ControlTemplate& resource = *std::find_if(TestTemplate(false).controls.begin(), TestTemplate(false).controls.end(),
                                                    [id](const ControlTemplate& c) { return c.id == id; });
    EXPECT_EQ(dialog.item(id).GetRect(), units.ToPixels(resource.x, resource.y, resource.cx, resource.cy)) << id;
  }
  EXPECT_EQ(dialog.ClientSize(), (Size{units.X(200), units.Y(120)}));
}

TEST(DialogModelTest, ListRowsAndColumns) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(14, NM_DBLCLK);
  ListControl& list = dialog.list(14);
  list.InsertColumn(0, "位置", ListControl::Align::Center, 60);
  list.InsertColumn(1, "B", ListControl::Align::Left, 100);
  EXPECT_EQ(list.GetColumnCount(), 2);
  EXPECT_EQ(list.GetColumnWidth(0), 60);
  // The last column stretches to what the first one leaves, but never below the 100 it was given.
  EXPECT_EQ(list.GetColumnWidth(1), std::max(100, user::RowAreaWidth(list) - 60)) << "the last column fills the list";
  EXPECT_EQ(list.GetColumnHeading(0), "位置");
  EXPECT_EQ(user::ShownColumnHeading(list, 0), "位置") << "the header draws the heading as given";
  EXPECT_EQ(list.GetColumnAlign(0), ListControl::Align::Center);
  list.InsertItem(0, "second");
  // Inserting at 0 again pushes the earlier row down, so "second" is now row 1, the row that
  // receives the x.
  list.InsertItem(0, "first");
  list.SetItemText(1, 1, "x");
  EXPECT_EQ(list.GetItemText(0, 0), "first");
  EXPECT_EQ(list.GetItemText(1, 1), "x");
  EXPECT_EQ(list.GetItemText(2, 0), "") << "no such row";
  list.DoubleClick(1);
  ASSERT_EQ(dialog.Count(14, NM_DBLCLK), 1);
  EXPECT_EQ(dialog.received.back().row, 1);
  // Cell texts are made by the function when they are asked for, so a million rows need no stored
  // text. Row 999999, column 1 gives 9999990 + 1.
  list.SetVirtualRows(1000000, [](int row, int column) { return std::to_string(row * 10 + column); });
  EXPECT_EQ(list.GetItemCount(), 1000000);
  EXPECT_EQ(list.GetItemText(999999, 1), "9999991");
  EXPECT_EQ(list.InsertItem(0, "refused"), -1) << "rows made on demand take no inserts";
  // Clearing also ends the on-demand mode: the count falls to 0 and the function no longer
  // supplies rows.
  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0);
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "12abc"
// is 12. Having no digits at all, or a value outside the range, gives nothing. A negative result
// comes back as its 32-bit pattern, -5 as 0xFFFFFFFB.
TEST(DialogModelTest, ReadsNumbersTheWayGetDlgItemIntDoes) {
  struct Case {
    const char* text;
    bool isSigned;
    std::optional<std::uint32_t> value;
  };
  for (const Case& c : {Case{"42", false, 42u}, Case{"  7 ", false, 7u}, Case{"-1", true, 0xFFFFFFFFu},
                        Case{"-1", false, std::nullopt}, Case{"4294967295", false, 4294967295u},
                        Case{"4294967296", false, std::nullopt}, Case{"2147483648", true, std::nullopt},
                        Case{"-2147483648", true, 0x80000000u}, Case{"12abc", false, 12u},
                        Case{" -5x", true, 0xFFFFFFFBu}, Case{"-", true, std::nullopt},
                        Case{"", false, std::nullopt}, Case{"abc", true, std::nullopt},
                        Case{"\xef\xbc\x91", false, std::nullopt}}) {
    EXPECT_EQ(ParseDialogInt(c.text, c.isSigned), c.value) << c.text;
  }
  ProbeDialog dialog;
  dialog.Create();
  dialog.edit(10).SetInt(0xFFFFFFFBu, true);
  EXPECT_EQ(dialog.edit(10).GetText(), "-5");
  // It starts as true so that the failed reading is seen to clear it. The returned 0 alone could
  // not be told from a text that really says 0.
  bool translated = true;
  dialog.edit(10).SetText("x");
  EXPECT_EQ(dialog.edit(10).GetInt(&translated, false), 0u);
  EXPECT_FALSE(translated);
}

// Names and patterns alternate between the bars, and the patterns of one entry are split again at
// semicolons. The patterns shown inside the name's brackets are only text and are left alone.
TEST(DialogModelTest, WindowsFiltersComeApartIntoNamesAndPatterns) {
  const std::vector<FileFilter> filters = ParseFileFilter("Lua二进制文件(*.luac;*.out)|*.luac;*.out|所有文件(*.*)|*.*||");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "Lua二进制文件(*.luac;*.out)");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.luac", "*.out"}));
  EXPECT_EQ(filters[1].patterns, std::vector<std::string>{"*.*"});
  EXPECT_TRUE(ParseFileFilter("").empty());
  EXPECT_EQ(ParseFileFilter("Only|*.a").size(), 1u) << "the closing bars may be missing";
}

TEST(DialogModelTest, ButtonsNumberedOkOrCancelWithoutAHandlerAreTheDialogsCommands) {
  ProbeDialog dialog(true);
  dialog.Create();
  // Button 1 has no handler yet, so its click turns into OnOK. Adding one below changes where the
  // same click goes.
  dialog.button(1).Click();
  EXPECT_EQ(dialog.oks, 1);
  dialog.Listen(1, BN_CLICKED);
  dialog.button(1).Click();
  EXPECT_EQ(dialog.oks, 1) << "a handler of its own takes the click";
  EXPECT_EQ(dialog.Count(1, BN_CLICKED), 1);
}

// "r1c2": a cell's text made from its place.
std::string CellName(const char* before, int row, const char* between, int column) {
  std::string text(before);
  text += std::to_string(row);
  text += between;
  text += std::to_string(column);
  return text;
}

// A list long and wide enough to scroll both ways.
void FillWide(ListControl& list) {
  // Six columns of 120 and 500 rows are more than the list can show either way. Events are
  // processed at the end so that the scroll ranges are up to date before a test scrolls.
  for (int column = 0; column < 6; ++column) list.InsertColumn(column, "column", ListControl::Align::Left, 120);
  list.SetVirtualRows(500, [](int row, int column) { return CellName("", row, ":", column); });
  user::ProcessEvents();
}

TEST(DialogModelTest, AListFilledAgainStartsAtTheTop) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  FillWide(list);
  user::ScrollTo(list, {300, 200});
  // These two checks keep the test honest: had the list not scrolled at all, the zeros at the end
  // would prove nothing.
  ASSERT_GT(user::ScrollPlaceOf(list).topRow, 0);
  ASSERT_GT(user::ScrollPlaceOf(list).across, 0);
  // Giving the list a new set of rows resets both directions, even though 400 rows would still
  // reach the old place.
  list.SetVirtualRows(400, [](int row, int) { return std::to_string(row); });
  user::ProcessEvents();
  EXPECT_EQ(user::ScrollPlaceOf(list).topRow, 0);
  EXPECT_EQ(user::ScrollPlaceOf(list).across, 0);
}

// Rows added after the last, as a fill that runs on a worker adds them: the view stays where it
// was, the selection with it, and the new rows read from the same supplier.
TEST(DialogModelTest, RowsAddedAfterTheLastLeaveTheViewAndTheSelection) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  FillWide(list);
  // The selection is made before the scrolling, because selecting a row may itself scroll to it
  // and would spoil the place recorded next.
  list.SelectRow(120);
  user::ScrollTo(list, {300, 100});
  user::ProcessEvents();
  const user::ScrollPlace before = user::ScrollPlaceOf(list);
  ASSERT_GT(before.topRow, 0);
  // 500 rows become 750. Only the count grows, so the function given at the start must be able to
  // answer for the new rows as well.
  list.AddVirtualRows(250);
  // The change of font comes before the view is compared, so it must not move the rows or the
  // columns either.
  list.SetFixedPitchFont();
  user::ProcessEvents();
  EXPECT_TRUE(user::ShowsFixedPitch(list));
  EXPECT_EQ(list.GetItemCount(), 750);
  EXPECT_EQ(list.GetItemText(749, 2), "749:2");
  EXPECT_EQ(list.GetSelectedRow(), 120);
  EXPECT_EQ(user::ScrollPlaceOf(list).topRow, before.topRow);
  EXPECT_EQ(user::ScrollPlaceOf(list).across, before.across);
  list.AddVirtualRows(0);
  list.AddVirtualRows(-3);
  EXPECT_EQ(list.GetItemCount(), 750) << "nothing to add";
  // Clearing the list drops the function that makes its rows, so a later addition has nothing to
  // read from and is ignored.
  list.DeleteAllItems();
  list.AddVirtualRows(5);
  EXPECT_EQ(list.GetItemCount(), 0) << "rows held in the list have no supplier to add from";
}

TEST(DialogModelTest, SelectingARowNeverScrollsSideways) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  list.SetFullRowSelect(true);
  dialog.Listen(14, LVN_ITEMCHANGED);
  FillWide(list);
  // A click on a cell that is only partly in view: its column runs past the list's right edge.
  const Rect cell = user::CellRect(list, 1, 1);
  // The cell must begin inside the visible width and end outside it. Only then would a list that
  // tries to show the whole cell have a reason to scroll sideways.
  ASSERT_LT(cell.x, user::RowAreaWidth(list));
  ASSERT_GT(cell.right(), user::RowAreaWidth(list));
  user::ClickCell(list, 1, 1);
  // The longer wait leaves time for a scroll that comes late, so the zero below is not read too
  // early.
  user::ProcessEvents(600);
  EXPECT_EQ(list.GetSelectedRow(), 1);
  ASSERT_FALSE(dialog.received.empty());
  EXPECT_EQ(dialog.received.back().row, 1) << "the user's choice of a row is reported";
  EXPECT_EQ(user::ScrollPlaceOf(list).across, 0);
  // Selecting a list row from the program is reported, unlike a combo's or a tab's choice, and it
  // also scrolls down to the row.
  list.SelectRow(400);
  EXPECT_EQ(dialog.received.back().row, 400) << "and the program's";
  EXPECT_EQ(user::ScrollPlaceOf(list).across, 0);
  EXPECT_GT(user::ScrollPlaceOf(list).topRow, 0) << "down to the row, still";
  // The view was near row 400, so row 100 is out of sight. It is placed with some rows above it,
  // which puts the top row between 91 and 99.
  list.ScrollToRow(100);
  const user::ScrollPlace centred = user::ScrollPlaceOf(list);
  EXPECT_LT(centred.topRow, 100);
  EXPECT_GT(centred.topRow, 90) << "a row out of sight comes to the middle";
}

// A click picks one row; a Ctrl+click adds a row anywhere to the selection, or takes it out.
TEST(DialogModelTest, ACtrlClickAddsARowToTheSelection) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  list.SetFullRowSelect(true);
  FillWide(list);
  // The selection goes from 0 alone to 0 and 2. The second Ctrl+click on 0 takes that row out
  // again without touching 2.
  user::ClickCell(list, 0, 0);
  user::ClickCell(list, 2, 0, true);
  user::ProcessEvents(50);
  EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{0, 2}));
  user::ClickCell(list, 0, 0, true);
  user::ProcessEvents(50);
  EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{2}));
  user::ClickCell(list, 1, 0);
  user::ProcessEvents(50);
  EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1})) << "a plain click selects its row alone";
}

TEST(DialogModelTest, CopyTakesTheSelectedRowsWhole) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  list.SetFullRowSelect(true);
  list.InsertColumn(0, "A", ListControl::Align::Left, 40);
  list.InsertColumn(1, "B", ListControl::Align::Left, 40);
  list.SetVirtualRows(5, [](int row, int column) { return CellName("r", row, "c", column); });
  // The program's selection is also the anchor for the keyboard: two Shift+Down from row 1 extend
  // it over rows 1 to 3.
  list.SelectRow(1);
  user::PressKey(list, "Shift+Down");
  user::PressKey(list, "Shift+Down");
  EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1, 2, 3}));
  user::PressKey(list, "Ctrl+C");
  // Cells are separated by tabs and each row ends with a line break, the last one too. Hidden or
  // scrolled-off columns make no difference to a rule that copies whole rows.
  EXPECT_EQ(GetClipboardText(), "r1c0\tr1c1\nr2c0\tr2c1\nr3c0\tr3c1\n");
  list.SelectRow(4);
  user::PressKey(list, "Ctrl+C");
  EXPECT_EQ(GetClipboardText(), "r4c0\tr4c1\n") << "selecting one row selects it alone";
  SetClipboardText("中文\tx\n");
  EXPECT_EQ(GetClipboardText(), "中文\tx\n");
}

TEST(DialogModelTest, AListsContextCommandReachesTheDialogByItsShortcut) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  // A context command reaches the dialog as a click under the command's own number, so it is
  // listened for like a button.
  list.AddContextCommand(32852, "转到", "Ctrl+G");
  dialog.Listen(32852, BN_CLICKED);
  user::PressKey(list, "Ctrl+G");
  EXPECT_EQ(dialog.Count(32852, BN_CLICKED), 1);
  user::PressKey(dialog.edit(10), "Ctrl+G");
  EXPECT_EQ(dialog.Count(32852, BN_CLICKED), 1) << "only while the list has the focus";
}

// Each control names the edges it follows. The list grows both ways, 21 follows nothing, 22 moves
// with the corner, and 23 moves right only.
const DialogTemplate& ResizableTemplate() {
  static const DialogTemplate resizable{
      901, "Sizes", 200, 120, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu | kDialogResizable | kDialogAppWindow, 0,
      {
          {20, ControlKind::ListView, nullptr, 4, 4, 120, 90, 0, 0, kGrowWidth | kGrowHeight},
          {21, ControlKind::PushButton, "stays", 130, 4, 50, 14, 0},
          {22, ControlKind::PushButton, "corner", 130, 100, 50, 14, 0, 0, kMoveRight | kMoveDown},
          {23, ControlKind::ComboBox, nullptr, 130, 30, 60, 80, 0, 0, kMoveRight},
      }};
  return resizable;
}

TEST(DialogModelTest, AResizableDialogsControlsFollowTheirAnchors) {
  Dialog dialog(ResizableTemplate());
  dialog.Create();
  dialog.ShowWindow(true);
  const user::WindowLook look = user::LookOf(dialog);
  EXPECT_TRUE(look.topLevel) << "a normal top-level window";
  EXPECT_FALSE(look.owned);
  EXPECT_TRUE(look.resizable);
  const Size designed = dialog.ClientSize();
  EXPECT_EQ(look.minimumClient, designed) << "never smaller than designed";
  const Rect list = dialog.item(20).GetRect();
  const Rect stays = dialog.item(21).GetRect();
  const Rect corner = dialog.item(22).GetRect();
  const Rect combo = dialog.item(23).GetRect();
  user::ResizeClient(dialog, designed + Size({150, 80}));
  EXPECT_EQ(dialog.ClientSize(), designed + Size({150, 80}));
  // Adjusted shifts only the right and bottom edges here, so the list keeps its corner and takes
  // up all of the growth, 150 by 80.
  EXPECT_EQ(dialog.item(20).GetRect(), list.Adjusted(0, 0, 150, 80));
  EXPECT_EQ(dialog.item(21).GetRect(), stays);
  EXPECT_EQ(dialog.item(22).GetRect(), corner.Translated(150, 80));
  EXPECT_EQ(dialog.item(23).GetRect(), combo.Translated(150, 0)) << "a combo box keeps its height";
  // Back at the designed size the list must have its first rectangle again, so no error may add up
  // over a series of resizes.
  user::ResizeClient(dialog, designed);
  EXPECT_EQ(dialog.item(20).GetRect(), list);
}

TEST(DialogModelTest, APlacementComesBackAndAStrangeOneChangesNothing) {
  Dialog dialog(ResizableTemplate());
  dialog.Create();
  dialog.ShowWindow(true);
  // The size is changed first, since a placement of the designed size would look restored even if
  // nothing had been.
  user::ResizeClient(dialog, dialog.ClientSize() + Size({40, 30}));
  const Size grown = dialog.ClientSize();
  const std::string placement = dialog.SavePlacement();
  EXPECT_FALSE(placement.empty());
  Dialog again(ResizableTemplate());
  again.Create();
  // The placement is applied after the window is created but before it is shown, and it has to
  // survive the showing.
  EXPECT_TRUE(again.RestorePlacement(placement));
  again.ShowWindow(true);
  EXPECT_EQ(again.ClientSize(), grown);
  const Size before = again.ClientSize();
  // A text that cannot be read is refused as a whole: the result is false and the window keeps its
  // size.
  EXPECT_FALSE(again.RestorePlacement("not a placement"));
  EXPECT_EQ(again.ClientSize(), before);
}

TEST(DialogModelTest, DroppedFilesReachTheDialog) {
  class Target final : public Dialog {
   public:
    Target() : Dialog(ResizableTemplate()) {}
    void OnDropFiles(const std::vector<std::string>& paths) override { dropped = paths; }
    std::vector<std::string> dropped;
  } target;
  target.Create();
  // The dialog asks for drops explicitly before it is shown.
  target.DragAcceptFiles(true);
  target.ShowWindow(true);
  // The first path has a blank and letters outside ASCII, and the order matters too, because the
  // comparison is of the whole list.
  const std::vector<std::string> paths{"/游戏/脚本 1.luac", "/second.luac"};
  user::DropFiles(target, paths);
  EXPECT_EQ(target.dropped, paths);
}

// An entry with a list of its own is a submenu, and the one with number 0 and no text is a
// separator. The flag after the text starts an item grey, as on 964.
const MenuTemplate& TestMenu() {
  static const MenuTemplate menu{950, {
      {0, "查看(&V)", false, {
          {960, "check", false, {}, MenuItemKind::Check, "Ctrl+K"},
          {961, "one", false, {}, MenuItemKind::Radio},
          {962, "two", false, {}, MenuItemKind::Radio},
          {0, nullptr, false, {}},
          {963, "hidden later", false, {}, MenuItemKind::Plain, "F3"},
          {964, "grey", true, {}, MenuItemKind::Plain, "Ctrl+Shift+S"},
      }},
      {965, "关于(&A)...", false, {}},
  }};
  return menu;
}

// Every number gets the same menu, so the 950 in the template only has to say that there is a menu
// at all. There are no icons.
struct Menus final : ResourceProvider {
  const MenuTemplate& Menu(int) const override { return TestMenu(); }
  std::span<const unsigned char> IconPng(int) const override { return {}; }
};

TEST(DialogModelTest, MenuItemsCheckHideAndAnswerTheirShortcuts) {
  static const Menus menus;
  SetResourceProvider(&menus);
  // The template is copied because the shared one must stay without a menu for the other tests.
  // The copy is declared before the dialog and so outlives it.
  DialogTemplate withMenu = ResizableTemplate();
  withMenu.menu = 950;
  ProbeDialog dialog(withMenu);
  dialog.Create();
  dialog.ShowWindow(true);
  // Menu commands arrive as BN_CLICKED with the command as the control number, whether chosen from
  // the menu or by shortcut.
  for (const int command : {960, 961, 963, 964, 965}) dialog.Listen(command, BN_CLICKED);
  EXPECT_EQ(dialog.MenuItemShortcut(960), "Ctrl+K");
  EXPECT_EQ(dialog.MenuItemText(965), "关于(&A)...");
  EXPECT_EQ(dialog.ClientSize(), (Size{dialog.units().X(200), dialog.units().Y(120)})) << "the menu bar takes no room of the client";

  dialog.ChooseMenuItem(960);
  EXPECT_TRUE(dialog.IsMenuItemChecked(960));
  // Choosing a check item toggles its mark before anyone handles it: the first choice sets it and
  // the shortcut clears it, with one notification each.
  user::PressKey(dialog, "Ctrl+K");
  EXPECT_FALSE(dialog.IsMenuItemChecked(960)) << "the shortcut chooses it as the menu does";
  EXPECT_EQ(dialog.Count(960, BN_CLICKED), 2);

  // The first two numbers bound the group and the third is the item to mark. The user's choice of
  // 961 then moves the mark without help from the dialog.
  dialog.CheckMenuRadioItem(961, 962, 962);
  EXPECT_TRUE(dialog.IsMenuItemChecked(962));
  dialog.ChooseMenuItem(961);
  EXPECT_TRUE(dialog.IsMenuItemChecked(961));
  EXPECT_FALSE(dialog.IsMenuItemChecked(962)) << "one radio item of a group at a time";

  user::PressKey(dialog, "Ctrl+Shift+S");
  dialog.ChooseMenuItem(964);
  EXPECT_EQ(dialog.Count(964, BN_CLICKED), 0) << "a grey item does nothing";
  dialog.EnableMenuItem(964, true);
  user::PressKey(dialog, "Ctrl+Shift+S");
  EXPECT_EQ(dialog.Count(964, BN_CLICKED), 1);

  user::PressKey(dialog, "F3");
  EXPECT_EQ(dialog.Count(963, BN_CLICKED), 1);
  dialog.ShowMenuItem(963, false);
  EXPECT_FALSE(dialog.IsMenuItemShown(963));
  user::PressKey(dialog, "F3");
  dialog.ChooseMenuItem(963);
  EXPECT_EQ(dialog.Count(963, BN_CLICKED), 1) << "a hidden item answers nothing";
  dialog.ShowMenuItem(963, true);
  // The text comes back exactly as set, with its single and doubled ampersands, and changing it
  // does not cost the item its F3.
  dialog.SetMenuItemText(963, "&1 C:\\a && b.luac");
  EXPECT_EQ(dialog.MenuItemText(963), "&1 C:\\a && b.luac");
  user::PressKey(dialog, "F3");
  EXPECT_EQ(dialog.Count(963, BN_CLICKED), 2);

  dialog.ChooseMenuItem(965);
  EXPECT_EQ(dialog.Count(965, BN_CLICKED), 1) << "a command on the bar itself";
  // The provider is shared by the whole program, so it is taken away again before the next test.
  SetResourceProvider(nullptr);
}

class TimedDialog final : public Dialog {
 public:
  TimedDialog() : Dialog(TestTemplate(false)) {}
  int ticks = 0;
  // At 0 the dialog never ends by itself, since ticks is already 1 when it is first compared.
  int endAfter = 0;  // ends with 42 at that tick

 protected:
  void OnTimer(int id) override {
    if (id != 7) return;
    ++ticks;
    if (ticks == endAfter) EndDialog(42);
  }
};

TEST(DialogModelTest, ATimerTicksUntilKilledAndEndsWithTheDialog) {
  TimedDialog dialog;
  dialog.Create();
  dialog.SetTimer(7, 10);
  // The loop stops at the second tick but gives up after 100 rounds, so a timer that never fires
  // fails the test instead of hanging it.
  for (int i = 0; i < 100 && dialog.ticks < 2; ++i) user::ProcessEvents(20);
  EXPECT_GE(dialog.ticks, 2);
  dialog.KillTimer(7);
  const int ticks = dialog.ticks;
  // Ten intervals' worth of waiting: a timer still alive after KillTimer would raise the count.
  user::ProcessEvents(100);
  EXPECT_EQ(dialog.ticks, ticks);
}

TEST(DialogModelTest, AModalRunServesTheWindowUntilEndDialog) {
  // The backend's own loop: the dialog's timer ends it, and DoModal gives back its result.
  TimedDialog dialog;
  dialog.endAfter = 3;
  dialog.Create();
  dialog.SetTimer(7, 10);
  // The timer is started before the run, and its third tick calls EndDialog(42) from inside the
  // loop. That is the only thing that ends this run.
  EXPECT_EQ(NativeDialogs().RunModal(dialog), 42);
  EXPECT_EQ(dialog.Result(), 42);
  EXPECT_FALSE(dialog.IsWindowShown()) << "an ended dialog is gone from the screen";
  const int ticks = dialog.ticks;
  user::ProcessEvents(100);
  EXPECT_EQ(dialog.ticks, ticks) << "its timers end with it";
}

// A dialog that disables its first control as it starts: the keyboard starts on the first one
// Tab reaches as the dialog left them, where typing goes in.
TEST(DialogModelTest, AModalRunStartsOnTheFirstControlTabReaches) {
  class StartsLater final : public Dialog {
   public:
    StartsLater() : Dialog(TestTemplate(false)) {}

   protected:
    // Control 10 would come first, so disabling it here forces the choice to the next. Number 11
    // is skipped for lack of a tab stop, which leaves 12.
    void OnInitDialog() override { item(10).Enable(false); }
  } dialog;
  dialog.Create();
  // The callback below holds references to this variable and the dialog. Both stay alive because
  // the modal run, in which the callback is called, returns before the test ends.
  bool startsThere = false;
  // Once the window is up and active, which some toolkits make it a moment after it shows.
  user::After(50, [&] {
    startsThere = dialog.item(12).HasFocus();
    user::TypeText(dialog.edit(16), "x");
    dialog.EndDialog(IDOK);
  });
  EXPECT_EQ(NativeDialogs().RunModal(dialog), IDOK);
  EXPECT_TRUE(startsThere) << "the check box, the first enabled control with a tab stop";
  EXPECT_EQ(dialog.edit(16).GetText(), "x");
}

TEST(DialogModelTest, AWorkersProgressReachesTheBarBeforeTheWorkerGoesOn) {
  ProbeDialog dialog;
  dialog.Create();
  ProgressControl& bar = dialog.progress(17);
  bar.SetRange(0, 100);
  // The -1 differs from each position sent, so reading 30 later proves that the worker stored it.
  std::atomic<int> seen{-1};
  WorkerThread worker;
  worker.Start([&] {
    // SendPos returns only after the window thread has set the bar, so GetPos right after it sees
    // 30 and not an older value.
    bar.SendPos(30);
    seen = bar.GetPos();  // the window thread has taken it
    bar.SendPos(100);
    return 5u;
  });
  // The window thread must keep processing events while the worker runs, as each SendPos waits for
  // it. Joining before the worker is done would leave the two threads waiting for each other, so
  // Join comes after the exit code is there.
  for (int i = 0; i < 500 && worker.GetExitCode() == STILL_ACTIVE; ++i) user::ProcessEvents(10);
  ASSERT_EQ(worker.GetExitCode(), 5u);
  worker.Join();
  EXPECT_EQ(seen.load(), 30);
  EXPECT_EQ(bar.GetPos(), 100);
}

TEST(DialogModelTest, APageKeepsEnterAndEscapeToItself) {
  static const DialogTemplate host{902, "Host", 200, 120, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu, 0,
                                   {{30, ControlKind::TabControl, nullptr, 4, 4, 190, 110, 0}}};
  static const DialogTemplate page{903, nullptr, 150, 80, "宋体", 9, kDialogChild, 0,
                                   {{31, ControlKind::Edit, nullptr, 4, 4, 80, 14, kTabStop | kBorder}}};
  ProbeDialog main(host);
  main.Create();
  main.tabs(30).InsertItem(0, "文件头信息");
  main.tabs(30).InsertItem(1, "代码");
  ProbeDialog inner(page);
  // The page is a dialog of its own, placed inside the tab control with room left at the top for
  // the strip. Its edit has no default button to go to, so Enter and Escape become the page's own
  // commands.
  inner.CreateIn(main.tabs(30));
  inner.MoveWindow(main.tabs(30).GetClientRect().Adjusted(8, 25, -8, -8));
  main.ShowWindow(true);
  inner.ShowWindow(true);
  EXPECT_EQ(inner.GetWindowRect(), main.tabs(30).GetClientRect().Adjusted(8, 25, -8, -8));
  EXPECT_TRUE(user::LookOf(main).topLevel);
  EXPECT_FALSE(user::LookOf(inner).topLevel);
  user::PressKey(inner.edit(31), "Return");
  user::PressKey(inner.edit(31), "Escape");
  EXPECT_EQ(inner.oks, 1);
  EXPECT_EQ(inner.cancels, 1);
  // Neither key may travel on to the host, where it would confirm or close the whole window.
  EXPECT_EQ(main.oks + main.cancels, 0);
  EXPECT_EQ(main.tabs(30).GetItemText(1), "代码");

  main.Listen(30, TCN_SELCHANGE);
  main.tabs(30).SetCurSel(1);
  EXPECT_EQ(main.Count(30, TCN_SELCHANGE), 0) << "choosing by program raises nothing";
  main.tabs(30).Choose(1);
  EXPECT_EQ(main.Count(30, TCN_SELCHANGE), 0) << "nor does a click on the tab already chosen";
  // Only a click that really changes the tab notifies: the count stayed 0 through SetCurSel and
  // through choosing the same tab again.
  user::ClickTab(main.tabs(30), 0);
  EXPECT_EQ(main.Count(30, TCN_SELCHANGE), 1);
  EXPECT_EQ(main.tabs(30).GetCurSel(), 0);
}

// A tree and a list with a bar between them, in a window that grows.
const DialogTemplate& SplitTemplate() {
  // Tree, bar and list stand side by side without gaps: 4 to 64, 64 to 68 and 68 to 196 in dialog
  // units. Of the three only the list grows in width.
  static const DialogTemplate split{
      904, "Split", 200, 100, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu | kDialogResizable | kDialogAppWindow, 0,
      {
          {40, ControlKind::TreeView, nullptr, 4, 4, 60, 80, kHasButtons, 0, kGrowHeight},
          {41, ControlKind::Splitter, nullptr, 64, 4, 4, 80, 0, 0, kGrowHeight},
          {42, ControlKind::ListView, nullptr, 68, 4, 128, 80, 0, 0, kGrowWidth | kGrowHeight},
      }};
  return split;
}

TEST(DialogModelTest, ASplitterMovesItsColumnsAsFarAsTheRoomAllows) {
  Dialog dialog(SplitTemplate());
  dialog.Create();
  dialog.ShowWindow(true);
  SplitterControl& bar = dialog.splitter(41);
  const Rect tree = dialog.item(40).GetRect();
  const Rect list = dialog.item(42).GetRect();
  const Size designed = dialog.ClientSize();
  // At the designed size the right column has nothing to spare; the left one half its width.
  bar.SetOffset(30);
  // There are two values here: GetOffset is what was asked for, and AppliedOffset is what the
  // present width allows. At the designed size the list may not become narrower, so nothing is
  // applied to the right.
  EXPECT_EQ(bar.AppliedOffset(), 0);
  EXPECT_EQ(bar.GetOffset(), 30) << "the offset waits for the room";
  bar.SetOffset(-1000);
  EXPECT_EQ(bar.AppliedOffset(), -tree.width / 2);
  // Half the width is rounded down, so the expected width is written as a subtraction: a tree of
  // 91 gives up 45 and keeps 46.
  EXPECT_EQ(dialog.item(40).GetRect().width, tree.width - tree.width / 2);
  // A wider window makes room for what was asked.
  bar.SetOffset(30);
  user::ResizeClient(dialog, designed + Size({100, 40}));
  // The window grew by 100 and all of it went to the list, so up to 100 can now be given to the
  // tree. The 30 asked for earlier fits and is applied without another call.
  EXPECT_EQ(bar.AppliedOffset(), 30);
  EXPECT_EQ(dialog.item(40).GetRect(), tree.Adjusted(0, 0, 30, 40));
  // The left edge moves by 30 and the right edge by 100, so the list is still 70 wider than
  // designed.
  EXPECT_EQ(dialog.item(42).GetRect(), list.Adjusted(30, 0, 100, 40)) << "the right column narrows and moves along";
  const Rect face = bar.GetRect();
  EXPECT_LT(face.x, dialog.item(40).GetRect().right());
  EXPECT_GT(face.right(), dialog.item(42).GetRect().x) << "the bar covers a little of each column";
  // The user drags it; where it stops is the offset.
  user::DragBar(bar, -20);
  // The drag starts from the applied 30 and goes back 20, leaving 10.
  EXPECT_EQ(bar.AppliedOffset(), 10);
  EXPECT_EQ(bar.GetOffset(), 10);
  EXPECT_EQ(dialog.item(40).GetRect().width, tree.width + 10);
  user::DragBar(bar, 500);
  EXPECT_EQ(bar.AppliedOffset(), 100) << "no further than the right column's design allows";
  // A drag stores the place where the bar stopped, not the 500 it was pulled, whereas SetOffset
  // keeps a request that does not fit.
  EXPECT_EQ(bar.GetOffset(), 100);
  user::ResizeClient(dialog, designed);
  // The space is gone, so the applied offset falls back to 0 and the list regains its designed
  // rectangle.
  EXPECT_EQ(bar.AppliedOffset(), 0);
  EXPECT_EQ(dialog.item(42).GetRect(), list);
}

TEST(DialogModelTest, ATreeTellsWhichLabelsItShowsCut) {
  Dialog dialog(SplitTemplate());
  dialog.Create();
  dialog.ShowWindow(true);
  TreeControl& tree = dialog.tree(40);
  const std::string whole = "main > ui.layout.panels.inventory.slots.render_all_of_them";
  const TreeControl::Item shortOne = tree.InsertItem("main", nullptr);
  const TreeControl::Item longOne = tree.InsertItem(whole, nullptr);
  // The labels are measured as shown, so the tree gets to process its events first.
  user::ProcessEvents();
  // An empty tip means there is nothing to add, either because the label fits or because there is
  // no item.
  EXPECT_EQ(tree.CutLabelTip(shortOne), "");
  EXPECT_EQ(tree.CutLabelTip(longOne), whole);
  EXPECT_EQ(tree.CutLabelTip(nullptr), "");
}

TEST(DialogModelTest, EnterOnAListRowIsTheListsWhereTheDialogListensForIt) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(14);
  list.InsertColumn(0, "a", ListControl::Align::Left, 60);
  for (int row = 0; row < 3; ++row) list.InsertItem(row, std::to_string(row));
  list.SelectRow(2);
  user::PressKey(list, "Return");
  EXPECT_EQ(dialog.oks, 1) << "without a handler Enter is the dialog's";
  // The mere presence of a handler for NM_RETURN changes who gets the key: from here on Enter on
  // the list carries the row and no longer counts as OK.
  dialog.Listen(14, NM_RETURN);
  user::PressKey(list, "Return");
  EXPECT_EQ(dialog.oks, 1);
  ASSERT_EQ(dialog.Count(14, NM_RETURN), 1);
  EXPECT_EQ(dialog.received.back().row, 2);
  user::PressKey(dialog.edit(10), "Return");
  EXPECT_EQ(dialog.oks, 2) << "elsewhere Enter stays the dialog's";
}

TEST(DialogModelTest, AListsLastColumnFillsItAndItScrollsSidewaysOnlyWhenTheColumnsDoNotFit) {
  Dialog dialog(ResizableTemplate());
  dialog.Create();
  dialog.ShowWindow(true);
  ListControl& list = dialog.list(20);
  list.InsertColumn(0, "A", ListControl::Align::Left, 150);
  list.InsertColumn(1, "B", ListControl::Align::Left, 200);
  list.SetVirtualRows(3, [](int row, int column) { return CellName("", row, ":", column); });
  user::ProcessEvents();
  // The two columns ask for 150 + 200 = 350. The test needs a list narrower than that at its
  // designed size, so this is asserted before the widths are compared.
  ASSERT_LT(user::RowAreaWidth(list), 350);
  EXPECT_EQ(list.GetColumnWidth(0), 150);
  EXPECT_EQ(list.GetColumnWidth(1), 200) << "columns that do not fit keep their widths";
  const Size designed = dialog.ClientSize();
  user::ResizeClient(dialog, designed + Size({400, 0}));
  user::ProcessEvents();
  EXPECT_EQ(list.GetColumnWidth(0), 150);
  EXPECT_EQ(list.GetColumnWidth(1), user::RowAreaWidth(list) - 150) << "the last column fills the list";
  user::ResizeClient(dialog, designed);
  user::ProcessEvents();
  // The column returns to the 200 it was given, so stretching must not overwrite the width asked
  // for.
  EXPECT_EQ(list.GetColumnWidth(1), 200);
}

TEST(DialogModelTest, TabGoesFromATabStripThroughItsPageToWhatFollows) {
  static const DialogTemplate host{905, "Host", 200, 130, "MS Shell Dlg", 9, kDialogCaption | kDialogSysMenu, 0,
                                   {{50, ControlKind::TabControl, nullptr, 4, 4, 190, 100, kTabStop},
                                    {51, ControlKind::PushButton, "after", 4, 110, 50, 14, kTabStop}}};
  static const DialogTemplate page{906, nullptr, 150, 60, "MS Shell Dlg", 9, kDialogChild, 0,
                                   {{52, ControlKind::Edit, nullptr, 4, 4, 80, 14, kTabStop | kBorder},
                                    {53, ControlKind::PushButton, "inside", 4, 24, 50, 14, kTabStop}}};
  ProbeDialog main(host);
  main.Create();
  main.tabs(50).InsertItem(0, "代码");
  ProbeDialog inner(page);
  inner.CreateIn(main.tabs(50));
  inner.MoveWindow(main.tabs(50).GetClientRect().Adjusted(8, 25, -8, -8));
  // By itself the page is another dialog, outside the host's tab order. This call puts its
  // controls after the strip, giving 50, 52, 53, 51.
  inner.FollowInTabOrder(main.tabs(50));
  main.ShowWindow(true);
  inner.ShowWindow(true);
  // Focus can be checked reliably only in an active window, so the host is activated before the
  // first key.
  main.ActivateWindow();
  user::PressKey(main.tabs(50), "Tab");
  EXPECT_TRUE(inner.item(52).HasFocus()) << "from the strip into the page";
  user::PressKey(inner.item(52), "Tab");
  EXPECT_TRUE(inner.item(53).HasFocus());
  user::PressKey(inner.item(53), "Tab");
  EXPECT_TRUE(main.item(51).HasFocus()) << "from the page's last control on to what followed the strip";
  // The key is sent to the page's first control, so going back leaves the page for the strip and
  // not for its last control.
  user::PressKey(inner.item(52), "Shift+Tab");
  EXPECT_TRUE(main.tabs(50).HasFocus()) << "and back";
}

TEST(DialogModelTest, SettingsKeepTextsAndListsWhole) {
  SettingsStore settings("Veskor", "veskor");
  // These two checks need a store that holds nothing yet under these names. A missing text is an
  // empty optional, while a missing list is just an empty list.
  EXPECT_FALSE(settings.String("view/codePage").has_value());
  EXPECT_TRUE(settings.List("file/recent").empty());
  settings.SetString("view/codePage", "936");
  settings.SetString("window/placement", "  blanks at both ends  ");
  const std::vector<std::string> recent{"C:\\游戏\\脚本.luac", "", "/home/u/a b.luac"};
  settings.SetList("file/recent", recent);
  // A second object with the same names reads what the first one wrote, without the first being
  // closed.
  SettingsStore again("Veskor", "veskor");
  EXPECT_EQ(again.String("view/codePage"), "936");
  EXPECT_EQ(again.String("window/placement"), "  blanks at both ends  ");
  EXPECT_EQ(again.List("file/recent"), recent) << "an empty entry survives";
  // Three entries become one. Entries two and three must disappear as well, or the older object
  // would still read them.
  settings.SetList("file/recent", {"one"});
  EXPECT_EQ(again.List("file/recent"), std::vector<std::string>{"one"}) << "a shorter list replaces a longer one";
  // Clearing through one object empties the other too, as both stand for the same stored settings.
  // It also leaves nothing behind for the next run.
  again.Clear();
  EXPECT_FALSE(settings.String("view/codePage").has_value());
}

}  // namespace
}  // namespace veskor::ui
