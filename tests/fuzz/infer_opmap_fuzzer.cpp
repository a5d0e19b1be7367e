// libFuzzer entry for CheckInferOpmap.
#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veskor::fuzz::CheckInferOpmap(data, size);
  return 0;
}
