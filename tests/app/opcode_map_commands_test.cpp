// 查看 > 操作码映射... and 推测操作码映射 in the window, offscreen, on a chunk a game renumbered: the
// dialog's changes show in the window at once, 确定 keeps the map for the chunk's folder, 取消
// goes back, and a saved map is one the command line reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/veskor_dlg.h"
#include "chunk/chunk_file.h"
#include "platform/ui/seam/user_input.h"
#include "res/resources.h"
#ifndef _WIN32
#include "tests/support/cli_shell.h"
#endif
#include "tests/support/renumbered.h"
#include "views/opcode_map_dlg.h"
// Last: on Windows it brings the system's headers, whose macros would rename names above.
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_dialogs.h"

namespace veskor::app {
namespace {

namespace fs = std::filesystem;
using instructions::OpcodeMap;

constexpr int kCodeList = 1019;
constexpr int kMapOrigin = 1001, kMapList = 1002, kMapLoad = 1003, kMapSave = 1004, kMapSwap = 1005, kMapStock = 1006;
constexpr const char* kRenumberedNote =
    "game.luac的操作码看来被重新编号了（function 0, row 1: CLOSURE's Bx: function 0 does not exist: the function "
    "has 0 child functions）；可用 查看 > 推测操作码映射 或 veskor-cli opmap infer 推测操作码映射";

class OpcodeMapCommandsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }

  void SetUp() override {
    fs::copy_file(fs::path(VESKOR_FIXTURES) / "luac/amd64/tiny.luac", folder_ / "tiny.luac");
    // game.luac: tiny.luac with LOADK and CLOSURE numbered as each other, as a game might.
    chunk::Chunk loaded;
    ASSERT_TRUE(chunk::LoadChunkFile(folder_ / "tiny.luac", loaded).ok());
    map_.Swap(instructions::kOpLoadK, instructions::kOpClosure);
    test::Renumber(loaded.root, map_);
    ASSERT_TRUE(chunk::SaveChunkFile(folder_ / "game.luac", loaded.header, loaded.root).ok);
    chunk::ReleaseFunctionProto(&loaded.root);
  }
  void TearDown() override {
    window_.reset();
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  // The window on game.luac; `noted`: whether it loads with the note that the opcodes look renumbered.
  CVeskorDlg& StartOnGame(bool noted) {
    window_.reset();
    dialogs_.boxes.clear();
    if (noted) dialogs_.AnswerBox(ui::IDOK);
    window_ = std::make_unique<CVeskorDlg>(std::vector<std::string>{"veskor", PathOf("game.luac")});
    window_->Create();
    EXPECT_EQ(dialogs_.boxes.size(), noted ? 1u : 0u);
    if (noted && !dialogs_.boxes.empty()) {
      EXPECT_EQ(dialogs_.boxes[0].text, std::string(kRenumberedNote));
    }
    dialogs_.boxes.clear();
    return *window_;
  }

  std::string FirstRow() const { return window_->codeView.list(kCodeList).GetItemText(0, 2); }

  // Runs the map dialog from `command`, driven by `drive`, which ends it.
  void RunMapDialog(int command, const std::function<void(views::COpcodeMapDlg&)>& drive) {
    dialogs_.AnswerModal([&](ui::Dialog& dialog) {
      auto& map = dynamic_cast<views::COpcodeMapDlg&>(dialog);
      const auto start = std::chrono::steady_clock::now();
      while (map.Inferring() && std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) ui::user::ProcessEvents(10);
      EXPECT_FALSE(map.Inferring());
      drive(map);
      return dialog.Result();
    });
    window_->ChooseMenuItem(command);
  }

  // The rows of two field values selected, as a click and a Ctrl+click leave them.
  static void SelectFields(views::COpcodeMapDlg& dialog, std::uint32_t first, std::uint32_t second) {
    ui::ListControl& rows = dialog.list(kMapList);
    rows.ScrollToRow(static_cast<int>(first));
    ui::user::ClickCell(rows, static_cast<int>(first), 0);
    rows.ScrollToRow(static_cast<int>(second));
    ui::user::ClickCell(rows, static_cast<int>(second), 0, true);
    ui::user::ProcessEvents();
  }

  test::ScratchFolder scratch_{"opmap-window"};
  const fs::path& folder_ = scratch_.path();
  OpcodeMap map_;
  test::ScriptedDialogs dialogs_;
  std::unique_ptr<CVeskorDlg> window_;
};

// 载入... refuses a bad map by line and changes nothing; a good one shows in the window at once,
// and 确定 keeps it for the folder: opened again, the chunk reads under it without a note.
// 推测操作码映射 opens the dialog inferring; 取消 goes back to the map in force.
TEST_F(OpcodeMapCommandsTest, AMapFileShowsAtOnceAndIsKeptForTheFolder) {
  std::ofstream mapFile(folder_ / "game.map");
  for (std::uint32_t opcode = 0; opcode < instructions::kOpcodeCount; ++opcode) {
    mapFile << map_.FieldOf(opcode) << ' ' << instructions::OpcodeMnemonic(opcode) << '\n';
  }
  mapFile.close();
  std::ofstream(folder_ / "bad.map") << "1 MOVE\n2 MOVE\n";
  CVeskorDlg& window = StartOnGame(true);
  EXPECT_EQ(FirstRow(), std::string("CLOSURE,0,0"));
  RunMapDialog(res::ID_VIEW_OPCODE_MAP, [&](views::COpcodeMapDlg& dialog) {
    dialogs_.AnswerFile(PathOf("bad.map"));
    dialogs_.AnswerBox(ui::IDOK);
    dialog.button(kMapLoad).Click();
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, std::string("bad.map不是操作码映射：\n2: MOVE is given twice (first on line 1)"));
    EXPECT_EQ(FirstRow(), std::string("CLOSURE,0,0")) << "a refused map changes nothing";
    dialogs_.AnswerFile(PathOf("game.map"));
    dialog.button(kMapLoad).Click();
    EXPECT_EQ(FirstRow(), std::string("LOADK,0,0")) << "the window shows it under the dialog";
    EXPECT_EQ(window.codeView.list(kCodeList).GetItemText(0, 1), std::string("0x00000024")) << "the word stays the game's";
    dialog.button(ui::IDOK).Click();
  });
  EXPECT_EQ(window.opcodeMap, map_);
  EXPECT_FALSE(window.HasUnsavedChanges()) << "the map is no change of the chunk";

