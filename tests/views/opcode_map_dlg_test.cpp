// The opcode-map dialog over a renumbered chunk from the real compiler: its rows after inference
// (from the chunk, and with the other chunks of its folder), a swap, Lua's own numbering, and the
// map files it refuses.
#include "views/opcode_map_dlg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "analysis/opmap_infer.h"
#include "chunk/chunk_file.h"
#include "chunk/reader.h"
#include "tests/chunk/chunk_builder.h"
#include "platform/ui/seam/system_text.h"
#include "platform/ui/seam/user_input.h"
#include "res/resources.h"
#include "tests/support/files.h"
#include "tests/support/renumbered.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_dialogs.h"
#include "textform/code_check.h"
#include "views/opcode_map_rows.h"

namespace veskor::views {
namespace {

namespace fs = std::filesystem;
using instructions::OpcodeMap;

constexpr int kOrigin = 1001, kMapList = 1002, kLoad = 1003, kSave = 1004, kSwap = 1005, kStock = 1006;
constexpr int kInfer = 1007, kFolderBox = 1008, kProgress = 1009;

// Serves the window's messages while `busy` holds, a minute at most; false when it still does.
template <typename Busy>
bool ServeWhile(Busy busy) {
  const auto start = std::chrono::steady_clock::now();
  while (busy()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) return false;
    ui::user::ProcessEvents(10);
  }
  return true;
}

class OpcodeMapDlgTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }

  void SetUp() override {
    std::mt19937 random(27);
    map_ = test::RandomOpcodeMap(random);
    chunk_ = LoadRenumbered("opcodes.luac");
    ASSERT_TRUE(chunk::SaveChunkFile(folder_ / "opcodes.luac", chunk_.header, chunk_.root).ok);
  }
  void TearDown() override {
    dialog_.reset();
    chunk::ReleaseFunctionProto(&chunk_.root);
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }

  // A fixture of the real compiler's, its opcodes renumbered under map_.
  chunk::Chunk LoadRenumbered(const char* name) const {
    chunk::Chunk loaded;
    EXPECT_TRUE(chunk::LoadChunkFile(fs::path(VESKOR_FIXTURES) / "luac/amd64" / name, loaded).ok());
    test::Renumber(loaded.root, map_);
    return loaded;
  }

  // The dialog over the chunk, with the map in force given.
  COpcodeMapDlg& Open(const OpcodeMapInForce& inForce = StockOpcodeMapInForce()) {
    dialog_ = std::make_unique<COpcodeMapDlg>();
    dialog_->chunk = &chunk_;
    dialog_->chunkFile = (folder_ / "opcodes.luac").string();
    dialog_->inForce = inForce;
    dialog_->show = [this](const OpcodeMap& map) { shown_.push_back(map); };
    dialog_->Create();
    return *dialog_;
  }

  // Clicks 推测 and serves the window's messages until the worker is done.
  static void Infer(COpcodeMapDlg& dialog) {
    dialog.button(kInfer).Click();
    ASSERT_TRUE(ServeWhile([&] { return dialog.Inferring(); })) << "inference never ended";
  }

  // The rows of two field values selected, as a click and a Ctrl+click leave them.
  static void SelectFields(COpcodeMapDlg& dialog, std::uint32_t first, std::uint32_t second) {
    ui::ListControl& rows = dialog.list(kMapList);
    rows.ScrollToRow(static_cast<int>(first));
    ui::user::ClickCell(rows, static_cast<int>(first), 0);
    rows.ScrollToRow(static_cast<int>(second));
    ui::user::ClickCell(rows, static_cast<int>(second), 0, true);
    ui::user::ProcessEvents();
  }

  // Every row's texts, a line each, tab-separated.
  static std::vector<std::string> Rows(const COpcodeMapDlg& dialog) {
    const ui::ListControl& rows = dialog.list(kMapList);
    std::vector<std::string> lines;
    for (int row = 0; row < rows.GetItemCount(); ++row) {
      std::string line;
      for (int column = 0; column < 4; ++column) line += (column > 0 ? "\t" : "") + rows.GetItemText(row, column);
      lines.push_back(line);
    }
    return lines;
  }

  OpcodeMapInForce InFile(const OpcodeMap& map) const {
    instructions::NotedOpcodeMap noted;
    noted.map = map;
    return {noted, OpcodeMapOrigin::File, (folder_ / "game.map").string(), 0};
  }

  test::ScratchFolder scratch_{"opmap-dlg"};
  const fs::path& folder_ = scratch_.path();
  OpcodeMap map_;
  chunk::Chunk chunk_;
  test::ScriptedDialogs dialogs_;
  std::unique_ptr<COpcodeMapDlg> dialog_;
  std::vector<OpcodeMap> shown_;
};

