// Error texts from the C library, translated through its own Chinese catalog when the zh_CN
// locale that would select it is not installed.
#include "platform/ui/seam/system_text.h"

#include <locale.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace veskor::ui {
namespace {

constexpr const char* kChineseLibcCatalog = "/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo";
constexpr std::uint32_t kCatalogMagic = 0x950412DE;
constexpr std::streamsize kMaxCatalogBytes = 16 << 20;

// strerror_l in the named locale; nothing when the system lacks the locale.
std::optional<std::string> ErrorTextIn(const char* localeName, int error) {
  const locale_t chosen = ::newlocale(LC_MESSAGES_MASK, localeName, static_cast<locale_t>(nullptr));
  if (chosen == static_cast<locale_t>(nullptr)) return std::nullopt;
  std::string text = ::strerror_l(error, chosen);
  ::freelocale(chosen);
  return text;
}

const std::string& ChineseCatalog() {
  static const std::string bytes = [] {
    std::ifstream file(kChineseLibcCatalog, std::ios::binary);
    std::string read;
    if (!file) return read;
    read.assign(std::istreambuf_iterator<char>(file), {});
    if (static_cast<std::streamsize>(read.size()) > kMaxCatalogBytes) read.clear();
    return read;
  }();
  return bytes;
}

}  // namespace

std::optional<std::string> CatalogTranslation(std::string_view catalog, std::string_view original) {
  // The header: magic, revision, string count, offsets of the original and translated tables;
  // each table holds (length, offset) pairs, in the byte order the magic shows.
  const auto word = [&](std::size_t offset, bool swap, std::uint32_t& value) {
    if (offset > catalog.size() || catalog.size() - offset < 4) return false;
    std::memcpy(&value, catalog.data() + offset, 4);
    if (swap) value = __builtin_bswap32(value);
    return true;
  };
  std::uint32_t magic = 0;
  if (!word(0, false, magic)) return std::nullopt;
  const bool swap = magic != kCatalogMagic;
  if (swap && __builtin_bswap32(magic) != kCatalogMagic) return std::nullopt;
  std::uint32_t count = 0, originals = 0, translations = 0;
  if (!word(8, swap, count) || !word(12, swap, originals) || !word(16, swap, translations)) return std::nullopt;
  const auto text = [&](std::uint32_t table, std::uint32_t index, std::string_view& out) {
    std::uint32_t length = 0, offset = 0;
    const std::uint64_t entry = table + 8ull * index;
    if (entry > catalog.size() || !word(entry, swap, length) || !word(entry + 4, swap, offset)) return false;
    if (offset > catalog.size() || catalog.size() - offset < length) return false;
    out = catalog.substr(offset, length);
    return true;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view candidate;
    if (!text(originals, i, candidate)) return std::nullopt;
    if (candidate != original) continue;
    std::string_view translated;
    if (!text(translations, i, translated) || translated.empty()) return std::nullopt;
    return std::string(translated);
  }
  return std::nullopt;
}

std::string SystemErrorText(int error) {
  if (auto chinese = ErrorTextIn("zh_CN.UTF-8", error)) return *chinese;
  // The catalog is keyed by the untranslated text, which the C locale gives.
  if (const auto original = ErrorTextIn("C", error)) {
    if (auto translated = CatalogTranslation(ChineseCatalog(), *original)) return *translated;
  }
  return std::generic_category().message(error);
}

}  // namespace veskor::ui
