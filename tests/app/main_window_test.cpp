// The main window as a user drives it, offscreen, with every message box answered by script.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/files.h"
#include "app/veskor_dlg.h"
#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "platform/codepage/codepage.h"
#include "container/compression.h"
#include "container/open.h"
#include "container/xxtea.h"
#include "encoding/code_page_table.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/fault_folders.h"
#include "tests/support/cjk_text.h"
#include "tests/support/code_page_lists.h"
#include "tests/support/hostile_files.h"
#include "tests/support/renumbered.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::app {
namespace {

using veskor::currentHeader;

namespace fs = std::filesystem;

// Drives CVeskorDlg offscreen through menu commands, controls and key presses, and checks the
// window, its model and the files on disk against each other. SetUp fills a folder of the test's
// own, Start builds the window, and ExpectNoFileState and ExpectLoaded hold it to one of its two
// states. Answers for message boxes, file dialogs and modal dialogs are queued in dialogs_ before
// the action that asks for them, and what was shown is read from there afterwards. Saves are
// judged by comparing whole files. Loops that start several windows clear the recorded boxes each
// round, so that counts begin at zero.
constexpr int kFileCommands[] = {res::ID_FILE_SAVE, res::ID_FILE_SAVE_AS, res::ID_FILE_CLOSE};

using test::ReadFile;

class MainWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }

  // Tests work on copies because many of them save over the file they opened. The process number
  // and the test's name keep the folders of parallel runs apart.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("veskor-window-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const char* name : {"module.luac", "tiny.luac"}) {
      fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/amd64" / name, folder_ / name);
    }
    // Named like a chunk but holding source text, so it has to be refused for its content and not
    // for its name.
    std::ofstream(folder_ / "not-a-chunk.luac") << "print('source, not a chunk')\n";
  }
  // Closing the window before the count means a question asked during its destruction is still
  // seen. A queued answer that nothing took fails the test.
  void TearDown() override {
    window_.reset();
    fs::remove_all(folder_);
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }

  QString PathOf(const char* name) const { return QString::fromStdString((folder_ / name).string()); }

  // game.luac: tiny.luac with LOADK and CLOSURE numbered as each other, as a game might.
  instructions::OpcodeMap WriteGameChunk() const {
    // Loads the chunk into memory, changes the numbering there and writes it under a new name, so
    // tiny.luac itself stays as it was for tests that open both.
    chunk::Chunk loaded;
    EXPECT_TRUE(chunk::LoadChunkFile(folder_ / "tiny.luac", loaded).ok());
    instructions::OpcodeMap map;
    // A swap keeps the map one to one: each opcode still has a number of its own.
    map.Swap(instructions::kOpLoadK, instructions::kOpClosure);
    test::Renumber(loaded.root, map);
    EXPECT_TRUE(chunk::SaveChunkFile(folder_ / "game.luac", loaded.header, loaded.root).ok);
    // The tree is released once it is on disk. The map that goes back to the caller does not refer
    // to it.
    chunk::ReleaseFunctionProto(&loaded.root);
    return map;
  }

  // The new window is constructed while the old one still stands; the assignment then destroys the
  // old one, and Create runs after that. References from an earlier Start are invalid once this
  // returns.
  CVeskorDlg& Start(const QStringList& commandLine = {QStringLiteral("veskor")}) {
    window_ = std::make_unique<CVeskorDlg>(commandLine);
    window_->Create();
    return *window_;
  }
  CVeskorDlg& StartWith(const char* name) { return Start({QStringLiteral("veskor"), PathOf(name)}); }

  // Looks at the menu, the model and each page's own pointer into the chunk. The pages keep these
  // pointers apart from the window's rootProto, so one left set after a close would point at a
  // released tree.
  void ExpectNoFileState(const CVeskorDlg& window) {
    for (int command : kFileCommands) EXPECT_FALSE(window.IsMenuItemEnabled(command)) << command;
    EXPECT_FALSE(window.saveButton->IsEnabled());
    EXPECT_EQ(currentHeader, nullptr);
    EXPECT_EQ(window.rootProto, nullptr);
    EXPECT_TRUE(window.treeItems.empty());
    EXPECT_EQ(window.functionTree->GetCount(), 0);
    EXPECT_TRUE(window.filePath.isEmpty());
    EXPECT_EQ(window.headView.header, nullptr);
    EXPECT_EQ(window.funheadView.itemList, nullptr);
    EXPECT_EQ(window.codeView.itemList, nullptr);
    EXPECT_EQ(window.dataView.itemList, nullptr);
  }

  // The counterpart for an open chunk. The path is compared too, since a refused or cancelled
  // opening has to leave the right file named.
  void ExpectLoaded(const CVeskorDlg& window, const QString& path) {
    for (int command : kFileCommands) EXPECT_TRUE(window.IsMenuItemEnabled(command)) << command;
    EXPECT_TRUE(window.saveButton->IsEnabled());
    EXPECT_NE(currentHeader, nullptr);
    EXPECT_EQ(window.filePath, path);
  }

  // Declared before window_, so it is destroyed later and is still there for as long as the window
  // exists.
  test::ScriptedDialogs dialogs_;
  fs::path folder_;
  std::unique_ptr<CVeskorDlg> window_;
};

// What the C library says for an error: `chinese` where the system has the translation (a
// zh_CN.UTF-8 locale, or the library's Chinese catalog), `english` otherwise.
QString SystemSays(int error, const char* chinese, const char* english) {
  const locale_t zh = ::newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", static_cast<locale_t>(nullptr));
  // Without the locale there is nothing to ask strerror_l with, so the presence of the library's
  // Chinese catalog decides which text to expect.
  if (zh == static_cast<locale_t>(nullptr)) {
    const bool catalog = fs::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo");
    return QString::fromUtf8(catalog ? chinese : english);
  }
  // The locale can exist without its translations, and strerror_l then answers in English.
  // Comparing with the Chinese text tells the two apart, so the expected value follows what this
  // system really says.
  const bool translated = std::string_view(::strerror_l(error, zh)) == chinese;
  ::freelocale(zh);
  return QString::fromUtf8(translated ? chinese : english);
}

// The loader's own reason for refusing a file, as the window's message carries it.
// The reason the command line gives, less the path the window's message names already.
QString LoaderReason(const fs::path& file) {
  chunk::Chunk chunk;
  // Opens the file with the container's own function, without a window, so the window's message is
  // compared with the reason the loader gives for this very file.
  std::string reason = container::OpenChunkFile(file, {}, chunk).load.reason;
  // Cuts the path and the two characters after it: "/tmp/a.luac: the file is empty" becomes "the
  // file is empty". A reason that does not begin with the path stays whole.
  if (reason.rfind(file.string() + ": ", 0) == 0) reason.erase(0, file.string().size() + 2);
  return QString::fromStdString(reason);
}

TEST_F(MainWindowTest, StartsInTheNoFileState) {
  CVeskorDlg& window = Start();
  ExpectNoFileState(window);
  EXPECT_EQ(window.GetWindowText(), QStringLiteral("Veskor for 5.1"));
  // These three need no chunk, so they are enabled while the file commands checked above are not.
  for (int command : {res::ID_FILE_OPEN, res::ID_FILE_EXIT, res::ID_APP_ABOUT}) {
    EXPECT_TRUE(window.IsMenuItemEnabled(command)) << command;
  }
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_CLOSE), QString::fromUtf8("关闭打开的文件(&C)"));
  EXPECT_EQ(window.MenuItemText(res::ID_APP_ABOUT), QString::fromUtf8("关于(&A)..."));
  EXPECT_EQ(window.saveButton->GetText(), QString::fromUtf8("保存当前修改"));
  const char* tabs[] = {"文件头信息", "基本信息", "代码", "数据", "源代码"};
  ASSERT_EQ(window.pageTabs->GetItemCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(window.pageTabs->GetItemText(i), QString::fromUtf8(tabs[i]));
  // The first page is the one shown at the start, and the four others are hidden behind it.
  EXPECT_TRUE(window.headView.IsWindowShown());
  EXPECT_FALSE(window.funheadView.IsWindowShown());
  EXPECT_FALSE(window.codeView.IsWindowShown());
  EXPECT_FALSE(window.dataView.IsWindowShown());
  EXPECT_FALSE(window.sourceView.IsWindowShown());
}

TEST_F(MainWindowTest, PagesSitInTheTabControlsClientLessItsMargins) {
  CVeskorDlg& window = Start();
  const QSize client = window.pageTabs->GetClientRect().size();
  for (ui::Dialog* page : {static_cast<ui::Dialog*>(&window.headView), static_cast<ui::Dialog*>(&window.funheadView),
                           static_cast<ui::Dialog*>(&window.codeView), static_cast<ui::Dialog*>(&window.dataView),
                           static_cast<ui::Dialog*>(&window.sourceView)}) {
    // The margins are 8 at the left, right and bottom and 25 at the top for the tabs, so a client
    // of 500 by 300 gives a page of 484 by 267.
    EXPECT_EQ(page->window()->geometry(), QRect(8, 25, client.width() - 16, client.height() - 33));
    // The page's geometry is relative to its parent, so the rectangle above means what it says
    // only with the tab control as parent.
    EXPECT_EQ(page->window()->parentWidget(), window.pageTabs->widget());
  }
  // The designed size is given in dialog units, and the window converts it to pixels by its own
  // font, so the test asks it for the factor instead of naming pixels.
  EXPECT_EQ(window.client()->size(), QSize(window.units().X(403), window.units().Y(235)));
}

