// The source page in the window: it shows the selected function as source in the display code
// page, finds in its lines, leads from a line to its instructions and from an instruction to its
// line, and fills a long function in the background, cancelled by another selection or Close.
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/veskor_dlg.h"
#include "decompile/decompile.h"
#include "chunk/reader.h"
#include "res/resources.h"
#include "tests/support/files.h"
#include "tests/support/lua_source.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::app {
namespace {

namespace fs = std::filesystem;

constexpr int kCodeList = 1019;
constexpr int kSourceList = 1019;
constexpr int kProgressBar = 1032;
constexpr int kTabCode = 2;
constexpr int kTabSource = 4;

class SourcePageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("veskor-source-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    window_.reset();
    fs::remove_all(folder_);
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }
  CVeskorDlg& Start(const QString& path) {
    window_ = std::make_unique<CVeskorDlg>(QStringList{QStringLiteral("veskor"), path});
    window_->Create();
    window_->window()->show();
    QCoreApplication::processEvents();
    return *window_;
  }
  static QString Fixture(const char* name) { return QString::fromUtf8(VESKOR_FIXTURES) + "/luac/amd64/" + name; }
  // A chunk of `lines` statements in the main function and a small function after them.
  QString LongChunk(int lines) {
    std::string source = "local a = 0\n";
    for (int i = 0; i < lines; ++i) source += "a = a + 1\n";
    source += "function tail(x) return x * 2 end\n";
    const fs::path path = folder_ / "long.luac";
    std::ofstream(path, std::ios::binary) << test::CompileLua(source);
    return QString::fromStdString(path.string());
  }
  static std::vector<std::string> Rows(CVeskorDlg& window) {
    std::vector<std::string> rows;
    ui::ListControl& list = window.sourceView.list(kSourceList);
    for (int row = 0; row < list.GetItemCount(); ++row) rows.push_back(list.GetItemText(row, 1).toStdString());
    return rows;
  }
  static void WaitForFill(CVeskorDlg& window) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window.sourceView.Filling() && std::chrono::steady_clock::now() < until) QTest::qWait(5);
    ASSERT_FALSE(window.sourceView.Filling());
  }
  // The lines the decompiler writes for function `function` of the file, decoded in `codePage`.
  static std::vector<std::string> DecompiledLines(const QString& path, std::uint32_t function, std::uint32_t codePage) {
    chunk::Chunk chunk;
    EXPECT_TRUE(chunk::LoadChunk(test::ReadFile(path.toStdString()), chunk.header, chunk.root).ok());
    decompile::DecompileOptions options;
    options.strings = decompile::StringForm::Utf8;
    options.codePage = codePage;
    if (function > 0) options.function = function;
    const std::string text = decompile::DecompileToString(chunk, options);
    chunk::ReleaseFunctionProto(&chunk.root);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }
  static int RowHolding(CVeskorDlg& window, const std::string& text) {
    const std::vector<std::string> rows = Rows(window);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      if (rows[row].find(text) != std::string::npos) return static_cast<int>(row);
    }
    return -1;
  }

  fs::path folder_;
  test::ScriptedDialogs dialogs_;
  std::unique_ptr<CVeskorDlg> window_;
};

// What the page shows is the decompiler's text of the selected function, strings decoded in the
// display code page, in a fixed-pitch font, made only once the page is shown.
TEST_F(SourcePageTest, ShowsTheSelectedFunctionAsSourceInTheDisplayCodePage) {
  struct Case {
    const char* file;
    std::uint32_t function;
    const char* holds;  // UTF-8
  };
  const Case cases[] = {
      {"module.luac", 0, "function Inventory:add(item, amount)"},
      {"module.luac", 3, "\"hello, \" .. name .. \"\\n\\9see you\\\\soon\""},
      {"module.luac", 5, "return function()"},
      {"sjis.luac", 0, "local title = \"日本テスト\""},
  };
  for (const Case& c : cases) {
    CVeskorDlg& window = Start(Fixture(c.file));
    window.functionTree->SelectItem(window.treeItems[c.function].treeItem);
    EXPECT_EQ(window.sourceView.list(kSourceList).GetItemCount(), 0) << "nothing is written before the page shows";
    window.pageTabs->Choose(kTabSource);
    ASSERT_TRUE(window.sourceView.IsWindowShown());
    const std::vector<std::string> rows = Rows(window);
    EXPECT_EQ(rows, DecompiledLines(Fixture(c.file), c.function, window.DisplayCodePage())) << c.file << " " << c.function;
    EXPECT_GE(RowHolding(window, c.holds), 0) << c.file << " " << c.function;
    EXPECT_EQ(window.sourceView.list(kSourceList).GetItemText(0, 0), QStringLiteral("1"));
    EXPECT_TRUE(QFontInfo(window.sourceView.list(kSourceList).view()->font()).fixedPitch());
  }
}

