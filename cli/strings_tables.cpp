// TSV rows and JSON objects of the strings of chunks, written and read back. A TSV cell keeps
// its row on one line: tab, newline, backslash and the other controls are escaped.
#include "cli/strings_tables.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "cli/po.h"
#include "encoding/charset.h"
#include "encoding/code_page_table.h"
#include "textform/literals.h"

namespace veskor::cli {
namespace {

using po::Problem;

std::string Cell(std::string_view text) {
  std::string cell;
  for (const char c : text) {
    if (c == '\t') {
      cell += "\\t";
    } else if (c == '\n') {
      cell += "\\n";
    } else if (c == '\\') {
      cell += "\\\\";
    } else {
      cell += c;
    }
  }
  // Runs after the loop, because the loop would double the backslash of an escape already in place
  // and Uncell would then read it as plain text.
  EscapeControls(cell, 0);
  return cell;
}

// A cell's text; nothing, with the problem, for an escape Cell does not write.
std::optional<std::string> Uncell(std::string_view cell, std::string& problem) {
  std::string text;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      text += cell[i];
      continue;
    }
    // A backslash that ends the cell yields NUL here, which matches no branch below and so ends as
    // an unknown escape.
    const char e = i + 1 < cell.size() ? cell[++i] : '\0';
    if (e == 't') {
      text += '\t';
    } else if (e == 'n') {
      text += '\n';
    } else if (e == '\\') {
      text += '\\';
    } else if (e == 'x' && i + 2 < cell.size() && std::isxdigit(static_cast<unsigned char>(cell[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(cell[i + 2]))) {
      // For \x41, i stands on the x: the two digits checked above give 0x41, so stoi cannot throw,
      // and i += 2 leaves i on the last digit for the loop's own ++i to pass.
      text += static_cast<char>(std::stoi(std::string(cell.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      problem = "unknown escape in " + po::Excerpt(cell);
      return std::nullopt;
    }
  }
  return text;
}

// With `quoted` each place is a JSON string of its own, for use inside an array; otherwise the
// places share one TSV cell, so each name goes through Cell.
std::string PlacesText(const po::StringCollector& strings, std::size_t text, const char* separator, bool quoted) {
  std::string joined;
  for (const po::Place& place : strings.PlacesOf(text)) {
    if (!joined.empty()) joined += separator;
    // The file name goes into a place's name only when several files were collected; with one file
    // it would tell nothing apart.
    const std::string name = po::PlaceName(place, strings.FileCount() > 1 ? strings.FileName(place.file) : std::string());
    if (quoted) {
      AppendJsonString(joined, name);
    } else {
      joined += Cell(name);
    }
  }
  return joined;
}

// The lines of a text file: LF, CR LF or CR end each; a UTF-8 byte order mark is skipped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The mark has to go before the split, or it would stick to the first column's name and the
  // header lookup would miss that column. The lines returned are views into the caller's text,
  // which must outlive them.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line and shift
    // all later line numbers.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Keeps a last line that has no line end. Text that does end in one adds no empty line: "a\nb"
  // and "a\nb\n" both give two lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::optional<std::uint32_t> TableCodePage(double number) {
  // The range is tested before the cast, since converting a double outside the target's range is
  // undefined. The negated form also turns away NaN, and an overflowing 1e999 fails as infinity.
  // The second test rejects fractions: 1252.5 casts to 1252, which no longer equals it.
  if (!(number >= 0 && number <= 0xFFFFFFFFu) || number != static_cast<double>(static_cast<std::uint32_t>(number))) return std::nullopt;
  return encoding::ParseCodePageName(std::to_string(static_cast<std::uint32_t>(number)));
}

// ---- JSON: a small reader for what WriteJson writes and any tool may rewrite.

struct Json {
  // Says which of the fields below holds the value. Null is the default, so a value read from the
  // word null needs no further setting.
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  // The line on which the value starts, counted from 1, for problems found after the parse.
  std::size_t line = 0;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::vector<std::string> names;  // an object's members: names[i] and values[i]
  std::vector<Json> values;

  // The first of several members with the same name wins. A value that is not an object has no
  // names, so a lookup in it gives null and needs no type check first.
  Json* Find(std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == key) return &values[i];
    }
    return nullptr;
  }
  // The cast is sound because the other overload changes nothing, and the result is const again.
  const Json* Find(std::string_view key) const { return const_cast<Json*>(this)->Find(key); }
};

// A recursive descent parser with one cursor, at_. Each reading method returns false on failure
// and its callers pass that straight up, so at_ and line_ stay where the trouble was met. The text
// is only viewed and must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The document, an object: each member but `array` whole, and the items of the array `array`
  // one at a time, so that a large document is never held as a tree.
  bool Read(std::string_view array, const std::function<void(const std::string&, Json&)>& onMember,
            const std::function<void(Json&)>& onItem) {
    Space();
    if (at_ >= text_.size() || text_[at_] != '{') return Fail("expected an object with a \"strings\" array");
    const bool read = Members([&](std::string name) {
      Json value;
      // Only a real array is streamed. If the member holds something else, say a number, it is
      // read as a plain value and onMember sees its type, which is how ReadJson notices that the
      // array is missing.
      if (name == array && at_ < text_.size() && text_[at_] == '[') {
        if (!Items(onItem)) return false;
        value.type = Json::Type::Array;
      } else if (!Value(value, 1)) {
        return false;
      }
      // For the streamed array this call comes after onItem has had all its items, and the value
      // carries only the type Array with no items.
      onMember(name, value);
      return true;
    });
    if (!read) return false;
    Space();
    if (at_ < text_.size()) return Fail("more after the document");
    return true;
  }
  std::size_t line() const { return line_; }
  const std::string& problem() const { return problem_; }

