// The detector over ICU's charset detector: it ranks its candidates by the byte statistics of
// each language, and the first one that the table has and that decodes every string is the
// answer.
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "encoding/detect.h"
#include "platform/codepage/codepage.h"

namespace veskor::encoding {
namespace {

// ICU's names for what it detects, as code pages of the table.
struct DetectedName {
  const char* icuName;
  std::uint32_t codePage;
};
constexpr DetectedName kDetectedNames[] = {
    {"UTF-8", 65001},  {"Shift_JIS", 932}, {"GB18030", 936}, {"Big5", 950},
    {"EUC-KR", 949},   {"EUC-JP", 51932},
};

// An answer counts from this confidence (0-100) up; the detector gives 10 to every candidate
// that merely does not contradict a few bytes.
constexpr std::int32_t kMinimumConfidence = 11;
// The detector looks at this many bytes at most; more text does not change its answer.
constexpr std::size_t kSampleBytes = 1 << 14;

}  // namespace

std::uint32_t DetectCodePageByStatistics(const std::vector<std::string_view>& strings) {
  std::string sample;
  for (std::string_view text : strings) {
    if (sample.size() + text.size() + 1 > kSampleBytes) break;
    sample.append(text);
    sample += '\n';
  }
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector* detector = ucsdet_open(&status);
  if (U_FAILURE(status)) return platform::CP_UTF8;
  ucsdet_setText(detector, sample.data(), static_cast<std::int32_t>(sample.size()), &status);
  std::int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector, &count, &status);
  std::uint32_t found = platform::CP_UTF8;
  for (std::int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
    UErrorCode matchStatus = U_ZERO_ERROR;
    const char* name = ucsdet_getName(matches[i], &matchStatus);
    const std::int32_t confidence = ucsdet_getConfidence(matches[i], &matchStatus);
    if (U_FAILURE(matchStatus) || confidence < kMinimumConfidence) break;
    const auto known = std::find_if(std::begin(kDetectedNames), std::end(kDetectedNames),
                                    [&](const DetectedName& entry) { return std::strcmp(entry.icuName, name) == 0; });
    if (known == std::end(kDetectedNames)) continue;
    // GB18030 is GBK's superset: GBK when that holds the text, GB18030 only when it must.
    if (known->codePage == 936 && !DecodesAll(strings, 936)) {
      if (DecodesAll(strings, 54936)) {
        found = 54936;
        break;
      }
      continue;
    }
    if (DecodesAll(strings, known->codePage)) {
      found = known->codePage;
      break;
    }
  }
  ucsdet_close(detector);
  return found;
}

}  // namespace veskor::encoding
