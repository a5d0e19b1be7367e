// What a system gives the charset reader: decoding bytes of a named set, ICU's or kernel32's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veskor::encoding::charset_backend {

struct Decoded {
  bool known = false;               // the system knows the set
  std::optional<std::string> utf8;  // the text, when every byte sequence is valid in it
};

Decoded Decode(std::string_view bytes, std::string_view name);

}  // namespace veskor::encoding::charset_backend