  CVeskorDlg& again = StartOnGame(false);
  EXPECT_EQ(FirstRow(), std::string("LOADK,0,0"));
  RunMapDialog(res::ID_VIEW_INFER_OPCODE_MAP, [&](views::COpcodeMapDlg& dialog) {
    // Three instructions say little: only RETURN is certain.
    EXPECT_EQ(dialog.item(kMapOrigin).GetText(), std::string("推测出的操作码映射：1个确定，1个可能，36个未使用"));
    EXPECT_EQ(again.opcodeMap, dialog.inForce.noted.map) << "shown at once";
    dialog.button(ui::IDCANCEL).Click();
  });
  EXPECT_EQ(again.opcodeMap, map_) << "取消 goes back";
  EXPECT_EQ(FirstRow(), std::string("LOADK,0,0"));
}

// 交换 of the two entries the game exchanged shows the code right at once; 保存... writes the map
// the command line reads, and the folder keeps it by its file.
TEST_F(OpcodeMapCommandsTest, ASwapShowsAtOnceAndItsSavedMapIsTheCommandLines) {
  CVeskorDlg& window = StartOnGame(true);
  RunMapDialog(res::ID_VIEW_OPCODE_MAP, [&](views::COpcodeMapDlg& dialog) {
    EXPECT_EQ(dialog.item(kMapOrigin).GetText(), std::string("按标准编号，操作码看来被重新编号了；请试试 推测"));
    SelectFields(dialog, instructions::kOpLoadK, instructions::kOpClosure);
    dialog.button(kMapSwap).Click();
    EXPECT_EQ(FirstRow(), std::string("LOADK,0,0"));
    EXPECT_EQ(window.functionTree->GetCount(), 1);
    dialogs_.AnswerFile(PathOf("swapped.map"));
    dialog.button(kMapSave).Click();
    ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs_.fileRequests[0].save);
    EXPECT_EQ(dialogs_.fileRequests[0].initialFolder, folder_.string());
    EXPECT_EQ(dialogs_.fileRequests[0].initialName, std::string("opcodes.map"));
    EXPECT_EQ(dialog.item(kMapOrigin).GetText(), std::string("操作码映射文件swapped.map"));
    dialog.button(ui::IDOK).Click();
  });
  EXPECT_EQ(window.opcodeMap, map_);
  const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(test::ReadFile(folder_ / "swapped.map"));
  EXPECT_TRUE(reading.ok());
  EXPECT_EQ(reading.noted.map, map_);
