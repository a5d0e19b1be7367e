// The re-encoding worker. It allocates nothing: each pair goes through a one-unit UTF-16
// buffer and a two-byte output buffer.
#include "encoding/reencode.h"

#include <algorithm>

namespace veskor::encoding {
namespace {

constexpr bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFB);
}

// A string's length is kept as stored: conversion never changes the byte count, and cutting at
// an inner zero byte would lose the string's tail.
void ConvertString(chunk::FunctionProto& proto, chunk::StoredBytes stored, PairConverter& converter) {
  if (stored.length == 0) return;
  ConvertPairsInPlace(proto.MutableText(stored), stored.length, converter);
}

class ProgressCounter {
 public:
  ProgressCounter(ReencodeOwner& owner, std::uint32_t total)
      : owner_(owner), step_(100.0 / static_cast<double>(total)) {}

  void Step() {
    sum_ += step_;
    // Truncated toward zero; the bounds only guard a total that wrapped to 0.
    owner_.SendProgress(static_cast<int>(std::clamp(sum_, 0.0, 100.0)));
  }

 private:
  ReencodeOwner& owner_;
  double step_;
  double sum_ = 0.0;
};

}  // namespace

bool PairConverter::ConvertPair(char* pair) {
  char16_t unit = 0;
  if (source_.ToUnicode(pair, 2, &unit, 1) != 1) return false;
  char bytes[2];
  if (target_.FromUnicode(&unit, 1, bytes, 2) != 2) return false;
  pair[0] = bytes[0];
  pair[1] = bytes[1];
  return true;
}

void ConvertPairsInPlace(char* buffer, std::uint32_t length, PairConverter& converter) {
  const std::uint64_t n = length;
  std::uint64_t i = 0;
  while (i < n) {
    const auto byte = static_cast<unsigned char>(buffer[i]);
    if (IsLeadByte(byte)) {
      if (i + 1 >= n - 1) return;  // its second byte would be the last one
      converter.ConvertPair(buffer + i);
      i += 2;
    } else if (byte < 0x80) {
      i += 1;
    } else {
      i += 2;  // 0x80, 0xA0-0xDF, 0xFC-0xFF: this byte and the next stay
    }
  }
}

void ConvertPairsInPlace(char* buffer, std::uint32_t length, std::uint32_t sourceCodePage,
                         std::uint32_t targetCodePage) {
  PairConverter converter(sourceCodePage, targetCodePage);
  ConvertPairsInPlace(buffer, length, converter);
}

std::uint32_t ReencodePrototype(ReencodeJob* job) {
  if (job == nullptr || job->owner == nullptr) return 0;
  ReencodeOwner& owner = *job->owner;
  chunk::FunctionProto* proto = owner.ReencodeTarget();
  if (proto == nullptr) return 0;
  PairConverter converter(job->sourceCodePage, job->targetCodePage);
  const std::uint32_t total = proto->constantCount + proto->upvalueNameCount + proto->localCount;
  ProgressCounter progress(owner, total);

  const std::uint32_t constants = std::min<std::size_t>(proto->constantCount, proto->constantTags.size());
  for (std::uint32_t i = 0; i < constants; ++i) {
    if (proto->constantTags[i] == chunk::kTagString) {
      ConvertString(*proto, proto->ConstantString(i), converter);
    }
    progress.Step();
  }
  const std::uint32_t upvalues =
      std::min<std::size_t>(proto->upvalueNameCount, proto->upvalueNames.size());
  for (std::uint32_t i = 0; i < upvalues; ++i) {
    ConvertString(*proto, proto->upvalueNames[i].name, converter);
    progress.Step();
  }
  const std::uint32_t locals = std::min<std::size_t>(proto->localCount, proto->locals.size());
  for (std::uint32_t i = 0; i < locals; ++i) {
    ConvertString(*proto, proto->locals[i].name, converter);
    progress.Step();
  }
  owner.SendProgress(100);
  return 0;
}

}  // namespace veskor::encoding