 private:
  static constexpr unsigned kMaxDepth = 64;

  // Keeps the first message, which is the one nearest the cause. The constant false lets callers
  // write `return Fail(...)`.
  bool Fail(std::string what) {
    if (problem_.empty()) problem_ = std::move(what);
    return false;
  }
  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      // A CR LF pair counts once, at its LF; a lone CR counts by itself. Counting here is enough,
      // since String rejects raw line ends and no other token can contain one.
      if (text_[at_] == '\n' || (text_[at_] == '\r' && (at_ + 1 >= text_.size() || text_[at_ + 1] != '\n'))) ++line_;
      ++at_;
    }
  }
  // What follows the word is left to the caller: in `truex` the word matches, and the x then fails
  // where a comma or closing bracket is expected.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return Fail("expected a value");
    at_ += word.size();
    return true;
  }

  bool Value(Json& value, unsigned depth) {
    Space();
    // Taken after the white space is skipped, so that it is the line of the value itself and not
    // of the colon or comma before it.
    value.line = line_;
    if (at_ >= text_.size()) return Fail("the document ends early");
    // Value, Members and Items call each other for nested values, so this bounds the call stack. A
    // member of the document has depth 1; a value at depth 64 is read, one at 65 is refused.
    if (depth > kMaxDepth) return Fail("nested deeper than " + std::to_string(kMaxDepth));
    const char c = text_[at_];
    switch (c) {
      case '{':
        value.type = Json::Type::Object;
        return Members(value, depth);
      case '[':
        value.type = Json::Type::Array;
        return Items(value, depth);
      case '"':
        value.type = Json::Type::String;
        return String(value.string);
      case 't':
        value.type = Json::Type::Bool;
        value.boolean = true;
        return Literal("true");
      case 'f':
        value.type = Json::Type::Bool;
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        value.type = Json::Type::Number;
        // Any other character lands here, a stray bracket or letter included; Number takes none of
        // it and reports that a value was expected.
        return Number(value.number);
    }
  }

  bool Members(Json& value, unsigned depth) {
    return Members([&](std::string name) {
      // Name and value are added together, before the value is read, so both vectors keep equal
      // length even when reading fails. The reference to the new value holds during the recursion,
      // which fills only that value's own vectors.
      value.names.push_back(std::move(name));
      value.values.emplace_back();
      return Value(value.values.back(), depth + 1);
    });
  }
  // The members of the object at the current position; `onMember` reads each value.
  bool Members(const std::function<bool(std::string)>& onMember) {
    ++at_;
    Space();
    // An empty object is accepted only here. After a comma the loop insists on a key, so {"a": 1,}
    // fails.
    if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
    while (true) {
      Space();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a key in double quotes");
      if (!String(name)) return false;
      Space();
      if (at_ >= text_.size() || text_[at_] != ':') return Fail("expected ':' after a key");
      ++at_;
      // Read's callback looks at the current character to see whether the array starts there, so
      // the white space after the colon must already be gone.
      Space();
      if (!onMember(std::move(name))) return false;
      Space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
      return Fail("expected ',' or '}'");
    }
  }

  bool Items(Json& value, unsigned depth) {
    // The tree form of the reader below: each finished item is moved into the parent instead of
    // being handed out and dropped.
    return Items([&](Json& item) { value.items.push_back(std::move(item)); }, depth);
  }
  // The default depth is that of an array directly in the document, so streamed items get depth 2,
  // the same as if the array had been read whole.
  bool Items(const std::function<void(Json&)>& onItem, unsigned depth = 1) {
    ++at_;
    Space();
    if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
    while (true) {
      Json item;
      // A trailing comma, as in [1,], fails here, because the closing bracket is not the start of
      // a value.
      if (!Value(item, depth + 1)) return false;
      onItem(item);
      Space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
      return Fail("expected ',' or ']'");
    }
  }

  bool Number(double& number) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::strchr("0123456789.eE+-", text_[at_]) != nullptr && text_[at_] != '\0') ++at_;
    if (at_ == start) return Fail("expected a value");
    // A copy, because strtod needs a terminating NUL and the view has none at the number's end.
    const std::string digits(text_.substr(start, at_ - start));
    char* end = nullptr;
    number = std::strtod(digits.c_str(), &end);
    // The scan above takes any mix of number characters, and strtod judges their order: for 1-2 it
    // stops after the 1, so the end does not match and the text is refused.
    if (end != digits.c_str() + digits.size()) return Fail("not a number: " + po::Excerpt(digits));
    return true;
  }

  bool Hex4(unsigned& code) {
    if (at_ + 4 > text_.size()) return Fail("\\u needs four hexadecimal digits");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      if (!std::isxdigit(static_cast<unsigned char>(h))) return Fail("\\u needs four hexadecimal digits");
      // Each digit shifts the code by four bits: 00e9 goes through 0, 0, 14 and ends at 14 * 16 +
      // 9 = 233.
      code = code * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
    }
    return true;
  }

  // Starts on the opening quote. Runs of plain characters are appended in one piece, bytes from
  // 0x80 up unchanged, and the loop handles only what ends a run: the closing quote, an escape, a
  // control character or the end of the text.
  bool String(std::string& out) {
    ++at_;
    while (true) {
      const std::size_t start = at_;
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' && static_cast<unsigned char>(text_[at_]) >= 0x20) ++at_;
      out.append(text_.substr(start, at_ - start));
      if (at_ >= text_.size()) return Fail("a string is not closed");
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') return Fail("a control character inside a string");
      if (at_ >= text_.size()) return Fail("a string is not closed");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (text_.substr(at_, 2) != "\\u") return Fail("a lone surrogate \\u escape");
            at_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate \\u escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return Fail("a lone surrogate \\u escape");
          }
          textform::AppendUtf8(out, code);
          break;
        }
        default:
          // A control character after the backslash is left out of the message, which keeps the
          // message printable on one line.
          return Fail(std::string("unknown escape \\") + (static_cast<unsigned char>(e) >= 0x20 ? std::string(1, e) : ""));
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::string problem_;
};