TEST_F(MainWindowTest, EachTabShowsExactlyItsPage) {
  CVeskorDlg& window = Start();
  const ui::Dialog* pages[] = {&window.headView, &window.funheadView, &window.codeView, &window.dataView,
                               &window.sourceView};
  // Begins with a page that is not the one shown at first and returns to that one last, so each
  // choice is a real change.
  for (int tab : {2, 4, 1, 3, 0}) {
    window.pageTabs->Choose(tab);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pages[i]->IsWindowShown(), i == tab) << "tab " << tab;
  }
}

// A chunk whose opcodes do not fit Lua's numbering loads with a note that they look renumbered.
TEST_F(MainWindowTest, ARenumberedChunkLoadsWithANote) {
  WriteGameChunk();
  // One answer for the note. It is queued before the window is made, because the command line's
  // file is opened during Create.
  dialogs_.AnswerBox(ui::IDOK);
  CVeskorDlg& window = StartWith("game.luac");
  ExpectLoaded(window, PathOf("game.luac"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  // The note quotes the first misfit as its proof: after the swap a LOADK reads as CLOSURE, its
  // constant index 0 is taken for child function 0, and the function has no children.
  EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("game.luac的操作码看来被重新编号了（function 0, row 1: CLOSURE's Bx: "
                                                      "function 0 does not exist: the function has 0 child functions）；"
                                                      "可用 查看 > 推测操作码映射 或 veskor-cli opmap infer 推测操作码映射"));
  EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_OK | ui::MB_ICONINFORMATION);
}

TEST_F(MainWindowTest, OpensTheCommandLinesFileWithItsTree) {
  CVeskorDlg& window = StartWith("module.luac");
  ExpectLoaded(window, PathOf("module.luac"));
  EXPECT_EQ(window.GetWindowText(), QString::fromUtf8("Veskor for 5.1 : 全局 — module.luac"));
  const auto root = window.functionTree->GetSelectedItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(window.functionTree->GetItemText(root), QString::fromUtf8("全局"));
  EXPECT_TRUE(window.functionTree->IsExpanded(root)) << "the main function's children are shown";
  EXPECT_TRUE(window.headView.IsWindowShown()) << "loading does not change the page";

  // Pre-order, with the labels the compiler's code gives.
  const char* labels[] = {"全局", "Inventory:new", "Inventory:add", "greet", "clamp", "counter",
                          "Unknown Function"};
  // A second, independent walk over the same tree. It gives the expected order, and its pointers
  // are compared with the window's to show that each item stands for the right function and not
  // just for one of the same name.
  const auto functions = chunk::ListFunctions(*window.rootProto, 65001);
  ASSERT_EQ(window.treeItems.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(window.functionTree->GetItemText(window.treeItems[i].treeItem), QString::fromUtf8(labels[i]));
    EXPECT_EQ(window.treeItems[i].proto, functions[i].proto);
  }
  const auto top = window.functionTree->Children(root);
  // Seven functions in all: the main one, five directly under it, and one inside the fifth.
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(window.functionTree->Children(top[4]).front(), window.treeItems[6].treeItem);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

// Names by data flow by default; the 查看 menu brings back the line heuristic's, remembered.
TEST_F(MainWindowTest, TheViewMenuSwitchesTheNamingAndRemembersIt) {
  // A chunk without debug information, where names have to be inferred, so that the two ways of
  // naming give different labels.
  fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/s390x/module.s.luac", folder_ / "stripped.luac");
  CVeskorDlg& window = StartWith("stripped.luac");
  EXPECT_EQ(window.MenuItemText(res::ID_VIEW_LINE_HEURISTIC), QString::fromUtf8("按行号推测函数名(&L)"));
  EXPECT_FALSE(window.IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC));
  const auto labels = [&] {
    QStringList texts;
    for (const auto& item : window.treeItems) texts << window.functionTree->GetItemText(item.treeItem);
    return texts.join(u'|');
  };
  EXPECT_EQ(labels(), QString::fromUtf8("全局|Inventory:new|Inventory:add|greet|Unknown Function|counter|Unknown Function"));
  // Item 2 is the one whose label depends on the way of naming, so with it selected the title has
  // to change along with the tree.
  window.functionTree->SelectItem(window.treeItems[2].treeItem);
  EXPECT_EQ(window.GetWindowText(), QString::fromUtf8("Veskor for 5.1 : Inventory:add — stripped.luac"));

  window.ChooseMenuItem(res::ID_VIEW_LINE_HEURISTIC);
  EXPECT_TRUE(window.IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC));
  EXPECT_EQ(labels(), QString::fromUtf8("全局|Inventory:new|Unknown Function|greet|Unknown Function|counter|Unknown Function"));
  // The labels are made anew, but the selected item stays the same one, so the user does not lose
  // the place.
  EXPECT_EQ(window.functionTree->GetSelectedItem(), window.treeItems[2].treeItem) << "the selection stays";
  EXPECT_EQ(window.GetWindowText(), QString::fromUtf8("Veskor for 5.1 : Unknown Function — stripped.luac"));

  // A new window on the same file: the menu's check mark and the labels both have to follow the
  // stored choice.
  CVeskorDlg& again = StartWith("stripped.luac");
  EXPECT_TRUE(again.IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC)) << "the choice is remembered";
  EXPECT_EQ(again.functionTree->GetItemText(again.treeItems[2].treeItem), QString::fromUtf8("Unknown Function"));
  // The item is a toggle, and choosing it again brings back the names by data flow.
  again.ChooseMenuItem(res::ID_VIEW_LINE_HEURISTIC);
  EXPECT_EQ(again.functionTree->GetItemText(again.treeItems[2].treeItem), QString::fromUtf8("Inventory:add"));
}

TEST_F(MainWindowTest, RejectsWhatCannotBeLoaded) {
  struct Case {
    const char* name;
    const char* message;
  };
  // The reason is the C library's, in Chinese where this system has the translation.
  const QString missing = SystemSays(ENOENT, "没有那个文件或目录", "No such file or directory");
  for (const Case& c : {Case{"not-a-chunk.luac", "%s不是Lua二进制文件："}, Case{"missing.luac", "无法打开%s："}}) {
    // Queued before the window exists, because the refusal is shown while it is being created.
    dialogs_.AnswerBox(ui::IDOK);
    CVeskorDlg& window = StartWith(c.name);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    // A missing file's reason comes from the C library, the other one from the loader, which the
    // test asks directly.
    const QString reason = std::string_view(c.name) == "missing.luac" ? missing : LoaderReason(folder_ / c.name);
    EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8(c.message).replace(QStringLiteral("%s"), PathOf(c.name)) + reason);
    EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("错误"));
    EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_OK | ui::MB_ICONERROR);
    ExpectNoFileState(window);
    dialogs_.boxes.clear();
  }
}

