// The check of decompiled text against what luac5.1 compiles: each case is given to both, and
// they must agree, on the grammar, the lexer's rules and the compiler's limits.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "decompile/syntax.h"
#include "tests/support/lua_source.h"

namespace veskor::decompile {
namespace {

// Holds SyntaxCheck to the verdicts of luac5.1 on small Lua texts. Each Case pairs a text with
// whether it compiles, and the parameterized test puts that expectation to the real compiler first
// and then to the checker, so a wrong entry in the table shows up as well. The later tests use the
// checker alone, with verdicts written by hand: they cover the state it carries from one piece of
// text to the next, and nested functions passed in as already checked.
struct Case {
  const char* name;
  std::string source;
  bool compiles;
};

// "a1, a2, ..., aN".
std::string Names(int count) {
  std::string list;
  // The separator goes in front of each name but the first, so Names(3) is "a1, a2, a3" and
  // Names(0) is empty.
  for (int i = 1; i <= count; ++i) list += (i > 1 ? ", a" : "a") + std::to_string(i);
  return list;
}

// Puts the pieces together without a separator, so a piece that ends in a word needs its own
// trailing space, as "do " and "end " have.
std::string Repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// A call of f with `count` numbers: f and its arguments take count + 1 registers.
std::string CallWith(int count) {
  std::string call = "f(";
  // The arguments count from 0: CallWith(3) gives "f(0, 1, 2)". With f itself, 248 arguments take
  // 249 registers and compile, while 249 take 250 and do not.
  for (int i = 0; i < count; ++i) call += (i > 0 ? ", " : "") + std::to_string(i);
  return call + ")\n";
}

// Limits mostly come in pairs, the last size accepted and the first refused, so an error of one in
// the checker fails a case. A returned function nests both a body and an expression, which is why
// its limit is 98 where plain blocks reach 198. Backslashes pass through C++ first: in the escapes
// case Lua sees \0289, which is byte 28 followed by the digit 9, as a decimal escape takes at most
// three digits.
std::vector<Case> Cases() {
  return {
      {"statements", "local a, b = 1, 2\nprint(a + b)\nx = 1 y = 2\nif a then elseif b then else end\n", true},
      {"loops", "while x do break end\nrepeat local y = 1 until y\nfor i = 1, 2, 3 do end\nfor k, v in pairs(t) do end\n", true},
      {"functions", "local function f(a, ...) return arg, f end\nfunction a.b:c() return self end\nx = function(...) return ... end\n", true},
      {"tables and calls", "t = {1, 2; x = 3, [4] = 5,}\nf{1} f'x' a.b:c 'x' a:b()\nx = not not - # a .. - - 1\n", true},
      {"long brackets and comments", "--[[ x ]] y = 1 --[==[ ]] ]==] z = [=[a]]b]=]\n-- [[ short\n", true},
      {"escapes", "x = '\\0289\\255\\\n\\q'\n", true},
      {"numbers", "x = 1e+300 + 0x1F + .5 + 3. + 1E-7\n", true},
      {"returns", "do return end x = 1\nreturn 1;\n", true},
      {"call after a statement on its line", "f() (g)()\n", true},
      {"call after a statement on a new line", "f()\n(g)()\n", false},
      {"call after a semicolon", "f();\n(g)()\n", true},
      {"break outside a loop", "break\n", false},
      {"break in a function in a loop", "while x do local function f() break end end\n", false},
      {"vararg outside a vararg function", "function f() return ... end\n", false},
      {"statement after return", "return 1; x = 1\n", false},
      {"lone semicolon", ";\n", false},
      {"two semicolons", "x = 1;;\n", false},
      {"assignment to a value", "(a) = 1\n", false},
      {"assignment to a call", "f() = 1\n", false},
      {"expression as a statement", "a\n", false},
      {"tilde", "x = a ~ b\n", false},
      {"floor division", "x = 1 // 2\n", false},
      {"goto", "goto x\n", false},
      {"attribute", "local x <const> = 1\n", false},
      {"malformed number", "x = 1..2\n", false},
      {"exponent without digits", "x = 3e\n", false},
      {"escape too large", "x = '\\300'\n", false},
      {"newline in a string", "x = 'a\nb'\n", false},
      {"nested long brackets", "x = [[a [[b]] c]]\n", false},
      {"empty table item", "t = {,}\n", false},
      {"numeric for without a limit", "for a = 1 do end\n", false},
      {"200 locals", "local " + Names(200) + "\n", true},
      {"201 locals", "local " + Names(200) + "\nlocal b\n", false},
      {"60 upvalues", "local " + Names(60) + "\nfunction f() return " + Names(60) + " end\n", true},
      {"61 upvalues", "local " + Names(61) + "\nfunction f() return " + Names(61) + " end\n", false},
      {"61 upvalues through a function", "local " + Names(61) + "\nfunction f() return function() return " + Names(61) + " end end\n", false},
      {"248 arguments", CallWith(248), true},
      {"249 arguments", CallWith(249), false},
      {"100 parentheses", "x = " + Repeated("(", 100) + "1" + Repeated(")", 100) + "\n", true},
      {"250 parentheses", "x = " + Repeated("(", 250) + "1" + Repeated(")", 250) + "\n", false},
      {"250 blocks", Repeated("do ", 250) + Repeated("end ", 250) + "\n", false},
      // Nesting up to the last level luac5.1 accepts, and one past it, in each form that costs one.
      {"197 parentheses", "x = " + Repeated("(", 197) + "1" + Repeated(")", 197) + "\n", true},
      {"198 parentheses", "x = " + Repeated("(", 198) + "1" + Repeated(")", 198) + "\n", false},
      {"198 blocks", Repeated("do ", 198) + Repeated("end ", 198) + "\n", true},
      {"199 blocks", Repeated("do ", 199) + Repeated("end ", 199) + "\n", false},
      {"198 ifs", Repeated("if x then ", 198) + Repeated("end ", 198) + "\n", true},
      {"199 whiles", Repeated("while x do ", 199) + Repeated("end ", 199) + "\n", false},
      {"198 tables", "x = " + Repeated("{", 198) + Repeated("}", 198) + "\n", true},
      {"199 tables", "x = " + Repeated("{", 199) + Repeated("}", 199) + "\n", false},
      {"198 calls", "x = " + Repeated("f(", 198) + Repeated(")", 198) + "\n", true},
      {"199 calls", "x = " + Repeated("f(", 199) + Repeated(")", 199) + "\n", false},
      {"197 nots", "x = " + Repeated("not ", 197) + "y\n", true},
      {"198 powers", "x = " + Repeated("y ^ ", 198) + "y\n", false},
      {"98 returned functions", "return " + Repeated("function() return ", 98) + "1" + Repeated(" end", 98) + "\n", true},
      {"99 returned functions", "return " + Repeated("function() return ", 99) + "1" + Repeated(" end", 99) + "\n", false},
      {"198 local functions", Repeated("local function f() ", 198) + Repeated("end ", 198) + "\n", true},
      {"199 local functions", Repeated("local function f() ", 199) + Repeated("end ", 199) + "\n", false},
  };
}

class SyntaxCheckTest : public testing::TestWithParam<Case> {};

TEST_P(SyntaxCheckTest, AgreesWithLuac) {
  VESKOR_REQUIRE_LUA();
  const Case& c = GetParam();
  // An empty result from CompileLua stands for a refusal. This line tests the table's own
  // expectation, apart from the checker.
  EXPECT_EQ(!test::CompileLua(c.source).empty(), c.compiles) << "luac5.1 on:\n" << c.source;
  // A checker remembers what it has read, so each case needs a new one.
  SyntaxCheck check({}, true);
  EXPECT_EQ(check.Statements(c.source, 0), c.compiles) << check.Problem() << "\n" << c.source;
  // The message must agree with the verdict: empty for accepted text, and set for refused text.
  EXPECT_EQ(check.Problem().empty(), c.compiles);
}

// Test names may hold just letters, digits and underscores, so "call after a semicolon" becomes
// call_after_a_semicolon. Names must also be unique, so two cases may not differ in punctuation
// alone.
INSTANTIATE_TEST_SUITE_P(Texts, SyntaxCheckTest, testing::ValuesIn(Cases()), [](const testing::TestParamInfo<Case>& param) {
  std::string name;
  // The cast matters because isalnum is undefined for negative char values.
  for (const char* p = param.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The main function is checked a statement at a time: what one piece declares or ends holds in
// the next.
TEST(SyntaxCheckPiecesTest, CarryWhatEarlierPiecesLeft) {
  struct Pieces {
    const char* name;
    std::vector<std::string> pieces;
    bool compiles;
  };
  // Each refusal but the lone semicolon depends on an earlier piece. A parenthesis on a new line
  // is refused because a call came before it, and 150 locals plus 51 make 201, one over the limit;
  // the second list repeats names, but a redeclared local still takes a new slot.
  const Pieces cases[] = {
      {"call then a parenthesis on a new line", {"f()", "\n(g)()"}, false},
      {"call, semicolon, parenthesis", {"f()", ";\n(g)()"}, true},
      {"semicolon at the start", {";"}, false},
      {"statement after return", {"return 1", "\nx = 1"}, false},
      {"201 locals in two pieces", {"local " + Names(150), "\nlocal " + Names(51)}, false},
  };
  for (const Pieces& c : cases) {
    SyntaxCheck check({}, true);
    bool ok = true;
    std::uint64_t offset = 0;
    for (const std::string& piece : c.pieces) {
      // After a refusal the short circuit keeps further pieces from the checker, so Problem still
      // tells of the first one.
      ok = ok && check.Statements(piece, offset);
      // The offset is where the next piece starts in the whole text: after "f()" the second piece
      // is at 3.
      offset += piece.size();
    }
    EXPECT_EQ(ok, c.compiles) << c.name << ": " << check.Problem();
  }
}

// A nested function checked on its own is skipped, and the names it reads are resolved where
// it stands: as upvalues of the locals there, as free names beyond.
TEST(SyntaxCheckPiecesTest, NestedFunctionsCheckedAlready) {
  // The function reads 61 names, one more than the 60 upvalues it may have, so the verdict turns
  // on whether those names are locals around it.
  const std::string inner = "function f() return " + Names(61) + " end";
  const std::string text = "local " + Names(61) + "\n" + inner + "\n";
  CheckedFunction child;
  child.start = text.find("function");
  // The range is half open: it starts at the function keyword and stops just past the closing end.
  child.end = child.start + inner.size();
  child.name = "f";
  child.levels = 1;
  // The body is skipped, so this list is how the checker learns which names it reads. It has to
  // match the names in inner.
  for (int i = 1; i <= 61; ++i) child.freeNames.push_back("a" + std::to_string(i));
  SyntaxCheck tooMany({}, true);
  EXPECT_FALSE(tooMany.Statements(text, 0, {&child, 1}));
  // Looking for the word makes sure that the refusal comes from the upvalue limit and not from
  // some other problem in the text.
  EXPECT_NE(tooMany.Problem().find("upvalues"), std::string::npos) << tooMany.Problem();

  // Without the locals, the same names are read from beyond the text.
  const std::string alone = inner + "\n";
  // The local line is gone, so the same function now begins the text and its range has to move;
  // its name and free names stay as they were.
  child.start = 0;
  child.end = inner.size();
  SyntaxCheck free({}, true);
  // An assertion, since the result of Finish is of use just for text that was accepted. The 61
  // names are no upvalues here, so the limit does not apply.
  ASSERT_TRUE(free.Statements(alone, 0, {&child, 1})) << free.Problem();
  CheckedFunction out;
  free.Finish(out);
  // The function statement assigns to f, which is no local here, so f joins the 61 names passed on
  // from the child.
  EXPECT_EQ(out.freeNames.size(), 62u);  // a1..a61 and f

  // A function value where a statement goes does not compile.
  child.name.clear();
  // The text still reads "function f()", so the refusal comes from the child's empty name, which
  // marks it as a value and not a statement.
  SyntaxCheck value({}, true);
  EXPECT_FALSE(value.Statements(alone, 0, {&child, 1}));
}

}  // namespace
}  // namespace veskor::decompile