const char* CertaintyText(instructions::EntryCertainty certainty) {
  switch (certainty) {
    case instructions::EntryCertainty::Certain:
      return "确定";
    case instructions::EntryCertainty::Likely:
      return "可能";
    case instructions::EntryCertainty::Unused:
      return "未使用";
    case instructions::EntryCertainty::Stated:
      break;
  }
  return "指定";
}

// Opened in Lua's numbering on a renumbered chunk, the first line says so; 推测 lists the map
// inferred from the chunk, each entry with its certainty and its uses, and the window is told.
TEST_F(OpcodeMapDlgTest, InferenceFillsEveryRowWithItsCertainty) {
  COpcodeMapDlg& dialog = Open();
  EXPECT_EQ(dialog.GetWindowText(), std::string("操作码映射"));
  EXPECT_EQ(dialog.item(kOrigin).GetText(), std::string("按标准编号，操作码看来被重新编号了；请试试 推测"));
  const char* headings[] = {"编号", "指令", "确定性", "使用次数"};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(dialog.list(kMapList).GetColumnHeading(column), std::string(headings[column]));
  }
  ASSERT_EQ(dialog.list(kMapList).GetItemCount(), 38);
  EXPECT_EQ(dialog.list(kMapList).GetItemText(30, 1), std::string("RETURN"));
  EXPECT_EQ(dialog.list(kMapList).GetItemText(30, 2), std::string("标准"));
  // One row is not two: 交换 says what it needs and changes nothing.
  dialog.list(kMapList).SelectRow(3);
  dialogs_.AnswerBox(ui::IDOK);
  dialog.button(kSwap).Click();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, std::string("请先选中要交换的两行（按住Ctrl单击）"));
  EXPECT_TRUE(shown_.empty());

  Infer(dialog);
  const chunk::Chunk* chunks[] = {&chunk_};
  const instructions::NotedOpcodeMap expected = analysis::InferOpcodeMap(chunks);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], expected.map);
  EXPECT_EQ(dialog.inForce.origin, OpcodeMapOrigin::Inferred);
  EXPECT_EQ(dialog.progress(kProgress).GetPos(), 100);
  const auto uses = CountOpcodeFields(chunk_.root, expected.map);
  int counts[4] = {};
  const std::vector<std::string> rows = Rows(dialog);
  ASSERT_EQ(rows.size(), 38u);
  for (std::uint32_t field = 0; field < 38; ++field) {
    const std::uint32_t opcode = expected.map.OpcodeOf(field);
    ASSERT_LT(opcode, 38u) << field;
    const instructions::EntryCertainty certainty = expected.certainty[field];
    ++counts[static_cast<int>(certainty)];
    EXPECT_EQ(rows[field], std::to_string(field) + '\t' + instructions::OpcodeMnemonic(opcode) + '\t' +
                               CertaintyText(certainty) + '\t' + std::to_string(uses[field]));
    if (certainty == instructions::EntryCertainty::Certain) {
      EXPECT_EQ(opcode, map_.OpcodeOf(field)) << "an entry shown certain is right: " << field;
    }
  }
  EXPECT_GT(counts[static_cast<int>(instructions::EntryCertainty::Certain)], 0);
  // RETURN ends every function, so its row is certain and counts them all.
  const std::uint32_t returnField = map_.FieldOf(instructions::kOpReturn);
  EXPECT_EQ(rows[returnField], std::to_string(returnField) + "\tRETURN\t确定\t" + std::to_string(uses[returnField]));
  EXPECT_EQ(dialog.item(kOrigin).GetText(), "推测出的操作码映射：" + std::to_string(counts[1]) + "个确定，" +
                                                std::to_string(counts[2]) + "个可能，" + std::to_string(counts[3]) + "个未使用");
  for (int id : {kLoad, kSave, kSwap, kStock, kInfer, kFolderBox, kMapList}) EXPECT_TRUE(dialog.item(id).IsEnabled()) << id;
}

