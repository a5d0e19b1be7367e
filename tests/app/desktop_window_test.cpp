// The main window as it lives on a desktop: a normal window that sizes, remembers its place,
// opens dropped and recent files, finds, goes to and back, and copies rows.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>

#include "app/veskor_dlg.h"
#include "instructions/opcodes.h"
#include "platform/ui/seam/clipboard.h"
#include "platform/ui/seam/user_input.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/files.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::app {
namespace {

namespace fs = std::filesystem;

// Drives a CVeskorDlg through simulated clicks, keys, drags and drops, and checks what its
// controls, menus, file path and the clipboard hold afterwards. The fixture gives each test a
// folder of copied chunks and scripted answers for dialogs. Start builds the window, and a second
// Start in the same test stands for the next run of the program, which is how remembered state is
// checked. Expected values mostly come from the window's own model: its decoded rows, search hits
// and tree items. The last part runs the program through a shell and checks its output and exit
// status.
constexpr int kCodeList = 1019;
// The same number as the code list's; the two do not clash because each is looked up in its own
// page, codeView or dataView.
constexpr int kDataList = 1019;

class DesktopWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
  // The folder's name joins the process number and the test's name, so test processes running side
  // by side do not share files. Whatever an earlier run left under the same name is removed first.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("veskor-desktop-" + std::to_string(test::ProcessId()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const char* name : {"module.luac", "opcodes.luac", "panels.luac"}) {
      fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/amd64" / name, folder_ / name);
    }
  }
  // The window goes first, so that its files are no longer in use and anything it asks while
  // closing is still counted. An answer that was queued but that no dialog took fails the test
  // here.
  void TearDown() override {
    window_.reset();
    fs::remove_all(folder_);
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }
  std::string PathOf(const std::string& name) const { return std::string((folder_ / name).string()); }
  // Destroys the previous window before building the next one, so a reference from an earlier
  // Start must not be used after this call. An empty name leaves the program's name alone on the
  // command line, and the window starts without a file.
  CVeskorDlg& Start(const std::string& name = {}) {
    window_.reset();
    std::vector<std::string> commandLine{std::string("veskor")};
    if (!name.empty()) commandLine.push_back(PathOf(name));
    window_ = std::make_unique<CVeskorDlg>(commandLine);
    window_->Create();
    window_->ShowWindow(true);
    ui::user::ProcessEvents();
    return *window_;
  }
  // A chunk whose main function and only child each have `count` instructions.
  std::string LongChunk(int count) {
    test::ProtoSpec child;
    // With a count of 300 the child holds 301 code words: 300 equal ones and the closing RETURN 0
    // 1.
    child.code.assign(static_cast<std::size_t>(count), test::Abc(0, 1, 0, 0));
    child.code.push_back(0x0080001E);
    // The root is copied before it receives its child, so the child itself has no children and the
    // two functions have equally long code.
    test::ProtoSpec root = child;
    root.children = {child};
    const std::string name = "long.luac";
    std::ofstream(folder_ / name, std::ios::binary) << test::BuildChunk(root);
    return name;
  }

  // Declared before window_ and therefore destroyed after it, so the window cannot outlive the
  // script that answers it.
  test::ScriptedDialogs dialogs_;
  fs::path folder_;
  std::unique_ptr<CVeskorDlg> window_;
};

TEST_F(DesktopWindowTest, TheAboutBoxsOkButtonClosesIt) {
  CVeskorDlg& window = Start();
  int result = 0;
  dialogs_.AnswerModal([&](ui::Dialog& about) {
    // Queued with no delay so that it fires inside the modal loop entered on the next line. A
    // direct click here would come before the box is running, and would not show that the button
    // ends the loop.
    ui::user::After(0, [&about] { about.button(ui::IDOK).Click(); });
    result = ui::NativeDialogs().RunModal(about);
    return result;
  });
  window.ChooseMenuItem(res::ID_APP_ABOUT);
  EXPECT_EQ(result, ui::IDOK);
}

TEST_F(DesktopWindowTest, ItIsANormalWindowWithItsIcon) {
  CVeskorDlg& window = Start();
  const ui::user::WindowLook look = ui::user::LookOf(window);
  EXPECT_TRUE(look.topLevel);
  EXPECT_FALSE(look.owned);
  EXPECT_TRUE(look.maximizable);
  EXPECT_TRUE(look.hasIcon);
}

