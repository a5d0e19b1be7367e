// The data page over a bound prototype: its rows, its editors and what it writes back.
#include "views/constant_form_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chunk/reader.h"
#include "chunk/writer.h"
#include "platform/codepage/codepage.h"
#include "res/resources.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/scripted_dialogs.h"
#include "views/data_texts.h"

namespace veskor::views {
namespace {

// The ids of the page's own controls. kText edits strings, kLine numbers, and kTrue with kFalse
// booleans; kConstants, kLocals and kUpvalues choose the groups in the list.
constexpr int kList = 1019, kText = 1021, kLine = 1018, kTrue = 1028, kFalse = 1029, kConstants = 1017,
              kLocals = 1025, kUpvalues = 1026, kUpdate = 1023, kEncoding = 1003;

// Load binds the page to a chunk, selecting a row opens the editor for its type, and typing
// changes the list row and sets pendingEdits. ApplyDataEdits, or the update button, then writes
// the edited rows into chunk_. Tests compare the model or the bytes that Saved makes from it with
// bytes_, the chunk as it was loaded.
class DataPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { res::RegisterResources(); }
  // The texts below are UTF-8, whatever the system's ANSI code page is.
  void SetUp() override { platform::SetThreadAnsiCodePage(platform::CP_UTF8); }

  void Load(const test::ProtoSpec& spec, test::Layout layout = {}) {
    // Kept so that a test can compare what is saved with what was loaded, byte by byte.
    bytes_ = test::BuildChunk(spec, layout);
    chunk_ = chunk::Chunk{};
    ASSERT_TRUE(chunk::LoadChunk(bytes_, chunk_.header, chunk_.root).ok());
    items_ = {{nullptr, &chunk_.root}};
    currentHeader = &chunk_.header;
    // Tests with a loop call Load once per case, and the page's window may be created only the
    // first time.
    if (!page_.IsCreated()) page_.Create();
    page_.itemList = &items_;
    page_.FillDataList();
  }
  void TearDown() override {
    platform::SetThreadAnsiCodePage(0);
    // currentHeader points into chunk_ and must not outlive it.
    currentHeader = nullptr;
    EXPECT_TRUE(dialogs_.AllAnswersUsed());
  }
  void CheckAllGroups() {
    page_.button(kLocals).SetCheck(ui::BST_CHECKED);
    page_.button(kUpvalues).SetCheck(ui::BST_CHECKED);
    // SetCheck only changes the box. A real click also refills the list, so that step is done by
    // hand here.
    page_.FillDataList();
  }
  // The columns are the group, the index within the group, the type and the content. A heading row
  // has text in the third column only.
  std::vector<std::array<std::string, 4>> Rows() {
    std::vector<std::array<std::string, 4>> rows;
    ui::ListControl& list = page_.list(kList);
    for (int r = 0; r < list.GetItemCount(); ++r) {
      rows.push_back({list.GetItemText(r, 0), list.GetItemText(r, 1), list.GetItemText(r, 2), list.GetItemText(r, 3)});
    }
    return rows;
  }
  // Finds the first row with exactly this content. If there is none the test is marked as failed,
  // but it runs on with -1.
  int RowOf(const char* content) {
    for (int r = 0; r < page_.list(kList).GetItemCount(); ++r) {
      if (page_.list(kList).GetItemText(r, 3) == std::string(content)) return r;
    }
    ADD_FAILURE() << "no row shows " << content;
    return -1;
  }
  // The user selects a row.
  void Select(int row) { page_.list(kList).SelectRow(row); }
  // Writes the model back as a chunk, so that a comparison covers each byte and not only the
  // edited value.
  std::string Saved() { return chunk::SerializeChunk(chunk_.header, chunk_.root); }

