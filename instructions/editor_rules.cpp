/*
 * Turns typed text into 32-bit operands and code words. Decimal text goes to the platform's dialog
 * parser and hexadecimal text is read here; both readers give a plain number even for unusable
 * input, so callers cannot tell a typed 0 from nonsense.
 */
#include "instructions/editor_rules.h"

#include "platform/dialog_int.h"

namespace veskor::instructions {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint32_t> ParseDialogInt(std::u16string_view text, bool isSigned) {
  return platform::ParseDialogInt(text, isSigned);
}

std::int32_t ReadOperand(std::u16string_view text) {
  return static_cast<std::int32_t>(ParseDialogInt(text, true).value_or(0));
}

std::uint32_t ReadHexCode(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  const auto digitAt = [&text](std::size_t at) { return at < text.size() ? HexDigit(text[at]) : -1; };
  // The prefix is skipped only when a hexadecimal digit follows; otherwise its 0 is read as the
  // number and the x ends it.
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') && digitAt(i + 2) >= 0) {
    i += 2;
  }
  std::uint64_t value = 0;
  bool any = false;
  for (int digit = digitAt(i); digit >= 0; digit = digitAt(++i)) {
    any = true;
    value = value * 16 + static_cast<unsigned>(digit);
    // Returning here also drops the sign, so an oversized negative gives 0xFFFFFFFF too.
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  if (!any) return 0;
  const auto result = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

}  // namespace veskor::instructions