TEST_F(DesktopWindowTest, ListsStartAtTheTopWhenFilledAgain) {
  // Long enough that the list cannot show every row at once, which the scroll below depends on.
  CVeskorDlg& window = Start(LongChunk(300));
  window.pageTabs->Choose(2);
  ui::user::ProcessEvents();
  ui::ListControl& code = window.codeView.list(kCodeList);
  ui::user::ScrollTo(code, {0, 299});
  // Without a real scroll the check for row 0 at the end would pass even if refilling left the
  // list's place alone.
  ASSERT_GT(ui::user::ScrollPlaceOf(code).topRow, 0);
  // The child is as long as the main function, so the old scroll place would still exist in it: a
  // return to row 0 must come from the refill and not from the list having become too short.
  window.functionTree->SelectItem(window.treeItems[1].treeItem);
  ui::user::ProcessEvents();
  EXPECT_EQ(ui::user::ScrollPlaceOf(code).topRow, 0) << "a new function's code starts at its first row";
}

TEST_F(DesktopWindowTest, CopyTakesWholeRowsOfTheCodeList) {
  CVeskorDlg& window = Start("module.luac");
  window.pageTabs->Choose(2);
  ui::ListControl& code = window.codeView.list(kCodeList);
  code.SelectRows(0, 1);
  ui::user::PressKey(code, "Ctrl+C");
  const std::string copied = ui::GetClipboardText();
  // Columns are joined by tabs, and each row ends with a newline, the last one too, so rows 0 and
  // 1 give two lines of four fields.
  EXPECT_EQ(copied, code.GetItemText(0, 0) + '\t' + code.GetItemText(0, 1) + '\t' + code.GetItemText(0, 2) + '\t' +
                        code.GetItemText(0, 3) + '\n' + code.GetItemText(1, 0) + '\t' + code.GetItemText(1, 1) + '\t' +
                        code.GetItemText(1, 2) + '\t' + code.GetItemText(1, 3) + '\n');
  // Ties the text to real contents, as the comparison above would also hold for blank cells. The
  // shown numbers start at 1, while the list's rows start at 0.
  EXPECT_TRUE(copied.starts_with(std::string("[0001]\t0x")));
}

TEST_F(DesktopWindowTest, ResizingGivesTheExtraRoomToTheTreeAndTheLists) {
  CVeskorDlg& window = Start("module.luac");
  const ui::Size designed = window.ClientSize();
  // The designed size is also the smallest the user can make the window.
  EXPECT_EQ(ui::user::LookOf(window).minimumClient, designed);
  const ui::Rect tree = window.functionTree->GetRect();
  const ui::Rect code = window.codeView.list(kCodeList).GetRect();
  const ui::Rect data = window.dataView.list(kDataList).GetRect();
  const ui::Rect save = window.saveButton->GetRect();
  ui::user::ResizeClient(window, designed + ui::Size{300, 200});
  ui::user::ProcessEvents();
  // The tree takes the 200 of extra height but none of the 300 of extra width, which goes to the
  // pages.
  EXPECT_EQ(window.functionTree->GetRect(), tree.Adjusted(0, 0, 0, 200));
  // The button sits under the tree, so it moves down by what the tree grew and keeps its own size.
  EXPECT_EQ(window.saveButton->GetRect(), save.Translated(0, 200));
  // The pages take what the tab control gains, less what they lacked of their own design.
  for (const auto& [list, before] : {std::pair{&window.codeView.list(kCodeList), code}, std::pair{&window.dataView.list(kDataList), data}}) {
    const ui::Rect now = list->GetRect();
    EXPECT_EQ(now.x, before.x);
    EXPECT_EQ(now.y, before.y);
    // The bounds are 50 short of the 300 by 200 that the window gained, which leaves room for the
    // part the pages lacked before.
    EXPECT_GT(now.width, before.width + 250);
    EXPECT_GT(now.height, before.height + 150);
  }
  ui::user::Maximize(window, true);
  // The screen's size is not known here, so a maximized window is held only to a list no narrower
  // than the designed one.
  EXPECT_GE(window.codeView.list(kCodeList).GetRect().width, code.width);
}

