// The re-encoding worker. Pairs go through a one-unit UTF-16 buffer and a two-byte output
// buffer; only strings that pairs cannot carry are decoded and encoded whole.
#include "encoding/reencode.h"

#include "encoding/chinese_script.h"

#include <optional>

#include <algorithm>

namespace veskor::encoding {
namespace {

// Re-encodes the string constants, upvalue names and local names of one function prototype; its
// children are not visited. ReencodePrototype hands each string to ConvertString, then either
// stores the changed bytes or leaves the string alone and records its place in the job's report.
// ConvertString first tries to swap byte pairs in a copy, and decodes and encodes the whole string
// when pairs cannot carry it. ConvertPairsInPlace is a separate route over a raw buffer, with no
// fallback and no report.
bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// The bytes that start no decodable character, each counted once.
std::uint32_t CountUndecodable(std::string_view bytes, std::uint32_t codePage) {
  std::uint32_t count = 0;
  for (std::size_t position = 0; position < bytes.size();) {
    const std::size_t length = platform::CharacterLengthAt(codePage, bytes, position);
    if (length == 0) {
      ++count;
      // Moving on by one byte keeps the loop from standing still and lets the next byte start a
      // character.
      ++position;
    } else {
      position += length;
    }
  }
  return count;
}

// The characters (code points) that the code page has no form for.
std::uint32_t CountUnencodable(std::u16string_view text, std::uint32_t codePage) {
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    // A surrogate pair is tested as one character, since neither half encodes alone: U+20000 is
    // D840 DC00 and counts once. A lone surrogate is tried by itself.
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const std::size_t length = pair ? 2 : 1;
    if (!platform::TextToBytes(text.substr(i, length), codePage)) ++count;
    i += length;
  }
  return count;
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
  // Held by reference, so the owner must outlive the counter.
  ReencodeOwner& owner_;
  double step_;
  double sum_ = 0.0;
};

}  // namespace

std::array<bool, 256> LeadBytesOf(std::uint32_t codePage) {
  // 932 gets its own ranges. Bytes 0xA1 to 0xDF are single half-width katakana in Shift_JIS and
  // must not start a pair.
  if (codePage != 932) return platform::LeadByteTable(codePage);
  std::array<bool, 256> leads{};
  for (int byte = 0x81; byte <= 0x9F; ++byte) leads[static_cast<std::size_t>(byte)] = true;
  for (int byte = 0xE0; byte <= 0xFB; ++byte) leads[static_cast<std::size_t>(byte)] = true;
  return leads;
}

// Characters in these code pages can take more than two bytes (up to four in UTF-8 and GB18030,
// three in EUC-JP) or depend on escapes (HZ), so walking by pairs would split them wrongly.
bool NeedsWholeStrings(std::uint32_t codePage) {
  return codePage == 65001 || codePage == 54936 || codePage == 52936 || codePage == 51932;
}

// The lead-byte table is built from source_, and members are initialised in declaration order, so
// source_ must be declared before leadBytes_.
PairConverter::PairConverter(std::uint32_t sourceCodePage, std::uint32_t targetCodePage)
    : source_(sourceCodePage), target_(targetCodePage), leadBytes_(LeadBytesOf(source_.CodePage())) {}

// Succeeds only when the two bytes make exactly one UTF-16 unit and that unit makes exactly two
// target bytes. On failure the pair is untouched, because it is written after both steps have
// passed.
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
  // 64 bits, because `i` can step past the end: from 0xFFFFFFFE, adding 2 would wrap a 32-bit
  // index to 0 and restart the walk.
  const std::uint64_t n = length;
  std::uint64_t i = 0;
  while (i < n) {
    const auto byte = static_cast<unsigned char>(buffer[i]);
    if (converter.IsLeadByte(byte)) {
      // The buffer's last byte is never part of a converted pair. With length 5, a lead byte at 2
      // converts bytes 2 and 3, but one at 3 ends the walk.
      if (i + 1 >= n - 1) return;  // its second byte would be the last one
      // The result is ignored: a pair without a two-byte form keeps its old bytes and the walk
      // goes on.
      converter.ConvertPair(buffer + i);
      i += 2;
    } else if (byte < 0x80) {
      i += 1;
    } else {
      i += 2;  // a high byte that starts no pair: this byte and the next stay
    }
  }
}

void ConvertPairsInPlace(char* buffer, std::uint32_t length, std::uint32_t sourceCodePage,
                         std::uint32_t targetCodePage) {
  PairConverter converter(sourceCodePage, targetCodePage);
  ConvertPairsInPlace(buffer, length, converter);
}

