// string.format directives in texts and their translations, read as gettext's lua-format reads
// them: a translation must take the same arguments in the same order and of the same kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::po {

// What a directive takes: %d %i %o %u %x %X an integer, %c a character, %a %A %e %E %f %g %G a
// number, %s a string, %q a string written as a Lua literal.
enum class FormatArgument : char { Integer = 'd', Character = 'c', Float = 'f', String = 's', Quoted = 'q' };

struct LuaFormat {
  bool valid = true;
  std::string problem;  // why it is not valid
  std::vector<FormatArgument> arguments;
  std::vector<std::string> directives;  // as written, one per argument
  std::size_t percents = 0;             // %% directives
  bool spaceFlag = false;               // a directive with the ' ' flag, as in "50% off"
};

// A directive is '%', flags from "-+ #0", a width, '.' and a precision, and a conversion; "%%"
// stands alone.
LuaFormat ParseLuaFormat(std::string_view text);

// Whether a text reads as a format string: valid, with at least one directive, and none whose
// flag is a space (prose such as "50% off" parses as "% o").
bool LooksLikeLuaFormat(std::string_view text);

// What is wrong with a translation of a format string, as msgfmt --check-format finds it;
// nothing when the text is no valid format string or the translation takes the same arguments.
std::optional<std::string> CheckLuaFormat(std::string_view text, std::string_view translation);

}  // namespace veskor::po
