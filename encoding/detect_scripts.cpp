// The detector that needs no statistics library: each candidate code page decodes the strings,
// and the letters it makes of them say whether it is the right one. Japanese text always has
// kana, Korean text is mostly the Hangul syllables of KS X 1001, and a tenth of any Chinese text
// or more is among its hundred most frequent characters; text in the wrong code page makes
// rare letters of the same bytes.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "encoding/detect.h"
#include "platform/codepage/codepage.h"

namespace veskor::encoding {
namespace {

// The most frequent characters of Chinese text, simplified and traditional (GBK holds both).
constexpr char16_t kSimplified[] =
    u"的一是不了人在有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过"
    u"发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前"
    u"开但因只从想实件文数据输入错误无效选项户名称符号链接目标终止异常操作失败状态跳过预期控制创建复制"
    u"删除读取写设备系统程序命令参数格式字节长度空间时间日期显示打印更改移动权限所有者组模式已未将被"
    u"与或非并且个值类型支持使需找到缺少指定允许尝试运行结果信息帮助版本该此它那些";
constexpr char16_t kTraditional[] =
    u"的一是不了人在有我他這個們中來上大為和國地到以說時要就出會可也你對生能而子那得於著下自之年過"
    u"發後作裡用道行所然家種事成方多經麼去法學如都同現當沒動面起看定天分還進好小部其些主樣理心她本前"
    u"開但因只從想實件文數據輸入錯誤無效選項戶名稱符號連結目標終止異常操作失敗狀態跳過預期控制建立複製"
    u"刪除讀取寫設備系統程式序命令參數格式位元組長度空間時間日期顯示列印更改移動權限所有者群模式已未將被"
    u"與或非並且個值類型支援使需找到缺少指定允許嘗試執行結果資訊說明版本該此它那些檔案目錄";

// An answer needs this share of its evidence among the letters the code page makes.
constexpr double kMinimumShare = 0.1;
// Korean wins on this share of KS X 1001 syllables (Chinese bytes make up to about six in ten,
// more in a short text) when the same bytes make few frequent Chinese characters.
constexpr double kKoreanShare = 0.8;
constexpr double kChineseShareOfKorean = 0.2;

bool In(const char16_t* set, char16_t letter) {
  for (; *set != u'\0'; ++set) {
    if (*set == letter) return true;
  }
  return false;
}

bool IsKana(char16_t letter) { return letter >= 0x3041 && letter <= 0x30FF; }

// The share of the letters (not ASCII) that `counts` says are evidence, over all strings decoded
// in `codePage`; nothing when one does not decode.
template <typename Counts>
std::optional<double> Share(const std::vector<std::string_view>& strings, std::uint32_t codePage, Counts counts) {
  std::size_t letters = 0, evidence = 0;
  for (const std::string_view text : strings) {
    const auto decoded = platform::BytesToText(text, codePage);
    if (!decoded) return std::nullopt;
    for (const char16_t letter : *decoded) {
      if (letter < 0x80) continue;
      ++letters;
      if (counts(letter)) ++evidence;
    }
  }
  if (letters == 0) return std::nullopt;
  return static_cast<double>(evidence) / static_cast<double>(letters);
}

// The share of two-byte characters that are Hangul syllables of KS X 1001 (B0A1 to C8FE).
std::optional<double> KoreanShare(const std::vector<std::string_view>& strings) {
  if (!DecodesAll(strings, 949)) return std::nullopt;
  const auto leads = platform::LeadByteTable(949);
  std::size_t pairs = 0, syllables = 0;
  for (const std::string_view text : strings) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(text[i]);
      if (!leads[lead] || i + 1 == text.size()) continue;
      const auto trail = static_cast<unsigned char>(text[++i]);
      ++pairs;
      if (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 && trail <= 0xFE) ++syllables;
    }
  }
  if (pairs == 0) return std::nullopt;
  return static_cast<double>(syllables) / static_cast<double>(pairs);
}

}  // namespace

std::uint32_t DetectCodePageByScripts(const std::vector<std::string_view>& strings) {
  struct Candidate {
    std::uint32_t codePage;
    std::optional<double> share;
  };
  const auto chineseLetter = [](char16_t letter) { return In(kSimplified, letter) || In(kTraditional, letter); };
  const auto traditional = [](char16_t letter) { return In(kTraditional, letter); };
  // GB18030 is GBK's superset: it answers only for text that GBK cannot hold.
  auto chinese = Share(strings, 936, chineseLetter);
  std::uint32_t chineseCodePage = 936;
  if (!chinese) {
    chinese = Share(strings, 54936, chineseLetter);
    chineseCodePage = 54936;
  }
  if (const auto korean = KoreanShare(strings);
      korean && *korean >= kKoreanShare && chinese.value_or(0) < kChineseShareOfKorean) {
    return 949;
  }
  // In the order ties go.
  const Candidate candidates[] = {
      {932, Share(strings, 932, IsKana)},
      {chineseCodePage, chinese},
      {950, Share(strings, 950, traditional)},
      {51932, Share(strings, 51932, IsKana)},
  };
  std::uint32_t best = platform::CP_UTF8;
  double bestShare = kMinimumShare;
  for (const Candidate& candidate : candidates) {
    if (candidate.share && *candidate.share >= bestShare && (best == platform::CP_UTF8 || *candidate.share > bestShare)) {
      best = candidate.codePage;
      bestShare = *candidate.share;
    }
  }
  return best;
}

}  // namespace veskor::encoding