  // page_ is declared last and so destroyed first, before the items and the chunk it points to.
  test::ScriptedDialogs dialogs_;
  std::string bytes_;
  chunk::Chunk chunk_;
  FunctionTreeItems items_;
  ConstantFormView page_;
};

using Row = std::array<std::string, 4>;
Row R(const char* a, const char* b, const char* c, const char* d) {
  return {std::string(a), std::string(b), std::string(c), std::string(d)};
}

TEST_F(DataPageTest, RowsByGroup) {
  test::ProtoSpec spec;
  spec.constants = {test::Nil(), test::Str("abc")};
  spec.locals = {{std::string("x") + '\0', 0, 1}};
  Load(spec);
  EXPECT_EQ(page_.button(kConstants).GetCheck(), ui::BST_CHECKED) << "constants only at start";
  EXPECT_EQ(Rows(), (std::vector<Row>{R("", "", "Contants(2)", ""), R("Contant", "0", "LUA_TNIL", "nil"),
                                      R("Contant", "1", "LUA_TSTRING", "abc")}));
  // A checked group has a heading even if it is empty, as Upvalues(0) shows.
  CheckAllGroups();
  EXPECT_EQ(Rows(), (std::vector<Row>{R("", "", "Contants(2)", ""), R("Contant", "0", "LUA_TNIL", "nil"),
                                      R("Contant", "1", "LUA_TSTRING", "abc"), R("", "", "Locals(1)", ""),
                                      R("Local", "0", "LUA_TSTRING", "x"), R("", "", "Upvalues(0)", "")}));
  // With no group checked the headings go too, but the update and encoding buttons stay available.
  for (int box : {kConstants, kLocals, kUpvalues}) page_.button(box).SetCheck(ui::BST_UNCHECKED);
  page_.FillDataList();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(page_.item(kUpdate).IsEnabled());
  EXPECT_TRUE(page_.item(kEncoding).IsEnabled());
}

TEST_F(DataPageTest, ValueTexts) {
  test::ProtoSpec spec;
  // Only a stored 1 shows as True. RawString("") has length 0 and not even a closing zero, and the
  // string with an inner zero is shown up to that zero.
  spec.constants = {test::Bool(2), test::Bool(1), test::Num(1.5), test::Num(0.1), test::RawString(""),
                    test::Str(std::string("ab\0cd", 5)), test::Tag(7)};
  bytes_ = test::BuildChunk(spec);
  chunk_ = chunk::Chunk{};
  // The steps of Load are repeated here because tag 7 is unknown: the loader needs an answer that
  // tells it to keep such a constant.
  ASSERT_TRUE(chunk::LoadChunk(bytes_, chunk_.header, chunk_.root,
                               [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; }).ok());
  items_ = {{nullptr, &chunk_.root}};
  currentHeader = &chunk_.header;
  page_.Create();
  page_.itemList = &items_;
  page_.FillDataList();
  const auto rows = Rows();
  // One heading and seven constants.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[1][3], std::string("False")) << "a boolean stored as 2";
  EXPECT_EQ(rows[2][3], std::string("True"));
  EXPECT_EQ(rows[3][3], std::string("1.5"));
  EXPECT_EQ(rows[4][3], std::string("0.1"));
  EXPECT_EQ(rows[5][3], std::string()) << "a string of length 0";
  EXPECT_EQ(rows[6][3], std::string("ab"));
  EXPECT_EQ(rows[7][2], std::string()) << "an unknown tag has no type text";
  EXPECT_EQ(rows[7][3], std::string());
}

TEST_F(DataPageTest, EachTypeGetsItsEditor) {
  test::ProtoSpec spec;
  spec.constants = {test::Nil(), test::Bool(1), test::Num(2), test::Str("s")};
  Load(spec);
  struct Case {
    int row;
    bool text, line, radios;
  };
  // The rows run from the string back to the heading, so each step must also put away the editor
  // of the row before it. Nil and the heading have none.
  for (const Case& c : {Case{4, true, false, false}, Case{3, false, true, false}, Case{2, false, false, true},
                        Case{1, false, false, false}, Case{0, false, false, false}}) {
    Select(c.row);
    EXPECT_EQ(page_.item(kText).IsEnabled() && page_.item(kText).IsShown(), c.text) << c.row;
    EXPECT_EQ(page_.item(kLine).IsEnabled() && page_.item(kLine).IsShown(), c.line) << c.row;
    EXPECT_EQ(page_.item(kTrue).IsEnabled() && page_.item(kTrue).IsShown(), c.radios) << c.row;
    EXPECT_EQ(page_.item(kFalse).IsShown(), c.radios) << c.row;
  }
  Select(4);
  EXPECT_EQ(page_.richEdit(kText).GetText(), std::string("s"));
  Select(2);
  EXPECT_EQ(page_.button(kTrue).GetCheck(), ui::BST_CHECKED);
  EXPECT_EQ(page_.button(kFalse).GetCheck(), ui::BST_UNCHECKED);
  EXPECT_FALSE(page_.pendingEdits) << "showing an editor is no edit";
  page_.button(kFalse).Click();
  // The click changes the list at once, while the chunk gets the value only through the update
  // button below.
  EXPECT_EQ(page_.list(kList).GetItemText(2, 3), std::string("False"));
  EXPECT_TRUE(page_.pendingEdits);
  EXPECT_TRUE(page_.dataChanged);
  page_.button(kUpdate).Click();
  // Row 2 is constant 1, because the heading takes row 0.
  EXPECT_EQ(chunk_.root.ConstantBool(1), 0);
  EXPECT_FALSE(page_.pendingEdits);
}

TEST_F(DataPageTest, NumbersAreReadTheWayStrtodReadsThem) {
  struct Case {
    const char* text;
    double value;
  };
  // Reading skips leading blanks and stops at the first character that does not belong to the
  // number: "  12abc" gives 12, and "abc" gives 0 without a message.
  for (const Case& c : {Case{"1e3", 1000}, Case{"abc", 0}, Case{"  12abc", 12}, Case{"-0.25", -0.25},
                        Case{"+7", 7}, Case{".5", 0.5}}) {
    test::ProtoSpec spec;
    spec.constants = {test::Num(42)};
    Load(spec);
    Select(1);
    page_.edit(kLine).SetText(std::string(c.text));
    page_.ApplyDataEdits();
    double stored = 0;
    // The default layout stores a number as the 8 bytes of a double. They are copied out because
    // the constant is held as raw bytes.
    std::memcpy(&stored, chunk_.root.ConstantNumber(0).data(), 8);
    EXPECT_EQ(stored, c.value) << c.text;
  }
}

TEST_F(DataPageTest, NumbersKeepTheChunksWidthAndByteOrder) {
  test::ProtoSpec spec;
  // Constant 1 is the reference: the builder has already written a 3 in the layout under test.
  spec.constants = {test::Num(1), test::Num(3)};
  // The layouts differ in byte order and in the width of a number, 8 or 4 bytes.
  for (const test::Layout layout : {test::Layout{true, 4, 8, 8}, test::Layout{false, 4, 4, 4}, test::Layout{true, 4, 8, 4}}) {
    Load(spec, layout);
    Select(1);
    page_.edit(kLine).SetText(std::string("3"));
    page_.ApplyDataEdits();
    EXPECT_EQ(std::memcmp(chunk_.root.ConstantNumber(0).data(), chunk_.root.ConstantNumber(1).data(),
                          layout.numberSize), 0)
        << "3 typed is stored like the 3 the compiler wrote";
  }
}

TEST_F(DataPageTest, IntegerChunksTakeWholeNumbersThatFit) {
  struct Case {
    const char* text;
    bool fits;
    double value;  // what the compiler would have written, as the builder writes it
  };
  test::ProtoSpec spec;
  spec.constants = {test::Num(42), test::Num(0)};
  for (const unsigned width : {4u, 8u}) {
    // 2147483648 is one more than a signed integer of 4 bytes can hold, so it fits only at width
    // 8. The value with twenty digits fits neither, 2.5 is not whole, and "abc" is read as 0 and
    // stored.
    const std::vector<Case> cases = {
        {"5", true, 5},       {"-2147483648", true, -2147483648.0}, {"2147483648", width == 8, 2147483648.0},
        {"1e3", true, 1000},  {"2.5", false, 0},                    {"99999999999999999999", false, 0},
        {"abc", true, 0}};
    for (const Case& c : cases) {
      // Loaded again for each case, so a refused value must leave the 42 and not the result of the
      // case before.
      Load(spec, test::Layout{true, 4, 8, width, true});
      Select(1);
      page_.edit(kLine).SetText(std::string(c.text));
      // Queued only for a value that is refused. If the page showed no box, the unused answer
      // would fail the test in TearDown.
      if (!c.fits) dialogs_.AnswerBox(ui::IDOK);
      page_.ApplyDataEdits();
      test::ProtoSpec expected = spec;
      expected.constants[0] = c.fits ? test::Num(c.value) : test::Num(42);
      // The whole chunk is compared, so a value written in the wrong width or over its neighbour
      // is found as well.
      EXPECT_EQ(Saved(), test::BuildChunk(expected, test::Layout{true, 4, 8, width, true})) << c.text << " in " << width;
      if (!c.fits) {
        // The boxes of earlier cases stay in the list, so the one that belongs to this case is the
        // last.
        ASSERT_FALSE(dialogs_.boxes.empty());
        EXPECT_TRUE(dialogs_.boxes.back().text.starts_with(std::string("数值未写入："))) << c.text;
      }
    }
  }
}

TEST_F(DataPageTest, StringsAndNamesAreStoredWithTheirZero) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("old")};
  spec.locals = {{std::string("v") + '\0', 0, 1}};
  spec.upvalueNames = {std::string("u") + '\0'};
  Load(spec);
  CheckAllGroups();
  Select(1);
  page_.richEdit(kText).SetText(std::string());
  // Moving to another row applies nothing: the three edits wait together, and the single
  // ApplyDataEdits below writes them all.
  Select(RowOf("v"));
  page_.richEdit(kText).SetText(std::string("count"));
  Select(RowOf("u"));
  page_.richEdit(kText).SetText(std::string("日本"));
  page_.ApplyDataEdits();
  EXPECT_EQ(chunk_.root.ConstantString(0).length, 1u) << "an empty string is one zero byte";
  EXPECT_EQ(chunk_.root.ConstantText(0), std::string(1, '\0'));
  EXPECT_EQ(chunk_.root.LocalName(0), std::string("count") + '\0');
  // Five letters and the closing zero.
  EXPECT_EQ(chunk_.root.locals[0].name.length, 6u);
  // SetUp made UTF-8 the code page, so the two characters are stored in three bytes each.
  EXPECT_EQ(chunk_.root.UpvalueName(0), std::string("\xE6\x97\xA5\xE6\x9C\xAC") + '\0');
}

