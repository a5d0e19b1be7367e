// Lua 5.1's lexer and parser reduced to what decides whether a text compiles: llex.c's tokens,
// lparser.c's grammar with its nesting levels, and the limits of locals, upvalues and registers
// that lparser.c and lcode.c enforce. Registers are counted from above: an expression is given
// at least as many as the compiler could take for it.
#include "decompile/syntax.h"

#include <algorithm>
#include <set>

namespace veskor::decompile {
namespace {

// Active locals of a function (LUAI_MAXVARS), upvalues of one (LUAI_MAXUPVALUES), registers
// (MAXSTACK is 250, and the compiler refuses to reach it), and nesting levels (LUAI_MAXCCALLS is
// 200; luac5.1 runs the parser inside one call, which takes one of them).
constexpr unsigned kMaxLocals = 200;
constexpr unsigned kMaxUpvalues = 60;
constexpr unsigned kMaxRegisters = 249;
constexpr unsigned kMaxLevels = 199;
// A table constructor stores its list items every this many (LFIELDS_PER_FLUSH).
constexpr unsigned kItemsPerStore = 50;

// Child has no counterpart in Lua: the lexer yields it in place of the whole text of a nested
// function that was checked earlier, so the parser never sees the tokens inside that function.
enum class Tok : std::uint8_t {
  Eof, Error, Name, String, Number, Child,
  And, Break, Do, Else, Elseif, End, False, For, Function, If, In, Local, Nil, Not, Or, Repeat, Return,
  Then, True, Until, While,
  Concat, Dots, Eq, Ge, Le, Ne,
  Char,  // any other single character
};

// The text is a view into the piece being read, so a name that must outlive the piece is copied
// into a std::string. The end offset counts from the start of the piece, without the lexer's
// offset_.
struct Token {
  Tok kind = Tok::Eof;
  char c = 0;              // a Char's
  std::string_view text;   // a Name's
  std::uint32_t line = 0;  // where it starts
  std::uint32_t endLine = 0;
  std::size_t end = 0;     // offset past it
  std::size_t child = 0;   // a Child's entry
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Tok KeywordOf(std::string_view name) {
  struct Keyword {
    std::string_view text;
    Tok kind;
  };
  static constexpr Keyword kKeywords[] = {
      {"and", Tok::And}, {"break", Tok::Break}, {"do", Tok::Do}, {"else", Tok::Else}, {"elseif", Tok::Elseif},
      {"end", Tok::End}, {"false", Tok::False}, {"for", Tok::For}, {"function", Tok::Function}, {"if", Tok::If},
      {"in", Tok::In}, {"local", Tok::Local}, {"nil", Tok::Nil}, {"not", Tok::Not}, {"or", Tok::Or},
      {"repeat", Tok::Repeat}, {"return", Tok::Return}, {"then", Tok::Then}, {"true", Tok::True},
      {"until", Tok::Until}, {"while", Tok::While}};
  // The shortest keywords have two letters (do, if, in, or) and the longest has eight (function),
  // so a name of another length skips the table.
  if (name.size() < 2 || name.size() > 8) return Tok::Name;
  for (const Keyword& keyword : kKeywords) {
    if (keyword.text == name) return keyword.kind;
  }
  return Tok::Name;
}

// A numeral as read_numeral collects it, read the way luaO_str2d reads it: decimal with an
// optional exponent, or hexadecimal digits after 0x.
bool IsNumeral(std::string_view text) {
  std::size_t i = 0;
  // A bare "0x" is too short for this branch. It goes on as a decimal, stops at the x with one
  // digit read, and fails the last test below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (i = 2; i < text.size(); ++i) {
      if (!IsHexDigit(text[i])) return false;
    }
    return true;
  }
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on one side of the point are enough: "3." and ".5" pass.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    // An exponent needs a digit of its own, so "1e" and "1e+" are refused.
    if (i == exponent) return false;
  }
  // Anything left over makes the numeral malformed: "1.2.3" stops at its second point, "3x" at the
  // x.
  return i == text.size();
}

// Turns one piece of text into tokens. The children's start and end are in the same numbering as
// offset, the position of the piece's first character, and must come in ascending order of start
// because nextChild_ only moves forward. The problem string is the one the parser tests, so a
// failure here stops the parser too.
class Lexer {
 public:
  Lexer(std::string_view text, std::uint64_t offset, std::span<const CheckedFunction> children, std::string& problem)
      : text_(text), offset_(offset), children_(children), problem_(problem) {}

  Token Next();

