// Which code page a chunk's strings are written in, found from the strings that are not plain
// ASCII and checked by decoding them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "chunk/model.h"

namespace veskor::encoding {

// Every string constant, local and upvalue name and source name of the tree that holds a byte
// from 0x80 up, without its terminating zero.
std::vector<std::string_view> NonAsciiStrings(const chunk::FunctionProto& root);

// The code page of the table that `strings` are in; 65001 for plain ASCII or when no answer is
// both confident and a code page that decodes every one of them.
// Which of the two detectors below decides when the strings are not all UTF-8: by default ICU's,
// then the scripts' one where ICU has no confident answer (on Windows, with no ICU, the scripts'
// one alone).
enum class Detector { Default, Statistics, Scripts };
std::uint32_t DetectCodePage(const std::vector<std::string_view>& strings, Detector detector = Detector::Default);

// The two detectors, for strings that are not all UTF-8. ICU's ranks by the byte statistics of each language (not on Windows, which has no ICU); the
// scripts' one counts the letters each code page makes of the strings: kana for Japanese,
// Hangul for Korean, the most frequent characters for simplified and traditional Chinese.
std::uint32_t DetectCodePageByStatistics(const std::vector<std::string_view>& strings);
std::uint32_t DetectCodePageByScripts(const std::vector<std::string_view>& strings);
// Whether every string decodes in the code page.
bool DecodesAll(const std::vector<std::string_view>& strings, std::uint32_t codePage);
std::uint32_t DetectCodePage(const chunk::FunctionProto& root);

}  // namespace veskor::encoding
