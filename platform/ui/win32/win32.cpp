// Texts between UTF-8 and UTF-16, window texts, line breaks and the icons of the resources.
#include "platform/ui/win32/win32.h"

#include <map>
#include <utility>

#include "platform/ui/seam/ui_setup.h"

namespace veskor::ui::win32 {
namespace {

int applicationIcon = 0;

}  // namespace

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

int ApplicationIconId() { return applicationIcon; }
void SetApplicationIconId(int iconId) { applicationIcon = iconId; }

HICON IconOf(int iconId, int size) {
  static std::map<std::pair<int, int>, HICON> made;
  const auto key = std::make_pair(iconId, size);
  if (const auto it = made.find(key); it != made.end()) return it->second;
  // The program's own icon resource of that number first (every size drawn for itself), else the
  // registered PNG.
  HICON icon = static_cast<HICON>(::LoadImageW(Instance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  const std::span<const unsigned char> png = IconResource(iconId);
  if (icon == nullptr && !png.empty()) {
    // An icon resource may hold a PNG file as it is.
    icon = ::CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE, 0x00030000,
                                      size, size, LR_DEFAULTCOLOR);
  }
  made[key] = icon;
  return icon;
}

std::wstring ToWindowsLines(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) lines += L'\r';
    lines += text[i];
  }
  return lines;
}

std::wstring ToModelLines(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r') {
      lines += L'\n';
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

WORD VirtualKeyOf(const Shortcut& shortcut) {
  switch (shortcut.key) {
    case Shortcut::Key::Letter:
    case Shortcut::Key::Digit:
      return static_cast<WORD>(shortcut.character);
    case Shortcut::Key::Function:
      return static_cast<WORD>(VK_F1 + shortcut.number - 1);
    case Shortcut::Key::Left:
      return VK_LEFT;
    case Shortcut::Key::Right:
      return VK_RIGHT;
    case Shortcut::Key::Up:
      return VK_UP;
    case Shortcut::Key::Down:
      return VK_DOWN;
    case Shortcut::Key::Return:
      return VK_RETURN;
    case Shortcut::Key::Escape:
      return VK_ESCAPE;
    case Shortcut::Key::Delete:
      return VK_DELETE;
    case Shortcut::Key::Tab:
      return VK_TAB;
    case Shortcut::Key::None:
      break;
  }
  return 0;
}


}  // namespace veskor::ui::win32
