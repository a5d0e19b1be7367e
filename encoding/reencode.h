// Re-encoding the strings of one prototype, in place, from one code page to another: every
// double-byte character becomes its two-byte form in the target code page.
#pragma once

#include <cstdint>

#include "chunk/model.h"
#include "platform/codepage/codepage.h"

namespace veskor::encoding {

// The two converters of one job, opened once and used for every pair.
class PairConverter {
 public:
  PairConverter(std::uint32_t sourceCodePage, std::uint32_t targetCodePage)
      : source_(sourceCodePage), target_(targetCodePage) {}

  // The pair at `pair` in the target code page, written over it; false (and the bytes left as
  // they were) unless it converts to exactly one UTF-16 unit and exactly two target bytes.
  bool ConvertPair(char* pair);

 private:
  platform::CodePageConverter source_;
  platform::CodePageConverter target_;
};

// Lead bytes are 0x81-0x9F and 0xE0-0xFB whatever the source code page. The length never
// changes, and the last byte (a string's terminating zero) is never touched.
void ConvertPairsInPlace(char* buffer, std::uint32_t length, PairConverter& converter);
void ConvertPairsInPlace(char* buffer, std::uint32_t length, std::uint32_t sourceCodePage,
                         std::uint32_t targetCodePage);

// Whoever started the job: supplies the prototype and takes the progress positions (0-100),
// each before the worker goes on.
class ReencodeOwner {
 public:
  virtual chunk::FunctionProto* ReencodeTarget() = 0;
  virtual void SendProgress(int position) = 0;

 protected:
  ~ReencodeOwner() = default;
};

struct ReencodeJob {
  ReencodeOwner* owner = nullptr;
  std::uint32_t sourceCodePage = 0;
  std::uint32_t targetCodePage = 0;
};

// The worker's entry: converts every string constant, then every upvalue name, then every local
// name of the owner's prototype (not its children), sending a position after each item and 100
// at the end. Returns 0, also for a null job.
std::uint32_t ReencodePrototype(ReencodeJob* job);

}  // namespace veskor::encoding
