// Re-encoding the strings of one prototype from one code page to another. Between two
// double-byte code pages every double-byte character becomes its two-byte form in place, so no
// length changes; where a pair cannot carry a string's conversion (UTF-8, GB18030, HZ or EUC-JP
// on either side, or a character whose form is not two bytes) the whole string is decoded and
// encoded again and its length changes. A string with a character that has no form in the
// target stays as it was, and the character is counted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chunk/model.h"
#include "platform/codepage/codepage.h"

namespace veskor::encoding {

// Which bytes start a double-byte character of `codePage`: for 932 the ranges 0x81-0x9F and
// 0xE0-0xFB; otherwise the bytes that, decoded alone, leave a character incomplete.
std::array<bool, 256> LeadBytesOf(std::uint32_t codePage);

// Code pages whose characters a pair cannot carry: variable length (65001, 54936, 51932's
// three-byte characters) or escape sequences (52936).
bool NeedsWholeStrings(std::uint32_t codePage);

// The two converters of one job, opened once and used for every pair and string.
class PairConverter {
 public:
  PairConverter(std::uint32_t sourceCodePage, std::uint32_t targetCodePage);

  // The pair at `pair` in the target code page, written over it; false (and the bytes left as
  // they were) unless it converts to exactly one UTF-16 unit and exactly two target bytes.
  bool ConvertPair(char* pair);

  bool IsLeadByte(unsigned char byte) const { return leadBytes_[byte]; }
  std::uint32_t SourceCodePage() const { return source_.CodePage(); }
  std::uint32_t TargetCodePage() const { return target_.CodePage(); }

 private:
  platform::CodePageConverter source_;
  platform::CodePageConverter target_;
  std::array<bool, 256> leadBytes_;
};

// Converts the double-byte characters of `buffer` pair by pair; the length never changes, and
// the last byte (a string's terminating zero) is never touched. A pair that does not convert,
// and a high byte that starts no pair, stay as they were.
void ConvertPairsInPlace(char* buffer, std::uint32_t length, PairConverter& converter);
void ConvertPairsInPlace(char* buffer, std::uint32_t length, std::uint32_t sourceCodePage,
                         std::uint32_t targetCodePage);

// The result of converting one stored string (its terminating zero included).
struct StringConversion {
  bool changed = false;
  std::uint32_t unconverted = 0;  // characters with no form in the target, or bytes that do not decode
  std::string bytes;              // the new bytes when changed
};

// What happens to the characters between decoding and encoding.
enum class ScriptConversion {
  None,
  SimplifiedToTraditional,  // simplified Chinese characters become traditional (see chinese_script.h)
};

// Pair by pair where that carries the whole string, else the whole string at once (always, when
// the script is converted).
StringConversion ConvertString(std::string_view stored, PairConverter& converter,
                               ScriptConversion script = ScriptConversion::None);

// Where a character did not convert.
struct ReencodePlace {
  enum class Kind { Constant, Upvalue, Local };
  Kind kind;
  std::uint32_t index;
  std::uint32_t characters;
};

struct ReencodeReport {
  std::uint32_t stringsChanged = 0;
  std::uint32_t stringsLeft = 0;  // left as they were because a character did not convert
  std::uint32_t charactersNotConverted = 0;
  std::vector<ReencodePlace> places;  // the first kMaxReportedPlaces of them

  static constexpr std::size_t kMaxReportedPlaces = 8;
  void Add(const ReencodeReport& other);
};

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
  ReencodeReport report;  // filled by the worker
  // The pair of converters to use, for a caller that converts many functions in turn; none: the
  // worker opens its own.
  PairConverter* converter = nullptr;
  ScriptConversion script = ScriptConversion::None;
};

// The worker's entry: converts every string constant, then every upvalue name, then every local
// name of the owner's prototype (not its children), sending a position after each item and 100
// at the end. Returns 0, also for a null job.
std::uint32_t ReencodePrototype(ReencodeJob* job);

}  // namespace veskor::encoding