TEST_F(DesktopWindowTest, SizeAndPlaceAreRemembered) {
  CVeskorDlg& window = Start();
  const ui::Size bigger = window.ClientSize() + ui::Size{120, 90};
  ui::user::ResizeClient(window, bigger);
  // Leaves the way a user does. Start then destroys this window, so the next one can know the size
  // only from what was stored outside it.
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  CVeskorDlg& again = Start();
  EXPECT_EQ(again.ClientSize(), bigger);
}

void Drop(CVeskorDlg& window, const std::string& path) { ui::user::DropFiles(window, {path}); }

TEST_F(DesktopWindowTest, ADroppedFileOpensAfterTheSavePrompt) {
  CVeskorDlg& window = Start("module.luac");
  // Nothing is modified yet, so no answer is queued for this drop; the count of one box further
  // down also shows that it asked nothing.
  Drop(window, PathOf("opcodes.luac"));
  EXPECT_EQ(window.filePath, PathOf("opcodes.luac"));
  window.modified = 1;
  dialogs_.AnswerBox(ui::IDCANCEL);
  Drop(window, PathOf("module.luac"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, std::string("是否保存被更改的文件?"));
  EXPECT_EQ(window.filePath, PathOf("opcodes.luac")) << "Cancel keeps the file";
}

TEST_F(DesktopWindowTest, RecentFilesListTheLastOpenedNewestFirst) {
  CVeskorDlg& window = Start();
  EXPECT_FALSE(window.IsMenuItemEnabled(res::ID_FILE_RECENT_NONE)) << "(无) while there are none";
  Drop(window, PathOf("module.luac"));
  Drop(window, PathOf("opcodes.luac"));
  // The number in the item is its place in the list, with the & making it the item's letter; the
  // file dropped last takes place 1.
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_RECENT_FIRST), std::string("&1 ") + PathOf("opcodes.luac"));
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_RECENT_FIRST + 1), std::string("&2 ") + PathOf("module.luac"));
  CVeskorDlg& again = Start();
  // Picks the second entry in a new window, which shows that the list outlasts the first. Opening
  // it moves module.luac from place 2 to place 1, so the order follows the latest opening.
  again.ChooseMenuItem(res::ID_FILE_RECENT_FIRST + 1);
  EXPECT_EQ(again.filePath, PathOf("module.luac"));
  EXPECT_EQ(again.MenuItemText(res::ID_FILE_RECENT_FIRST), std::string("&1 ") + PathOf("module.luac"));
}

TEST_F(DesktopWindowTest, TheMenusShowTheShortcuts) {
  CVeskorDlg& window = Start();
  const std::pair<int, const char*> shortcuts[] = {
      {res::ID_FILE_OPEN, "Ctrl+O"},       {res::ID_FILE_SAVE, "Ctrl+S"},     {res::ID_FILE_SAVE_AS, "Ctrl+Shift+S"},
      {res::ID_FILE_CLOSE, "Ctrl+W"},      {res::ID_FILE_EXIT, "Ctrl+Q"},     {res::ID_EDIT_FIND, "Ctrl+F"},
      {res::ID_EDIT_FIND_NEXT, "F3"},      {res::ID_EDIT_GOTO, "Ctrl+G"},     {res::ID_EDIT_BACK, "Alt+Left"},
  };
  for (const auto& [command, keys] : shortcuts) EXPECT_EQ(window.MenuItemShortcut(command), std::string(keys)) << command;
  // The shortcut is kept apart from the item's text, which carries just the name and its letter.
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_OPEN), std::string("打开(&O)"));
}

