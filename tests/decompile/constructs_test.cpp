// One short Lua source per construct the decompiler rebuilds: compiled by luac5.1 with and
// without debug information, decompiled, compiled again, and compared function by function.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "chunk/reader.h"
#include "decompile/decompile.h"
#include "tests/support/lua_source.h"

namespace veskor::decompile {
namespace {

// Which of the source's two chunks must come back: both, or (where locals are still inferred
// wrongly from a stripped chunk) the one with debug information.
enum class Forms { Both, WithDebugInformation };

struct Case {
  const char* name;
  const char* source;
  Forms forms = Forms::Both;
};

// The opcodes of every function, in pre-order.
void Opcodes(const chunk::FunctionProto& proto, std::vector<std::vector<std::uint8_t>>& out) {
  std::vector<std::uint8_t> ops;
  for (std::uint32_t pc = 0; pc < proto.codeCount; ++pc) ops.push_back(static_cast<std::uint8_t>(proto.code[pc] & 0x3F));
  out.push_back(std::move(ops));
  for (std::uint32_t i = 0; i < proto.childCount; ++i) Opcodes(proto.children[i], out);
}

std::vector<std::vector<std::uint8_t>> OpcodesOf(const std::string& bytes) {
  chunk::Chunk chunk;
  std::vector<std::vector<std::uint8_t>> ops;
  if (chunk::LoadChunk(bytes, chunk.header, chunk.root).ok()) Opcodes(chunk.root, ops);
  chunk::ReleaseFunctionProto(&chunk.root);
  return ops;
}

// What the decompiler makes of `source` compiled with or without debug information.
std::string Decompiled(const std::string& source, bool stripped) {
  const std::string bytes = test::CompileLua(source, stripped);
  chunk::Chunk chunk;
  EXPECT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  DecompileReport report;
  std::string text = DecompileToString(chunk, {}, &report);
  EXPECT_EQ(report.failed, 0u) << text;
  chunk::ReleaseFunctionProto(&chunk.root);
  return text;
}

constexpr Case kCases[] = {
    {"locals and multiple assignment", "local a, b, c = 1, f()\nlocal d = a\na, b = b, a\nt.x, t[y], z = 1, 2\nprint(a, b, c, d)\n"},
    {"arithmetic and precedence", "local a, b = ...\nx = (a + b) * a - b / 2 % a ^ -b ^ 2\ny = -a ^ 2 + #b .. a .. (b .. a)\n"},
    {"and/or as values", "local a, b, c = ...\nx = a and b or c\ny = a and (b or c)\nz = (a or b) and c\nw = not a\nv = a == b\nu = not (a < b)\n"},
    {"and/or as conditions", "local a, b, c = ...\nif a and not b or c then print(1) end\nif not (a > b) then print(2) end\nif a ~= b and (b <= c or a >= c) then print(3) end\n"},
    {"if elseif else", "local a = ...\nif a == 1 then print(1) elseif a == 2 then print(2) elseif a then print(3) else print(4) end\n"},
    {"while and break", "local i = 0\nwhile i < 10 do i = i + 1 if i == 5 then break end end\nwhile true do if f() then break end end\n"},
    {"repeat until", "local i = 0\nrepeat i = i + 1 until i >= 10\nrepeat local j = i until j\n"},
    {"repeat closing upvalues", "local fs = {}\nlocal i = 0\nrepeat local j = i fs[#fs + 1] = function() return j end i = i + 1 until j > 3\n"},
    {"numeric for", "for i = 1, 10 do print(i) end\nfor i = 10, 1, -2 do print(i) end\nfor i = 1, n do for j = i, n do print(i, j) end end\n"},
    {"generic for", "for k, v in pairs(t) do print(k, v) end\nfor i, v in ipairs(t) do if v then break end end\nfor a, b, c in next, t do print(a) end\n"},
    {"break out of nested loops", "for i = 1, 3 do while true do if i then break end end for k in pairs(t) do break end end\n"},
    {"varargs", "local function f(...)\n  local a, b = ...\n  print(...)\n  return select('#', ...), ...\nend\nprint((...))\n"},
    {"method calls", "local s = obj:method(1, 2)\nobj.field:other();\n(\"x\"):rep(3)\nreturn s:upper()\n"},
    {"table constructors", "local t = {1, 2, 3, x = 1, [f()] = 2, 'a'; y = {}}\nlocal u = {f()}\nlocal v = {(f())}\nlocal w = {...}\n"},
    {"long table constructor", "local t = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55}\n"},
    {"tail calls and returns", "local function f(x) if x then return f(x - 1) end return (g(x)) end\nreturn f, 1\n"},
    {"functions and upvalues", "local a = 1\nlocal function f() a = a + 1 return a end\nfunction t.m(x) return x + a end\nfunction t.n:o(y) return self, y end\nlocal g = function() return f end\n"},
    {"closures in loops close upvalues", "local fs = {}\nfor i = 1, 3 do fs[i] = function() return i end end\nwhile x do local y = x fs[1] = function() return y end x = nil end\n"},
    {"do blocks", "do local a = 1 print(a) end\nlocal b = 2\ndo local c = function() return b end end\nprint(b)\n"},
    {"strings and numbers", "x = \"a\\nb\\\\c\\\"d\\0e\\1279\"\ny = {0.1, -0, 1e300, 2^53, 1e999, -1e999, 0x10, 123456789012345678}\n"},
    {"nils the compiler does not load", "local function f(e) return function() return nil, e end end\nreturn f\n"},
    {"local assigned in a block and read after it", "local function f()\n  local n = g()\n  if n == 2 then n = 1 end\n  h(n)\nend\n"},
    {"locals read by a constructor in a call", "local function f(w)\n  local a = g()\n  local b = h()\n  return r(w, {x = a, y = b})\nend\n"},
    {"locals without values assigned by moves", "local a, b, c, d\nb = math.deg(1)\nd = f(2)\nprint(a, b, c, d)\nlocal e, g\ng = f(3)\ne = 30\nprint(e, g)\n"},
    {"a comparison of locals as a value", "local function f(a, b)\n  local x, y = g(a), g(b)\n  return x < y\nend\nlocal function h(a)\n  local x = g(a)\n  local y = x == 1\n  return y, x\nend\n"},
    {"and/or inside the last operand of and/or", "x = a == b or (c or d).x\ny = a or (c and d):m()\nlocal z = a and (c or d)[1]\nlocal function f(p, q, r, s)\n  u = p == q or (r or s).x\n  return p or (q or p).x\nend\nreturn z, f\n"},
    {"break in an if of a repeat", "repeat\n  local v = g()\n  if v then break end\n  h(v)\nuntil false\nrepeat\n  if x then break else h() end\nuntil y\n"},
    {"return in the middle", "local function f(x) do return x end end\nfor i = 1, 2 do do break end end\n"},
    // Which registers are locals, told from the code alone where the chunk is stripped.
    {"a local of an if read by the if inside it", "local function f(d, c)\n  local p = g(c)\n  if p then\n    local s = f(d, p)\n    if not s then return s end\n  end\n  if not c[d] then c[d] = {} end\n  return c\nend\n"},
    {"a local without a value assigned with others from a call", "local function f(s)\n  local _, k, v = g()\n  if k then\n    local a\n    _, _, a, v = k:find(s)\n    if v then k = a end\n  end\n  return k, v\nend\n"},
    {"locals a store into a table leaves pending below a closure", "local p = require 'p'\nlocal r = {}\nlocal g = function(a, b) return b end\nr.m = function(a) return p end\nr.l = function(a) return g end\nreturn r\n"},
    {"a local of an if assigned to one declared before it", "local function f(n, s)\n  local r = {}\n  local w\n  if r[n] then\n    local ok, e = g(r, n)\n    if not ok then w = e end\n  end\n  return true, nil, w\nend\n"},
    {"locals read only by the later tests of a condition", "local function f(c)\n  local a, b = c:sub(1, 1), c:sub(-1)\n  if (a == 'x' and b == 'x') or (a == 'y' and b == 'y') then return c:sub(2, -2) end\n  return c\nend\nlocal function g(s, t)\n  local l = t[1]\n  local d\n  local n = t.n\n  if type(t[2]) == 'boolean' or (t[2] == nil and n > 2) then d = t[2] end\n  return d, l\nend\n"},
    {"a local made by and/or read by the and/or after it", "local function f(d, p)\n  local t = d == 'bin' and 'command' or 'module'\n  local n = t == 'command' and p or path.to_module(p)\n  return t, n\nend\n"},
    {"a local table stored into below a local above it", "local t = {}\nlocal c = require('c')\nt.M = 1\ndo\n  local function f(a) f(a) end\n  local function g(a) return c end\n  function t.x() return f, g end\nend\nreturn t\n"},
    {"locals of several values stored one by one", "local b = _G\nlocal l = require('l')\nlocal m = require('m')\nlocal M = m\nlocal e, d, w = {}, {}, {}\nM.e = e\nM.d = d\nM.w = w\nreturn e\n"},
    {"a local of a loop read only by an and/or", "local function f(t, k)\n  local i = #t\n  while i > 0 do\n    local v = t[i]\n    k = k and (v .. '_' .. k) or v\n    i = i - 1\n  end\n  return k\nend\n"},
    {"locals without values the function starts with, assigned in a loop", "local function ls(fd)\n  local di\n  return function()\n    local d, first\n    repeat\n      if not di then di = fd:open() first = true end\n      d = di()\n      if not d and first then return nil end\n    until d\n    return d.name, d\n  end\nend\nreturn ls\n"},
    {"locals of two values stored one by one, the second used later", "local s = require('s')\nlocal M = s\nM.try = M.newtry()\nlocal a, b = {}, {}\nM.a = a\nM.b = b\nM.size = 2048\nb.x = 1\nreturn a\n"},
    {"a local read only as the value of a store", "local H = {}\nreturn function(s)\n  if not H.t[s] then\n    H.n = H.n + 1\n    local id = H.id .. H.n .. 'X'\n    H.t[s] = id\n  end\n  return H.t[s]\nend\n"},
    {"a local table read only by an or in a for's values", "local function f(u, d)\n  local p = {}\n  for i, v in pairs(d or p) do p[i] = v end\n  return p\nend\n"},
    {"a local of a do block moved into one outside it", "local function f(a)\n  local x = a\n  do\n    local y = x + 1\n    x = y\n  end\n  do\n    local t = a.t\n    x = t\n  end\n  return x\nend\n"},
    {"locals of blocks read by arithmetic, a field and a move", "local function f(a, b)\n  local x = a\n  do local y = 1 x = x + y end\n  do local k = 'k' x = a[k] end\n  if b then local u = b x = u end\n  return x\nend\n"},
    {"a do block's local in the register a return's values start at", "local function f(a)\n  local x, y = a, a\n  do local z = x x = y y = z end\n  return x, y\nend\n"},
    {"a local read only as the last operand of an and", "local function f(t, s)\n  local all = true\n  for i, v in ipairs(t) do\n    local ok = g(v, s)\n    all = all and ok\n  end\n  return all\nend\n"},
    {"two local tables stored into each other", "local function f(g)\n  local t = {}\n  t.__index = t\n  g(t)\n  local a = {}\n  local b = {}\n  a.b = b\n  b.a = a\n  local c = {a = a, b = b}\n  g(a, c)\nend\n"},
    {"a do block's local never read, its register taken by varargs", "local function f(a, ...)\n  local n = select('#', ...)\n  do local x = n end\n  return ...\nend\n"},
    // Control flow and expressions with debug information.
    {"a do block declaring a local after one outside it", "local z = g()\nlocal a do local b local function f() b = z end f() a = function() return b end end\nreturn a\n",
     Forms::WithDebugInformation},
    {"a while body ending in an if after a break", "local n = f()\nwhile true do\n  local v = g(n)\n  if v == 1 then break end\n  n = n - 1\n  if g(n) ~= n then return nil, \"no\" end\nend\nreturn n\n"},
    {"an empty else block", "local a, b = f()\nif a ~= nil then\n  if b then g(1) elseif a then g(2) else g(3) end\nelse\nend\nif a then b = g(b) or b end\nreturn b\n"},
    {"else break in for, while and repeat", "local n = 0\nfor i = 1, #t do\n  if t[i] == 0 then n = n + 1 else break end\nend\nwhile n > 0 do\n  if g(n) then n = n - 1 else break end\nend\nrepeat\n  if g(n) then n = n + 1 else break end\n  g()\nuntil n > 9\nreturn n\n"},
    {"an and/or value inside a condition", "local function f(v, t)\n  local k = type(v)\n  local s = nil\n  if k == \"string\" or k == \"table\" and (getmetatable(v) or {}).__tostring then s = tostring(v) end\n  t.d = t.d or (v and v.d) or \"\"\n  return s, \"x\" .. (t and \": \" .. t or \".\")\nend\nreturn f\n",
     Forms::WithDebugInformation},
    {"nils not loaded before a boolean or a table", "local f = function() return nil, false end\nlocal g = function() return nil, {} end\nlocal h = function() local a, b = nil, true return a, b end\nreturn f, g, h\n"},
    {"an until condition of several tests", "local a, b, c = f()\nrepeat\n  a, c = f()\n  b = b .. a\nuntil a == c and b == \" \"\nrepeat a = g() until a or b and c\nreturn a, b\n"},
    {"extra values of a local statement", "local function f(s, k)\n  local a = s.x, k\n  local b, c = 1, 2, k.y\n  local d = k, nil\n  return a, b, c, d\nend\nreturn f\n",
     Forms::WithDebugInformation},
    {"a while true body ending in an if", "local p = f()\nwhile true do\n  local name = p .. g()\n  if h(name) then return name end\nend\n", Forms::WithDebugInformation},
    {"an empty then block after several tests", "local a, b = f()\nif not a and not b.x and b.y then\nend\nif a == 1 or b then end\nwhile a and b do end\nreturn a\n"},
    {"an empty else block at the end of a block", "local a, b = f()\nif a then\n  if b then\n    if a.x then g() else h() end\n  else\n  end\nelse\n  g()\nend\nwhile a do\n  if b then g() else end\nend\nreturn a\n"},
    {"else break inside an if with else break", "local n = f()\nfor k in pairs(t) do if k then if n then g(k) else break end else break end g(n) end\nfor i = 1, 3 do if n.a then if n.b then n = n.c else break end else break end end\nwhile n do if n.a then if n.b then n = n.c else break end else break end end\nreturn n\n"},
    // Known leftovers: forms that came back as other code, or not at all.
    {"a call as the last extra value of a local statement", "local function f(b, g)\n  local a = b, g()\n  local c, d = a, b, g(a)\n  return a, c, d\nend\nreturn f\n"},
    {"an unread do block local before an and/or in its register", "do local x = a.b end\nreturn a and 1 or 2\n"},
    {"an unread do block local before an and/or in a local", "local function f(a)\n  do local x = a.b end\n  local y = a and 1 or 2\n  g(y)\nend\nreturn f\n"},
    {"a captured loop body local tested by an if with else break", "for i = 1, 3 do\n  local j = i\n  if j > 1 then t[j] = function() return j end else break end\nend\n"},
    {"loop body locals and loop variables captured together", "for k, v in pairs(x) do\n  local j = v\n  if j then t[j] = function() return j, k end end\nend\nfor i = 1, 3 do\n  local j = i\n  if j then t[j] = function() return j, i end end\nend\n"},
    // An and/or value that is an operand of arithmetic, itself the last operand of an or.
    {"an and/or value under arithmetic in an or", "local function f(d, w)\n  for i = 1, d or (w and #w or 0) + 1 do g(i) end\n  local x = d or (w or 0) * 2\n  local y = d and (w or 1) - d or 3\n  local z = d or #(w and w.y or 0), d or (w and w.y or {}).z\n  return x, y, z\nend\nreturn f\n"},
    // A value or-ed with the local it goes to, first in a then block: not a test of the if.
    {"a local or-ed with itself first in a then block", "local function f(b)\n  if g(b) == 1 or b:match(\"^<\") then\n    b = b:match(\"^<(.+)>$\") or b\n    return b\n  end\nend\nreturn f\n"},
};

std::string CaseName(const testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* p = param.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

class DecompileConstructsTest : public testing::TestWithParam<Case> {};

TEST_P(DecompileConstructsTest, RecompilesToTheSameOpcodes) {
  VESKOR_REQUIRE_LUA();
  const Case& c = GetParam();
  for (const bool stripped : {false, true}) {
    if (stripped && c.forms == Forms::WithDebugInformation) continue;
    const std::string original = test::CompileLua(c.source, true);
    const std::string text = Decompiled(c.source, stripped);
    const std::string again = test::CompileLua(text, true);
    ASSERT_FALSE(again.empty()) << (stripped ? "stripped" : "debug") << " output does not compile:\n" << text;
    EXPECT_EQ(OpcodesOf(again), OpcodesOf(original)) << (stripped ? "stripped" : "debug") << ":\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Constructs, DecompileConstructsTest, testing::ValuesIn(kCases), CaseName);

// Sources whose readings that give the same opcodes may still jump elsewhere: these must come
// back byte for byte.
constexpr Case kSameBytes[] = {
    {"a break under an or", "local n = f()\nfor i, p in ipairs(t) do\n  if i > n or i > t.n then break end\n  g(p)\nend\nwhile n do\n  if n.a or not n.b and n.c then break end\n  n = n.d\nend\nreturn n\n"},
    {"a while true body ending in else break", "local n, p = 1, 1\nwhile true do\n  p = f(p)\n  if p and p < 9 then\n    n = n + 1\n  else\n    break\n  end\nend\nreturn n\n"},
    // Read as `while true do if ... end end`, this loop would never end.
    {"a while condition after an or into a parameter", "local function f(level, t)\n  level = level or 3\n  local info = g(level)\n  while info.what == \"C\" or (info.source:sub(1, 1) == \"@\" and t == h(info.source)) do\n    level = level + 1\n  end\n  return level\nend\nreturn f\n"},
    // An empty if first in another's then block keeps its own tests.
    {"an empty if first in a then block", "local function f(code, msg)\n  local p\n  if code then\n    if type(code) ~= \"number\" or code > 32767 then\n    end\n    p = code .. (msg or \"\")\n  end\n  return p\nend\nreturn f\n"},
};

class DecompileSameBytesTest : public testing::TestWithParam<Case> {};

TEST_P(DecompileSameBytesTest, RecompilesToTheSameChunk) {
  VESKOR_REQUIRE_LUA();
  const Case& c = GetParam();
  for (const bool stripped : {false, true}) {
    if (stripped && c.forms == Forms::WithDebugInformation) continue;
    const std::string text = Decompiled(c.source, stripped);
    EXPECT_EQ(test::CompileLua(text, true), test::CompileLua(c.source, true)) << (stripped ? "stripped" : "debug") << ":\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(SameBytes, DecompileSameBytesTest, testing::ValuesIn(kSameBytes), CaseName);

// `until a and b` jumps back twice, as a repeat inside a repeat would: it reads as one loop.
TEST(DecompileConstructsTest, AnUntilOfSeveralTestsIsOneLoop) {
  VESKOR_REQUIRE_LUA();
  const std::string source = "local a, b = f()\nrepeat\n  a = g(a)\nuntil a == b and b.x == 1\nreturn a\n";
  for (const bool stripped : {false, true}) {
    const std::string text = Decompiled(source, stripped);
    EXPECT_EQ(text.find("repeat"), text.rfind("repeat")) << (stripped ? "stripped" : "debug") << ":\n" << text;
  }
}

// `if a then end` and `a = a and a` are the same code: the first is what people write.
TEST(DecompileConstructsTest, AnEmptyIfOfALocalStaysAnIf) {
  VESKOR_REQUIRE_LUA();
  const std::string text = Decompiled("local a = f()\nif a then end\nreturn a\n", false);
  EXPECT_NE(text.find("if a then"), std::string::npos) << text;
}

// A local whose scope is empty, declared last in its block, keeps its name and those of the
// function's other locals.
TEST(DecompileConstructsTest, ALocalDeclaredLastInItsBlockKeepsTheNames) {
  VESKOR_REQUIRE_LUA();
  for (const char* source : {"local d, w = ...\nlocal x = d or w\n", "local function f(a)\n  if a then\n    local b = a.x\n  end\nend\nreturn f\n",
                             "local t = ...\nwhile t do\n  local u = t[1] or {}\nend\n"}) {
    const std::string text = Decompiled(source, false);
    for (const char* name : {"local d, w", "local x", "(a)", "local b", "local t", "local u"}) {
      if (std::string(source).find(name) == std::string::npos) continue;
      EXPECT_NE(text.find(name), std::string::npos) << name << " in:\n" << text;
    }
  }
}

// A function of more than 256 constants: a method name past those an operand reaches is loaded
// into the register above the two that SELF takes.
TEST(DecompileConstructsTest, MethodNamesPastTheOperandConstants) {
  VESKOR_REQUIRE_LUA();
  std::string source = "local t = {";
  for (int i = 0; i < 300; ++i) source += "\"k" + std::to_string(i) + "\", ";
  source += "}\nlocal o = g()\no:close()\nlocal x = o:m300(1)\nreturn t, x\n";
  for (const bool stripped : {false, true}) {
    const std::string text = Decompiled(source, stripped);
    const std::string again = test::CompileLua(text, true);
    ASSERT_FALSE(again.empty()) << text;
    EXPECT_EQ(OpcodesOf(again), OpcodesOf(test::CompileLua(source, true))) << (stripped ? "stripped" : "debug");
  }
}

// A chain of hundreds of operators of one priority, as patterns are built: `a + b - c * d ...`.
TEST(DecompileConstructsTest, LongOperatorChains) {
  VESKOR_REQUIRE_LUA();
  std::string source = "local p, q = ...\nlocal x = p";
  for (int i = 0; i < 400; ++i) source += i % 3 == 0 ? " + q" : i % 3 == 1 ? " - p * q" : " * (p - q) / q";
  source += "\nreturn x\n";
  for (const bool stripped : {false, true}) {
    const std::string text = Decompiled(source, stripped);
    const std::string again = test::CompileLua(text, true);
    ASSERT_FALSE(again.empty()) << text;
    EXPECT_EQ(OpcodesOf(again), OpcodesOf(test::CompileLua(source, true))) << (stripped ? "stripped" : "debug");
  }
}

// With debug information every local keeps its name, whatever the statement that declares it
// evaluates and drops.
TEST(DecompileConstructsTest, LocalsKeepTheirNames) {
  VESKOR_REQUIRE_LUA();
  const struct {
    const char* source;
    const char* written;
  } cases[] = {
      {"local function f(b, g)\n  local a = b, g()\n  return a\nend\nreturn f\n", "local a = b, g()"},
      {"local function f(c, d, g)\n  local a, b = c, d, g(c)\n  return a + b\nend\nreturn f\n", "local a, b = c, d, g(c)"},
  };
  for (const auto& c : cases) {
    const std::string text = Decompiled(c.source, false);
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
  }
}

// Functions nested as deep as luac5.1 compiles them, alone and inside blocks.
TEST(DecompileConstructsTest, FunctionsNestedAsDeepAsTheCompilerTakes) {
  VESKOR_REQUIRE_LUA();
  const auto nested = [](int blocks, int functions) {
    std::string source;
    for (int i = 0; i < blocks; ++i) source += "do ";
    source += "return ";
    for (int i = 0; i < functions; ++i) source += "function() return ";
    source += "1";
    for (int i = 0; i < functions; ++i) source += " end";
    for (int i = 0; i < blocks; ++i) source += " end";
    return source + "\n";
  };
  for (const auto& [blocks, functions] : {std::pair{0, 98}, std::pair{100, 48}}) {
    const std::string source = nested(blocks, functions);
    ASSERT_FALSE(test::CompileLua(source, true).empty());
    for (const bool stripped : {false, true}) {
      const std::string text = Decompiled(source, stripped);
      const std::string again = test::CompileLua(text, true);
      ASSERT_FALSE(again.empty()) << text;
      EXPECT_EQ(OpcodesOf(again), OpcodesOf(test::CompileLua(source, true))) << blocks << " blocks, " << (stripped ? "stripped" : "debug");
    }
  }
}

}  // namespace
}  // namespace veskor::decompile