// The first line that is not valid UTF-8, or 0.
std::size_t FirstInvalidLine(std::string_view text) {
  // Lines count from 1, which leaves 0 free to mean that the whole text is valid.
  const std::size_t valid = encoding::ValidUtf8Prefix(text);
  if (valid == text.size()) return 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < valid; ++i) {
    // Counts line ends as SplitLines does, but only within the valid part, so the result is the
    // line that holds the first bad byte.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= valid || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

void ReadJsonHeader(const Json& document, po::Translations& translations) {
  // WriteJson writes null when the files differ in code page, so null is treated like a missing
  // member and not as a mistake.
  if (const Json* codePage = document.Find("codePage"); codePage != nullptr && codePage->type != Json::Type::Null) {
    const auto known = codePage->type == Json::Type::Number ? TableCodePage(codePage->number) : std::nullopt;
    if (known) {
      translations.codePage = *known;
    } else {
      translations.problems.push_back({codePage->line, "codePage is no code page this program reads strings in"});
    }
  }
  const Json* set = document.Find("set");
  const Json* names = document.Find("names");
  // With neither member present translations.set is left untouched, which differs from storing a
  // StringSet with nothing switched on.
  if (set == nullptr && names == nullptr) return;
  po::StringSet strings;
  if (set != nullptr) {
    if (set->type != Json::Type::String || (set->string != "text" && set->string != "all")) {
      translations.problems.push_back({set->line, "set is \"text\" or \"all\""});
    }
    // Reading goes on after a problem, so one run can report several; a value other than "all"
    // counts as not all.
    strings.all = set->string == "all";
  }
  if (names != nullptr) {
    for (const Json& name : names->items) {
      if (name.string == "locals") {
        strings.locals = true;
      } else if (name.string == "upvalues") {
        strings.upvalues = true;
      } else {
        translations.problems.push_back({name.line, "names lists \"locals\" and \"upvalues\""});
      }
    }
  }
  translations.set = strings;
}

}  // namespace

