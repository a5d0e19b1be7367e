// Named character sets through ICU's converters, by any name or alias ICU knows; a sequence the
// set does not define stops the conversion.
#include <unicode/ucnv.h>

#include <string>

#include "encoding/charset_backend.h"
#include "platform/codepage/codepage.h"

namespace veskor::encoding::charset_backend {

Decoded Decode(std::string_view bytes, std::string_view name) {
  Decoded result;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(std::string(name).c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return result;
  result.known = true;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (bytes.size() <= 0x7FFFFFFF && U_SUCCESS(status)) {
    const auto length = static_cast<std::int32_t>(bytes.size());
    // The length first, then the text.
    const std::int32_t needed = ucnv_toUChars(converter, nullptr, 0, bytes.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
    if (U_SUCCESS(status)) {
      std::u16string text(static_cast<std::size_t>(needed) + 1, u'\0');
      ucnv_resetToUnicode(converter);
      const std::int32_t written =
          ucnv_toUChars(converter, text.data(), static_cast<std::int32_t>(text.size()), bytes.data(), length, &status);
      if (U_SUCCESS(status)) {
        text.resize(static_cast<std::size_t>(written));
        result.utf8 = platform::TextToUtf8(text);
      }
    }
  }
  ucnv_close(converter);
  return result;
}

}  // namespace veskor::encoding::charset_backend