// Checked, 推测 also reads the other chunks of the folder (on the worker, the bar following),
// passing over what is no chunk.
TEST_F(OpcodeMapDlgTest, InferenceReadsTheOtherChunksOfTheFolder) {
  std::vector<chunk::Chunk> others;
  for (const char* name : {"module.luac", "panels.luac", "tiny.luac"}) {
    others.push_back(LoadRenumbered(name));
    ASSERT_TRUE(chunk::SaveChunkFile(folder_ / name, others.back().header, others.back().root).ok);
  }
  std::ofstream(folder_ / "notes.txt") << "print('source, not a chunk')\n";
  fs::create_directories(folder_ / "sub.luac");
  COpcodeMapDlg& dialog = Open();
  dialog.button(kFolderBox).SetCheck(ui::BST_CHECKED);
  Infer(dialog);
  // The open chunk first, then the others by name.
  const chunk::Chunk* chunks[] = {&chunk_, &others[0], &others[1], &others[2]};
  const instructions::NotedOpcodeMap expected = analysis::InferOpcodeMap(chunks);
  EXPECT_EQ(dialog.inForce.noted.map, expected.map);
  EXPECT_EQ(dialog.inForce.inferredFrom, 4u);
  EXPECT_TRUE(dialog.item(kOrigin).GetText().starts_with("从4个文件推测出的操作码映射：")) << dialog.item(kOrigin).GetText();
  EXPECT_EQ(dialog.progress(kProgress).GetPos(), 100);
  for (chunk::Chunk& other : others) chunk::ReleaseFunctionProto(&other.root);
}

// 交换 exchanges what the two selected numbers stand for, in one step, and shows it; a swap the
// code does not fit is refused with the first place it fails.
TEST_F(OpcodeMapDlgTest, SwapExchangesTheTwoSelectedEntries) {
  COpcodeMapDlg& dialog = Open(InFile(map_));
  const std::uint32_t add = map_.FieldOf(instructions::kOpAdd), sub = map_.FieldOf(instructions::kOpSub);
  EXPECT_EQ(dialog.item(kOrigin).GetText(), std::string("操作码映射文件game.map"));
  EXPECT_EQ(dialog.list(kMapList).GetItemText(static_cast<int>(add), 2), std::string("指定"));
  const std::vector<std::string> before = Rows(dialog);
  SelectFields(dialog, add, sub);
  dialog.button(kSwap).Click();
  OpcodeMap swapped = map_;
  swapped.Swap(instructions::kOpAdd, instructions::kOpSub);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], swapped);
  EXPECT_EQ(dialog.inForce.origin, OpcodeMapOrigin::Swapped);
  EXPECT_EQ(dialog.item(kOrigin).GetText(), std::string("已手动修改的操作码映射"));
  const std::vector<std::string> after = Rows(dialog);
  for (std::uint32_t field = 0; field < 38; ++field) {
    if (field == add || field == sub) continue;
    EXPECT_EQ(after[field], before[field]) << "the neighbours stay";
  }
  const auto uses = CountOpcodeFields(chunk_.root, swapped);
  EXPECT_EQ(after[add], std::to_string(add) + "\tSUB\t指定\t" + std::to_string(uses[add]));
  EXPECT_EQ(after[sub], std::to_string(sub) + "\tADD\t指定\t" + std::to_string(uses[sub]));

  // RETURN and JMP have other operands: the code does not fit that.
  OpcodeMap misfit = swapped;
  misfit.Swap(instructions::kOpReturn, instructions::kOpJmp);
  const auto where = textform::FindCodeMisfit(chunk_.root, misfit);
  ASSERT_TRUE(where.has_value());
  SelectFields(dialog, map_.FieldOf(instructions::kOpReturn), map_.FieldOf(instructions::kOpJmp));
  dialogs_.AnswerBox(ui::IDOK);
  dialog.button(kSwap).Click();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, std::string("操作码映射不适合这个文件：") + (textform::DescribeMisfit(*where)));
  EXPECT_EQ(Rows(dialog), after) << "a refused swap changes nothing";
  EXPECT_EQ(shown_.size(), 1u);
}

// 标准编号 goes back to Lua's own numbering, which is never refused; the first line warns.
TEST_F(OpcodeMapDlgTest, StockNumberingComesBackWithTheWarning) {
  COpcodeMapDlg& dialog = Open(InFile(map_));
  dialog.button(kStock).Click();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_TRUE(shown_[0].IsStock());
  EXPECT_EQ(dialog.inForce.origin, OpcodeMapOrigin::Stock);
  EXPECT_EQ(dialog.list(kMapList).GetItemText(12, 1), std::string("ADD"));
  EXPECT_EQ(dialog.list(kMapList).GetItemText(12, 2), std::string("标准"));
  EXPECT_EQ(dialog.item(kOrigin).GetText(), std::string("按标准编号，操作码看来被重新编号了；请试试 推测"));
}

