// Error texts from FormatMessageW: the system's Chinese message table when it has one, else its
// own language's.
#include "platform/ui/win32/win32.h"

#include "platform/ui/seam/system_text.h"

namespace veskor::ui {
namespace {

std::optional<std::string> MessageIn(DWORD language, DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return std::nullopt;
  std::wstring text(buffer, length);
  ::LocalFree(buffer);
  // The table's texts end in a line break, which a message box does not want.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return win32::Narrow(text);
}

}  // namespace

std::string SystemErrorText(int error) {
  const auto code = static_cast<DWORD>(error);
  if (auto chinese = MessageIn(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), code)) return *chinese;
  if (auto own = MessageIn(0, code)) return *own;
  return "error " + std::to_string(error);
}

}  // namespace veskor::ui