TEST_F(MainWindowTest, HeaderPageShowsTheHeaderBytesUntilClose) {
  CVeskorDlg& window = StartWith("module.luac");
  EXPECT_EQ(window.headView.edit(1018).GetText(), QStringLiteral("\x1BLua"));
  // The eight header bytes that follow the four of the signature, in file order, one for each edit
  // from 1005 up.
  const char* bytes[] = {"0x51", "0x00", "0x01", "0x04", "0x08", "0x04", "0x08", "0x00"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(window.headView.edit(1005 + k).GetText(), QString::fromLatin1(bytes[k]));
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  // A sample of the fields, the signature among them: closing has to empty the edits and not
  // merely forget the header behind them.
  for (int id : {1018, 1005, 1008, 1012}) EXPECT_TRUE(window.headView.edit(id).GetText().isEmpty()) << id;
  ExpectNoFileState(window);
  EXPECT_EQ(window.GetWindowText(), QString::fromUtf8("Veskor for 5.1")) << "a closed file is not named";
}

TEST_F(MainWindowTest, FunctionHeadPageSwitchesBetweenDecimalAndHex) {
  CVeskorDlg& window = StartWith("module.luac");
  views::FunheadFormView& page = window.funheadView;
  EXPECT_EQ(page.edit(1004).GetText(), QStringLiteral("@module.lua"));
  EXPECT_EQ(page.edit(1005).GetText(), QStringLiteral("0"));
  EXPECT_EQ(page.edit(1009).GetText(), QStringLiteral("2"));
  EXPECT_EQ(page.edit(1011).GetText(), QString::number(window.rootProto->codeCount));
  // One click turns the page to hexadecimal and refills the fields that are already shown.
  page.button(1017).Click();
  EXPECT_EQ(page.button(1017).GetCheck(), ui::BST_CHECKED);
  // The number of digits follows the field's size: a four-byte value gets eight, a one-byte value
  // two.
  EXPECT_EQ(page.edit(1005).GetText(), QStringLiteral("0x00000000"));
  EXPECT_EQ(page.edit(1009).GetText(), QStringLiteral("0x02"));
  EXPECT_EQ(page.edit(1013).GetText(), QStringLiteral("0x00000005"));
  // The form lasts across Close and the next file.
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  EXPECT_TRUE(page.edit(1005).GetText().isEmpty());
  dialogs_.AnswerFile(PathOf("tiny.luac"));
  window.ChooseMenuItem(res::ID_FILE_OPEN);
  // The new file's count of 3 appears in hexadecimal at once, so the choice belongs to the page
  // and not to the chunk that was open when it was made.
  EXPECT_EQ(page.edit(1011).GetText(), QStringLiteral("0x00000003"));
  page.button(1017).Click();
  EXPECT_EQ(page.button(1017).GetCheck(), ui::BST_UNCHECKED);
  EXPECT_EQ(page.edit(1011).GetText(), QStringLiteral("3"));
}

TEST_F(MainWindowTest, SelectingAFunctionRefillsAndRetitles) {
  CVeskorDlg& window = StartWith("module.luac");
  window.functionTree->SelectItem(window.treeItems[3].treeItem);
  EXPECT_EQ(window.GetWindowText(), QString::fromUtf8("Veskor for 5.1 : greet — module.luac"));
  // One selection moves the function-head, code and data pages together, each by the function's
  // place in the tree's pre-order, where greet is item 3.
  EXPECT_EQ(window.funheadView.currentIndex, 3u);
  EXPECT_EQ(window.codeView.currentIndex, 3u);
  EXPECT_EQ(window.dataView.currentIndex, 3u);
  EXPECT_EQ(window.funheadView.edit(1008).GetText(), QStringLiteral("1")) << "greet(name)";
  EXPECT_TRUE(dialogs_.boxes.empty()) << "no edits pending, no prompt";
}

TEST_F(MainWindowTest, PendingEditsAreOfferedOnTheNextSelection) {
  for (const int answer : {ui::IDYES, ui::IDNO}) {
    CVeskorDlg& window = StartWith("module.luac");
    // Set directly, so the question is tested apart from the ways of typing that lead to it.
    window.dataView.pendingEdits = true;
    dialogs_.AnswerBox(answer);
    window.functionTree->SelectItem(window.treeItems[1].treeItem);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("数据已经修改是否更新？"));
    EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("提示"));
    EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_YESNO);
    // Yes takes the edits into the chunk, which then counts as modified. No drops them, and the
    // chunk stays unmodified.
    EXPECT_EQ(window.modified, answer == ui::IDYES ? 1 : 0);
    // Either answer settles the edits, and the selection goes on to the new function; there is no
    // way to stay on the old one.
    EXPECT_FALSE(window.dataView.pendingEdits);
    EXPECT_EQ(window.funheadView.currentIndex, 1u);
    dialogs_.boxes.clear();
  }
}

TEST_F(MainWindowTest, OpenOverAChangedChunkAsksFirst) {
  const std::string original = ReadFile(folder_ / "module.luac");
  struct Case {
    int answer;
    bool opensSecond;
    bool savesFirst;
  };
  // Cancel keeps the changed chunk open, No opens the second file and leaves the first as it was
  // on disk, and Yes writes the first before opening the second.
  for (const Case& c : {Case{ui::IDCANCEL, false, false}, Case{ui::IDNO, true, false}, Case{ui::IDYES, true, true}}) {
    CVeskorDlg& window = StartWith("module.luac");
    // Flipping one bit of the first instruction makes a saved file differ from the original. The
    // edit goes past the pages, so the modified mark has to be set by hand.
    window.rootProto->code[0] ^= 0x40;  // an edit in the model
    window.modified = 1;
    // Queued for Cancel too, and TearDown wants no answer left over: the file is picked first, and
    // the question comes after it.
    dialogs_.AnswerFile(PathOf("tiny.luac"));
    dialogs_.AnswerBox(c.answer);
    window.ChooseMenuItem(res::ID_FILE_OPEN);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("是否保存被更改的文件?"));
    EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("警告"));
    EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_YESNOCANCEL | ui::MB_ICONWARNING);
    EXPECT_EQ(window.filePath, PathOf(c.opensSecond ? "tiny.luac" : "module.luac")) << c.answer;
    EXPECT_EQ(ReadFile(folder_ / "module.luac") != original, c.savesFirst) << c.answer;
    if (!c.opensSecond) {
      EXPECT_EQ(window.modified, 1);
    }
    dialogs_.boxes.clear();
    // The Yes round saved over the file, and each round compares with the original bytes, so they
    // are put back.
    std::ofstream(folder_ / "module.luac", std::ios::binary) << original;
  }
}

TEST_F(MainWindowTest, OpeningARejectedFileLeavesNoChunk) {
  CVeskorDlg& window = StartWith("module.luac");
  window.modified = 1;
  dialogs_.AnswerFile(PathOf("not-a-chunk.luac"));
  // Two boxes come in turn: No to saving the changes, then OK to the refusal of the new file.
  dialogs_.AnswerBox(ui::IDNO);
  dialogs_.AnswerBox(ui::IDOK);
  window.ChooseMenuItem(res::ID_FILE_OPEN);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_EQ(dialogs_.boxes[1].text, PathOf("not-a-chunk.luac") + QString::fromUtf8("不是Lua二进制文件：") +
                                        LoaderReason(folder_ / "not-a-chunk.luac"));
  // The old chunk is given up before the new file is read, so a refusal leaves the window empty
  // instead of going back to module.luac.
  ExpectNoFileState(window);
  EXPECT_EQ(window.modified, 0);
}

TEST_F(MainWindowTest, OpenDialogCancelledChangesNothing) {
  CVeskorDlg& window = StartWith("module.luac");
  dialogs_.AnswerFile(std::nullopt);
  window.ChooseMenuItem(res::ID_FILE_OPEN);
  ExpectLoaded(window, PathOf("module.luac"));
  ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
  // The filter is pairs of a label and its patterns, divided by bars and ended by two of them.
  EXPECT_EQ(dialogs_.fileRequests[0].filter,
            QString::fromUtf8("Lua二进制文件(*.luac;*.out)|*.luac;*.out|Lua脚本(*.lua)|*.lua|所有文件(*.*)|*.*||"));
  EXPECT_FALSE(dialogs_.fileRequests[0].save);
}

TEST_F(MainWindowTest, SaveAsKeepsThePathThatWasOpened) {
  CVeskorDlg& window = StartWith("module.luac");
  const std::string original = ReadFile(folder_ / "module.luac");
  window.rootProto->code[0] ^= 0x40;
  window.modified = 1;
  // The page's flag is set beside the window's modified mark, because Save As treats the two
  // differently.
  window.codeView.dataChanged = true;
  dialogs_.AnswerFile(PathOf("copy.luac"));
  window.ChooseMenuItem(res::ID_FILE_SAVE_AS);
  EXPECT_EQ(dialogs_.fileRequests.back().initialName, QStringLiteral("module.luac"));
  EXPECT_TRUE(dialogs_.fileRequests.back().save);
  EXPECT_NE(ReadFile(folder_ / "copy.luac"), original);
  EXPECT_EQ(ReadFile(folder_ / "module.luac"), original);
  EXPECT_EQ(window.filePath, PathOf("module.luac"));
  // The model's mark is cleared while the page's flag stays, and either of them is enough for
  // HasUnsavedChanges, so the window still offers to save the file it has open.
  EXPECT_EQ(window.modified, 0);
  EXPECT_TRUE(window.codeView.dataChanged) << "Save As leaves the pages' flags";
  EXPECT_TRUE(window.HasUnsavedChanges());

  window.saveButton->Click();  // the button does what Save does
  // The path did not move to the copy, so this save goes to module.luac and brings it to the same
  // bytes.
  EXPECT_EQ(ReadFile(folder_ / "module.luac"), ReadFile(folder_ / "copy.luac"));
  EXPECT_FALSE(window.HasUnsavedChanges());
}

TEST_F(MainWindowTest, AnUnchangedChunkSavesByteForByte) {
  CVeskorDlg& window = StartWith("module.luac");
  const std::string original = ReadFile(folder_ / "module.luac");
  // Save works without any change as well, and what the window writes from its model has to be
  // exactly what it read.
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  EXPECT_EQ(ReadFile(folder_ / "module.luac"), original);
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(MainWindowTest, AFailedSaveKeepsTheOldFileAndTheFlags) {
  const fs::path sub = folder_ / "sub";
  fs::create_directories(sub);
  fs::copy_file(folder_ / "module.luac", sub / "game.luac");
  CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString((sub / "game.luac").string())});
  window.modified = 1;
  // The file's place turns into a folder: nothing can be renamed over it.
  fs::remove(sub / "game.luac");
  // The inner folder keeps game.luac from being empty, so it can be neither replaced nor taken
  // away quietly; the check for it below shows that the failed save left it alone.
  fs::create_directories(sub / "game.luac" / "inside");
  dialogs_.AnswerBox(ui::IDOK);
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("无法保存") + window.filePath + QString::fromUtf8("：") +
                                        SystemSays(EISDIR, "是一个目录", "Is a directory"));
  EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("错误"));
  // A failed save must not clear the mark, or the next close would drop the changes without
  // asking.
  EXPECT_EQ(window.modified, 1);
  EXPECT_TRUE(fs::is_directory(sub / "game.luac" / "inside"));

  // Exit answered Yes tries to save, fails, and so does not end the program.
  dialogs_.AnswerBox(ui::IDYES);
  // The second box is the message about the failed save that the answer Yes leads to.
  dialogs_.AnswerBox(ui::IDOK);
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  // A finished exit gives IDCANCEL, so any other result means the window is still running.
  EXPECT_NE(window.Result(), ui::IDCANCEL);
  EXPECT_EQ(window.modified, 1);
}