 private:
  // Past the end this gives a zero byte, which the text may also hold, so callers that must tell
  // the two apart ask AtEnd as well.
  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  bool AtEnd(std::size_t i) const { return i >= text_.size(); }
  bool IsNewline(std::size_t i) const { return !AtEnd(i) && (text_[i] == '\n' || text_[i] == '\r'); }
  // One line break: \n, \r, \n\r or \r\n.
  void SkipNewline() {
    const char first = text_[pos_++];
    // A second break character counts as part of the same line break only if it differs from the
    // first: \r\n is one line, \n\n is two.
    if (IsNewline(pos_) && text_[pos_] != first) ++pos_;
    ++line_;
  }
  // After a [ or ]: the count of = signs before the same bracket again, or -count-1 when there
  // is none (pos_ is left after the = signs).
  int SkipSeparator() {
    const char bracket = text_[pos_++];
    int count = 0;
    while (At(pos_) == '=' && !AtEnd(pos_)) ++pos_, ++count;
    // "[[" gives 0, "[==[" gives 2, "[x" gives -1 and "[=x" gives -2. On a match pos_ stays on the
    // second bracket, which the caller still has to step over.
    return !AtEnd(pos_) && text_[pos_] == bracket ? count : -count - 1;
  }
  bool LongBracket(int separator);
  bool QuotedString(char quote);
  Token Fail(const char* what) {
    // The first problem is kept. That is why Next can pass an empty text after LongBracket or
    // QuotedString fails: they have already recorded the reason.
    if (problem_.empty()) problem_ = what;
    Token token;
    token.kind = Tok::Error;
    return token;
  }

  std::string_view text_;
  std::uint64_t offset_;
  std::span<const CheckedFunction> children_;
  std::size_t nextChild_ = 0;
  std::string& problem_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
};

// Reads the rest of a long string or comment whose opening had the given count of = signs. It
// starts with pos_ on the second opening bracket and on success leaves it past the closing one.
bool Lexer::LongBracket(int separator) {
  ++pos_;  // the second [
  if (IsNewline(pos_)) SkipNewline();
  for (;;) {
    if (AtEnd(pos_)) {
      if (problem_.empty()) problem_ = "unfinished long string or comment";
      return false;
    }
    const char c = text_[pos_];
    if (c == ']') {
      // A mismatch leaves pos_ on whatever followed the = signs, so a bracket there can begin the
      // next try. With separator 0 and the text "]=]]", the first try gives 1, and the second,
      // from the middle bracket, gives 0 and closes.
      if (SkipSeparator() == separator) {
        ++pos_;
        return true;
      }
    } else if (c == '[') {
      if (SkipSeparator() == separator) {
        ++pos_;
        // Lua 5.1 as normally built refuses a [[ inside a [[ string, while the same nesting with =
        // signs is plain text.
        if (separator == 0) {
          if (problem_.empty()) problem_ = "nesting of [[...]] is deprecated";
          return false;
        }
      }
    } else if (c == '\n' || c == '\r') {
      SkipNewline();
    } else {
      ++pos_;
    }
  }
}

// Starts on the opening quote and ends past the closing one. The contents are not decoded, since
// only an unclosed string or a decimal escape that is too large keeps the text from compiling.
bool Lexer::QuotedString(char quote) {
  ++pos_;
  while (!AtEnd(pos_) && text_[pos_] != quote) {
    const char c = text_[pos_];
    // A bare line break leaves the loop without a closing quote and so ends as an unfinished
    // string; after a backslash it is allowed.
    if (c == '\n' || c == '\r') break;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    ++pos_;
    if (AtEnd(pos_)) break;
    if (IsNewline(pos_)) {
      SkipNewline();
    } else if (IsDigit(text_[pos_])) {
      unsigned value = 0;
      // A decimal escape takes at most three digits: \2555 is 255 followed by a plain 5, while
      // \256 is refused.
      for (int i = 0; i < 3 && IsDigit(At(pos_)) && !AtEnd(pos_); ++i) value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
      if (value > 255) {
        if (problem_.empty()) problem_ = "escape sequence too large";
        return false;
      }
    } else {
      ++pos_;
    }
  }
  if (AtEnd(pos_) || text_[pos_] != quote) {
    if (problem_.empty()) problem_ = "unfinished string";
    return false;
  }
  ++pos_;
  return true;
}