// A map file that does not read is refused with its errors by line (five at most), one that
// cannot be opened with the system's words, one the code does not fit with where it fails;
// nothing changes. A good one lists a number past 37 and shows the ones it leaves out unknown.
TEST_F(OpcodeMapDlgTest, LoadRefusesBadMapsAndReadsGoodOnes) {
  std::string manyErrors;
  for (int line = 0; line < 7; ++line) manyErrors += "x" + std::to_string(line) + "\n";
  OpcodeMap misfit = map_;
  misfit.Swap(instructions::kOpReturn, instructions::kOpJmp);
  std::string misfitText;
  for (std::uint32_t opcode = 0; opcode < 38; ++opcode) {
    misfitText += std::to_string(misfit.FieldOf(opcode)) + " " + instructions::OpcodeMnemonic(opcode) + "\n";
  }
  const auto where = textform::FindCodeMisfit(chunk_.root, misfit);
  ASSERT_TRUE(where.has_value());
  struct Case {
    const char* name;
    std::string text;  // the file's; none for a file that is not there
    int firstLines;    // of the reader's errors, shown by line
  };
  const Case cases[] = {
      {"twice.map", "1 MOVE\n2 MOVE\n", 1},
      {"number.map", "# a comment\n3 LOADK\n3 MOVE\n", 1},
      {"many.map", manyErrors, 5},
      {"missing.map", "", -1},
      {"misfit.map", misfitText, 0},
  };
  COpcodeMapDlg& dialog = Open(InFile(map_));
  const std::vector<std::string> before = Rows(dialog);
  for (const Case& c : cases) {
    const fs::path path = folder_ / c.name;
    if (c.firstLines >= 0) std::ofstream(path, std::ios::binary) << c.text;
    std::string expected;
    if (c.firstLines < 0) {
      expected = std::string("missing.map不是操作码映射：\n") + (ui::SystemErrorText(ENOENT));
    } else if (c.firstLines == 0) {
      expected = std::string("操作码映射misfit.map不适合这个文件：") + (textform::DescribeMisfit(*where));
    } else {
      const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(c.text);
      ASSERT_GE(reading.errors.size(), static_cast<std::size_t>(c.firstLines)) << c.name;
      expected = std::string(c.name) + "不是操作码映射：";
      for (int i = 0; i < c.firstLines; ++i) {
        expected += '\n' + std::to_string(reading.errors[i].line) + ": " + reading.errors[i].message;
      }
    }
    dialogs_.AnswerFile(path.string());
    dialogs_.AnswerBox(ui::IDOK);
    dialog.button(kLoad).Click();
    ASSERT_EQ(dialogs_.boxes.size(), 1u) << c.name;
    EXPECT_EQ(dialogs_.boxes[0].text, expected) << c.name;
    EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_OK | ui::MB_ICONERROR);
    EXPECT_EQ(Rows(dialog), before) << c.name;
    EXPECT_TRUE(shown_.empty()) << c.name;
    dialogs_.boxes.clear();
  }
  EXPECT_EQ(dialogs_.fileRequests[0].initialFolder, folder_.string());

  // The real map, MOVE at 50 and the number it had left out; the comments say how sure.
  std::string text = "# the game's\n";
  for (std::uint32_t opcode = 0; opcode < 38; ++opcode) {
    const std::uint32_t field = opcode == instructions::kOpMove ? 50 : map_.FieldOf(opcode);
    text += std::to_string(field) + " " + instructions::OpcodeMnemonic(opcode) +
            (opcode == instructions::kOpReturn ? " # certain" : opcode == instructions::kOpAdd ? " # likely" : "") + "\n";
  }
  std::ofstream(folder_ / "good.map") << text;
  dialogs_.AnswerFile((folder_ / "good.map").string());
  const std::uint32_t moveField = map_.FieldOf(instructions::kOpMove);
  // The code's MOVEs now carry a number the map leaves out, which is not checked.
  OpcodeMap moved = map_;
  moved.Unassign(instructions::kOpMove);
  ASSERT_TRUE(moved.Assign(50, instructions::kOpMove));
  dialog.button(kLoad).Click();
  EXPECT_TRUE(dialogs_.boxes.empty());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], moved);
  const std::vector<std::string> rows = Rows(dialog);
  ASSERT_EQ(rows.size(), 39u) << "0-37 and 50";
  EXPECT_EQ(rows[moveField], std::to_string(moveField) + "\t（未知）\t\t" +
                                 std::to_string(CountOpcodeFields(chunk_.root, moved)[moveField]));
  EXPECT_EQ(rows[38].substr(0, 8), "50\tMOVE\t");
  const std::uint32_t returnField = map_.FieldOf(instructions::kOpReturn), addField = map_.FieldOf(instructions::kOpAdd);
  EXPECT_EQ(dialog.list(kMapList).GetItemText(static_cast<int>(returnField), 2), std::string("确定"));
  EXPECT_EQ(dialog.list(kMapList).GetItemText(static_cast<int>(addField), 2), std::string("可能"));
  EXPECT_EQ(dialog.item(kOrigin).GetText(), std::string("操作码映射文件good.map"));
}

