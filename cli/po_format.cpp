/*
 * Parses the directives of Lua format strings and compares those of a text with those of its
 * translation. ParseLuaFormat makes one pass and stops at the first bad directive, keeping what it
 * had gathered; the other two functions work from its result. Arguments and directives grow
 * together, so the same index serves both lists.
 */
#include "cli/po_format.h"

#include <cstring>

namespace veskor::po {
namespace {

std::optional<FormatArgument> ArgumentOf(char conversion) {
  switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      return FormatArgument::Integer;
    case 'c':
      return FormatArgument::Character;
    case 'a': case 'A': case 'e': case 'E': case 'f': case 'g': case 'G':
      return FormatArgument::Float;
    case 's':
      return FormatArgument::String;
    case 'q':
      return FormatArgument::Quoted;
    default:
      return std::nullopt;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

LuaFormat ParseLuaFormat(std::string_view text) {
  LuaFormat format;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    const std::size_t start = i++;
    if (i < text.size() && text[i] == '%') {
      ++format.percents;
      continue;
    }
    // Counts "%%" too, so in "%d %% %y" the bad directive is number 3.
    const std::size_t number = format.arguments.size() + format.percents + 1;
    // strchr also finds the terminator of its list, so a NUL byte in the text would pass for a
    // flag without the last test.
    while (i < text.size() && std::strchr("-+ #0", text[i]) != nullptr && text[i] != '\0') {
      if (text[i] == ' ') format.spaceFlag = true;
      ++i;
    }
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
    }
    if (i >= text.size()) {
      format.valid = false;
      format.problem = "it ends in the middle of a directive";
      return format;
    }
    const auto argument = ArgumentOf(text[i]);
    if (!argument) {
      format.valid = false;
      const auto byte = static_cast<unsigned char>(text[i]);
      format.problem = "directive " + std::to_string(number) + " has no conversion" +
                       (byte >= 0x20 && byte < 0x7F ? " '" + std::string(1, text[i]) + "'" : std::string());
      return format;
    }
    format.arguments.push_back(*argument);
    format.directives.emplace_back(text.substr(start, i + 1 - start));
  }
  return format;
}

bool LooksLikeLuaFormat(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return false;
  const LuaFormat format = ParseLuaFormat(text);
  return format.valid && !format.spaceFlag && format.arguments.size() + format.percents > 0;
}

std::optional<std::string> CheckLuaFormat(std::string_view text, std::string_view translation) {
  const LuaFormat expected = ParseLuaFormat(text);
  // A text that is no valid format string sets no requirement, so any translation of it passes.
  if (!expected.valid) return std::nullopt;
  const LuaFormat given = ParseLuaFormat(translation);
  if (!given.valid) return "the translation is no valid Lua format string, unlike the text: " + given.problem;
  // Runs to the end of the longer list, so a surplus on either side is reported: "%s %d"
  // translated as "%s" fails at i = 1, naming argument 2.
  for (std::size_t i = 0; i < expected.arguments.size() || i < given.arguments.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    if (i >= expected.arguments.size()) {
      return "the translation's " + given.directives[i] + " takes argument " + number + ", which the text does not have";
    }
    if (i >= given.arguments.size()) {
      return "the translation has no directive for argument " + number + " (" + expected.directives[i] + " in the text)";
    }
    // Only the kinds are compared: "%5d" may become "%x", as both take an integer, but not "%s".
    // The number of "%%" may differ freely.
    if (expected.arguments[i] != given.arguments[i]) {
      return "argument " + number + " is " + expected.directives[i] + " in the text but " + given.directives[i] +
             " in the translation";
    }
  }
  return std::nullopt;
}

}  // namespace veskor::po
