// Reading a whole file in tests.
#pragma once

#ifdef _WIN32
// Not windows.h: its macros (MessageBox, IDOK) would rename the dialog model's names.
#include <process.h>
#include <windef.h>
#include <winbase.h>
#include <winnls.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veskor::test {

// This process's number, for names of scratch files that runs in parallel do not share.
inline long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(::_getpid());
#else
  return static_cast<long>(::getpid());
#endif
}

// Whether the test runs under Wine, whose version 8 has no table for some code pages that
// Windows converts (51932, 51936, 51949, 51950, 52936, 54936): those are left out there.
inline bool WineLacks(std::uint32_t codePage) {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return wine && !::IsValidCodePage(codePage);
#else
  static_cast<void>(codePage);
  return false;
#endif
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace veskor::test