TEST_F(DataPageTest, RowsNobodyEditedKeepTheirBytes) {
  // Texts that would not survive a round trip through the list: seven digits, an inner zero,
  // bytes that are not UTF-8, and a nameless local.
  test::ProtoSpec spec;
  spec.constants = {test::Num(1234567.0), test::Str(std::string("a\0b", 3)), test::Str("\xC8\xD5"), test::Str("x")};
  spec.locals = {{"", 0, 1}};
  Load(spec);
  CheckAllGroups();
  // Row 4 is constant 3, the "x".
  Select(4);
  page_.richEdit(kText).SetText(std::string("y"));
  page_.ApplyDataEdits();
  std::string expected = bytes_;
  // The pattern is the length 2 in four bytes, then "x" and its zero. The new text is as long as
  // the old one, so nothing else in the chunk may move or change. The explicit size of 6 is needed
  // because the literal contains zeros.
  expected.replace(expected.find(std::string("\x02\0\0\0x\0", 6)), 6, std::string("\x02\0\0\0y\0", 6));
  EXPECT_EQ(Saved(), expected);
}

TEST_F(DataPageTest, AGroupChangeOffersPendingEdits) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("keep")};
  Load(spec);
  Select(1);
  page_.richEdit(kText).SetText(std::string("dropped"));
  // The click on the group box raises the question before it returns, so the answer must already
  // be queued.
  dialogs_.AnswerBox(ui::IDNO);
  page_.button(kLocals).Click();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, std::string("数据已经修改是否更新？"));
  EXPECT_EQ(dialogs_.boxes[0].caption, std::string("提示"));
  EXPECT_EQ(dialogs_.boxes[0].type, ui::MB_YESNO);
  EXPECT_EQ(page_.list(kList).GetItemText(1, 3), std::string("keep"));
  // The answer No drops the typed text: neither the list nor the chunk holds it.
  EXPECT_EQ(chunk_.root.ConstantText(0), std::string("keep") + '\0');
  EXPECT_FALSE(page_.pendingEdits);
  // The group change itself still takes place. After the heading and the one constant, row 2 is
  // the heading of the locals.
  EXPECT_EQ(page_.list(kList).GetItemText(2, 2), std::string("Locals(0)"));
}

TEST_F(DataPageTest, NoEditorIsInUseAfterARefill) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("a"), test::Num(1)};
  Load(spec);
  Select(1);
  page_.richEdit(kText).SetText(std::string("typed"));
  // Filling the list directly asks no question. The typed text is discarded and the rows are read
  // from the chunk again.
  page_.FillDataList();
  EXPECT_FALSE(page_.pendingEdits);
  // No row is selected after the fill, so an editor left enabled would have no row to write to.
  for (int editor : {kText, kLine, kTrue, kFalse}) EXPECT_FALSE(page_.item(editor).IsEnabled()) << editor;
  EXPECT_EQ(page_.richEdit(kText).GetText(), std::string());
  EXPECT_EQ(page_.list(kList).GetItemText(1, 3), std::string("a"));
}

}  // namespace
}  // namespace veskor::views
