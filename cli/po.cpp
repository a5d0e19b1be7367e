// Reading PO files as gettext's own lexer does: tokens (keywords, strings, comments) wherever the
// lines break, the same escapes, the same order of keywords, plural forms by index, and every
// entry's strings decoded by the header's charset.
#include "cli/po.h"

#include "cli/cli.h"

#include <algorithm>
#include <array>

#include "encoding/charset.h"

namespace veskor::po {
namespace {

constexpr std::size_t kExcerptBytes = 200;
constexpr char kOctal[] = "01234567";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a plain run inside a string literal.
constexpr std::array<bool, 256> kStringStops = [] {
  // Line ends stop a run too, so a literal without its closing quote is caught at the end of its
  // line and does not swallow the next entry.
  std::array<bool, 256> stops{};
  stops['"'] = stops['\\'] = stops['\n'] = stops['\r'] = true;
  return stops;
}();

// Cuts the text into tokens on demand. Tokens are views into the text, so the text must outlive
// them. line_ moves only in SkipSpace, which is enough because no token reaches past the end of
// its line.
class Lexer {
 public:
  enum class Kind { End, Keyword, String, Comment, Unknown };
  struct Token {
    Kind kind = Kind::End;
    std::size_t line = 0;
    std::string_view word;  // the keyword, or the comment's text after '#'
  };

  explicit Lexer(std::string_view text) : text_(text) {}

  // A string token is only announced, with at_ left on its opening quote. Unless the literal is
  // read before the next call, the same token comes back.
  Token Next() {
    SkipSpace();
    Token token{Kind::End, line_, {}};
    if (at_ >= text_.size()) return token;
    const char c = text_[at_];
    if (c == '#') {
      const std::size_t end = LineEnd(at_);
      token.kind = Kind::Comment;
      token.word = text_.substr(at_ + 1, end - at_ - 1);
      at_ = end;
    } else if (c == '"') {
      token.kind = Kind::String;  // the caller reads it with ReadString
    } else if (IsWordByte(c)) {
      std::size_t end = at_;
      while (end < text_.size() && IsWordByte(text_[end])) ++end;
      // msgstr[N]: the index belongs to the keyword.
      if (end < text_.size() && text_[end] == '[') {
        // The bracket must close on the same line, else the word ends before '['. What stands
        // between the brackets is not judged here, but OnPluralForm can rely on a keyword that
        // starts with "msgstr[" ending in ']'.
        const std::size_t close = text_.find(']', end);
        if (close != std::string_view::npos && close < LineEnd(end)) end = close + 1;
      }
      token.kind = Kind::Keyword;
      token.word = text_.substr(at_, end - at_);
      at_ = end;
    } else {
      token.kind = Kind::Unknown;
      token.word = text_.substr(at_, 1);
      // The rest of the line is dropped, so a stray byte gives one problem and not one for each
      // byte after it.
      at_ = LineEnd(at_);
    }
    return token;
  }

  // Skips line ends as well as blanks, so a literal on a later line continues the one before it.
  // ReadString steps over the opening quote unchecked and needs a true answer from here first.
  bool AtString() {
    SkipSpace();
    return at_ < text_.size() && text_[at_] == '"';
  }

