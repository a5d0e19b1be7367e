// A check of the Lua text the printer writes, against Lua 5.1's grammar and the limits its
// compiler enforces (locals, upvalues, registers, nesting levels, `...` and `break` where they
// may stand), so that a function whose text would not compile is written as one that does.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::decompile {

// A nested function whose text was checked already: where its text stands in the output, and
// what the enclosing function needs of it.
struct CheckedFunction {
  std::uint64_t start = 0, end = 0;    // the offsets of its "function" and past its "end"
  // The name its header starts with: f of `local function f`, t of `function t.a:b`; empty for
  // a function value.
  std::string name;
  std::vector<std::string> freeNames;  // names its body reads that it does not declare
  unsigned levels = 0;                 // parser levels its body takes
};

class SyntaxCheck {
 public:
  // A function's body, after a header that declared `parameters` (self and arg included);
  // `vararg`: the body may use `...`.
  SyntaxCheck(std::span<const std::string> parameters, bool vararg);
  ~SyntaxCheck();
  SyntaxCheck(const SyntaxCheck&) = delete;
  SyntaxCheck& operator=(const SyntaxCheck&) = delete;

  // Checks `text`, which starts at output offset `offset`, as whole statements of the body,
  // after the statements checked before. A nested function whose "function" starts at the start
  // of one of `children` (sorted by start) is taken as it was checked. False on the first
  // problem, which Problem() then names.
  bool Statements(std::string_view text, std::uint64_t offset, std::span<const CheckedFunction> children = {});
  const std::string& Problem() const;
  // The last statement checked was a return or a break: no other may follow it.
  bool Ended() const;
  // The names read and the levels taken by everything checked so far.
  void Finish(CheckedFunction& out) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace veskor::decompile