// Read `unconverted` first, then `changed`, then `bytes`: when the string failed or was skipped as
// ASCII, `bytes` is not filled in.
StringConversion ConvertString(std::string_view stored, PairConverter& converter, ScriptConversion script) {
  StringConversion result;
  const std::uint32_t source = converter.SourceCodePage();
  const std::uint32_t target = converter.TargetCodePage();
  // Plain ASCII reads and writes the same everywhere, but in HZ, whose '~' starts an escape.
  const bool hz = source == 52936 || target == 52936;
  if (IsAscii(stored) && (!hz || stored.find('~') == std::string_view::npos)) return result;

  // A script conversion works on decoded text, so it rules out the pair route.
  if (script == ScriptConversion::None && !NeedsWholeStrings(source) && !NeedsWholeStrings(target)) {
    // Pairs are swapped in a copy, so a failure halfway leaves `stored` whole for the decoding
    // below.
    std::string bytes(stored);
    // The pairs end before the terminating zero.
    const std::size_t end = !bytes.empty() && bytes.back() == '\0' ? bytes.size() - 1 : bytes.size();
    bool carried = true;
    for (std::size_t i = 0; i < end && carried;) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < 0x80) {
        ++i;
      } else if (converter.IsLeadByte(byte) && i + 1 < end && converter.ConvertPair(bytes.data() + i)) {
        i += 2;
      } else {
        carried = false;  // a single high byte, a cut pair, or a form that is not two bytes
      }
    }
    if (carried) {
      result.changed = bytes != stored;
      result.bytes = std::move(bytes);
      return result;
    }
  }
  auto text = platform::BytesToText(stored, source);
  if (!text) {
    // At least 1, even if the count finds nothing, because the caller takes 0 to mean the string
    // converted.
    result.unconverted = std::max<std::uint32_t>(1, CountUndecodable(stored, source));
    return result;
  }
  if (script == ScriptConversion::SimplifiedToTraditional) {
    // Without a system conversion the text goes on as it is, and characters the target lacks are
    // counted below.
    if (auto traditional = SimplifiedToTraditional(*text)) text = std::move(traditional);
  }
  auto encoded = platform::TextToBytes(*text, target);
  if (!encoded) {
    result.unconverted = std::max<std::uint32_t>(1, CountUnencodable(*text, target));
    return result;
  }
  result.changed = *encoded != stored;
  result.bytes = std::move(*encoded);
  return result;
}

// Counts add up in full while places stop at the limit, so `places` can be shorter than
// `stringsLeft`.
void ReencodeReport::Add(const ReencodeReport& other) {
  stringsChanged += other.stringsChanged;
  stringsLeft += other.stringsLeft;
  charactersNotConverted += other.charactersNotConverted;
  for (const ReencodePlace& place : other.places) {
    if (places.size() < kMaxReportedPlaces) places.push_back(place);
  }
}

// Returns 0 on every path, a null job included; the outcome is in the job's report, which is added
// to and not cleared here.
std::uint32_t ReencodePrototype(ReencodeJob* job) {
  if (job == nullptr || job->owner == nullptr) return 0;
  ReencodeOwner& owner = *job->owner;
  chunk::FunctionProto* proto = owner.ReencodeTarget();
  if (proto == nullptr) return 0;
  std::optional<PairConverter> own;
  // A converter is built only when the job brings none; `own` keeps it alive for the reference
  // below.
  if (job->converter == nullptr) own.emplace(job->sourceCodePage, job->targetCodePage);
  PairConverter& converter = job->converter != nullptr ? *job->converter : *own;
  const std::uint32_t total = proto->constantCount + proto->upvalueNameCount + proto->localCount;
  ProgressCounter progress(owner, total);
  ReencodeReport& report = job->report;
  // Converts one string; `store` writes new bytes back.
  const auto convert = [&](std::string_view stored, ReencodePlace::Kind kind, std::uint32_t index, auto&& store) {
    if (stored.empty()) return;
    StringConversion conversion = ConvertString(stored, converter, job->script);
    if (conversion.unconverted > 0) {
      ++report.stringsLeft;
      report.charactersNotConverted += conversion.unconverted;
      if (report.places.size() < ReencodeReport::kMaxReportedPlaces) {
        report.places.push_back({kind, index, conversion.unconverted});
      }
    } else if (conversion.changed) {
      ++report.stringsChanged;
      store(conversion.bytes);
    }
  };

  // The recorded count and the array can differ in size; the smaller one keeps the index within
  // both.
  const std::uint32_t constants = std::min<std::size_t>(proto->constantCount, proto->constantTags.size());
  for (std::uint32_t i = 0; i < constants; ++i) {
    if (proto->constantTags[i] == chunk::kTagString) {
      convert(proto->ConstantText(i), ReencodePlace::Kind::Constant, i,
              [&](const std::string& bytes) { proto->SetConstantString(i, bytes); });
    }
    // Constants that are not strings also step, because `total` counts them.
    progress.Step();
  }
  const std::uint32_t upvalues = std::min<std::size_t>(proto->upvalueNameCount, proto->upvalueNames.size());
  for (std::uint32_t i = 0; i < upvalues; ++i) {
    convert(proto->UpvalueName(i), ReencodePlace::Kind::Upvalue, i,
            [&](const std::string& bytes) { proto->SetUpvalueName(i, bytes); });
    progress.Step();
  }
  const std::uint32_t locals = std::min<std::size_t>(proto->localCount, proto->locals.size());
  for (std::uint32_t i = 0; i < locals; ++i) {
    convert(proto->LocalName(i), ReencodePlace::Kind::Local, i,
            [&](const std::string& bytes) { proto->SetLocalName(i, bytes); });
    progress.Step();
  }
  // Rounding, or arrays shorter than their counts, can leave the sum below 100, so the end is sent
  // explicitly.
  owner.SendProgress(100);
  return 0;
}

}  // namespace veskor::encoding