// Every pop-up of the menu bar and every item in it has its letter; Alt and the letter opens a
// pop-up, F10 the first, and the letter alone chooses an item of the open one.
TEST_F(DesktopWindowTest, TheMenusOpenFromTheKeyboard) {
  CVeskorDlg& window = Start("module.luac");
  window.ActivateWindow();
  // Gives the activation time to take effect, since the key presses below need the window to have
  // the keyboard.
  ui::user::ProcessEvents(50);
  for (const ui::MenuItemTemplate& top : window.menu().resource()->bar) {
    EXPECT_TRUE(test::Contains(top.text, "&")) << top.text;
    for (const ui::MenuItemTemplate& item : top.items) {
      if (item.text == nullptr) continue;  // a separator
      EXPECT_TRUE(test::Contains(item.text, "&")) << item.text;
    }
  }
  const std::pair<const char*, const char*> keys[] = {{"Alt+F", "文件(&F)"}, {"Alt+E", "编辑(&E)"}, {"Alt+V", "查看(&V)"}};
  for (const auto& [key, title] : keys) {
    ui::user::PressKey(window, key);
    ASSERT_EQ(window.OpenMenuTitle(), std::string(title));
    ui::user::PressKey(window, "Escape");
    // Each pop-up is closed before the next key, so a title seen in the next round cannot be left
    // over from this one.
    EXPECT_TRUE(window.OpenMenuTitle().empty());
  }
  ui::user::PressKey(window, "F10");
  ASSERT_EQ(window.OpenMenuTitle(), std::string("文件(&F)"));
  // Queued before the key, because O opens the file dialog at once. No file stands for a cancelled
  // dialog, so the window's chunk stays as it is.
  dialogs_.AnswerFile(std::nullopt);
  ui::user::PressKey(window, "O");  // 打开(&O)
  EXPECT_EQ(dialogs_.fileRequests.size(), 1u);
  dialogs_.AnswerModal([](ui::Dialog& about) { return about.Result(); });
  // 关于 stands in the menu bar itself, so Alt and its letter run the command directly instead of
  // opening a pop-up.
  ui::user::PressKey(window, "Alt+A");  // 关于(&A)...
  ASSERT_EQ(dialogs_.modalRuns.size(), 1u);
  EXPECT_EQ(dialogs_.modalRuns[0]->id, res::IDD_ABOUTBOX);
}

// Tab goes from the tree to the tab strip, through the page shown, to the button.
TEST_F(DesktopWindowTest, TabGoesThroughThePageShownInItsOrder) {
  CVeskorDlg& window = Start("panels.luac");
  window.ActivateWindow();
  ui::user::ProcessEvents(50);
  // Tab from each control of `order` reaches the next, and from the last the first again.
  const auto visit = [&](int tab, const std::vector<ui::Control*>& order) {
    window.pageTabs->Choose(tab);
    window.functionTree->SetFocus();
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The remainder closes the circle: with four controls, step 3 leads to index (3 + 1) % 4 =
      // 0, the tree again.
      ui::Control& next = *order[(i + 1) % order.size()];
      ASSERT_TRUE(order[i]->HasFocus()) << "tab " << tab << ", step " << i << ": control " << order[i]->id();
      ui::user::PressKey(*order[i], "Tab");
      EXPECT_TRUE(next.HasFocus()) << "tab " << tab << ": from " << order[i]->id() << " to " << next.id();
      // Stops at the first wrong step, because each later one would start from a control that does
      // not have the focus.
      if (!next.HasFocus()) return;
    }
  };
  visit(2, {window.functionTree, window.pageTabs, &window.codeView.list(kCodeList), window.saveButton});
  std::vector<ui::Control*> data = {window.functionTree, window.pageTabs};
  // These are the data page's controls in the order Tab should reach them, which is not the order
  // of their numbers.
  for (const int id : {1017, 1025, 1026, 1003, 1023, kDataList}) data.push_back(&window.dataView.item(id));
  data.push_back(window.saveButton);
  visit(3, data);
}

// The code list's context menu: 转到, 复制 and 查找, each with its keys.
TEST_F(DesktopWindowTest, TheCodeListsContextMenuGoesToCopiesAndFinds) {
  CVeskorDlg& window = Start("opcodes.luac");
  window.pageTabs->Choose(2);
  ui::ListControl& code = window.codeView.list(kCodeList);
  const std::vector<std::string> commands = ui::user::ContextMenuItems(code);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], std::string("转到(&G)\tCtrl+G"));
  EXPECT_EQ(commands[1], std::string("复制(&C)\tCtrl+C"));
  EXPECT_EQ(commands[2], std::string("查找(&F)...\tCtrl+F"));
  int jump = 0;
  while (window.codeView.decodedCode[static_cast<std::size_t>(jump)].opcode != instructions::kOpJmp) ++jump;
  code.SelectRow(jump);
  // Copying is tried before 转到, which moves the selection that the copied text is compared with.
  ui::user::ChooseContextItem(code, 1);
  EXPECT_EQ(ui::GetClipboardText(), code.SelectedRowsText());
  ui::user::ChooseContextItem(code, 0);
  // A jump's distance counts from the instruction after it: a jump in row 4 with argBx 2 leads to
  // row 4 + 1 + 2 = 7.
  EXPECT_EQ(code.GetSelectedRow(), jump + 1 + window.codeView.decodedCode[static_cast<std::size_t>(jump)].argBx);
  ui::user::ChooseContextItem(code, 2);
  ASSERT_NE(window.findDialog(), nullptr);
  EXPECT_TRUE(window.findDialog()->IsWindowShown());
}

