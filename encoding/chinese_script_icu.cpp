// Simplified to traditional Chinese through ICU's Hans-Hant transliterator: one instance per
// thread, made on first use (its rules take milliseconds to build).
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

#include "encoding/chinese_script.h"

namespace veskor::encoding {

std::optional<std::u16string> SimplifiedToTraditional(std::u16string_view text) {
  thread_local std::unique_ptr<icu::Transliterator> transliterator;
  thread_local bool tried = false;
  if (!tried) {
    tried = true;
    UErrorCode status = U_ZERO_ERROR;
    transliterator.reset(icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator.reset();
  }
  if (!transliterator) return std::nullopt;
  if (text.size() > 0x7FFFFFFF) return std::nullopt;
  icu::UnicodeString unicode(text.data(), static_cast<std::int32_t>(text.size()));
  transliterator->transliterate(unicode);
  return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

}  // namespace veskor::encoding