TEST_F(MainWindowTest, SavesThatCannotFinishKeepTheOldFileAndTheFlags) {
  using Kind = test::FaultFolder::Kind;
  const std::string original = ReadFile(folder_ / "module.luac");
  for (const Kind kind : {Kind::ReadOnly, Kind::Full}) {
    const test::FaultFolder folder(kind, folder_ / (kind == Kind::Full ? "full" : "read-only"), "game.luac", original);
    // False where this system or user cannot set up the fault; the round is then skipped instead
    // of judging an ordinary folder.
    if (!folder.ready()) continue;
    const QString path = QString::fromStdString((folder.path() / "game.luac").string());
    CVeskorDlg& window = Start({QStringLiteral("veskor"), path});
    ASSERT_NE(window.rootProto, nullptr);
    window.rootProto->code[0] ^= 0x40;
    window.modified = 1;
    // Both kinds of mark are set, so the checks below can tell whether a failed save cleared
    // either one.
    window.codeView.dataChanged = true;
    dialogs_.AnswerBox(ui::IDOK);
    window.ChooseMenuItem(res::ID_FILE_SAVE);
    // Save As goes to another name in the same folder, so the fault meets a new file as well as
    // the one to be replaced.
    dialogs_.AnswerFile(QString::fromStdString((folder.path() / "other.luac").string()));
    dialogs_.AnswerBox(ui::IDOK);
    window.ChooseMenuItem(res::ID_FILE_SAVE_AS);
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    // Only the beginning is compared, since the reason after it differs between a folder that
    // cannot be written and a full one.
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(QString::fromUtf8("无法保存") + path + QString::fromUtf8("：")))
        << dialogs_.boxes[0].text.toStdString();
    EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("错误"));
    EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_OK | ui::MB_ICONERROR);
    EXPECT_TRUE(dialogs_.boxes[1].text.startsWith(QString::fromUtf8("无法保存")));
    EXPECT_EQ(window.modified, 1);
    EXPECT_TRUE(window.codeView.dataChanged);
    EXPECT_EQ(ReadFile(folder.path() / "game.luac"), original);
    // A save that stops halfway must not leave a part of the new file behind.
    EXPECT_FALSE(fs::exists(folder.path() / "other.luac"));
    // Drops the window before the fault folder, which goes at the end of this round, so the window
    // does not outlast the file it has open.
    window_.reset();
    dialogs_.boxes.clear();
  }
}

// Damaged and hostile files end in the rejection and the No file state.
TEST_F(MainWindowTest, BadInputEndsInAMessageAndNoFile) {
  const std::string module = ReadFile(folder_ / "module.luac");
  const std::string stripped = ReadFile(fs::path(VESKOR_FIXTURES) / "luac/amd64/module.s.luac");
  test::ProtoSpec child;
  // A text that occurs in the child alone; its place in the bytes tells where to cut so that the
  // file ends inside the child.
  child.constants = {test::Str("inside the child")};
  test::ProtoSpec parent;
  parent.children = {child};
  parent.lineInfo = {1};
  // The local's name is written with its closing zero. It serves as the landmark for a cut inside
  // the debug information.
  parent.locals = {{std::string("local name") + '\0', 0, 1}};
  const std::string withChild = test::BuildChunk(parent);
  // Nested functions as deep as a hostile file likes: every level opens one child.
  const auto deeplyNested = [] {
    test::ChunkBytes bytes;
    bytes.Header();
    const int depth = 100000;
    // Each round writes one function up to its list of children: an empty source name, two line
    // numbers, four single bytes, one instruction, no constants and a count of one child. The next
    // round is that child, so no function is ever finished, and a loader that recursed without a
    // limit would go down 100000 levels.
    for (int i = 0; i < depth; ++i) bytes.String("").Int(0).Int(0).Raw(std::string("\0\0\2\2", 4)).Int(1).Word(0x0080001E).Int(0).Int(1);
    return bytes.bytes();
  };
  // What the message says the file is, before the loader's reason.
  const char* notAChunk = "不是Lua二进制文件";
  const char* cutShort = "不完整，文件被截断";
  const char* damaged = "已损坏";
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // The cuts follow the layout: a header has 12 bytes, so 11 are one too few, and 12 + 8 + 5 = 25
  // stops after the name's eight-byte length and five of its characters. Cut and damaged files are
  // kept apart because the message tells the user which of the two it is.
  const std::vector<Case> cases = {
      {"empty", "", notAChunk},
      {"eleven-header-bytes", module.substr(0, 11), cutShort},
      {"bad-signature", "\x1BLuB\x50" + module.substr(5), notAChunk},  // not Lua 5.1's version either
      {"cut-in-a-string", module.substr(0, 12 + 8 + 5), cutShort},  // inside the source name
      {"cut-in-a-child", withChild.substr(0, withChild.find("inside the child") + 3), cutShort},
      {"cut-in-debug-arrays", withChild.substr(0, withChild.find("local name") + 2), cutShort},
      // Header 12, source name 8 + 12, block 12: the instruction count at 44 becomes 0xFFFFFFFF,
      // more than any file of this size could hold: damage, not a file that ends early.
      {"huge-counts", module.substr(0, 44) + std::string(4, '\xFF') + module.substr(48), damaged},
      {"nested-100000-deep", deeplyNested(), damaged},
      {"stripped-but-cut", stripped.substr(0, stripped.size() - 13), cutShort},
  };
  // The message names the file, says what it is, and gives the loader's reason after it.
  const auto reject = [&](const fs::path& file, std::vector<const char*> says) {
    // Each call makes a new window, takes one box and ends with the boxes cleared, so the calls do
    // not depend on each other.
    dialogs_.AnswerBox(ui::IDOK);
    CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(file.string())});
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << file;
    const QString reason = LoaderReason(file);
    EXPECT_FALSE(reason.isEmpty());
    QStringList expected;
    // Builds one full message for each permitted lead. The generated files may be refused under
    // any of three, while a case from the table gives exactly one.
    for (const char* what : says) {
      expected << QString::fromStdString(file.string()) + QString::fromUtf8(what) + QString::fromUtf8("：") + reason;
    }
    EXPECT_TRUE(expected.contains(dialogs_.boxes[0].text)) << dialogs_.boxes[0].text.toStdString();
    ExpectNoFileState(window);
    dialogs_.boxes.clear();
  };
  for (const Case& c : cases) {
    const fs::path file = folder_ / (std::string(c.name) + ".luac");
    std::ofstream(file, std::ios::binary) << c.bytes;
    reject(file, {c.says});
  }
  // Declared counts near every limit, and what is not a regular file: each either opens (the
  // zeros read as a whole chunk) or ends in its message.
  for (const test::HostileFile& hostile : test::HostileFiles(1 << 20)) {
    const fs::path file = folder_ / ("hostile-" + hostile.name);
    // Not every system can make each of these files; one that could not be made is passed over.
    if (!hostile.make(file)) continue;
    if (hostile.loads) {
      CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(file.string())});
      EXPECT_TRUE(dialogs_.boxes.empty()) << hostile.name;
      ExpectLoaded(window, QString::fromStdString(file.string()));
    } else if (fs::is_regular_file(file)) {
      // Any of the three leads will do here, but the reason after it still has to be the loader's
      // own.
      reject(file, {notAChunk, cutShort, damaged});
    } else {
      dialogs_.AnswerBox(ui::IDOK);
      CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(file.string())});
      ASSERT_EQ(dialogs_.boxes.size(), 1u) << hostile.name;
      // What is not a regular file fails at opening, so its message has the other lead, and the
      // reason is not compared.
      EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(QString::fromUtf8("无法打开"))) << hostile.name;
      ExpectNoFileState(window);
      dialogs_.boxes.clear();
    }
    // Handles folders and special files as well as regular ones, and keeps the next file's place
    // free.
    fs::remove_all(file);
  }
}

TEST_F(MainWindowTest, CloseAndExitAskOnlyWithChanges) {
  CVeskorDlg& window = StartWith("module.luac");
  // A page's flag alone, with modified still 0, has to be enough to bring up the question.
  window.dataView.dataChanged = true;
  dialogs_.AnswerBox(ui::IDCANCEL);
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  ExpectLoaded(window, PathOf("module.luac"));
  EXPECT_TRUE(window.dataView.dataChanged);

  dialogs_.AnswerBox(ui::IDCANCEL);
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  // Zero means that no result has been set yet, so the window is still running.
  EXPECT_EQ(window.Result(), 0) << "Cancel keeps the window open";

  dialogs_.AnswerBox(ui::IDNO);
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  ExpectNoFileState(window);
  // No throws the changes away: the flag goes with the chunk, and so the exit below has nothing to
  // ask about.
  EXPECT_FALSE(window.dataView.dataChanged);
  EXPECT_FALSE(window.dataView.item(1003).IsEnabled());
  EXPECT_FALSE(window.dataView.item(1023).IsEnabled());

  // The three earlier boxes are still recorded, so the count is compared with itself before and
  // after.
  const std::size_t asked = dialogs_.boxes.size();
  window.ChooseMenuItem(res::ID_FILE_EXIT);
  EXPECT_EQ(dialogs_.boxes.size(), asked) << "nothing to save, nothing asked";
  // This is the result a finished exit leaves; other tests use it to tell whether the window
  // ended.
  EXPECT_EQ(window.Result(), ui::IDCANCEL);
}