  // Reads the literal at the current position into `out` (nothing when null); false, with the
  // problem, when it is not one.
  bool ReadString(std::string* out, std::string& problem) {
    ++at_;  // the opening quote
    // A bad escape does not end the reading: the loop goes on to the closing quote, so that the
    // lexer resumes after the literal and not in its middle. Of several problems the last is
    // reported.
    bool ok = true;
    while (true) {
      std::size_t end = at_;
      while (end < text_.size() && !kStringStops[static_cast<unsigned char>(text_[end])]) ++end;
      if (out != nullptr) out->append(text_.substr(at_, end - at_));
      at_ = end;
      if (at_ >= text_.size() || text_[at_] == '\n' || text_[at_] == '\r') {
        problem = "the string is not closed on its line";
        return false;
      }
      if (text_[at_] == '"') {
        ++at_;
        return ok;
      }
      // An escape.
      if (++at_ >= text_.size()) continue;
      const char e = text_[at_++];
      char value = 0;
      switch (e) {
        case 'n': value = '\n'; break;
        case 't': value = '\t'; break;
        case 'r': value = '\r'; break;
        case 'a': value = '\a'; break;
        case 'b': value = '\b'; break;
        case 'f': value = '\f'; break;
        case 'v': value = '\v'; break;
        case '\\': value = '\\'; break;
        case '"': value = '"'; break;
        case 'x': {
          // As many digits as follow; the value keeps its low byte.
          unsigned code = 0, digits = 0;
          for (int digit; at_ < text_.size() && (digit = HexValue(text_[at_])) >= 0; ++at_, ++digits) {
            // The mask keeps the number from overflowing however many digits follow, and leaves
            // the low byte right: \x141 gives 0x141 and then the byte 0x41, "A".
            code = (code * 16 + static_cast<unsigned>(digit)) & 0xFFFF;
          }
          if (digits == 0) {
            problem = "\\x needs hexadecimal digits";
            ok = false;
          }
          value = static_cast<char>(code & 0xFF);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned code = static_cast<unsigned>(e - '0');
            // At most three digits, the first already in `code`: \101 gives 65, "A", and \1012
            // gives "A" and a plain 2. \777 gives 511, of which the low byte 255 stays.
            for (int digits = 1; digits < 3 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++digits) {
              code = code * 8 + static_cast<unsigned>(text_[at_++] - '0');
            }
            value = static_cast<char>(code & 0xFF);
            break;
          }
          // Steps back onto the line end, so that the loop sees it and reports an unclosed string
          // instead of running on into the next line.
          if (e == '\n' || e == '\r') --at_;
          problem = std::string("unknown escape \\") + (static_cast<unsigned char>(e) >= 0x20 ? std::string(1, e) : "");
          ok = false;
          continue;
      }
      if (out != nullptr) *out += value;
    }
  }

  std::size_t line() const { return line_; }

 private:
  std::size_t LineEnd(std::size_t from) const {
    while (from < text_.size() && text_[from] != '\n' && text_[from] != '\r') ++from;
    return from;
  }

