// Prints what this system's code-page backend makes of every byte from 0x80 up and every pair
// of bytes that starts with one, in the code pages named (932 936 949 950 unless others are
// given), one line each as codepage_tables.h writes them.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/platform/codepage_tables.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::uint32_t> codePages;
  for (int i = 1; i < argc; ++i) codePages.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  if (codePages.empty()) codePages = {932, 936, 949, 950};
  std::string out;
  for (const std::uint32_t codePage : codePages) {
    veskor::test::ForEachTableSequence([&](const std::string& bytes) {
      veskor::test::TableLine(out, codePage, bytes);
      if (out.size() > (1 << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    });
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