// The bar between the tree and the pages: dragged right it widens the tree and the button under
// it and narrows the pages, never below their design; the next start keeps it.
TEST_F(DesktopWindowTest, TheBarBetweenTreeAndPagesIsDraggedAndRemembered) {
  CVeskorDlg& window = Start("panels.luac");
  const ui::Size designed = window.ClientSize();
  const ui::Rect tree = window.functionTree->GetRect();
  const ui::Rect tabs = window.pageTabs->GetRect();
  const ui::Rect save = window.saveButton->GetRect();
  // At the designed size the pages have no width to give, so the bar could not move right. The
  // extra 400 is what the drags below share out.
  ui::user::ResizeClient(window, designed + ui::Size{400, 0});
  const ui::Rect wideTabs = window.pageTabs->GetRect();
  EXPECT_TRUE(ui::user::PointsSideways(*window.treeSplitter));
  const auto drag = [&window](int pixels) { ui::user::DragBar(*window.treeSplitter, pixels); };
  drag(250);
  EXPECT_EQ(window.functionTree->GetRect(), tree.Adjusted(0, 0, 250, 0));
  EXPECT_EQ(window.saveButton->GetRect(), save.Adjusted(0, 0, 250, 0));
  // The left edge moves right by 250 while the right edge stays, so the tabs lose exactly what the
  // tree gained.
  EXPECT_EQ(window.pageTabs->GetRect(), wideTabs.Adjusted(250, 0, 0, 0));
  const ui::Size client = window.pageTabs->GetClientRect().size();
  // The page keeps 8 at the left, right and bottom and 25 at the top for the tabs, hence 8 + 8 =
  // 16 off the width and 25 + 8 = 33 off the height.
  EXPECT_EQ(window.codeView.GetWindowRect(), ui::Rect(8, 25, client.width - 16, client.height - 33));
  EXPECT_TRUE(window.functionTree->CutLabelTip(window.treeItems[1].treeItem).empty()) << "the label shows whole";
  // Of the 400 to spare, 150 are left after the first drag, so the bar stops there although the
  // pointer goes on.
  drag(1000);
  EXPECT_EQ(window.pageTabs->GetRect().width, tabs.width) << "the pages keep their design";
  drag(-2000);
  // Written as the width less its half so that an odd width rounds up: 201 gives 201 - 100 = 101.
  EXPECT_EQ(window.functionTree->GetRect().width, tree.width - tree.width / 2) << "the tree keeps half";
  // From half the width this drag ends at the designed width plus 300, inside the 400 available,
  // so the place that gets remembered is not one set by a limit.
  drag(tree.width / 2 + 300);
  const ui::Rect kept = window.functionTree->GetRect();
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  CVeskorDlg& again = Start("panels.luac");
  ui::user::ProcessEvents();
  EXPECT_EQ(again.ClientSize(), (designed + ui::Size{400, 0}));
  EXPECT_EQ(again.functionTree->GetRect(), kept);
  // The remembered bar would take width from the pages, so at the designed size the tree falls
  // back to its designed width.
  ui::user::ResizeClient(again, designed);
  EXPECT_EQ(again.functionTree->GetRect(), tree) << "no room at the designed size";
}