TEST_F(MainWindowTest, EnterDoesNothingAndEscapeIsExit) {
  CVeskorDlg& window = StartWith("module.luac");
  // Shown explicitly, because the test sends real key events and checks below that the window is
  // still visible.
  window.window()->show();
  QTest::keyClick(window.functionTree->widget(), Qt::Key_Return);
  // Pressed in the tree and again in an edit on a page, as the page is a dialog of its own with
  // its own handling of Enter.
  QTest::keyClick(window.headView.edit(1005).widget(), Qt::Key_Return);
  EXPECT_EQ(window.Result(), 0);
  EXPECT_TRUE(window.window()->isVisible());
  QTest::keyClick(window.headView.edit(1005).widget(), Qt::Key_Escape);
  EXPECT_EQ(window.Result(), 0) << "a page ignores Escape";
  window.modified = 1;
  dialogs_.AnswerBox(ui::IDCANCEL);
  // The same key from a control of the main window itself does reach it, and with a change pending
  // it asks first.
  QTest::keyClick(window.functionTree->widget(), Qt::Key_Escape);
  EXPECT_EQ(dialogs_.boxes.size(), 1u) << "Escape in the main window asks like Exit";
  EXPECT_EQ(window.Result(), 0);
  dialogs_.AnswerBox(ui::IDNO);
  // Closing by the window's frame takes the same way: it asks, and with No it ends with the same
  // result as the menu's Exit.
  window.window()->close();
  EXPECT_EQ(window.Result(), ui::IDCANCEL);
}

TEST_F(MainWindowTest, AnInstructionEditMakesCloseAndExitAsk) {
  for (const int command : {res::ID_FILE_CLOSE, res::ID_FILE_EXIT}) {
    CVeskorDlg& window = StartWith("module.luac");
    window.pageTabs->Choose(2);
    // One row for each instruction, so row 0 below is the function's first instruction.
    ASSERT_EQ(window.codeView.list(1019).GetItemCount(), static_cast<int>(window.rootProto->codeCount));
    // Plays the user's part in the instruction editor: a new operand, then the button that applies
    // it. The editor closes itself, so its result is returned without running a modal loop.
    dialogs_.AnswerModal([](ui::Dialog& editor) {
      editor.edit(1005).SetText(QStringLiteral("3"));
      editor.button(1023).Click();
      return editor.Result();
    });
    // The double click opens the editor for that row and returns only after the scripted answer
    // has finished.
    window.codeView.list(1019).DoubleClick(0);
    EXPECT_TRUE(window.codeView.dataChanged);
    EXPECT_TRUE(window.HasUnsavedChanges());
    // No lets both commands go through, so each round ends with its file unsaved and the next
    // starts from the same bytes.
    dialogs_.AnswerBox(ui::IDNO);
    window.ChooseMenuItem(command);
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("是否保存被更改的文件?"));
    dialogs_.boxes.clear();
  }
}

// Every function visited, the data page's "更新" pressed, saved: nothing may change.
TEST_F(MainWindowTest, EveryFixtureRoundTripsThroughTheWholeWindow) {
  int fixtures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESKOR_FIXTURES) / "luac")) {
    if (entry.path().extension() != ".luac") continue;
    ++fixtures;
    // The folder's name goes into the copy's name because the same file name occurs under several
    // platforms' folders.
    const fs::path copy = folder_ / ("copy-" + entry.path().parent_path().filename().string() + "-" +
                                     entry.path().filename().string());
    fs::copy_file(entry.path(), copy);
    CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(copy.string())});
    ASSERT_NE(window.rootProto, nullptr) << copy;
    window.pageTabs->Choose(3);
    for (const views::FunctionTreeItem& node : window.treeItems) {
      window.functionTree->SelectItem(node.treeItem);
      ASSERT_GE(window.dataView.list(1019).GetItemCount(), 1);
      // Presses "更新" with nothing typed, which sends the shown values back through the page into
      // the chunk. A value that lost anything on its way to the screen would show up in the saved
      // bytes.
      window.dataView.button(1023).Click();
    }
    window.ChooseMenuItem(res::ID_FILE_SAVE);
    // Compared with the fixture and not with what was loaded, so a mistake made alike in reading
    // and writing does not hide.
    EXPECT_EQ(ReadFile(copy), ReadFile(entry.path())) << copy;
  }
  // Keeps the test from passing on an empty or wrong folder, where the loop above would check
  // nothing.
  EXPECT_GE(fixtures, 24);
}

TEST_F(MainWindowTest, AShiftJisChunkConvertedToGbkThroughTheDialog) {
  fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/i386/sjis.luac", folder_ / "sjis.luac");
  ::setenv("VESKOR_ANSI_CODEPAGE", "932", 1);
  // The code page comes from the environment set just before, so the window has to be made after
  // it.
  CVeskorDlg& window = StartWith("sjis.luac");
  window.pageTabs->Choose(3);
  EXPECT_EQ(window.dataView.list(1019).GetItemText(1, 3), QString::fromUtf8("日本テスト"));
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    // Queued before exec, so the steps run inside the dialog's own loop once it is open. Run
    // directly, they would come before the dialog is shown.
    QTimer::singleShot(0, [&dialog] {
      EXPECT_EQ(test::ChosenCodePage(dialog, 1030), QString::fromUtf8("932 日文 (Shift-JIS)")) << "the display code page";
      test::ChooseCodePage(dialog, 1031, 936);
      dialog.button(1003).Click();
    });
    return dialog.window()->exec();
  });
  window.dataView.button(1003).Click();
  EXPECT_TRUE(window.dataView.dataChanged);
  EXPECT_EQ(window.dataView.list(1019).GetItemText(1, 3), QString::fromUtf8("日本テスト")) << "shown in the target";
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  ::setenv("VESKOR_ANSI_CODEPAGE", "936", 1);
  // The file is read again with 936 as the code page, so the text can only look right if the saved
  // bytes were really converted.
  CVeskorDlg& reopened = StartWith("sjis.luac");
  reopened.pageTabs->Choose(3);
  EXPECT_EQ(reopened.dataView.list(1019).GetItemText(1, 3), QString::fromUtf8("日本テスト"));
  EXPECT_EQ(reopened.dataView.list(1019).GetItemText(2, 3), QString::fromUtf8("HP: 日本"));
  // Five characters of two bytes each, followed by the closing zero that the constant keeps as
  // part of its text. Row 1 of the list shows constant 0, because row 0 is the group's heading.
  EXPECT_EQ(reopened.rootProto->ConstantText(0),
            std::string("\xC8\xD5\xB1\xBE\xA5\xC6\xA5\xB9\xA5\xC8") + '\0');
  ::unsetenv("VESKOR_ANSI_CODEPAGE");
}

// A chunk of real text: the first `count` lines of LANG.ENCODING, one string constant each.
fs::path TextChunk(const fs::path& folder, const char* language, const char* encoding, std::size_t count) {
  auto lines = test::CjkLines(language, encoding);
  // Sets the number of lines exactly; the tests ask for few, so that the strings fit in a handful
  // of rows.
  lines.resize(count);
  const fs::path file = folder / (std::string(language) + "-" + encoding + ".luac");
  std::ofstream(file, std::ios::binary) << test::ChunkPrinting(lines);
  return file;
}

QString Utf8Line(const char* language, std::size_t index) {
  // The expected text comes from the same line in the UTF-8 version of the language's file, so the
  // files for the different encodings must agree line by line.
  return QString::fromStdString(test::CjkLines(language, "UTF-8")[index]);
}

// The display code page: found from the chunk, or chosen in 查看 > 显示编码 and remembered.
TEST_F(MainWindowTest, TheDisplayCodePageIsDetectedOrChosen) {
  if (!test::HaveCjkText()) GTEST_SKIP() << "scripts/cjk-text makes the text";
  ::unsetenv("VESKOR_ANSI_CODEPAGE");
  const fs::path gbk = TextChunk(folder_, "zh_CN", "GBK", 6);
  CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(gbk.string())});
  EXPECT_TRUE(window.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_AUTO));
  EXPECT_EQ(window.MenuItemText(res::ID_VIEW_CODEPAGE_AUTO), QString::fromUtf8("自动检测(&A)"));
  // The menu's code pages are addressed by their place after the first: 6 is 65001, 8 is 932 and 9
  // is 936.
  EXPECT_EQ(window.MenuItemText(res::ID_VIEW_CODEPAGE_FIRST + 9), QString::fromUtf8("936 简体中文 (GBK)"));
  window.pageTabs->Choose(3);
  // Row 0 is the group, row 1 "print", row 2 the first line.
  EXPECT_EQ(window.dataView.list(1019).GetItemText(2, 3), Utf8Line("zh_CN", 0));

  window.ChooseMenuItem(res::ID_VIEW_CODEPAGE_FIRST + 6);  // 65001
  EXPECT_TRUE(window.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_FIRST + 6));
  EXPECT_FALSE(window.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_AUTO));
  // Bytes that are not valid in the chosen code page leave the cell empty instead of filling it
  // with wrong characters.
  EXPECT_EQ(window.dataView.list(1019).GetItemText(2, 3), QString()) << "GBK is no UTF-8";
  window.ChooseMenuItem(res::ID_VIEW_CODEPAGE_FIRST + 9);  // 936
  EXPECT_EQ(window.dataView.list(1019).GetItemText(2, 3), Utf8Line("zh_CN", 0));

  const fs::path big5 = TextChunk(folder_, "zh_TW", "BIG5", 6);
  CVeskorDlg& again = Start({QStringLiteral("veskor"), QString::fromStdString(big5.string())});
  // The remembered choice holds for another chunk too, even though this one is Big5; detection
  // takes over again only when 自动检测 is chosen.
  EXPECT_TRUE(again.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_FIRST + 9)) << "the choice is remembered";
  again.ChooseMenuItem(res::ID_VIEW_CODEPAGE_AUTO);
  again.pageTabs->Choose(3);
  EXPECT_EQ(again.dataView.list(1019).GetItemText(2, 3), Utf8Line("zh_TW", 0)) << "Big5, detected";
}

