// Text on its way to a terminal: no control character may reach it raw, since a terminal takes
// ESC, BEL and the C1 controls (U+009B is CSI) as commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veskor::platform {

// The length of the well-formed UTF-8 sequence at `position` (no overlong forms, surrogates or
// values past U+10FFFF), with its code point; 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t position, char32_t& codePoint);

// Escapes, in UTF-8 text from `from` on: newline and tab as \n and \t, the other C0 controls
// and DEL as \xNN, the C1 controls U+0080 to U+009F as \u{NN}, and every byte that is not part
// of well-formed UTF-8 as \xNN. Everything else stays as it is.
void EscapeControls(std::string& text, std::size_t from = 0);

// `text` appended to `out` with EscapeControls' escapes.
void AppendEscapedControls(std::string& out, std::string_view text);

}  // namespace veskor::platform