// A label the tree cuts shows whole in a tooltip where the pointer rests; a whole one shows none.
TEST_F(DesktopWindowTest, ACutLabelShowsWholeInItsTooltip) {
  CVeskorDlg& window = Start("panels.luac");
  const auto hover = [&](ui::TreeControl::Item item) { return ui::user::HoverItem(*window.functionTree, item); };
  EXPECT_TRUE(window.functionTree->CutLabelTip(window.treeItems[0].treeItem).empty());
  EXPECT_TRUE(hover(window.treeItems[0].treeItem).empty()) << "全局 shows whole";
  const ui::TreeControl::Item cut = window.treeItems[5].treeItem;
  EXPECT_EQ(window.functionTree->GetItemText(cut), std::string("Inventory_EquipmentPanel:OnItemMouseEnterTooltip"));
  EXPECT_EQ(window.functionTree->CutLabelTip(cut), window.functionTree->GetItemText(cut));
  EXPECT_EQ(hover(cut), window.functionTree->GetItemText(cut));
  // Scrolled sideways, the start of a label is cut as much as its end was.
  ui::user::ScrollAcrossToEnd(*window.functionTree);
  EXPECT_EQ(hover(window.treeItems[6].treeItem), std::string("FormatQuestRewardDescription"));
  // Takes the last tooltip down, so that none is left on the screen when the window is destroyed.
  ui::user::HideTooltip();
}

TEST_F(DesktopWindowTest, FindListsEveryPlaceAndF3GoesToTheNext) {
  CVeskorDlg& window = Start("module.luac");
  window.ChooseMenuItem(res::ID_EDIT_FIND);
  views::CFindDlg* find = window.findDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->IsWindowShown());
  // "count" is a local's name in counter, the key of an Inventory field, and in code comments.
  find->edit(1001).SetText(std::string("count"));
  find->PressEnter();
  ASSERT_FALSE(find->hits().empty());
  EXPECT_EQ(find->item(1004).GetText(), "找到" + std::to_string(find->hits().size()) + "处");
  ui::ListControl& results = find->list(1003);
  EXPECT_EQ(results.GetItemCount(), static_cast<int>(find->hits().size()));
  // The first result is shown at once.
  const analysis::SearchHit& first = find->hits()[0];
  // Enter already went to the first hit, which is why F3 is pressed in the loop only from the
  // second hit on.
  EXPECT_EQ(window.codeView.currentIndex, first.function);
  bool sawData = false, sawCode = false;
  for (std::size_t i = 0; i < find->hits().size(); ++i) {
    const analysis::SearchHit& hit = find->hits()[i];
    if (i > 0) window.ChooseMenuItem(res::ID_EDIT_FIND_NEXT);  // F3
    EXPECT_EQ(results.GetSelectedRow(), static_cast<int>(i));
    EXPECT_EQ(window.codeView.currentIndex, hit.function);
    EXPECT_NE(hit.text.find(u"count"), std::u16string::npos);
    if (hit.place == analysis::HitPlace::Instruction) {
      sawCode = true;
      EXPECT_EQ(window.pageTabs->GetCurSel(), 2);
      EXPECT_EQ(window.codeView.list(kCodeList).GetSelectedRow(), static_cast<int>(hit.index));
      EXPECT_EQ(results.GetItemText(static_cast<int>(i), 1), std::string("代码"));
    } else if (hit.place == analysis::HitPlace::Constant || hit.place == analysis::HitPlace::Local) {
      sawData = true;
      EXPECT_EQ(window.pageTabs->GetCurSel(), 3);
      const int row = window.dataView.list(kDataList).GetSelectedRow();
      ASSERT_GE(row, 0);
      // The data list also has rows that are no entries, such as group headings, so the hit's
      // index is compared through rows() and not with the row number itself.
      EXPECT_EQ(window.dataView.rows()[static_cast<std::size_t>(row)].index, hit.index);
    }
  }
  // Makes sure both branches above ran; without it a search that found one kind of place would
  // skip the other checks unnoticed.
  EXPECT_TRUE(sawCode && sawData);
  window.ChooseMenuItem(res::ID_EDIT_FIND_NEXT);
  EXPECT_EQ(results.GetSelectedRow(), 0) << "F3 after the last goes round to the first";

  // With this box checked the text is taken as a code word to find, instead of as text inside
  // names, strings and comments.
  find->button(1002).SetCheck(ui::BST_CHECKED);  // a code word in hex
  find->edit(1001).SetText(std::string("0x0080001E"));
  find->PressEnter();
  EXPECT_EQ(find->hits().size(), window.treeItems.size()) << "every function ends in RETURN 0 1";
}