  // Blanks and line ends: LF, CR LF and a lone CR each end one line.
  void SkipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
      } else if (c == '\r') {
        // A CR before an LF is not counted, as the LF will be; CR LF thus adds one line.
        if (at_ + 1 >= text_.size() || text_[at_ + 1] != '\n') ++line_;
      } else if (!IsBlank(c)) {
        return;
      }
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// The text as it stands between the quotes of a literal: quotes, backslashes and controls escaped.
std::string Escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char ch = utf8[i];
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        // Controls as octal escapes of their bytes, the C1 ones (U+0080 to U+009F) too: the
        // text reads back the same, and no terminal takes it for a command.
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)) {
          // U+0085 is the bytes C2 85 and comes out as \302\205. Each byte gets three digits even
          // when its value is small: ReadString takes up to three, so a digit that follows in the
          // text cannot join the escape.
          const std::size_t length = c == 0xC2 ? 2 : 1;
          for (std::size_t k = i; k < i + length; ++k) {
            const auto byte = static_cast<unsigned char>(utf8[k]);
            out += '\\';
            out += kOctal[(byte >> 6) & 7];
            out += kOctal[(byte >> 3) & 7];
            out += kOctal[byte & 7];
          }
          i += length - 1;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The entries of PO text, in order of keywords: [msgctxt] msgid [msgid_plural] msgstr...
class Parser {
 public:
  // Each complete entry goes to `onEntry`, which returns false to stop the reading.
  Parser(std::string_view text, PoFile& file, const std::function<bool(PoEntry&)>& onEntry)
      : lexer_(text), file_(file), onEntry_(onEntry) {}

  // Keywords move state_ forward and fill current_; an entry is complete only in State::Str.
  // Nothing in the text marks its end, so it is handed on when the next comment, msgctxt or msgid
  // arrives, or by the Finish below. Syntax problems are collected while the reading goes on, so
  // one run can report many.
  void Run() {
    for (Lexer::Token token = lexer_.Next(); token.kind != Lexer::Kind::End && !stopped_; token = lexer_.Next()) {
      switch (token.kind) {
        case Lexer::Kind::Comment:
          OnComment(token);
          break;
        case Lexer::Kind::Keyword:
          OnKeyword(token);
          break;
        case Lexer::Kind::String: {
          Problem(token.line, "a string without a keyword before it");
          ReadStrings(nullptr, token.word);
          break;
        }
        case Lexer::Kind::Unknown:
          Problem(token.line, "syntax error at '" + std::string(token.word) + "'");
          break;
        case Lexer::Kind::End:
          break;
      }
    }
    // After a stop, the keyword that ended the last entry may already have opened another; the
    // stop cut that one short, not the text.
    if (!stopped_ && (state_ == State::Context || state_ == State::Id || state_ == State::Plural)) {
      Problem(current_.line, state_ == State::Context ? "the entry has no msgid" : "the entry has no msgstr");
    }
    Finish();
  }

 private:
  enum class State { Nothing, Context, Id, Plural, Str };

  void Problem(std::size_t line, std::string what) { file_.problems.push_back({line, std::move(what)}); }

  // Ends the current entry whatever its state: in State::Str it goes to onEntry_, in the others it
  // is dropped silently, so callers report the problem first. The callback may move the strings
  // out, as current_ is replaced right after.
  void Finish() {
    if (state_ == State::Str && !onEntry_(current_)) stopped_ = true;
    current_ = PoEntry{};
    state_ = State::Nothing;
    nextForm_ = 0;
  }

  void OnComment(const Lexer::Token& token) {
    // A comment after a msgstr belongs to the next entry, so the finished one must go out before
    // flags are added to current_.
    if (state_ == State::Str) Finish();
    if (state_ != State::Nothing) {
      Problem(token.line, "a comment inside the entry of line " + std::to_string(current_.line) + ", before its msgstr");
      Finish();
    }
    if (token.word.substr(0, 1) != ",") return;  // #~ obsolete, #| previous, #. #: and # comments
    std::string_view rest = token.word.substr(1);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view flag = Trim(rest.substr(0, comma));
      if (!flag.empty()) current_.flags.emplace_back(flag);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }

  // Reads the literal after a keyword and those that continue it; false when there is none.
  bool ReadStrings(std::string* target, std::string_view keyword, bool header = false) {
    if (!lexer_.AtString()) {
      Problem(lexer_.line(), std::string(keyword) + ": expected a string in double quotes");
      return false;
    }
    do {
      // Noted before the literal is read: target->size() is then the offset in the msgstr where
      // its text will start. LineOfHeaderField looks lines up in these pairs.
      if (header && target != nullptr) file_.headerLines.emplace_back(target->size(), lexer_.line());
      const std::size_t line = lexer_.line();
      std::string problem;
      // The text read so far stays in the target and the entry can still be handed on, so a caller
      // of ReadPo has to look at `problems` too.
      if (!lexer_.ReadString(target, problem)) Problem(line, (keyword.empty() ? "" : std::string(keyword) + ": ") + problem);
    } while (lexer_.AtString());
    return true;
  }

  void OnKeyword(const Lexer::Token& token) {
    const std::string_view keyword = token.word;
    if (keyword == "msgctxt" || keyword == "msgid") {
      if (state_ == State::Str) Finish();
      const bool id = keyword == "msgid";
      if (state_ == State::Id || state_ == State::Plural || (!id && state_ == State::Context)) {
        Problem(token.line, std::string(keyword) + " inside an entry: the entry of line " + std::to_string(current_.line) + " has no msgstr");
        Finish();
      }
      if (state_ == State::Nothing) current_.line = token.line;
      if (id) {
        state_ = State::Id;
        ReadStrings(&current_.msgid, keyword);
      } else {
        state_ = State::Context;
        current_.hasContext = true;
        ReadStrings(&current_.context, keyword);
      }
    } else if (keyword == "msgid_plural") {
      if (state_ != State::Id) {
        Problem(token.line, "msgid_plural without its msgid");
        ReadStrings(nullptr, keyword);
        return;
      }
      state_ = State::Plural;
      current_.plural = true;
      ReadStrings(nullptr, keyword);
    } else if (keyword == "msgstr") {
      // A plain msgstr needs a msgid and no plural before it. The literals of a refused one are
      // still consumed, and state_ stays, so an entry that already has its msgstr is handed on
      // unchanged.
      if (state_ != State::Id) {
        Problem(token.line, state_ == State::Plural ? "msgstr after msgid_plural: the forms of a plural entry are msgstr[0], msgstr[1], ..."
                            : state_ == State::Str ? "msgstr without its msgid: the entry of line " + std::to_string(current_.line) + " has its msgstr already"
                                                   : "msgstr without its msgid");
        ReadStrings(nullptr, keyword);
        return;
      }
      state_ = State::Str;
      current_.msgstrLine = token.line;
      // Asked once the msgid is known and before the msgstr is read. When headerLines already
      // holds something, later entries add nothing to it, so its offsets all belong to one msgstr.
      const bool header = file_.headerLines.empty() && current_.IsHeader();
      ReadStrings(&current_.msgstr, keyword, header);
    } else if (keyword.substr(0, 7) == "msgstr[") {
      OnPluralForm(token);
    } else {
      Problem(token.line, "unknown keyword " + std::string(keyword));
      ReadStrings(nullptr, keyword);
    }
  }

  void OnPluralForm(const Lexer::Token& token) {
    const std::string_view keyword = token.word;
    // 7 is the length of "msgstr[" and 8 adds the ']': "msgstr[12]" has 10 bytes, which leaves the
    // 2 digits "12".
    const std::string_view digits = keyword.substr(7, keyword.size() - 8);
    std::size_t form = 0;
    // Fewer than six digits keep the index at 99999 or less. For other text the sum below means
    // nothing, but `number` is tested before `form` is used.
    const bool number = !digits.empty() && digits.size() < 6 &&
                        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        keyword.back() == ']';
    for (const char c : digits) form = form * 10 + static_cast<std::size_t>(c - '0');
    std::string problem;
    if (!number) {
      problem = "unknown keyword " + std::string(keyword);
    } else if (state_ == State::Id) {
      problem = std::string(keyword) + " without msgid_plural";
    } else if (state_ != State::Plural && !(state_ == State::Str && current_.plural)) {
      problem = std::string(keyword) + " without its msgid";
    } else if (form != nextForm_) {
      // Forms must come as 0, 1, 2 with no gap or repeat: with nextForm_ at 2, msgstr[3] is
      // refused as standing after msgstr[1]. Only an accepted form moves nextForm_.
      problem = std::string(keyword) + (nextForm_ == 0 ? " without msgstr[0]" : " after msgstr[" + std::to_string(nextForm_ - 1) + "]");
    }
    if (!problem.empty()) {
      Problem(token.line, problem);
      ReadStrings(nullptr, keyword);
      return;
    }
    ++nextForm_;
    if (form == 0) {
      state_ = State::Str;
      current_.msgstrLine = token.line;
      ReadStrings(&current_.msgstr, keyword);
      return;
    }
    if (form == 1) file_.notices.push_back({token.line, "msgstr[1] and the forms after it are ignored: a string of a chunk has one form"});
    ReadStrings(nullptr, keyword);
  }

  Lexer lexer_;
  PoFile& file_;
  const std::function<bool(PoEntry&)>& onEntry_;
  bool stopped_ = false;
  PoEntry current_;
  State state_ = State::Nothing;
  std::size_t nextForm_ = 0;
};

// Every string of an entry must be UTF-8.
bool CheckUtf8(const PoEntry& entry, PoFile& file) {
  // The strings are checked after their escapes are resolved, since an escape such as \xFF can put
  // a byte that is not UTF-8 into a string whose source text was valid.
  bool valid = true;
  const auto check = [&](const std::string& value, const char* keyword, std::size_t line) {
    if (encoding::ValidUtf8Prefix(value) == value.size()) return;
    file.problems.push_back({line, std::string(keyword) + ": not valid UTF-8"});
    valid = false;
  };
  check(entry.context, "msgctxt", entry.line);
  check(entry.msgid, "msgid", entry.line);
  check(entry.msgstr, "msgstr", entry.msgstrLine);
  return valid;
}

// All the entries of UTF-8 text: the header kept, the others handed on.
void Parse(std::string_view text, PoFile& file, const std::function<void(PoEntry&)>& onEntry) {
  file.problems.clear();
  file.notices.clear();
  file.headerLines.clear();
  file.header.reset();
  const std::function<bool(PoEntry&)> each = [&](PoEntry& entry) {
    if (!CheckUtf8(entry, file)) return true;
    // Only the first header entry is kept; a later one goes to the callback like an ordinary
    // entry.
    if (entry.IsHeader() && !file.header) {
      file.header = std::move(entry);
    } else {
      onEntry(entry);
    }
    return true;
  };
  Parser(text, file, each).Run();
}

// The charset that the header's Content-Type names; empty for none or gettext's placeholder.
// Only the first entry is read: a header stands first.
std::string CharsetOf(std::string_view text) {
  PoFile first;
  std::optional<PoEntry> header;
  const std::function<bool(PoEntry&)> take = [&](PoEntry& entry) {
    if (entry.IsHeader()) header = std::move(entry);
    // False stops the parser after the first complete entry, header or not.
    return false;
  };
  Parser(text, first, take).Run();
  if (!header) return {};
  const auto type = HeaderField(header->msgstr, "Content-Type");
  if (!type) return {};
  const std::size_t at = type->find("charset=");
  if (at == std::string::npos) return {};
  std::string charset = type->substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; \t"));
  return charset == "CHARSET" ? std::string() : charset;
}

// The first lines of `text` that are not valid in the charset.
void ReportInvalidLines(std::string_view text, const std::string& charset, PoFile& file) {
  std::size_t line = 1;
  for (std::size_t start = 0; start <= text.size() && file.problems.size() < 10;) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (!encoding::CharsetToUtf8(text.substr(start, end - start), charset)) {
      file.problems.push_back({line, "not valid " + charset});
    }
    if (end >= text.size()) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    ++line;
  }
  if (file.problems.empty()) file.problems.push_back({1, "not valid " + charset});
}

}  // namespace

