// The dialog model's contract: controls by number, the timing of notifications, Enter and
// Escape, dialog units.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_service.h"

namespace veskor::ui {
namespace {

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
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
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

TEST(DialogTest, SettingAnEditsTextNotifiesAtOnce) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(10, EN_CHANGE);
  dialog.edit(10).SetText(QStringLiteral("abc"));
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 1) << "synchronously, before SetText returns";
  dialog.edit(10).SetText(QStringLiteral("abc"));
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 2) << "also for the same text";
  QTest::keyClicks(dialog.edit(10).widget(), QStringLiteral("d"));
  EXPECT_EQ(dialog.Count(10, EN_CHANGE), 3);
  EXPECT_EQ(dialog.edit(10).GetText(), QStringLiteral("dabc"));
}

TEST(DialogTest, ProgramSelectionsAndChecksRaiseNoNotification) {
  ProbeDialog dialog;
  dialog.Create();
  dialog.Listen(11, CBN_SELCHANGE);
  dialog.Listen(12, BN_CLICKED);
  ComboControl& combo = dialog.combo(11);
  combo.AddString(QStringLiteral("b"));
  combo.AddString(QStringLiteral("a"));
  EXPECT_EQ(combo.GetItemText(0), QStringLiteral("a")) << "a sorted combo inserts in order";
  combo.SetCurSel(1);
  EXPECT_EQ(dialog.Count(11, CBN_SELCHANGE), 0);
  combo.Choose(0);
  EXPECT_EQ(dialog.Count(11, CBN_SELCHANGE), 1);
  EXPECT_EQ(combo.GetCurSel(), 0);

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
  ASSERT_EQ(dialog.received.size(), 1u) << "selecting the selected item raises nothing";
  EXPECT_EQ(dialog.received[0].item, root);
  tree.SelectItem(child);
  EXPECT_EQ(dialog.received.back().item, child);
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), QStringLiteral("child"));
  EXPECT_FALSE(tree.IsExpanded(root));
  tree.DeleteAllItems();
  ASSERT_EQ(dialog.received.size(), 3u);
  EXPECT_EQ(dialog.received.back().item, nullptr);
  EXPECT_EQ(tree.GetCount(), 0);
}

TEST(DialogTest, EnterReachesTheDefaultButtonOrOk) {
  ProbeDialog plain;
  plain.Create();
  plain.window()->show();
  QTest::keyClick(plain.edit(10).widget(), Qt::Key_Return);
  EXPECT_EQ(plain.oks, 1);
  QTest::keyClick(plain.edit(10).widget(), Qt::Key_Escape);
  EXPECT_EQ(plain.cancels, 1);
  plain.window()->close();
  EXPECT_EQ(plain.cancels, 2) << "the close box is the cancel command";
  EXPECT_TRUE(plain.window()->isVisible()) << "and the dialog decides whether it ends";

  ProbeDialog withDefault(true);
  withDefault.Create();
  withDefault.window()->show();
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
  EXPECT_EQ(dialog.item(13).widget()->geometry(), QRect(90 * units.cx / 4, 4 * units.cy / 8,
                                                        100 * units.cx / 4, 60 * units.cy / 8));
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
  list.InsertItem(0, QStringLiteral("first"));
  list.SetItemText(1, 1, QStringLiteral("x"));
  EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("first"));
  EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("x"));
  list.DoubleClick(1);
  ASSERT_EQ(dialog.Count(14, NM_DBLCLK), 1);
  EXPECT_EQ(dialog.received.back().row, 1);
  list.SetVirtualRows(1000000, [](int row, int column) { return QString::number(row * 10 + column); });
  EXPECT_EQ(list.GetItemCount(), 1000000);
  EXPECT_EQ(list.GetItemText(999999, 1), QStringLiteral("9999991"));
  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(DialogTest, ReadsNumbersTheWayGetDlgItemIntDoes) {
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
                        Case{"", false, std::nullopt}, Case{"abc", true, std::nullopt}}) {
    EXPECT_EQ(ParseDialogInt(QString::fromLatin1(c.text), c.isSigned), c.value) << c.text;
  }
}

TEST(DialogTest, WindowsFiltersBecomeQtNameFilters) {
  EXPECT_EQ(QtNameFilters(QString::fromUtf8("Lua二进制文件(*.luac;*.out)|*.luac;*.out|所有文件(*.*)|*.*||")),
            QString::fromUtf8("Lua二进制文件(*.luac;*.out) (*.luac *.out);;所有文件(*.*) (*)"));
}

}  // namespace
}  // namespace veskor::ui