// The opcodes fixture's main function has jumps, loops and comparisons, and closures.
TEST_F(DesktopWindowTest, GoToFollowsTheRowACommentNamesAndBackReturns) {
  CVeskorDlg& window = Start("opcodes.luac");
  window.pageTabs->Choose(2);
  ui::ListControl& code = window.codeView.list(kCodeList);
  const auto& rows = window.codeView.decodedCode;
  // -1 marks not found yet, and the test beside it in the loop keeps the first match of each kind.
  // The two assertions after the loop stop the test before -1 could be used as a row.
  int jump = -1, closure = -1;
  for (std::size_t pc = 0; pc < rows.size(); ++pc) {
    if (rows[pc].opcode == instructions::kOpJmp && jump < 0) jump = static_cast<int>(pc);
    if (rows[pc].opcode == instructions::kOpClosure && closure < 0) closure = static_cast<int>(pc);
  }
  ASSERT_GE(jump, 0);
  ASSERT_GE(closure, 0);
  code.SelectRow(jump);
  window.ChooseMenuItem(res::ID_EDIT_GOTO);
  const int target = jump + 1 + rows[static_cast<std::size_t>(jump)].argBx;
  EXPECT_EQ(code.GetSelectedRow(), target);
  // Rows count from 0 and the comments from 1, so a jump to row 7 reads "to [8]".
  EXPECT_NE(window.codeView.Comment(static_cast<std::size_t>(jump)).find("to [" + std::to_string(target + 1) + "]"), std::string::npos);

  code.SelectRow(closure);
  window.ChooseMenuItem(res::ID_EDIT_GOTO);
  const chunk::FunctionProto* child = &window.rootProto->children[static_cast<std::size_t>(rows[static_cast<std::size_t>(closure)].argBx)];
  EXPECT_EQ(window.codeView.CurrentProto(), child) << "a CLOSURE leads to its function";
  EXPECT_EQ(window.treeItems[window.codeView.currentIndex].treeItem, window.functionTree->GetSelectedItem());

  // Each 转到 remembers the row it left, and Back returns through them in reverse: first the closure
  // in the main function, then the jump. The closure was selected by hand in between, and Back
  // does not stop at the jump's target.
  window.ChooseMenuItem(res::ID_EDIT_BACK);  // Alt+Left
  EXPECT_EQ(window.codeView.CurrentProto(), window.rootProto);
  EXPECT_EQ(code.GetSelectedRow(), closure);
  window.ChooseMenuItem(res::ID_EDIT_BACK);
  EXPECT_EQ(code.GetSelectedRow(), jump);
}

#ifndef _WIN32  // a terminal, a display and their absence are Linux's
// `veskor` itself, as a user starts it from a terminal.
int RunVeskor(const std::string& arguments, std::string& output) {
  FILE* pipe = ::popen((std::string(VESKOR_WINDOW) + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[1024];
  // Output is appended, so a caller that uses one string for several runs clears it in between.
  // Standard error is in the same stream through 2>&1.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A program ended by a signal has no exit status and gives -1, which cannot be confused with a
  // status of 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VeskorCommandTest, HelpVersionAndNoDisplay) {
  std::string out;
  EXPECT_EQ(RunVeskor("--help", out), 0);
  // A search from the end limited to position 0 is a test for the beginning, so the rest of the
  // help text is free to change.
  EXPECT_EQ(out.rfind("usage: veskor [FILE]", 0), 0u) << out;
  out.clear();
  EXPECT_EQ(RunVeskor("--version", out), 0);
  EXPECT_EQ(out, "veskor " VESKOR_VERSION "\n");
  out.clear();
  // No display at all: one line and status 1, not Qt's abort with its advice to reinstall.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  // Started here and not through RunVeskor, which puts the program first in the command and so
  // leaves no place for env before it.
  FILE* pipe = ::popen((noDisplay + VESKOR_WINDOW + " 2>&1").c_str(), "r");
  char buffer[1024];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out, "veskor: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
}
#endif

}  // namespace
}  // namespace veskor::app