void WriteTsv(const po::StringCollector& strings, bool places, const po::LabelText& labelText, Output& out) {
  std::string& text = out.text();
  if (!places) {
    text += "places\tdecoded\ttext\ttranslation\n";
    for (std::size_t i = 0; i < strings.TextCount(); ++i) {
      const po::CollectedText& t = strings.Text(i);
      // The closing tab opens the empty translation cell. Without it the row would have three
      // cells under four column names, and ReadTsv would refuse it.
      text += PlacesText(strings, i, " ", false) + '\t' + (t.decoded ? "yes" : "no") + '\t' + Cell(t.text) + "\t\n";
      out.Flush();
    }
    return;
  }
  text += "context\tfunction\tlabel\tkind\tindex\tdecoded\ttext\ttranslation\n";
  for (std::size_t i = 0; i < strings.PlaceCount(); ++i) {
    const po::Place& place = strings.PlaceAt(i);
    // Rows follow the places here, so a text used in two places gives two rows, each with its own
    // translation cell.
    const po::CollectedText& t = strings.Text(strings.TextAt(i));
    text += Cell(po::PlaceName(place, strings.FileCount() > 1 ? strings.FileName(place.file) : std::string())) + '\t' +
            std::to_string(place.function) + '\t' + Cell(labelText(place)) + '\t' + po::KindName(place.kind) + '\t' +
            std::to_string(place.index) + '\t' + (t.decoded ? "yes" : "no") + '\t' + Cell(t.text) + "\t\n";
    out.Flush();
  }
}

