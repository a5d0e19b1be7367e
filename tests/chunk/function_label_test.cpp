#include "chunk/function_label.h"

#include <gtest/gtest.h>

namespace veskor::chunk {
namespace {

// A parent with constants "M", "init", "run", 2.0, "", "ab\0cd\0", locals "count" and a nameless one.
FunctionProto Parent(std::vector<ClosureBinding> bindings) {
  FunctionProto parent;
  for (const std::string& text : {std::string("M") + '\0', std::string("init") + '\0', std::string("run") + '\0'}) {
    parent.AddConstantString(parent.Store(text));
  }
  parent.AddConstantNumber({});
  parent.AddConstantString(parent.Store(""));
  parent.AddConstantString(parent.Store(std::string("ab\0cd", 5) + '\0'));
  parent.constantCount = parent.constantTags.size();
  parent.locals = {{parent.Store(std::string("count") + '\0'), 0, 0}, {{}, 0, 0}};
  parent.localCount = 2;
  parent.childCount = static_cast<std::uint32_t>(bindings.size());
  parent.children.resize(bindings.size());
  parent.closureBindings = std::move(bindings);
  return parent;
}

ClosureBinding Global(std::uint32_t name) { return {name, 0, 0, 1, 1}; }
ClosureBinding Field(std::uint32_t table, std::uint32_t key) { return {table, 1, key, 1, 1}; }
ClosureBinding UnknownTable(std::uint32_t key) { return {0, 1, key, 0, 1}; }
ClosureBinding Local(std::uint32_t local) { return {local, 0, 0, 0, 1}; }

TEST(FunctionLabelTest, FirstMatchingRowNamesTheFunction) {
  struct Case {
    ClosureBinding binding;
    std::string label;
  };
  const std::vector<Case> cases = {
      {ClosureBinding{1, 0, 0, 1, 0}, "Unknown Function"},  // not found
      {Global(1), "init"},
      {Field(0, 2), "M:run"},
      {Global(6), "Unknown Function"},  // name index equal to constantCount
      {Field(0, 99), "M:Unknown"},      // key outside the constants
      {Field(3, 1), "Unknown:init"},    // a number as the table name
      {Global(4), "Unknown"},           // an empty string has no text
      {Global(5), "ab"},                // text ends at the first zero byte
      {UnknownTable(2), "Unknown:run"},
      {UnknownTable(0xFFFFFF03), "Unknown:Unknown Function"},
      {UnknownTable(6), "Unknown:Unknown Function"},
      {Local(0), "count"},
      {Local(1), "Unknown"},  // a nameless local
      {Local(2), "Unknown:Unknown Function"},  // nameIndex equal to localCount
  };
  std::vector<ClosureBinding> bindings;
  for (const Case& c : cases) bindings.push_back(c.binding);
  const FunctionProto parent = Parent(bindings);
  for (std::uint32_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ComposeFunctionLabel(parent, i, 65001), cases[i].label) << "binding " << i;
  }
}

TEST(FunctionLabelTest, LongLabelsAreCutWithoutSplittingACharacter) {
  // 127 GBK characters (254 bytes) then one more: 256 bytes, cut at 254, not inside a character.
  std::string gbk;
  for (int i = 0; i < 128; ++i) gbk += "\xC8\xD5";
  FunctionProto parent = Parent({Global(6)});
  parent.AddConstantString(parent.Store(gbk + '\0'));
  parent.constantCount = 7;
  EXPECT_EQ(ComposeFunctionLabel(parent, 0, 936), gbk.substr(0, 254));
  EXPECT_EQ(ComposeFunctionLabel(parent, 0, 65001).size(), 255u) << "invalid UTF-8 counts bytewise";
  parent.SetConstantString(6, "x" + gbk + '\0');
  EXPECT_EQ(ComposeFunctionLabel(parent, 0, 936), ("x" + gbk).substr(0, 255));
}

TEST(FunctionLabelTest, ListsFunctionsInPreOrderWithTheirParentsNames) {
  // root -> A (-> A1), B; A1's name comes from A's constants, not the root's.
  FunctionProto root = Parent({Global(1), Local(0)});
  FunctionProto a = Parent({Field(0, 2)});
  a.SetConstantString(0, std::string("Inner") + '\0');
  root.children[0] = std::move(a);
  const auto list = ListFunctions(root, 65001);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].proto, &root);
  EXPECT_EQ(list[1].label, "init");
  EXPECT_EQ(list[2].label, "Inner:run");
  EXPECT_EQ(list[2].depth, 2u);
  EXPECT_EQ(list[2].proto, &root.children[0].children[0]);
  EXPECT_EQ(list[3].label, "count");
}

}  // namespace
}  // namespace veskor::chunk
