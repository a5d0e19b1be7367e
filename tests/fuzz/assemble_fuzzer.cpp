// libFuzzer entry for CheckAssemble.
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskor::fuzz::CheckAssemble(data, size);
  return 0;
}
