// The system's own words for an error number, in Chinese where the system has them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veskor::ui {

// The system's text for `error` in UTF-8. On Linux `error` is an errno value: the C library's
// Chinese translation when the system has one (a zh_CN locale, or the library's zh_CN message
// catalog without the locale), else the text in the user's language. On Windows it is a
// GetLastError value, in Chinese when the system has that language, else in its own.
std::string SystemErrorText(int error);

// Linux: the translation of `original` in a gettext message catalog (a .mo file's bytes); nothing when
// the catalog lacks it or is no catalog. Every offset is checked against the bytes.
std::optional<std::string> CatalogTranslation(std::string_view catalog, std::string_view original);

}  // namespace veskor::ui
