// Code-page detection. Valid UTF-8 wins outright (other code pages rarely form it); otherwise
// one of the two detectors below decides: ICU's where there is ICU, the scripts' on Windows.
#include "encoding/detect.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"

namespace veskor::encoding {
namespace {

// Eight bytes at a time: detection looks at every string of the chunk.
bool IsAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0x80) != 0) return false;
  }
  return true;
}

}  // namespace

bool DecodesAll(const std::vector<std::string_view>& strings, std::uint32_t codePage) {
  if (codePage == 52936 || (codePage >= 50220 && codePage <= 50229)) {  // stateful: one by one
    return std::all_of(strings.begin(), strings.end(),
                       [&](std::string_view text) { return platform::BytesToText(text, codePage).has_value(); });
  }
  // Many strings at once, each ended by a newline: no code page here takes 0x0A as part of a
  // character, so the batch decodes exactly when every string does.
  platform::CodePageConverter converter(codePage);
  if (!converter.IsOpen()) return false;
  constexpr std::size_t kBatchBytes = 1 << 16;
  std::string batch;
  std::u16string units;
  const auto decodes = [&] {
    units.resize(batch.size() + 8);
    const bool ok = batch.empty() || converter.ToUnicode(batch.data(), batch.size(), units.data(), units.size()) > 0;
    batch.clear();
    return ok;
  };
  for (const std::string_view text : strings) {
    if (!batch.empty() && batch.size() + text.size() + 1 > kBatchBytes && !decodes()) return false;
    batch += text;
    batch += '\n';
  }
  return decodes();
}

namespace {

void Collect(const chunk::FunctionProto& proto, std::vector<std::string_view>& out) {
  const auto add = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (!IsAscii(text)) out.push_back(text);
  };
  add(proto.Text(proto.sourceName));
  for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) {
    if (proto.constantTags[k] == chunk::kTagString) add(proto.ConstantText(k));
  }
  for (std::uint32_t i = 0; i < proto.locals.size(); ++i) add(proto.LocalName(i));
  for (std::uint32_t i = 0; i < proto.upvalueNames.size(); ++i) add(proto.UpvalueName(i));
  for (const chunk::FunctionProto& child : proto.children) Collect(child, out);
}

}  // namespace

std::vector<std::string_view> NonAsciiStrings(const chunk::FunctionProto& root) {
  std::vector<std::string_view> strings;
  Collect(root, strings);
  return strings;
}

std::uint32_t DetectCodePage(const std::vector<std::string_view>& strings, Detector detector) {
  if (strings.empty()) return platform::CP_UTF8;
  if (DecodesAll(strings, platform::CP_UTF8)) return platform::CP_UTF8;
#ifndef _WIN32
  if (detector == Detector::Statistics) return DetectCodePageByStatistics(strings);
  // The statistics need more text than a few strings hold; the scripts decide where they could not.
  if (detector == Detector::Default) {
    const std::uint32_t found = DetectCodePageByStatistics(strings);
    if (found != platform::CP_UTF8) return found;
  }
#endif
  return DetectCodePageByScripts(strings);
}

std::uint32_t DetectCodePage(const chunk::FunctionProto& root) { return DetectCodePage(NonAsciiStrings(root)); }

}  // namespace veskor::encoding