// Selecting a line and switching to the code page selects the line's instructions; a line of a
// function inside the shown one selects that function. 转到 on a code row that names no other row
// shows its line; with debug information the lines are the source's own.
TEST_F(SourcePageTest, LinesLeadToTheirInstructionsAndBack) {
  CVeskorDlg& window = Start(Fixture("module.luac"));
  window.pageTabs->Choose(kTabSource);
  const int row = RowHolding(window, "if value < low then");
  ASSERT_GE(row, 0);
  window.sourceView.list(kSourceList).SelectRow(row);
  window.pageTabs->Choose(kTabCode);
  EXPECT_EQ(window.codeView.currentIndex, 4u) << "clamp";
  ui::ListControl& code = window.codeView.list(kCodeList);
  const std::vector<int> selected = code.GetSelectedRows();
  ASSERT_FALSE(selected.empty());
  const chunk::FunctionProto& clamp = *window.codeView.CurrentProto();
  for (const int pc : selected) EXPECT_EQ(clamp.lineInfo[pc], static_cast<std::uint32_t>(row + 1)) << "pc " << pc;
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 2})) << "LT, JMP, RETURN";

  // 转到 on an ADD of clamp's caller, the main function's loop, shows the source at its line.
  window.functionTree->SelectItem(window.treeItems[0].treeItem);
  const auto& rows = window.codeView.decodedCode;
  int add = -1;
  for (std::size_t pc = 0; pc < rows.size() && add < 0; ++pc) {
    if (rows[pc].opcode == instructions::kOpGetGlobal) add = static_cast<int>(pc);
  }
  ASSERT_GE(add, 0);
  code.SelectRow(add);
  window.ChooseMenuItem(res::ID_EDIT_GOTO);
  EXPECT_EQ(window.pageTabs->GetCurSel(), kTabSource);
  EXPECT_EQ(window.sourceView.GetSelectedRow() + 1, static_cast<int>(window.rootProto->lineInfo[add]));
  // And back from the line to the rows, by 转到 of the line's context menu and by Alt+Left.
  const QList<QAction*> commands = window.sourceView.list(kSourceList).view()->actions();
  ASSERT_EQ(commands.size(), 3);
  EXPECT_EQ(commands[0]->text(), QString::fromUtf8("转到(&G)\tCtrl+G"));
  commands[0]->trigger();
  EXPECT_EQ(window.pageTabs->GetCurSel(), kTabCode);
  const std::vector<int> again = code.GetSelectedRows();
  EXPECT_NE(std::find(again.begin(), again.end(), add), again.end());
  window.ChooseMenuItem(res::ID_EDIT_BACK);
  EXPECT_EQ(window.pageTabs->GetCurSel(), kTabSource);
  // Back to the code row from a line of clamp: the row's function and row, not the line's.
  window.sourceView.list(kSourceList).SelectRow(row);
  window.ChooseMenuItem(res::ID_EDIT_BACK);
  EXPECT_EQ(window.pageTabs->GetCurSel(), kTabCode);
  EXPECT_EQ(window.codeView.currentIndex, 0u);
  EXPECT_EQ(code.GetSelectedRow(), add);
}

