// libFuzzer entry for CheckReadPo.
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskor::fuzz::CheckReadPo(data, size);
  return 0;
}
