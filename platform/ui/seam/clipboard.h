// The desktop's clipboard, as text.
#pragma once

#include <string>
#include <string_view>

namespace veskor::ui {

void SetClipboardText(std::string_view text);
std::string GetClipboardText();

}  // namespace veskor::ui