// Big5 to GBK through the encoding dialog; the text reads the same in the new code page.
TEST_F(MainWindowTest, ABig5ChunkConvertedToGbkThroughTheDialog) {
  if (!test::HaveCjkText()) GTEST_SKIP() << "scripts/cjk-text makes the text";
  ::unsetenv("VESKOR_ANSI_CODEPAGE");
  const fs::path big5 = TextChunk(folder_, "zh_TW", "BIG5", 6);
  CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(big5.string())});
  window.pageTabs->Choose(3);
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    QTimer::singleShot(0, [&dialog] {
      EXPECT_EQ(test::ChosenCodePage(dialog, 1030), QString::fromUtf8("950 繁体中文 (Big5)")) << "as detected";
      test::ChooseCodePage(dialog, 1031, 936);
      dialog.button(1003).Click();
    });
    return dialog.window()->exec();
  });
  // The page's button 1003 opens the dialog, in which the number 1003 belongs to a different
  // button, the one that starts the conversion.
  window.dataView.button(1003).Click();
  EXPECT_TRUE(dialogs_.boxes.empty()) << "every character converted";
  // The display code page follows the target; 查看 still says 自动检测.
  EXPECT_TRUE(window.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_AUTO));
  // Line n stands in row n + 2, after the group's heading and the name print.
  for (std::size_t line = 0; line < 6; ++line) {
    EXPECT_EQ(window.dataView.list(1019).GetItemText(static_cast<int>(line) + 2, 3), Utf8Line("zh_TW", line));
  }
  const auto gbk = test::CjkLines("zh_TW", "GBK");
  // Constant 0 is print, so the first line is constant 1. Its bytes are compared with the GBK file
  // of the same text, which the window had no part in making.
  EXPECT_EQ(window.rootProto->ConstantText(1), gbk[0] + '\0');
}

// Characters with no form in the target are counted, and the count is shown after the dialog.
TEST_F(MainWindowTest, TheDialogWarnsOfCharactersThatDidNotConvert) {
  // Lua's escapes are decimal: 177 and 178 are the bytes B1 and B2, and 147 and 250 are 93 and FA.
  std::ofstream(folder_ / "kana.luac", std::ios::binary)
      << test::CompileLua("print(\"\\177\\178\")\nprint(\"\\147\\250\")\n");  // half-width katakana, then 日
  CVeskorDlg& window = StartWith("kana.luac");
  window.pageTabs->Choose(3);
  dialogs_.AnswerModal([](ui::Dialog& dialog) {
    QTimer::singleShot(0, [&dialog] {
      // Both code pages are chosen by hand, since so short a text need not be recognized as
      // Shift-JIS.
      test::ChooseCodePage(dialog, 1030, 932);
      test::ChooseCodePage(dialog, 1031, 936);
      dialog.button(1003).Click();
    });
    return dialog.window()->exec();
  });
  dialogs_.AnswerBox(ui::IDOK);
  window.dataView.button(1003).Click();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("有2个字符无法转换"));
  EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("警告"));
  EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_OK | ui::MB_ICONWARNING);
  // A string with characters that have no form in the target keeps its old bytes whole, and the
  // other string is converted all the same. The count in the message is of characters, here 2, and
  // not of strings.
  EXPECT_EQ(window.rootProto->ConstantText(1), std::string("\xB1\xB2") + '\0') << "left as it was";
  EXPECT_EQ(window.rootProto->ConstantText(2), std::string("\xC8\xD5") + '\0');
}

// 文件 > 导出翻译 writes the texts as a PO file; 导入翻译 puts a translated one into the chunk,
// marks it modified and says what it did; a file that does not fit changes nothing.
TEST_F(MainWindowTest, TranslationsGoOutAndComeBackThroughTheFileMenu) {
  std::ofstream(folder_ / "game.luac", std::ios::binary) << test::CompileLua("print('Hello')\nprint('World')\n");
  CVeskorDlg& window = StartWith("game.luac");
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_EXPORT_TRANSLATIONS), QString::fromUtf8("导出翻译(&E)..."));
  EXPECT_EQ(window.MenuItemText(res::ID_FILE_IMPORT_TRANSLATIONS), QString::fromUtf8("导入翻译(&I)..."));
  dialogs_.AnswerFile(PathOf("game.po"));
  window.ChooseMenuItem(res::ID_FILE_EXPORT_TRANSLATIONS);
  // The suggested name is the chunk's with its ending exchanged for .po.
  EXPECT_EQ(dialogs_.fileRequests.back().initialName, QStringLiteral("game.po"));
  EXPECT_TRUE(dialogs_.fileRequests.back().save);
  std::string po = ReadFile(folder_ / "game.po");
  // The reference names the function and the constant: function 0, constant 1, because constant 0
  // is the name print. The empty translation is for the translator to fill in.
  EXPECT_NE(po.find("#: 0:k1\nmsgid \"Hello\"\nmsgstr \"\""), std::string::npos) << po;
  EXPECT_EQ(po.find("msgid \"print\""), std::string::npos) << "names are no texts";
  // An export only reads the chunk, so it must not mark it as changed.
  EXPECT_FALSE(window.HasUnsavedChanges());

  po.replace(po.find("msgid \"Hello\"\nmsgstr \"\""), 25, "msgid \"Hello\"\nmsgstr \"你好\"");
  // "Gone" is not a text of this chunk, so the import finds an entry without a match.
  std::ofstream(folder_ / "zh.po", std::ios::binary) << po + "\nmsgid \"Gone\"\nmsgstr \"走了\"\n";
  dialogs_.AnswerFile(PathOf("zh.po"));
  dialogs_.AnswerBox(ui::IDOK);
  window.ChooseMenuItem(res::ID_FILE_IMPORT_TRANSLATIONS);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  // The three numbers are one for each case: "Hello" is changed, "World" has an empty translation,
  // and "Gone" matches nothing.
  EXPECT_EQ(dialogs_.boxes[0].text, QString::fromUtf8("已改变1处字符串，1个文本没有翻译，1个条目没有匹配"));
  EXPECT_EQ(dialogs_.boxes[0].caption, QString::fromUtf8("翻译"));
  EXPECT_EQ(window.rootProto->ConstantText(1), "你好" + std::string(1, '\0'));
  EXPECT_TRUE(window.HasUnsavedChanges());

  // Two entries for one text: refused with the line, and the chunk as it was.
  std::ofstream(folder_ / "bad.po", std::ios::binary) << po + "\nmsgid \"World\"\nmsgstr \"A\"\n\nmsgid \"World\"\nmsgstr \"B\"\n";
  dialogs_.AnswerFile(PathOf("bad.po"));
  dialogs_.AnswerBox(ui::IDOK);
  window.ChooseMenuItem(res::ID_FILE_IMPORT_TRANSLATIONS);
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_TRUE(dialogs_.boxes[1].text.startsWith(QString::fromUtf8("没有导入"))) << dialogs_.boxes[1].text.toStdString();
  // The file's name followed by a colon is how the message leads to the faulty line.
  EXPECT_TRUE(dialogs_.boxes[1].text.contains(QStringLiteral("bad.po:"))) << dialogs_.boxes[1].text.toStdString();
  EXPECT_EQ(dialogs_.boxes[1].type, ui::MB_OK | ui::MB_ICONERROR);
  // The file is refused as a whole, so "World" takes neither of the two translations.
  EXPECT_EQ(window.rootProto->ConstantText(2), "World" + std::string(1, '\0'));
}

TEST_F(MainWindowTest, UnknownTagsAreAskedAbout) {
  test::ProtoSpec proto;
  // A constant with a type tag that the loader does not know, placed after an ordinary string.
  proto.constants = {test::Str("a"), test::Tag(9)};
  std::ofstream(folder_ / "tagged.luac", std::ios::binary) << test::BuildChunk(proto);
  // Yes means break, so nothing is loaded. No goes on, and the chunk opens with the unknown
  // constant in it.
  for (const int answer : {ui::IDYES, ui::IDNO}) {
    // Queued before the window is made, because the loader asks while it reads the file from the
    // command line.
    dialogs_.AnswerBox(answer);
    CVeskorDlg& window = StartWith("tagged.luac");
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << "after Yes nothing more is shown";
    EXPECT_EQ(dialogs_.boxes[0].text,
              QStringLiteral("Found a undefine of Constant'type!! Type is 9.\nIf you wanted break , please click Yes!"));
    EXPECT_EQ(dialogs_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_ICONERROR | ui::MB_YESNO);
    EXPECT_FALSE(dialogs_.boxes[0].hasOwner);
    if (answer == ui::IDYES) {
      ExpectNoFileState(window);
    } else {
      ExpectLoaded(window, PathOf("tagged.luac"));
    }
    dialogs_.boxes.clear();
  }
}