void WriteJson(const po::StringCollector& strings, bool places, const po::LabelText& labelText, Output& out) {
  std::string& text = out.text();
  if (strings.FileCount() == 1) {
    text += "{\"file\": ";
    AppendJsonString(text, strings.FileName(0));
  } else {
    text += "{\"files\": [";
    for (std::uint32_t f = 0; f < strings.FileCount(); ++f) {
      if (f > 0) text += ", ";
      AppendJsonString(text, strings.FileName(f));
    }
    text += "]";
  }
  bool oneCodePage = true;
  // One number can stand for all files only if they agree, so each is compared with the first;
  // otherwise null is written.
  for (std::uint32_t f = 1; f < strings.FileCount(); ++f) oneCodePage = oneCodePage && strings.CodePageOf(f) == strings.CodePageOf(0);
  text += ", \"codePage\": " + (oneCodePage ? std::to_string(strings.CodePageOf(0)) : std::string("null"));
  text += std::string(", \"set\": \"") + (strings.set().all ? "all" : "text") + "\", \"names\": [";
  if (strings.set().locals) text += "\"locals\"";
  // The comma is needed only when "locals" was written before it.
  if (strings.set().upvalues) text += strings.set().locals ? ", \"upvalues\"" : "\"upvalues\"";
  text += "], \"strings\": [";
  const std::size_t count = places ? strings.PlaceCount() : strings.TextCount();
  for (std::size_t i = 0; i < count; ++i) {
    // The separator goes before each entry but the first, so no comma trails the last one, which
    // JSON forbids and JsonReader refuses.
    text += i == 0 ? "\n  {" : ",\n  {";
    const po::CollectedText& t = strings.Text(places ? strings.TextAt(i) : i);
    if (places) {
      const po::Place& place = strings.PlaceAt(i);
      text += "\"context\": ";
      AppendJsonString(text, po::PlaceName(place, strings.FileCount() > 1 ? strings.FileName(place.file) : std::string()));
      text += ", \"function\": " + std::to_string(place.function) + ", \"label\": ";
      AppendJsonString(text, labelText(place));
      text += ", \"kind\": \"" + std::string(po::KindName(place.kind)) + "\", \"index\": " + std::to_string(place.index);
    } else {
      // ReadJson takes a place only from "context", so entries in this form come back without one.
      text += "\"places\": [" + PlacesText(strings, i, ", ", true) + "]";
    }
    text += std::string(", \"decoded\": ") + (t.decoded ? "true" : "false") + ", \"text\": ";
    AppendJsonString(text, t.text);
    text += ", \"translation\": \"\"}";
    out.Flush();
  }
  text += "\n]}\n";
}