// On the source page the find window lists the page's own lines first; choosing one, or F3,
// selects it there. An edit on the code page is in the source when the page is shown again.
TEST_F(SourcePageTest, FindFindsTheLinesAndEditsShowInTheSource) {
  CVeskorDlg& window = Start(Fixture("module.luac"));
  window.pageTabs->Choose(kTabSource);
  window.ChooseMenuItem(res::ID_EDIT_FIND);
  views::CFindDlg& find = *window.findDialog();
  find.edit(1001).SetText(QStringLiteral("self.count"));
  find.PressEnter();
  std::vector<const analysis::SearchHit*> lines;
  for (const analysis::SearchHit& hit : find.hits()) {
    if (hit.place == analysis::HitPlace::Source) lines.push_back(&hit);
  }
  ASSERT_EQ(lines.size(), 2u) << "self.count = self.count + 1, return self.count";
  EXPECT_EQ(find.hits()[0].place, analysis::HitPlace::Source);
  EXPECT_EQ(find.list(1003).GetItemText(0, 1), QString::fromUtf8("源代码"));
  EXPECT_EQ(window.sourceView.GetSelectedRow(), static_cast<int>(lines[0]->index));
  EXPECT_EQ(find.list(1003).GetItemText(0, 2), QString::number(lines[0]->index + 1));
  window.ChooseMenuItem(res::ID_EDIT_FIND_NEXT);
  EXPECT_EQ(window.pageTabs->GetCurSel(), kTabSource);
  EXPECT_EQ(window.sourceView.GetSelectedRow(), static_cast<int>(lines[1]->index));
  EXPECT_NE(Rows(window)[lines[1]->index].find("return self.count"), std::string::npos);

  // greet's concatenation becomes a subtraction: CONCAT's word, rewritten as SUB of the same registers.
  window.functionTree->SelectItem(window.treeItems[3].treeItem);
  ASSERT_GE(RowHolding(window, "\"hello, \" .. name"), 0);
  window.pageTabs->Choose(kTabCode);
  std::size_t concat = 0;
  while (window.codeView.decodedCode[concat].opcode != instructions::kOpConcat) ++concat;
  chunk::FunctionProto& greet = *window.treeItems[3].proto;
  const std::uint32_t word = greet.code[concat];
  greet.code[concat] = (word & ~0x3Fu) | instructions::kOpSub;
  window.codeView.dataChanged = true;  // what the instruction editor's commit does
  window.pageTabs->Choose(kTabSource);
  EXPECT_EQ(RowHolding(window, "\"hello, \" .. name"), -1);
  greet.code[concat] = word;
}

// A long function fills from a worker with the progress bar; the window serves its events
// meanwhile. Another selection cancels the fill and shows its own function; so does Close.
TEST_F(SourcePageTest, ALongFunctionFillsInTheBackgroundAndAnotherSelectionCancelsIt) {
  VESKOR_REQUIRE_LUA();
  const QString path = LongChunk(60000);
  CVeskorDlg& window = Start(path);
  window.pageTabs->Choose(kTabSource);
  EXPECT_TRUE(window.sourceView.Filling());
  EXPECT_TRUE(window.sourceView.item(kProgressBar).IsShown());
  WaitForFill(window);
  EXPECT_FALSE(window.sourceView.item(kProgressBar).IsShown());
  EXPECT_EQ(Rows(window), DecompiledLines(path, 0, window.DisplayCodePage()));
  EXPECT_EQ(window.sourceView.progress(kProgressBar).GetPos(), 100);

  // Filling again, then the small function chosen before the fill is through.
  window.functionTree->SelectItem(window.treeItems[1].treeItem);
  window.functionTree->SelectItem(window.treeItems[0].treeItem);
  ASSERT_TRUE(window.sourceView.Filling());
  window.functionTree->SelectItem(window.treeItems[1].treeItem);
  EXPECT_FALSE(window.sourceView.Filling());
  const std::vector<std::string> tail = DecompiledLines(path, 1, window.DisplayCodePage());
  EXPECT_EQ(Rows(window), tail);
  QTest::qWait(300);  // the cancelled worker's pieces never arrive
  EXPECT_EQ(Rows(window), tail);

  // Close while a fill runs: the page empties and nothing of the fill arrives after.
  window.functionTree->SelectItem(window.treeItems[0].treeItem);
  ASSERT_TRUE(window.sourceView.Filling());
  window.ChooseMenuItem(res::ID_FILE_CLOSE);
  EXPECT_FALSE(window.sourceView.Filling());
  QTest::qWait(300);
  EXPECT_EQ(window.sourceView.list(kSourceList).GetItemCount(), 0);
}

// A line chosen (by find or 转到) before the fill has reached it is selected when it arrives.
TEST_F(SourcePageTest, ALineNotYetFilledIsSelectedWhenItArrives) {
  VESKOR_REQUIRE_LUA();
  CVeskorDlg& window = Start(LongChunk(60000));
  window.pageTabs->Choose(kTabCode);
  const int last = static_cast<int>(window.codeView.decodedCode.size()) - 6;  // a row of the last statements
  window.codeView.list(kCodeList).SelectRow(last);
  window.ChooseMenuItem(res::ID_EDIT_GOTO);
  EXPECT_EQ(window.pageTabs->GetCurSel(), kTabSource);
  WaitForFill(window);
  ASSERT_GE(window.sourceView.GetSelectedRow(), 0);
  EXPECT_EQ(window.sourceView.RowOf(0, last), 59998);
  EXPECT_EQ(window.sourceView.GetSelectedRow() + 1, static_cast<int>(window.rootProto->lineInfo[last]));
}

}  // namespace
}  // namespace veskor::app