TEST_F(MainWindowTest, AboutShowsTheAboutBox) {
  CVeskorDlg& window = Start();
  QString caption;
  dialogs_.AnswerModal([&caption](ui::Dialog& about) {
    // Read before the click, while the box is still open; the test looks at it after the box has
    // gone.
    caption = about.GetWindowText();
    about.button(1).Click();
    return about.Result();
  });
  window.ChooseMenuItem(res::ID_APP_ABOUT);
  ASSERT_EQ(dialogs_.modalRuns.size(), 1u);
  EXPECT_EQ(dialogs_.modalRuns[0]->id, res::IDD_ABOUTBOX);
  EXPECT_EQ(caption, QString::fromUtf8("关于"));
  // The box's text keeps its pattern around the one version the programs and the build share.
  EXPECT_STREQ(dialogs_.modalRuns[0]->controls[1].text, "Veskor For 5.1，" VESKOR_VERSION " 版");
}

// The title names the function and the file, with a '*' while there are unsaved changes.
TEST_F(MainWindowTest, TheTitleNamesTheFunctionTheFileAndUnsavedChanges) {
  CVeskorDlg& window = StartWith("module.luac");
  const QString clean = QString::fromUtf8("Veskor for 5.1 : 全局 — module.luac");
  EXPECT_EQ(window.GetWindowText(), clean);
  // A string typed into the data page.
  window.pageTabs->Choose(3);
  // An entry has to be selected first, since the text field edits the selected row. Row 0 is the
  // group's heading, so row 1 is the first string.
  window.dataView.list(1019).SelectRow(1);
  window.dataView.richEdit(1021).SetText(QStringLiteral("Bag"));
  EXPECT_EQ(window.GetWindowText(), clean + u'*');
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  EXPECT_EQ(window.GetWindowText(), clean);
  // An instruction changed in the editor.
  window.pageTabs->Choose(2);
  dialogs_.AnswerModal([](ui::Dialog& editor) {
    editor.edit(1005).SetText(QStringLiteral("3"));
    editor.button(1023).Click();
    return editor.Result();
  });
  window.codeView.list(1019).DoubleClick(0);
  EXPECT_EQ(window.GetWindowText(), clean + u'*');
  window.functionTree->SelectItem(window.treeItems[3].treeItem);
  // The star stays when another function is selected: it belongs to the file and not to the
  // function named beside it.
  EXPECT_EQ(window.GetWindowText(), QString::fromUtf8("Veskor for 5.1 : greet — module.luac*"));
  dialogs_.AnswerFile(PathOf("copy.luac"));
  window.ChooseMenuItem(res::ID_FILE_SAVE_AS);
  EXPECT_TRUE(window.GetWindowText().endsWith(u'*')) << "Save As leaves the page's change unsaved";
  // The page's change is still unsaved after Save As, so Close asks, and No lets it go.
  dialogs_.AnswerBox(ui::IDNO);
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  EXPECT_EQ(window.GetWindowText(), QStringLiteral("Veskor for 5.1"));
}

// After a conversion the strings show in the target code page: the detected one is replaced
// for this chunk, a chosen one moves to the target. "全部函数" converts every function.
TEST_F(MainWindowTest, AfterAConversionTheChunkShowsInTheTargetCodePage) {
  ::unsetenv("VESKOR_ANSI_CODEPAGE");
  fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/amd64/panels.luac", folder_ / "panels.lua");
  // Run twice because the outcome differs: a detected code page is replaced for this chunk with
  // 自动检测 still checked, while a chosen one moves the menu's own mark.
  for (const bool chosen : {false, true}) {
    CVeskorDlg& window = StartWith("panels.lua");
    if (chosen) window.ChooseMenuItem(res::ID_VIEW_CODEPAGE_FIRST + 8);  // 932
    window.functionTree->SelectItem(window.treeItems[1].treeItem);  // InfoBox_Coordinate:OnFrameCreate
    window.pageTabs->Choose(3);
    ui::ListControl& data = window.dataView.list(1019);
    const auto contents = [&data] {
      QStringList texts;
      // Starts at row 1 to leave out the group's heading, which is no string from the chunk.
      for (int row = 1; row < data.GetItemCount(); ++row) texts << data.GetItemText(row, 3);
      return texts;
    };
    const QStringList before = contents();
    // The text must read correctly before the conversion. Otherwise the comparison afterwards
    // could find the same wrong characters twice and pass.
    ASSERT_TRUE(before.contains(QString::fromUtf8("座標"))) << before.join(u'|').toStdString();
    dialogs_.AnswerModal([](ui::Dialog& dialog) {
      QTimer::singleShot(0, [&dialog] {
        EXPECT_EQ(test::ChosenCodePage(dialog, 1030), QString::fromUtf8("932 日文 (Shift-JIS)"));
        EXPECT_EQ(test::ChosenCodePage(dialog, 1031), QString::fromUtf8("936 简体中文 (GBK)"));
        dialog.button(1034).Click();  // 全部函数
        dialog.button(1003).Click();
      });
      return dialog.window()->exec();
    });
    window.dataView.button(1003).Click();
    EXPECT_EQ(contents(), before) << "converted strings read as they did";
    // The pages read strings through the thread's code page, so it has to have moved to the target
    // in both rounds.
    EXPECT_EQ(platform::GetThreadAnsiCodePage(), 936u);
    EXPECT_EQ(window.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_AUTO), !chosen);
    EXPECT_EQ(window.IsMenuItemChecked(res::ID_VIEW_CODEPAGE_FIRST + 9), chosen) << "the choice follows to 936";
    // Another function was converted too, and shows right.
    window.functionTree->SelectItem(window.treeItems[4].treeItem);  // Inventory_EquipmentPanel:OnItemLButtonDown
    EXPECT_TRUE(contents().contains(QString::fromUtf8("この装備は変更できません"))) << contents().join(u'|').toStdString();
    EXPECT_EQ(window.functionTree->GetItemText(window.treeItems[4].treeItem), QStringLiteral("Inventory_EquipmentPanel:OnItemLButtonDown"));
    EXPECT_TRUE(window.GetWindowText().endsWith(u'*'));
    dialogs_.AnswerBox(ui::IDNO);
    window.ChooseMenuItem(res::ID_FILE_CLOSE);
  }
  // The code page belongs to the thread and outlasts the window, so it is set back to 0 for the
  // tests that follow in the same process.
  platform::SetThreadAnsiCodePage(0);
}

// Open and Save As start in the open chunk's folder with its name, else in the last folder used.
TEST_F(MainWindowTest, FileDialogsStartInTheChunksFolderWithItsName) {
  const fs::path game = folder_ / "game";
  fs::create_directories(game);
  // The chunk gets the ending .lua, so the dialog has to pick the filter that lists it and not
  // simply the first one.
  fs::copy_file(folder_ / "tiny.luac", game / "ui.lua");
  CVeskorDlg& window = Start();
  dialogs_.AnswerFile(std::nullopt);
  window.ChooseMenuItem(res::ID_FILE_OPEN);
  EXPECT_TRUE(dialogs_.fileRequests.back().initialFolder.isEmpty()) << "nothing opened yet";
  // Opens the file from another folder than the fixture's, so the folder suggested next can only
  // come from this opening.
  dialogs_.AnswerFile(QString::fromStdString((game / "ui.lua").string()));
  window.ChooseMenuItem(res::ID_FILE_OPEN);
  ASSERT_NE(window.rootProto, nullptr);
  for (const int command : {res::ID_FILE_OPEN, res::ID_FILE_SAVE_AS}) {
    dialogs_.AnswerFile(std::nullopt);
    window.ChooseMenuItem(command);
    const ui::FileDialogRequest& request = dialogs_.fileRequests.back();
    EXPECT_EQ(request.initialFolder, QString::fromStdString(game.string())) << command;
    EXPECT_EQ(request.initialName, QStringLiteral("ui.lua")) << command;
    // Filters count from 0: the first is for *.luac and *.out, and the second for *.lua.
    EXPECT_EQ(request.initialFilter, 1) << "Lua脚本(*.lua) lists the chunk";
  }
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  // A new window with no chunk has a folder to start in but no file, so the name is empty and the
  // filter is the first again.
  CVeskorDlg& again = Start();
  dialogs_.AnswerFile(std::nullopt);
  again.ChooseMenuItem(res::ID_FILE_OPEN);
  EXPECT_EQ(dialogs_.fileRequests.back().initialFolder, QString::fromStdString(game.string())) << "the last folder used";
  EXPECT_TRUE(dialogs_.fileRequests.back().initialName.isEmpty());
  EXPECT_EQ(dialogs_.fileRequests.back().initialFilter, 0);
}