#ifndef _WIN32
  // Every column but the code word, which stays the game's.
  const test::ShellOutcome underMap =
      test::Shell("cd '" + folder_.string() + "' && $CLI list --opmap swapped.map game.luac | cut -f1,3-");
  const test::ShellOutcome stock = test::Shell("cd '" + folder_.string() + "' && $CLI list tiny.luac | cut -f1,3-");
  EXPECT_EQ(underMap.status, 0) << underMap.err;
  EXPECT_EQ(underMap.out, stock.out);
  EXPECT_NE(stock.out.find("LOADK"), std::string::npos);
#endif

  // The map file is gone: the chunk reads in Lua's numbering again, with the note.
  StartOnGame(false);
  EXPECT_EQ(FirstRow(), std::string("LOADK,0,0"));
  fs::remove(folder_ / "swapped.map");
  StartOnGame(true);
  EXPECT_EQ(FirstRow(), std::string("CLOSURE,0,0"));
}

// An inferred map kept with 确定 is in no file: the folder keeps its text, with the certainty of
// each entry; saved, the comments say it. 标准编号 and 确定 forget it.
TEST_F(OpcodeMapCommandsTest, AnInferredMapIsKeptUntilTheStockNumberingComesBack) {
  CVeskorDlg& window = StartOnGame(true);
  RunMapDialog(res::ID_VIEW_INFER_OPCODE_MAP, [&](views::COpcodeMapDlg& dialog) { dialog.button(ui::IDOK).Click(); });
  const OpcodeMap inferred = window.opcodeMap;
  EXPECT_FALSE(inferred.IsStock());

  CVeskorDlg& again = StartOnGame(false);
  EXPECT_EQ(again.opcodeMap, inferred);
  RunMapDialog(res::ID_VIEW_OPCODE_MAP, [&](views::COpcodeMapDlg& dialog) {
    EXPECT_EQ(dialog.item(kMapOrigin).GetText(), std::string("为这个文件夹记住的操作码映射"));
    const std::uint32_t returnField = inferred.FieldOf(instructions::kOpReturn);
    EXPECT_EQ(dialog.list(kMapList).GetItemText(static_cast<int>(returnField), 2), std::string("确定"));
    dialogs_.AnswerFile(PathOf("inferred.map"));
    dialog.button(kMapSave).Click();
    dialog.button(kMapStock).Click();
    EXPECT_EQ(FirstRow(), std::string("CLOSURE,0,0"));
    dialog.button(ui::IDOK).Click();
  });
  const std::string saved = test::ReadFile(folder_ / "inferred.map");
  const std::size_t returnLine = saved.find("\n" + std::to_string(inferred.FieldOf(instructions::kOpReturn)) + " RETURN ");
  ASSERT_NE(returnLine, std::string::npos) << saved;
  const std::string line = saved.substr(returnLine + 1, saved.find('\n', returnLine + 1) - returnLine - 1);
  EXPECT_TRUE(line.ends_with("# certain")) << line;
  EXPECT_NE(saved.find("# unused"), std::string::npos) << saved;
  EXPECT_TRUE(instructions::ReadOpcodeMap(saved).ok());
#ifndef _WIN32
  const test::ShellOutcome listed = test::Shell("cd '" + folder_.string() + "' && $CLI list --opmap inferred.map game.luac");
  EXPECT_EQ(listed.status, 0) << listed.err;
#endif
  StartOnGame(true);
  EXPECT_TRUE(window_->opcodeMap.IsStock());
}

// A number typed on the data page and not yet applied goes in (or not) before the dialog's maps
// fill the pages again: it is never dropped without asking.
TEST_F(OpcodeMapCommandsTest, ANumberTypedOnTheDataPageIsAskedAboutFirst) {
  for (const int answer : {ui::IDYES, ui::IDNO}) {
    CVeskorDlg& window = StartOnGame(true);
    window.pageTabs->Choose(3);
    window.dataView.list(kCodeList).SelectRow(1);
    window.dataView.edit(1018).SetText(std::string("3"));
    ASSERT_TRUE(window.dataView.pendingEdits);
    dialogs_.AnswerBox(answer);
    RunMapDialog(res::ID_VIEW_OPCODE_MAP, [&](views::COpcodeMapDlg& dialog) {
      ASSERT_EQ(dialogs_.boxes.size(), 1u) << "asked before the dialog opens";
      EXPECT_EQ(dialogs_.boxes[0].text, std::string("数据已经修改是否更新？"));
      dialog.button(ui::IDCANCEL).Click();
    });
    EXPECT_FALSE(window.dataView.pendingEdits);
    EXPECT_EQ(window.modified, answer == ui::IDYES ? 1 : 0);
    EXPECT_EQ(window.dataView.list(kCodeList).GetItemText(1, 3), answer == ui::IDYES ? std::string("3") : std::string("1"));
  }
}

}  // namespace
}  // namespace veskor::app