bool PoEntry::HasFlag(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::size_t PoFile::LineOfHeaderField(std::string_view name) const {
  if (!header) return 1;
  std::size_t line = header->msgstrLine;
  const std::size_t at = header->msgstr.find(std::string(name) + ":");
  for (const auto& [offset, pieceLine] : headerLines) {
    if (offset <= at) line = pieceLine;
  }
  return line;
}

std::string PoString(std::string_view utf8) {
  // A newline ends a line of the literal, unless it is the last character.
  const std::size_t newline = utf8.find('\n');
  if (newline == std::string_view::npos || newline + 1 == utf8.size()) return "\"" + Escaped(utf8) + "\"";
  std::string literal = "\"\"";
  for (std::size_t start = 0; start < utf8.size();) {
    // The min covers the last piece, where find gives npos. For "a", a newline and "b" the ends
    // are 2 and then 3, so the newline stays with the piece it closes.
    const std::size_t end = std::min(utf8.find('\n', start), utf8.size() - 1) + 1;
    literal += "\n\"" + Escaped(utf8.substr(start, end - start)) + "\"";
    start = end;
  }
  return literal;
}

std::string Excerpt(std::string_view utf8) {
  // The cut moves back to the first byte of a character it would split: with a 3-byte character at
  // bytes 199 to 201 it goes from 200 to 199.
  std::size_t cut = std::min(utf8.size(), kExcerptBytes);
  while (cut < utf8.size() && cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + Escaped(utf8.substr(0, cut)) + (cut < utf8.size() ? "...\"" : "\"");
}

// Works on the decoded msgstr, one field per line. The name must match exactly, case included, and
// the first match wins; only the first colon splits, so a value may hold more.
std::optional<std::string> HeaderField(std::string_view header, std::string_view name) {
  for (std::size_t start = 0; start < header.size();) {
    const std::size_t end = std::min(header.find('\n', start), header.size());
    const std::string_view line = header.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != name) continue;
    return std::string(Trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

// Reads in two passes: CharsetOf parses up to the first entry to learn the charset, then the text
// is decoded if needed and parsed in full. No charset counts as UTF-8. Bad input is told through
// `problems` in the result, even when onEntry has run for other entries.
PoFile ReadPo(std::string bytes, const std::function<void(PoEntry&)>& onEntry) {
  std::string_view text = bytes;
  // Left in place, the byte order mark would be an unknown token that takes the first line with
  // it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  PoFile file;
  file.charset = CharsetOf(text);
  const encoding::CharsetKind kind = file.charset.empty() ? encoding::CharsetKind::Utf8 : encoding::ClassifyCharset(file.charset);
  switch (kind) {
    case encoding::CharsetKind::Utf8:
      Parse(text, file, onEntry);
      break;
    case encoding::CharsetKind::Other: {
      // Keywords, quotes and escapes read the same in the charset's text as UTF-8.
      const auto utf8 = encoding::CharsetToUtf8(text, file.charset);
      if (!utf8) {
        ReportInvalidLines(text, file.charset, file);
        return file;
      }
      // Frees the undecoded text before the parse, so both copies are not held throughout. `text`
      // is a view into it and must not be used from here on.
      std::string().swap(bytes);
      Parse(*utf8, file, onEntry);
      break;
    }
    case encoding::CharsetKind::NotAsciiCompatible:
    case encoding::CharsetKind::Unknown: {
      Parse(text, file, [](PoEntry&) {});  // for the header's lines
      // Syntax problems mean little when the charset itself cannot be read, so they make way for
      // that one problem. No entry reaches onEntry in this case.
      file.problems.clear();
      file.problems.push_back({file.LineOfHeaderField("Content-Type"),
                               kind == encoding::CharsetKind::Unknown
                                   ? "unknown charset " + file.charset
                                   : "charset " + file.charset + " does not write ASCII as ASCII, as a PO file must"});
      break;
    }
  }
  return file;
}

}  // namespace veskor::po