// 取消 while inference runs stops it: the dialog stays open, the map stays, the window hears
// nothing; 取消 once more ends the dialog.
TEST_F(OpcodeMapDlgTest, CancelStopsAnInferenceAndKeepsTheMap) {
  for (const char* name : {"module.luac", "panels.luac"}) {
    chunk::Chunk other = LoadRenumbered(name);
    ASSERT_TRUE(chunk::SaveChunkFile(folder_ / name, other.header, other.root).ok);
    chunk::ReleaseFunctionProto(&other.root);
  }
  COpcodeMapDlg& dialog = Open(InFile(map_));
  const std::vector<std::string> before = Rows(dialog);
  dialog.button(kFolderBox).SetCheck(ui::BST_CHECKED);
  dialog.button(kInfer).Click();
  ASSERT_TRUE(dialog.Inferring());
  EXPECT_FALSE(dialog.item(kLoad).IsEnabled()) << "nothing else while it runs";
  dialog.PressEnter();
  dialog.button(ui::IDCANCEL).Click();
  EXPECT_EQ(dialog.Result(), 0) << "neither Enter nor 取消 ends it while it runs";
  EXPECT_TRUE(ServeWhile([&] { return dialog.Inferring(); }));
  EXPECT_EQ(dialog.item(kOrigin).GetText(), std::string("推测已停止，操作码映射没有改变"));
  EXPECT_EQ(Rows(dialog), before);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(dialog.inForce.noted.map, map_);
  EXPECT_TRUE(dialog.item(kLoad).IsEnabled());
  dialog.button(ui::IDCANCEL).Click();
  EXPECT_EQ(dialog.Result(), ui::IDCANCEL);
}

// The uses of each number skip the block number after a SETLIST with C = 0, which is data; a
// swap with a number that stands for nothing moves the opcode there.
TEST(OpcodeMapRowsTest, UsesSkipSetlistDataAndASwapMovesAnOpcodeToAFreeNumber) {
  using test::Abc;
  test::ProtoSpec spec;
  spec.maxStackSize = 4;
  // NEWTABLE, SETLIST with C = 0 and its block number (which reads as LOADK 0 0), RETURN.
  spec.code = {Abc(10, 0, 2, 0), Abc(34, 0, 2, 0), 1, Abc(30, 0, 1, 0)};
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk.header, chunk.root).ok());
  const auto uses = CountOpcodeFields(chunk.root, instructions::kStockOpcodeMap);
  EXPECT_EQ(uses[instructions::kOpNewTable], 1u);
  EXPECT_EQ(uses[instructions::kOpSetList], 1u);
  EXPECT_EQ(uses[instructions::kOpLoadK], 0u) << "the block number is no instruction";
  EXPECT_EQ(uses[instructions::kOpReturn], 1u);
  OpcodeMap numbered = instructions::kStockOpcodeMap;
  numbered.Swap(instructions::kOpSetList, instructions::kOpMove);
  EXPECT_EQ(CountOpcodeFields(chunk.root, numbered)[instructions::kOpLoadK], 1u) << "without SETLIST, it counts";
  chunk::ReleaseFunctionProto(&chunk.root);

  instructions::NotedOpcodeMap noted = StockNotedOpcodeMap();
  noted.certainty[instructions::kOpAdd] = instructions::EntryCertainty::Likely;
  SwapOpcodeFields(noted, instructions::kOpAdd, 50);
  EXPECT_EQ(noted.map.OpcodeOf(50), instructions::kOpAdd);
  EXPECT_GE(noted.map.OpcodeOf(instructions::kOpAdd), instructions::kOpcodeCount) << "12 stands for nothing now";
  EXPECT_EQ(noted.certainty[50], instructions::EntryCertainty::Stated);
  EXPECT_EQ(noted.certainty[instructions::kOpAdd], instructions::EntryCertainty::Stated);
  const std::vector<std::uint32_t> fields = ListedOpcodeFields(noted.map);
  ASSERT_EQ(fields.size(), 39u);
  EXPECT_EQ(fields.back(), 50u);
}

}  // namespace
}  // namespace veskor::views
