// Reading the numbers and making the keys of what the window remembers.
#include "app/settings.h"

#include <charconv>

namespace veskor::app {

// The whole stored text has to be the number: "120" gives 120, while "120px", " 120" or a value
// past long long gives 0.
long long Settings::Number(std::string_view key) const {
  const std::optional<std::string> text = store_.String(key);
  long long value = 0;
  if (!text) return 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  return error == std::errc() && end == text->data() + text->size() ? value : 0;
}

std::string Settings::FolderKey(std::string_view group, std::string_view folder) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(group);
  for (const char c : folder) {
    // Without the unsigned cast, bytes above 0x7F could index kHex negatively; '/' (0x2F) becomes
    // "2f".
    const auto byte = static_cast<unsigned char>(c);
    key += kHex[byte >> 4];
    key += kHex[byte & 0xF];
  }
  return key;
}

}  // namespace veskor::app
