#include "cli/po.h"

#include "cli/cli.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace veskor::cli {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value of a "..." literal, escapes read as C reads them; nothing when it is not one.
std::optional<std::string> Unquote(std::string_view literal, std::string& problem) {
  literal = Trim(literal);
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    problem = "expected a string in double quotes";
    return std::nullopt;
  }
  std::string value;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '"') {
      problem = "a double quote inside a string must be written \\\"";
      return std::nullopt;
    }
    if (c != '\\') {
      // Up to the next escape or quote in one piece.
      std::size_t end = i + 1;
      while (end + 1 < literal.size() && literal[end] != '\\' && literal[end] != '"') ++end;
      value.append(literal.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (++i + 1 > literal.size() - 1) {
      problem = "a string ends in a backslash";
      return std::nullopt;
    }
    const char e = literal[i];
    switch (e) {
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case 'a': value += '\a'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'v': value += '\v'; break;
      case '\\': value += '\\'; break;
      case '"': value += '"'; break;
      case 'x': {
        int digits = 0, code = 0;
        while (digits < 2 && i + 1 < literal.size() - 1 && std::isxdigit(static_cast<unsigned char>(literal[i + 1]))) {
          const char h = literal[++i];
          code = code * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          ++digits;
        }
        if (digits == 0) {
          problem = "\\x needs hexadecimal digits";
          return std::nullopt;
        }
        value += static_cast<char>(code);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int code = e - '0', digits = 1;
          while (digits < 3 && i + 1 < literal.size() - 1 && literal[i + 1] >= '0' && literal[i + 1] <= '7') {
            code = code * 8 + (literal[++i] - '0');
            ++digits;
          }
          value += static_cast<char>(code);
          break;
        }
        problem = std::string("unknown escape \\") + e;
        return std::nullopt;
    }
  }
  return value;
}

}  // namespace

bool PoEntry::HasFlag(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string PoString(std::string_view utf8) {
  static constexpr char kOctal[] = "01234567";
  std::string one = "\"";
  std::string all;
  bool split = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '\\': one += "\\\\"; break;
      case '"': one += "\\\""; break;
      case '\t': one += "\\t"; break;
      case '\r': one += "\\r"; break;
      case '\n':
        one += "\\n\"";
        // A newline ends a line of the literal, unless it is the last character.
        if (i + 1 < utf8.size()) {
          all += "\n" + one;
          one = "\"";
          split = true;
          continue;
        }
        one.pop_back();
        break;
      default:
        // Controls as octal escapes of their bytes, the C1 ones (U+0080 to U+009F) too: the
        // text reads back the same, and no terminal takes it for a command.
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)) {
          const std::size_t length = c == 0xC2 ? 2 : 1;
          for (std::size_t k = i; k < i + length; ++k) {
            const auto byte = static_cast<unsigned char>(utf8[k]);
            one += '\\';
            one += kOctal[(byte >> 6) & 7];
            one += kOctal[(byte >> 3) & 7];
            one += kOctal[byte & 7];
          }
          i += length - 1;
        } else {
          one += static_cast<char>(c);
        }
    }
  }
  one += '"';
  if (!split) return one;
  return "\"\"" + all + "\n" + one;
}

std::vector<PoEntry> ReadPo(std::string_view text, std::vector<PoProblem>& problems) {
  std::vector<PoEntry> entries;
  PoEntry current;
  std::string* target = nullptr;  // the string that continuation lines add to
  enum class Seen { Nothing, Context, Id, Str } seen = Seen::Nothing;
  const auto finish = [&] {
    if (seen == Seen::Str) entries.push_back(std::move(current));
    current = PoEntry{};
    seen = Seen::Nothing;
    target = nullptr;
  };
  std::string discarded;  // what plural forms other than the first hold
  std::size_t number = 0;
  for (std::size_t start = 0; start <= text.size(); ++number) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    const std::size_t lineNumber = number + 1;
    if (line.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (line.substr(0, 2) == "#~") continue;  // obsolete
    if (line[0] == '#') {
      if (seen == Seen::Str) finish();
      if (line.substr(0, 2) == "#,") {
        std::string_view rest = line.substr(2);
        while (!rest.empty()) {
          const std::size_t comma = rest.find(',');
          const std::string_view flag = Trim(rest.substr(0, comma));
          if (!flag.empty()) current.flags.emplace_back(flag);
          rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
      }
      if (end == text.size()) break;
      continue;
    }
    std::string problem;
    if (line[0] == '"') {
      if (target == nullptr) {
        problems.push_back({lineNumber, "a string without a keyword before it"});
      } else if (const auto value = Unquote(line, problem)) {
        *target += *value;
      } else {
        problems.push_back({lineNumber, problem});
      }
      if (end == text.size()) break;
      continue;
    }
    std::size_t space = 0;  // the keyword ends at a blank or a quote
    while (space < line.size() && line[space] != ' ' && line[space] != '\t' && line[space] != '"') ++space;
    if (space == line.size()) space = std::string_view::npos;
    const std::string_view keyword = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
    const auto value = Unquote(rest, problem);
    if (!value) {
      problems.push_back({lineNumber, ShortForMessage(keyword) + ": " + problem});
      target = nullptr;
      if (end == text.size()) break;
      continue;
    }
    if (keyword == "msgctxt") {
      if (seen == Seen::Str) finish();
      if (seen != Seen::Nothing) problems.push_back({lineNumber, "msgctxt after msgid"});
      current.line = lineNumber;
      current.hasContext = true;
      current.context = *value;
      target = &current.context;
      seen = Seen::Context;
    } else if (keyword == "msgid") {
      if (seen == Seen::Str) finish();
      if (seen == Seen::Id) problems.push_back({lineNumber, "msgid without a msgstr before it"});
      if (seen != Seen::Context) current.line = lineNumber;
      current.msgid = *value;
      target = &current.msgid;
      seen = Seen::Id;
    } else if (keyword == "msgid_plural") {
      if (seen != Seen::Id) problems.push_back({lineNumber, "msgid_plural without a msgid"});
      discarded.clear();
      target = &discarded;  // the plural itself is not needed
    } else if (keyword == "msgstr" || keyword.substr(0, 7) == "msgstr[") {
      const bool firstForm = keyword == "msgstr" || keyword == "msgstr[0]";
      if (seen != Seen::Id && seen != Seen::Str) {
        problems.push_back({lineNumber, "msgstr without a msgid"});
      } else if (firstForm) {
        current.msgstr = *value;
        target = &current.msgstr;
        seen = Seen::Str;
      } else {
        discarded.clear();
        target = &discarded;
      }
    } else {
      problems.push_back({lineNumber, "unknown keyword " + Quoted(keyword)});
      target = nullptr;
    }
    if (end == text.size()) break;
  }
  if (seen == Seen::Id || seen == Seen::Context) problems.push_back({number, "the last entry has no msgstr"});
  finish();
  return entries;
}

}  // namespace veskor::cli