// Line breaks, blanks and comments go round the loop again; anything else returns a token. At the
// end of the text it gives Eof however often it is called.
Token Lexer::Next() {
  Token token;
  for (;;) {
    if (AtEnd(pos_)) {
      token.kind = Tok::Eof;
      break;
    }
    // A nested function checked on its own.
    while (nextChild_ < children_.size() && children_[nextChild_].start < offset_ + pos_) ++nextChild_;
    // This test comes before any character is read, so a child takes the place of the function
    // keyword its text begins with. The loop above drops children whose start has already been
    // passed, such as those lying inside a child that was jumped over.
    if (nextChild_ < children_.size() && children_[nextChild_].start == offset_ + pos_) {
      const CheckedFunction& child = children_[nextChild_];
      // The child must end within this piece. Its start equals offset_ + pos_ here, so once end is
      // known not to precede start, the subtraction cannot wrap.
      if (child.end < child.start || child.end - offset_ > text_.size()) return Fail("a nested function's text is not whole");
      token.kind = Tok::Child;
      token.child = nextChild_;
      token.line = line_;
      for (std::size_t i = pos_; i < child.end - offset_; ++i) {
        // The line count must go on through the skipped text, because the parser compares lines to
        // judge a "(" after an expression. In \r\n the \r is passed over and the \n counted.
        if (text_[i] == '\n' || (text_[i] == '\r' && At(i + 1) != '\n')) ++line_;
      }
      pos_ = static_cast<std::size_t>(child.end - offset_);
      ++nextChild_;
      token.endLine = line_;
      token.end = pos_;
      return token;
    }
    const char c = text_[pos_];
    token.line = line_;
    if (c == '\n' || c == '\r') {
      SkipNewline();
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      ++pos_;
      continue;
    }
    if (c == '-' && At(pos_ + 1) == '-' && !AtEnd(pos_ + 1)) {
      pos_ += 2;
      if (At(pos_) == '[' && !AtEnd(pos_)) {
        const int separator = SkipSeparator();
        // With no long bracket, as in "--[=x", pos_ is already past the "[=" and the rest of the
        // line is skipped as an ordinary comment.
        if (separator >= 0) {
          if (!LongBracket(separator)) return Fail("");
          continue;
        }
      }
      while (!AtEnd(pos_) && !IsNewline(pos_)) ++pos_;
      continue;
    }
    if (c == '[') {
      const int separator = SkipSeparator();
      if (separator >= 0) {
        if (!LongBracket(separator)) return Fail("");
        token.kind = Tok::String;
      } else if (separator == -1) {
        token.kind = Tok::Char;
        token.c = '[';
      } else {
        return Fail("invalid long string delimiter");
      }
      break;
    }
    if (c == '"' || c == '\'') {
      if (!QuotedString(c)) return Fail("");
      token.kind = Tok::String;
      break;
    }
    const char next = At(pos_ + 1);
    const bool hasNext = !AtEnd(pos_ + 1);
    // A "~" without "=" falls through to a Char, which no rule of the grammar accepts.
    if (hasNext && next == '=' && (c == '=' || c == '<' || c == '>' || c == '~')) {
      token.kind = c == '=' ? Tok::Eq : c == '<' ? Tok::Le : c == '>' ? Tok::Ge : Tok::Ne;
      pos_ += 2;
      break;
    }
    // Dots are tried before numerals, and a single dot followed by a digit, as in ".5", is left to
    // the numeral branch below.
    if (c == '.' && hasNext && next == '.') {
      const bool three = At(pos_ + 2) == '.' && !AtEnd(pos_ + 2);
      token.kind = three ? Tok::Dots : Tok::Concat;
      pos_ += three ? 3 : 2;
      break;
    }
    if (IsDigit(c) || (c == '.' && hasNext && IsDigit(next))) {
      const std::size_t start = pos_;
      while (!AtEnd(pos_) && (IsDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
      // A sign belongs to the numeral only right after this exponent letter. "0xe+1" stops its
      // digits at the x, so the letters are collected as 0xe and the + becomes an operator.
      if (!AtEnd(pos_) && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (!AtEnd(pos_) && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      }
      while (!AtEnd(pos_) && (IsAlpha(text_[pos_]) || IsDigit(text_[pos_]))) ++pos_;
      // The collecting is greedy on purpose, as in Lua: "1..2" is taken whole and refused, not
      // read as a concatenation.
      if (!IsNumeral(text_.substr(start, pos_ - start))) return Fail("malformed number");
      token.kind = Tok::Number;
      break;
    }
    if (IsAlpha(c)) {
      const std::size_t start = pos_;
      while (!AtEnd(pos_) && (IsAlpha(text_[pos_]) || IsDigit(text_[pos_]))) ++pos_;
      token.text = text_.substr(start, pos_ - start);
      token.kind = KeywordOf(token.text);
      break;
    }
    token.kind = Tok::Char;
    token.c = c;
    ++pos_;
    break;
  }
  token.endLine = line_;
  token.end = pos_;
  return token;
}

// The parser's priorities of the binary operators {left, right}, {0, 0} for none.
std::pair<unsigned, unsigned> BinaryPriority(const Token& token) {
  // A right priority below the left one makes an operator right-associative. After ".." the
  // operand is read with limit 4, so a further ".." with left 5 joins that operand; after "+" the
  // limit is 6, so a further "+" is left to the outer loop. A left of 0 exceeds no limit and ends
  // the expression.
  switch (token.kind) {
    case Tok::Concat: return {5, 4};
    case Tok::Eq: case Tok::Ne: case Tok::Le: case Tok::Ge: return {3, 3};
    case Tok::And: return {2, 2};
    case Tok::Or: return {1, 1};
    case Tok::Char:
      switch (token.c) {
        case '+': case '-': return {6, 6};
        case '*': case '/': case '%': return {7, 7};
        case '^': return {10, 9};
        case '<': case '>': return {3, 3};
        default: return {0, 0};
      }
    default: return {0, 0};
  }
}
// This lies between "*" at 7 and "^" at 10, so -x^2 is -(x^2) and -x*2 is (-x)*2.
constexpr unsigned kUnaryPriority = 8;

}  // namespace

// What outlives one piece of text. Each call of SyntaxCheck::Statements makes a new Lexer and
// Parser, and scopes, levels, free names and the first problem carry over here.
struct SyntaxCheck::State {
  struct Local {
    std::string name;
    // Identifies the variable, since a name may be declared again: upvalues are counted by
    // variable, and two locals with the same name are two upvalues.
    std::uint32_t id;
  };
  struct Function {
    bool vararg = false;
    std::vector<Local> locals;            // active, innermost last
    std::vector<std::uint32_t> upvalues;  // the ids of the locals it captures
    // Loops open around the current statement. A nested function starts at 0, so its break cannot
    // leave a loop outside it.
    unsigned loops = 0;
  };
  std::vector<Function> functions;  // the body checked, then the functions nested in it
  std::uint32_t nextId = 0;
  unsigned level = 1;  // the body's own block
  // The highest level reached so far, which Finish passes on so that an enclosing check can add it
  // to its own level.
  unsigned deepest = 1;
  // Names that no function on the stack declares: globals, or locals of whatever encloses the
  // body. The transparent comparison lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> freeNames;
  std::string problem;
  // Between pieces: the body's last statement was a return or a break; it may still take its
  // ";"; its text ended with an expression a "(" would call.
  bool ended = false;
  bool semicolon = false;
  bool callable = false;
};

namespace {

// A recursive descent parser with one current token and at most one peeked. After a failure the
// methods may still return values, which mean nothing, so callers test Ok() before relying on
// them.
class Parser {
 public:
  using State = SyntaxCheck::State;
  Parser(State& state, Lexer& lexer, std::span<const CheckedFunction> children)
      : s_(state), lexer_(lexer), children_(children) {}

  bool Body();

 private:
  struct Value {
    unsigned need = 1;      // registers it may take above the first free one
    bool assignable = false;
    bool indexed = false;
    // Set while the last suffix read is a call; an expression can stand as a statement only then.
    bool call = false;
  };

  bool Ok() const { return s_.problem.empty(); }
  bool Fail(const char* what) {
    if (s_.problem.empty()) s_.problem = what;
    return false;
  }
  void Advance() {
    // The end and line of the token being left come from the token itself, so a peek, which moves
    // the lexer ahead, does not disturb them.
    previousEnd_ = token_.end;
    previousLine_ = token_.endLine;
    if (peeked_) {
      token_ = peek_;
      peeked_ = false;
    } else {
      token_ = lexer_.Next();
    }
    // The lexer has recorded its own reason by now, and Fail keeps the first one.
    if (token_.kind == Tok::Error) Fail("a token Lua does not read");
  }
  const Token& Peek() {
    if (!peeked_) {
      peek_ = lexer_.Next();
      peeked_ = true;
    }
    return peek_;
  }
  bool IsChar(char c) const { return token_.kind == Tok::Char && token_.c == c; }
  bool Expect(Tok kind, const char* what) {
    if (token_.kind != kind) return Fail(what);
    Advance();
    return true;
  }
  bool ExpectChar(char c, const char* what) {
    if (!IsChar(c)) return Fail(what);
    Advance();
    return true;
  }
  bool BlockFollows() const {
    switch (token_.kind) {
      // Eof counts as an end so that an unclosed block stops there and its caller then reports the
      // missing end or until.
      case Tok::Else: case Tok::Elseif: case Tok::End: case Tok::Until: case Tok::Eof: return true;
      default: return false;
    }
  }
  bool Enter() {
    // A refused level is not taken back. That does no harm, because the recorded problem keeps any
    // later piece from being parsed.
    if (++s_.level > kMaxLevels) return Fail("the code nests deeper than Lua compiles");
    s_.deepest = std::max(s_.deepest, s_.level);
    return true;
  }
  void Leave() { --s_.level; }
  // Parsing a nested function pushes onto this vector and may move its elements, so call this
  // again after parsing instead of keeping the reference.
  State::Function& Current() { return s_.functions.back(); }
  bool Registers(unsigned need) {
    // Each active local holds a register and temporaries go above them: with 200 locals, an
    // expression may take 49 more.
    if (Current().locals.size() + need > kMaxRegisters) return Fail("an expression takes more registers than Lua has");
    return true;
  }
  bool Declare(std::string_view name) {
    if (Current().locals.size() + 1 > kMaxLocals) return Fail("more locals than Lua compiles");
    // A fresh id each time means that a repeated name shadows the earlier local and does not
    // replace it.
    Current().locals.push_back({std::string(name), s_.nextId++});
    return true;
  }
  bool Capture(std::size_t function, std::uint32_t id) {
    auto& upvalues = s_.functions[function].upvalues;
    // A variable takes one upvalue slot however often the function reads it.
    if (std::find(upvalues.begin(), upvalues.end(), id) != upvalues.end()) return true;
    upvalues.push_back(id);
    if (upvalues.size() > kMaxUpvalues) return Fail("more upvalues than Lua compiles");
    return true;
  }
  // A name read in function `from` (a checked child when `from` is past the last): true when it
  // is a local there or is captured from an enclosing one.
  bool Reference(std::string_view name, std::size_t from, bool* captured = nullptr);
  void CloseBlock(std::size_t locals) { Current().locals.resize(locals); }

  bool Block();  // a block of its own: its locals end with it
  bool Statements();
  bool Statement(bool& last);
  bool IfStatement();
  bool ForStatement();
  bool LocalStatement();
  bool FunctionStatement();
  bool ChildFunction(bool statement, bool local = false);
  bool ExpressionStatement();
  bool FunctionBody(bool method);
  Value Expression(unsigned limit = 0);
  Value SimpleExpression();
  Value SuffixedExpression();
  // A list of values in registers one after another: the registers it may take, and the count.
  unsigned ExpressionList(unsigned& count);
  unsigned Arguments();
  unsigned Constructor();

  State& s_;
  Lexer& lexer_;
  std::span<const CheckedFunction> children_;
  Token token_, peek_;
  bool peeked_ = false;
  std::size_t previousEnd_ = 0;
  std::uint32_t previousLine_ = 0;
  std::size_t suffixEnd_ = static_cast<std::size_t>(-1);
};

bool Parser::Reference(std::string_view name, std::size_t from, bool* captured) {
  // Functions are searched from the inside out and locals from the last back, so the innermost
  // declaration wins.
  for (std::size_t f = std::min(from + 1, s_.functions.size()); f-- > 0;) {
    const auto& locals = s_.functions[f].locals;
    for (std::size_t i = locals.size(); i-- > 0;) {
      if (locals[i].name != name) continue;
      if (captured != nullptr) *captured = f < from;
      // Lua hands a captured variable down through each function in between. A local of function 0
      // read in function 2 takes an upvalue slot in both 1 and 2.
      for (std::size_t g = f + 1; g <= from && g < s_.functions.size(); ++g) {
        if (!Capture(g, locals[i].id)) return false;
      }
      return true;
    }
  }
  if (captured != nullptr) *captured = false;
  if (s_.freeNames.find(name) == s_.freeNames.end()) s_.freeNames.emplace(name);
  return true;
}

bool Parser::Body() {
  Advance();
  if (!Ok()) return false;
  // A leading ";" can only close the last statement of an earlier piece, and only if that
  // statement has not had one yet.
  if (IsChar(';')) {
    if (!s_.semicolon) return Fail("a \";\" where no statement ends");
    s_.semicolon = false;
    s_.callable = false;
    Advance();
  }
  // Joined to the earlier piece, this "(" would call the expression that ended it, or be ambiguous
  // on a new line, so the two pieces would not read as separate statements.
  if (IsChar('(') && s_.callable) return Fail("ambiguous syntax (function call x new statement)");
  while (Ok() && token_.kind != Tok::Eof) {
    // Tested only when a further token exists, so a piece holding just blanks or comments may
    // follow a return.
    if (s_.ended) return Fail("a statement after a return or a break");
    if (BlockFollows()) return Fail("a block ends where none is open");
    bool last = false;
    if (!Statement(last)) return false;
    s_.ended = last;
    // Equal offsets mean that the statement's last token also ended a suffixed expression: true
    // for "f()" and "local x = y", false for "x = 1" or "do f() end". The starting value of
    // suffixEnd_ matches no real offset.
    s_.callable = suffixEnd_ == previousEnd_;
    s_.semicolon = true;
    if (IsChar(';')) {
      s_.semicolon = false;
      s_.callable = false;
      Advance();
    }
  }
  return Ok();
}

// Leaves the block's locals declared, so the caller decides when they end. After a return or break
// the loop stops, and any further statement makes the caller's check for the closing keyword fail.
bool Parser::Statements() {
  if (!Enter()) return false;
  bool last = false;
  while (Ok() && !last && !BlockFollows()) {
    if (!Statement(last)) return false;
    // At most one ";" is taken, as in Lua 5.1, so a second one is refused as an unexpected symbol.
    if (IsChar(';')) Advance();
  }
  Leave();
  return Ok();
}

bool Parser::Block() {
  const std::size_t locals = Current().locals.size();
  const bool ok = Statements();
  CloseBlock(locals);
  return ok;
}

bool Parser::Statement(bool& last) {
  last = false;
  switch (token_.kind) {
    case Tok::If: return IfStatement();
    case Tok::While: {
      Advance();
      const Value condition = Expression();
      if (!Ok() || !Registers(condition.need) || !Expect(Tok::Do, "'do' expected")) return false;
      ++Current().loops;
      const bool ok = Block();
      --Current().loops;
      return ok && Expect(Tok::End, "'end' expected");
    }
    case Tok::Do:
      Advance();
      return Block() && Expect(Tok::End, "'end' expected");
    case Tok::For: return ForStatement();
    case Tok::Repeat: {
      Advance();
      const std::size_t locals = Current().locals.size();
      ++Current().loops;
      // Statements and not Block, because the condition after until may name the body's locals;
      // they are closed once it has been read.
      const bool ok = Statements();
      --Current().loops;
      if (!ok || !Expect(Tok::Until, "'until' expected")) return false;
      const Value condition = Expression();
      CloseBlock(locals);
      return Ok() && Registers(condition.need);
    }
    case Tok::Function: return FunctionStatement();
    case Tok::Child: return ChildFunction(true);
    case Tok::Local: return LocalStatement();
    case Tok::Return: {
      Advance();
      last = true;
      if (BlockFollows() || IsChar(';')) return Ok();
      unsigned count = 0;
      return Registers(ExpressionList(count)) && Ok();
    }
    case Tok::Break:
      Advance();
      last = true;
      // The count belongs to the current function alone, so a break in a function defined inside a
      // loop is refused.
      if (Current().loops == 0) return Fail("no loop to break");
      return Ok();
    default: return ExpressionStatement();
  }
}

bool Parser::IfStatement() {
  // if cond then block {elseif cond then block} [else block] end
  do {
    // Steps over the if on the first round and over an elseif on later ones.
    Advance();
    const Value condition = Expression();
    if (!Ok() || !Registers(condition.need) || !Expect(Tok::Then, "'then' expected") || !Block()) return false;
  } while (token_.kind == Tok::Elseif);
  if (token_.kind == Tok::Else) {
    Advance();
    if (!Block()) return false;
  }
  return Expect(Tok::End, "'end' expected");
}

bool Parser::ForStatement() {
  Advance();
  if (token_.kind != Tok::Name) return Fail("<name> expected");
  std::vector<std::string_view> names{token_.text};
  Advance();
  // Lua 5.1 keeps three hidden locals for either kind of loop, so a loop with one name takes four
  // of the 200.
  unsigned need = 0, hidden = 3;
  if (IsChar('=')) {
    Advance();
    for (unsigned i = 0; i < 3 && Ok(); ++i) {
      // The start and the limit are required, the step is optional. Value i is made while the i
      // before it hold registers, hence i plus its own need.
      if (i == 2 && !IsChar(',')) break;
      if (i > 0 && !ExpectChar(',', "',' expected")) return false;
      need = std::max(need, i + Expression().need);
    }
  } else if (IsChar(',') || token_.kind == Tok::In) {
    while (IsChar(',')) {
      Advance();
      if (token_.kind != Tok::Name) return Fail("<name> expected");
      names.push_back(token_.text);
      Advance();
    }
    if (!Expect(Tok::In, "'in' expected")) return false;
    unsigned count = 0;
    // The values after in are adjusted to three, however few are written.
    need = std::max(3u, ExpressionList(count));
  } else {
    return Fail("'=' or 'in' expected");
  }
  if (!Ok() || !Registers(need) || !Expect(Tok::Do, "'do' expected")) return false;
  // The names are read before the loop's own locals are declared.
  std::vector<std::string> owned(names.begin(), names.end());
  const std::size_t locals = Current().locals.size();
  for (unsigned i = 0; i < hidden; ++i) {
    // The parentheses keep this from matching any name in the text, so Reference never finds it.
    if (!Declare("(for)")) return false;
  }
  for (const std::string& name : owned) {
    if (!Declare(name)) return false;
  }
  ++Current().loops;
  const bool ok = Block();
  --Current().loops;
  CloseBlock(locals);
  return ok && Expect(Tok::End, "'end' expected");
}

bool Parser::LocalStatement() {
  Advance();
  if (token_.kind == Tok::Function) {
    Advance();
    if (token_.kind != Tok::Name) return Fail("<name> expected");
    // Declared before the body is read, so the function can call itself by this name.
    if (!Declare(token_.text)) return false;
    Advance();
    return FunctionBody(false);
  }
  if (token_.kind == Tok::Child) return ChildFunction(true, true);
  std::vector<std::string> names;
  do {
    if (!names.empty()) Advance();
    if (token_.kind != Tok::Name) return Fail("<name> expected");
    names.emplace_back(token_.text);
    if (Current().locals.size() + names.size() > kMaxLocals) return Fail("more locals than Lua compiles");
    Advance();
  } while (IsChar(','));
  // Each name takes a register even without a value of its own: "local a, b, c = f()" needs at
  // least 3.
  unsigned need = static_cast<unsigned>(names.size());
  if (IsChar('=')) {
    Advance();
    unsigned count = 0;
    need = std::max(need, ExpressionList(count));
  }
  if (!Ok() || !Registers(need)) return false;
  // Declared only after the values are read, so in "local x = x" the right side means an outer x.
  for (const std::string& name : names) {
    if (!Declare(name)) return false;
  }
  return true;
}

bool Parser::FunctionStatement() {
  // function name {'.' name} [':' name] body
  Advance();
  if (token_.kind != Tok::Name) return Fail("<name> expected");
  // Only the first name is a variable; those after a "." or ":" are field names and are not looked
  // up.
  if (!Reference(token_.text, s_.functions.size() - 1)) return false;
  Advance();
  bool method = false;
  while (IsChar('.') || IsChar(':')) {
    method = IsChar(':');
    Advance();
    if (token_.kind != Tok::Name) return Fail("<name> expected");
    Advance();
    // A method name must come last, so whatever follows it has to be the parameter list.
    if (method) break;
  }
  return Registers(3) && FunctionBody(method);
}

// A nested function checked on its own: `local function` (`localName` set), a function
// statement, or a function as a value. Its header's first name is read here, then the names its
// body reads.
bool Parser::ChildFunction(bool statement, bool local) {
  const CheckedFunction& child = children_[token_.child];
  // An empty name marks a child that is a function value, and a name marks a function statement.
  if (!statement && !child.name.empty()) return Fail("a function statement where a value goes");
  if (statement && child.name.empty()) return Fail("a function value where a statement goes");
  if (local) {
    if (!Declare(child.name)) return false;
  } else if (statement && !Reference(child.name, s_.functions.size() - 1)) {
    return false;
  }
  // A child's levels count from 1 for its own body, which sits one level below the current one, so
  // the sum is the real depth: at level 3 a child with 2 levels reaches 5.
  if (s_.level + child.levels > kMaxLevels) return Fail("the code nests deeper than Lua compiles");
  s_.deepest = std::max(s_.deepest, s_.level + child.levels);
  // The names its body reads, read from a function nested in this one.
  s_.functions.emplace_back();
  bool ok = true;
  for (const std::string& name : child.freeNames) {
    if (!(ok = Reference(name, s_.functions.size() - 1))) break;
  }
  s_.functions.pop_back();
  if (!ok) return false;
  Advance();
  return Ok();
}

bool Parser::ExpressionStatement() {
  const Value first = SuffixedExpression();
  if (!Ok()) return false;
  if (!IsChar('=') && !IsChar(',')) {
    if (!first.call) return Fail("syntax error (a statement that is no call and no assignment)");
    return Registers(first.need);
  }
  // Each indexed target keeps its table and key in registers while the values are made.
  Value target = first;
  unsigned held = 0, peak = 0, targets = 0;
  for (;;) {
    if (!target.assignable) return Fail("syntax error (an assignment to a value)");
    peak = std::max(peak, held + target.need);
    // Only "a.b" and "a[k]" keep registers: in "a.x, b.y = 1" the first target needs 2 and holds
    // 2, the second peaks at 4 and holds 4 in all, and the values add 2, for a peak of 6.
    if (target.indexed) held += 2;
    // Lua's parser recurses once per target, so targets share the limit with the nesting: at level
    // 1, 198 targets pass and the next is refused.
    if (++targets + s_.level > kMaxLevels) return Fail("more variables in one assignment than Lua compiles");
    if (!IsChar(',')) break;
    Advance();
    target = SuffixedExpression();
    if (!Ok()) return false;
  }
  if (!ExpectChar('=', "'=' expected")) return false;
  unsigned count = 0;
  const unsigned values = ExpressionList(count);
  // Missing values are filled with nil, so there is at least one register per target.
  peak = std::max(peak, held + std::max(values, targets));
  return Ok() && Registers(peak);
}

bool Parser::FunctionBody(bool method) {
  if (!ExpectChar('(', "'(' expected")) return false;
  State::Function function;
  // The hidden first parameter of a method, which also counts towards the limit of locals.
  if (method) function.locals.push_back({"self", s_.nextId++});
  bool vararg = false;
  while (Ok() && !IsChar(')')) {
    if (token_.kind == Tok::Dots) {
      vararg = true;
      Advance();
      break;
    }
    if (token_.kind != Tok::Name) return Fail("<name> expected");
    if (function.locals.size() + 1 > kMaxLocals) return Fail("more locals than Lua compiles");
    function.locals.push_back({std::string(token_.text), s_.nextId++});
    Advance();
    if (!IsChar(',')) break;
    Advance();
    // A comma must be followed by another parameter, so "(a,)" is refused.
    if (IsChar(')')) return Fail("<name> expected");
  }
  if (!ExpectChar(')', "')' expected")) return false;
  if (vararg) {
    if (function.locals.size() + 1 > kMaxLocals) return Fail("more locals than Lua compiles");
    // Lua 5.1 as normally built gives a vararg function a local named arg, which uses up a slot
    // and hides an outer arg.
    function.locals.push_back({"arg", s_.nextId++});
  }
  function.vararg = vararg;
  s_.functions.push_back(std::move(function));
  // No block to close here: the locals go when the function is popped, which happens on failure
  // too, so Current() is the enclosing function again.
  const bool ok = Statements();
  s_.functions.pop_back();
  return ok && Expect(Tok::End, "'end' expected");
}

// Reads operators whose left priority exceeds limit and leaves the others to the caller. In "1 + 2
// * 3" the operand after + is read with limit 6, so it takes the * (7) with it. Each call costs
// one nesting level.
Parser::Value Parser::Expression(unsigned limit) {
  Value value;
  if (!Enter()) return value;
  if (token_.kind == Tok::Not || IsChar('-') || IsChar('#')) {
    Advance();
    value = Expression(kUnaryPriority);
    value.assignable = value.indexed = value.call = false;
  } else {
    value = SimpleExpression();
  }
  while (Ok()) {
    const auto [left, right] = BinaryPriority(token_);
    if (left <= limit) break;
    Advance();
    const Value operand = Expression(right);
    // The left value waits in one register while the right side is made. For "1 + 2 * 3" the
    // product needs 2, so the sum needs 3.
    value.need = std::max(value.need, 1 + operand.need);
    value.assignable = value.indexed = value.call = false;
  }
  Leave();
  return value;
}

Parser::Value Parser::SimpleExpression() {
  Value value;
  switch (token_.kind) {
    case Tok::Number: case Tok::String: case Tok::Nil: case Tok::True: case Tok::False:
      Advance();
      return value;
    case Tok::Dots:
      // The function that uses "..." must itself be vararg; one enclosing it does not count.
      if (!Current().vararg) Fail("cannot use '...' outside a vararg function");
      Advance();
      return value;
    case Tok::Function:
      Advance();
      // The body works in registers of its own, so as a value the function takes just one here.
      FunctionBody(false);
      return value;
    case Tok::Child:
      ChildFunction(false);
      return value;
    default:
      if (IsChar('{')) {
        value.need = Constructor();
        return value;
      }
      return SuffixedExpression();
  }
}

Parser::Value Parser::SuffixedExpression() {
  Value value;
  if (token_.kind == Tok::Name) {
    Reference(token_.text, s_.functions.size() - 1);
    value.assignable = true;
    Advance();
  } else if (IsChar('(')) {
    Advance();
    // Only the need is kept, so a parenthesised expression is neither a variable nor a call: "(a)
    // = 1" is refused, while "(a).b = 1" gains its flags from the suffix.
    value.need = Expression().need;
    if (!ExpectChar(')', "')' expected")) return value;
  } else {
    Fail("unexpected symbol");
    return value;
  }
  while (Ok()) {
    if (IsChar('.')) {
      Advance();
      if (token_.kind != Tok::Name) {
        Fail("<name> expected");
        break;
      }
      Advance();
      value.need = std::max(value.need, 2u);
      value.assignable = value.indexed = true;
      value.call = false;
    } else if (IsChar('[')) {
      Advance();
      const Value key = Expression();
      if (!ExpectChar(']', "']' expected")) break;
      // The table stays in one register while the key is made above it.
      value.need = std::max(value.need, 1 + key.need);
      value.assignable = value.indexed = true;
      value.call = false;
    } else if (IsChar(':')) {
      Advance();
      if (token_.kind != Tok::Name) {
        Fail("<name> expected");
        break;
      }
      Advance();
      // A method call places both the function and the object before the arguments.
      value.need = std::max(value.need, 2 + Arguments());
      value.assignable = value.indexed = false;
      value.call = true;
    } else if (IsChar('(') || IsChar('{') || token_.kind == Tok::String) {
      // Lua 5.1 refuses a call whose "(" starts on another line than the one where the expression
      // ended. A string or table argument may start on a new line.
      if (IsChar('(') && token_.line != previousLine_) {
        Fail("ambiguous syntax (function call x new statement)");
        break;
      }
      // One register for the function, the rest for its arguments. In "f(a, g(b))" the inner call
      // needs 2, the list 1 + 2 = 3, and the whole 4.
      value.need = std::max(value.need, 1 + Arguments());
      value.assignable = value.indexed = false;
      value.call = true;
    } else {
      break;
    }
  }
  suffixEnd_ = previousEnd_;
  return value;
}

unsigned Parser::ExpressionList(unsigned& count) {
  unsigned need = 0;
  count = 0;
  for (;;) {
    // The values before this one each keep a register, so for "a, b, c" the need grows 1, 2, 3.
    need = std::max(need, count + Expression().need);
    ++count;
    if (!Ok() || !IsChar(',')) break;
    Advance();
  }
  return need;
}

unsigned Parser::Arguments() {
  if (token_.kind == Tok::String) {
    Advance();
    return 1;
  }
  if (IsChar('{')) return Constructor();
  Advance();  // (
  unsigned need = 0;
  if (!IsChar(')')) {
    unsigned count = 0;
    need = ExpressionList(count);
  }
  ExpectChar(')', "')' expected");
  return need;
}

unsigned Parser::Constructor() {
  Advance();  // {
  unsigned need = 1, items = 0;
  while (Ok() && !IsChar('}')) {
    // The table itself plus the list items not yet stored. The 50th item is made above 50
    // registers, and for the 51st the count is back to 1.
    const unsigned pending = 1 + items % kItemsPerStore;
    // The peek tells "{x = 1}" from "{x}". "{x == 1}" is a list item, because the lexer makes == a
    // token of its own.
    if (token_.kind == Tok::Name && Peek().kind == Tok::Char && Peek().c == '=') {
      Advance();
      Advance();
      need = std::max(need, pending + 1 + Expression().need);
    } else if (IsChar('[')) {
      Advance();
      const Value key = Expression();
      if (!ExpectChar(']', "']' expected") || !ExpectChar('=', "'=' expected")) break;
      need = std::max(need, pending + key.need + Expression().need);
    } else {
      need = std::max(need, pending + Expression().need);
      ++items;
    }
    // The separator may also come last: after it the loop meets the closing brace and ends.
    if (!IsChar(',') && !IsChar(';')) break;
    Advance();
  }
  ExpectChar('}', "'}' expected");
  return need;
}

}  // namespace

SyntaxCheck::SyntaxCheck(std::span<const std::string> parameters, bool vararg) : state_(std::make_unique<State>()) {
  State::Function function;
  function.vararg = vararg;
  for (const std::string& name : parameters) function.locals.push_back({name, state_->nextId++});
  // A constructor cannot return a failure, so it is recorded here and the first call of Statements
  // returns false.
  if (function.locals.size() > kMaxLocals) state_->problem = "more locals than Lua compiles";
  state_->functions.push_back(std::move(function));
}

// Destroying the State needs its full definition, so the destructor is defined here, where that is
// known.
SyntaxCheck::~SyntaxCheck() = default;

// Checks the next piece of the body; pieces must come in order, since each builds on the scopes
// the last one left. The lexer and the parser need the same children, because a Child token
// carries an index into them. Once a piece fails, later calls return false without reading.
bool SyntaxCheck::Statements(std::string_view text, std::uint64_t offset, std::span<const CheckedFunction> children) {
  if (!state_->problem.empty()) return false;
  Lexer lexer(text, offset, children, state_->problem);
  Parser parser(*state_, lexer, children);
  return parser.Body();
}

const std::string& SyntaxCheck::Problem() const { return state_->problem; }

bool SyntaxCheck::Ended() const { return state_->ended; }

// Fills in just the free names, sorted and without repeats, and the depth. These are the fields
// ChildFunction uses to check a function in its enclosing one without parsing it again.
void SyntaxCheck::Finish(CheckedFunction& out) const {
  out.freeNames.assign(state_->freeNames.begin(), state_->freeNames.end());
  out.levels = state_->deepest;
}

}  // namespace veskor::decompile