po::Translations ReadTsv(const std::string& bytes) {
  po::Translations translations;
  // Checked before anything is split or unescaped, and it ends the reading: no entries are
  // returned for such a file.
  if (const std::size_t bad = FirstInvalidLine(bytes); bad != 0) {
    translations.problems.push_back({bad, "not valid UTF-8"});
    return translations;
  }
  const std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.empty()) {
    translations.problems.push_back({1, "no header row (text, translation, and context or places)"});
    return translations;
  }
  // The columns by the names in the first row.
  std::vector<std::string_view> columns;
  // Runs once more after the last tab, so a row always has one cell more than it has tabs, empty
  // ones included. At the last cell tab is npos, and substr cuts the huge length down to the rest
  // of the line.
  for (std::size_t start = 0;;) {
    const std::size_t tab = lines[0].find('\t', start);
    columns.push_back(lines[0].substr(start, tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Columns are found by name, so a spreadsheet may reorder them or add its own; of two with the
  // same name the first is used.
  const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    const auto at = std::find(columns.begin(), columns.end(), name);
    return at == columns.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(at - columns.begin()));
  };
  const auto textColumn = column("text"), translationColumn = column("translation");
  const auto contextColumn = column("context"), decodedColumn = column("decoded");
  if (!textColumn || !translationColumn) {
    translations.problems.push_back({1, "the header row names no text or no translation column"});
    return translations;
  }
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::size_t line = n + 1;
    if (lines[n].empty()) continue;
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;) {
      const std::size_t tab = lines[n].find('\t', start);
      cells.push_back(lines[n].substr(start, tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // Equal counts are what make the cells[*column] lookups below stay in range, since the column
    // numbers come from the header row.
    if (cells.size() != columns.size()) {
      translations.problems.push_back({line, std::to_string(cells.size()) + " cells, but the header row names " + std::to_string(columns.size()) + " columns"});
      continue;
    }
    po::Translation t;
    t.line = t.translationLine = static_cast<std::uint32_t>(line);
    std::string problem;
    // Each cell is unescaped only if the one before it succeeded, so `problem` holds the first
    // failure. A table with no context column gets an empty context, which means no place.
    auto text = Uncell(cells[*textColumn], problem);
    auto translation = text ? Uncell(cells[*translationColumn], problem) : std::nullopt;
    auto context = contextColumn && translation ? Uncell(cells[*contextColumn], problem) : std::optional<std::string>("");
    if (!text || !translation || !context) {
      translations.problems.push_back({line, problem});
      continue;
    }
    t.text = std::move(*text);
    t.translation = std::move(*translation);
    // Only the exact word "no" sets this; with no decoded column the text counts as decoded.
    t.bytes = decodedColumn && cells[*decodedColumn] == "no";
    // SetPlace is tried only for a decoded text with a context. If it fails, the problem is
    // recorded but the entry is still added, so the duplicate check sees it too.
    if (!context->empty() && !t.bytes && !t.SetPlace(*context)) {
      translations.problems.push_back({line, "the context " + po::Excerpt(*context) + " is no place of a chunk"});
    }
    translations.entries.push_back(std::move(t));
  }
  // Needs the complete list, so it comes after the loop.
  po::CheckDuplicates(translations);
  return translations;
}

po::Translations ReadJson(const std::string& bytes) {
  po::Translations translations;
  if (const std::size_t bad = FirstInvalidLine(bytes); bad != 0) {
    translations.problems.push_back({bad, "not valid UTF-8"});
    return translations;
  }
  std::string_view text = bytes;
  // JsonReader does not count the mark as white space and would fail at the first character.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The header members are kept; the entries become translations as they are read.
  Json header;
  // Built by hand as an object so that ReadJsonHeader can use Find on it; names and values must be
  // added in pairs.
  header.type = Json::Type::Object;
  bool haveStrings = false;
  const auto onMember = [&](const std::string& name, Json& value) {
    if (name == "strings") {
      // The entries themselves have already gone through onItem by now; only the type is still of
      // interest.
      haveStrings = value.type == Json::Type::Array;
    } else if (name == "codePage" || name == "set" || name == "names") {
      header.names.push_back(name);
      header.values.push_back(std::move(value));
    }
  };
  const auto onItem = [&](Json& item) {
    // These lookups come before the check that the item is an object, which works because Find
    // gives null for anything else.
    Json* textValue = item.Find("text");
    Json* translationValue = item.Find("translation");
    const Json* contextValue = item.Find("context");
    const Json* decodedValue = item.Find("decoded");
    const auto isString = [](const Json* v) { return v != nullptr && v->type == Json::Type::String; };
    // Null passes as well as absence: its string is empty, so the translation or context simply
    // ends up empty.
    const auto absentOrString = [](const Json* v) { return v == nullptr || v->type == Json::Type::String || v->type == Json::Type::Null; };
    if (item.type != Json::Type::Object || !isString(textValue) || !absentOrString(translationValue) || !absentOrString(contextValue)) {
      translations.problems.push_back({item.line, "an entry needs \"text\", and \"translation\" and \"context\" as strings when it has them"});
      return;
    }
    po::Translation t;
    t.line = static_cast<std::uint32_t>(item.line);
    // A tool may spread an entry over several lines, so the translation has a line of its own;
    // when it is missing, the entry's line stands in.
    t.translationLine = static_cast<std::uint32_t>(translationValue != nullptr ? translationValue->line : item.line);
    t.text = std::move(textValue->string);
    if (translationValue != nullptr) t.translation = std::move(translationValue->string);
    // Only an explicit false sets this; a missing member or one of another type leaves the text
    // counted as decoded.
    t.bytes = decodedValue != nullptr && decodedValue->type == Json::Type::Bool && !decodedValue->boolean;
    if (contextValue != nullptr && !contextValue->string.empty() && !t.bytes && !t.SetPlace(contextValue->string)) {
      translations.problems.push_back({item.line, "the context " + po::Excerpt(contextValue->string) + " is no place of a chunk"});
    }
    translations.entries.push_back(std::move(t));
  };
  JsonReader reader(text);
  // Entries are added while the text is being read, so after a syntax error those before it remain
  // in the result beside the problem.
  if (!reader.Read("strings", onMember, onItem)) {
    translations.problems.push_back({reader.line(), reader.problem()});
    return translations;
  }
  if (!haveStrings) {
    translations.problems.push_back({1, "expected an object with a \"strings\" array"});
    return translations;
  }
  // Waits until the whole document is read, since a rewritten file may have codePage, set or names
  // after the strings.
  ReadJsonHeader(header, translations);
  po::CheckDuplicates(translations);
  return translations;
}

}  // namespace veskor::cli