// The error box of a folder named on the command line, as Qt shows it: over the middle of the
// window, before the window is used, with the system's reason in Chinese where it has one.
TEST_F(MainWindowTest, AFoldersErrorBoxIsCentredOnTheWindow) {
  ui::SetDialogService(nullptr);  // the real boxes
  QRect box;
  QString text;
  // Queued before the window is made, because the box appears during Start and holds it there
  // until someone answers. The timer runs inside the box's own loop.
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    box = shown->frameGeometry();
    text = shown->text();
    // Ends the box. Without it Start would not return.
    shown->accept();
  });
  const QString path = QString::fromStdString(folder_.string());
  CVeskorDlg& window = Start({QStringLiteral("veskor"), path});
  // The script is put back before the checks, so that a failed one does not leave the real boxes
  // in place to block a later test.
  ui::SetDialogService(&dialogs_);
  // Still null if the timer found no box, and then the position below would mean nothing.
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(text, QString::fromUtf8("无法打开") + path + QString::fromUtf8("：") +
                      SystemSays(EISDIR, "是一个目录", "Is a directory"));
  const QPoint middle = window.window()->geometry().center();
  // The distance is the sum of the horizontal and vertical offsets, so the two together may be at
  // most 4 pixels off, as halves get rounded.
  EXPECT_LE((box.center() - middle).manhattanLength(), 4) << "box at " << box.center().x() << "," << box.center().y();
  // A centre further right than half the width means that the left edge is to the right of 0: the
  // window had its place before the box was centred on it.
  EXPECT_GT(middle.x(), window.window()->width() / 2) << "the window is not in the screen's corner";
  ExpectNoFileState(window);
}

TEST_F(MainWindowTest, TheMessageSaysWhatAFileThatDoesNotOpenIs) {
  const std::string module = test::ReadFile(folder_ / "module.luac");
  struct Case {
    const char* name;
    std::string bytes;
    const char* lead;
    const char* says;
  };
  const char* notAChunk = "不是Lua二进制文件";
  // The lengths are given because the bytes contain zeros, which would end the text early. The
  // fifth byte, 53, makes the first file a Lua 5.3 chunk, and its byte at offset 6 is hexadecimal
  // 19, the 25 that the message reports. In the third file four letters stand before the chunk, so
  // it starts at byte 4.
  const Case cases[] = {
      {"lua53.luac", std::string("\x1BLua\x53\x00\x19\x93\r\n\x1a\n\x04\x08\x04\x08\x08", 17) + std::string(40, '\0'), notAChunk,
       "a Lua 5.3 chunk; Veskor opens Lua 5.1 chunks only (header at offset 6: unsupported endianness 25)"},
      {"cut.luac", module.substr(0, 100), "不完整，文件被截断", "the file ends at byte 100 while reading "},
      {"inside.bin", "HEAD" + module, notAChunk, "a chunk starts at byte 4; --offset 4 opens it there"},
      {"empty.luac", "", notAChunk, "the file is empty"},
  };
  for (const Case& c : cases) {
    const fs::path file = folder_ / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    dialogs_.AnswerBox(ui::IDOK);
    CVeskorDlg& window = Start({QStringLiteral("veskor"), QString::fromStdString(file.string())});
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << c.name;
    // Compares the beginning only, since the message for the cut file goes on to name what was
    // being read.
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(QString::fromStdString(file.string()) + QString::fromUtf8(c.lead) +
                                                  QString::fromUtf8("：") + QString::fromUtf8(c.says)))
        << dialogs_.boxes[0].text.toStdString();
    ExpectNoFileState(window);
    dialogs_.boxes.clear();
  }
}

TEST_F(MainWindowTest, WrappedChunksOpenAndSaveAsTheyCame) {
  const std::string module = test::ReadFile(folder_ / "module.luac");
  // The header handed in has 17 bytes: 10 of fixed fields and the name m.luac with its closing
  // zero. Its length is given because of the zeros in it. The stored name differs from the file's,
  // so a save that made a new header instead of keeping this one would be noticed.
  const std::string gzip = container::Deflate(module, container::Compression::Gzip,
                                              std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03m.luac\0", 17), "", 6);
  std::ofstream(folder_ / "module.luac.gz", std::ios::binary) << gzip;
  CVeskorDlg& window = StartWith("module.luac.gz");
  EXPECT_TRUE(dialogs_.boxes.empty());
  ExpectLoaded(window, PathOf("module.luac.gz"));
  // The header page names the wrapping in this field.
  EXPECT_EQ(window.headView.edit(1013).GetText(), QStringLiteral("gzip"));
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  EXPECT_EQ(test::ReadFile(folder_ / "module.luac.gz"), gzip) << "unchanged: the very bytes";
  // Save As of a gzip file writes gzip again.
  dialogs_.AnswerFile(PathOf("copy.gz"));
  window.ChooseMenuItem(res::ID_FILE_SAVE_AS);
  // The copy too has the same bytes, the name stored inside included, although it was saved under
  // another name.
  EXPECT_EQ(test::ReadFile(folder_ / "copy.gz"), gzip);
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  EXPECT_EQ(window.headView.edit(1013).GetText(), QString());
}

TEST_F(MainWindowTest, AnEncryptedFileAsksForTheKeyAndKeepsItForThatFileOnly) {
  const std::string module = test::ReadFile(folder_ / "module.luac");
  // The sign stands in front of the encrypted bytes in plain form, which is what lets the window
  // recognize it and suggest it.
  const std::string encrypted = "SIGN" + container::XxteaEncrypt(module, "k3y of the game");
  std::ofstream(folder_ / "module.enc", std::ios::binary) << encrypted;
  struct Case {
    const char* key;  // nothing: the prompt is cancelled
    const char* says;
  };
  // A cancelled prompt and a wrong key are told apart: the first explains why a key was asked for,
  // the second says that the key given did not work.
  for (const Case& c : {Case{nullptr, "probably encrypted: it starts with the sign \"SIGN\""},
                        Case{"wrong", "the key does not decrypt this file"}}) {
    // The prompt comes first and the message after it, so each failing round needs one answer of
    // each kind.
    dialogs_.AnswerModal([&](ui::Dialog& prompt) {
      EXPECT_EQ(prompt.edit(1002).GetText(), QStringLiteral("SIGN")) << "the sign is suggested";
      if (c.key == nullptr) {
        prompt.button(ui::IDCANCEL).Click();
      } else {
        prompt.edit(1001).SetText(QString::fromUtf8(c.key));
        prompt.button(ui::IDOK).Click();
      }
      return prompt.Result();
    });
    dialogs_.AnswerBox(ui::IDOK);
    CVeskorDlg& window = StartWith("module.enc");
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(dialogs_.boxes[0].text.contains(QString::fromUtf8(c.says))) << dialogs_.boxes[0].text.toStdString();
    ExpectNoFileState(window);
    dialogs_.boxes.clear();
  }
  // Asked again, since the failed tries left no key behind. The sign is not typed here, so the
  // suggested one has to be used.
  dialogs_.AnswerModal([](ui::Dialog& prompt) {
    prompt.edit(1001).SetText(QStringLiteral("k3y of the game"));
    prompt.button(ui::IDOK).Click();
    return prompt.Result();
  });
  CVeskorDlg& window = StartWith("module.enc");
  EXPECT_TRUE(dialogs_.boxes.empty());
  ExpectLoaded(window, PathOf("module.enc"));
  EXPECT_EQ(window.headView.edit(1013).GetText(), QString::fromUtf8("XXTEA with the sign \"SIGN\""));
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  // The same key and sign give the same bytes again, so the whole file can be compared.
  EXPECT_EQ(test::ReadFile(folder_ / "module.enc"), encrypted) << "encrypted again with the same key and sign";
  // Goes through the whole store to show that the key was not written next to the recent files and
  // other remembered values.
  QSettings settings(QStringLiteral("Veskor"), QStringLiteral("veskor"));
  for (const QString& key : settings.allKeys()) {
    EXPECT_FALSE(settings.value(key).toString().contains(QStringLiteral("k3y"))) << key.toStdString();
    // A value that is a list of several strings gives an empty text from toString, so lists are
    // joined and searched separately.
    EXPECT_FALSE(settings.value(key).toStringList().join(u' ').contains(QStringLiteral("k3y"))) << key.toStdString();
  }
}

TEST_F(MainWindowTest, AHeaderThatStillReadsAsLua51IsNoticedOnce) {
  const std::string module = test::ReadFile(folder_ / "module.luac");
  // Changes the signature's last letter from a to B, which the message reports as the byte 42; the
  // rest of the header still reads as Lua 5.1.
  std::ofstream(folder_ / "changed.luac", std::ios::binary) << "\x1BLuB" + module.substr(4);
  dialogs_.AnswerBox(ui::IDOK);
  CVeskorDlg& window = StartWith("changed.luac");
  ExpectLoaded(window, PathOf("changed.luac"));
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].text.contains(QStringLiteral("the signature is 1B 4C 75 42"))) << dialogs_.boxes[0].text.toStdString();
  // Each selection fills the pages anew, and none of them may bring the notice up again.
  for (const auto& item : window.treeItems) window.functionTree->SelectItem(item.treeItem);
  EXPECT_EQ(dialogs_.boxes.size(), 1u) << "once";
  window.ChooseMenuItem(res::ID_FILE_SAVE);
  EXPECT_EQ(test::ReadFile(folder_ / "changed.luac"), "\x1BLuB" + module.substr(4)) << "the signature is kept";
}

}  // namespace
}  // namespace veskor::app
