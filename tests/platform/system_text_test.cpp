// The system's words for an error number, and the C library's catalogs they come from on Linux.
#include "platform/ui/seam/system_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veskor::ui {
namespace {

#ifdef _WIN32
// The system's message table, without the line break its texts end in.
TEST(SystemTextTest, TheSystemsWordsComeWholeAndOnOneLine) {
  for (const int error : {2 /* ERROR_FILE_NOT_FOUND */, 5 /* ERROR_ACCESS_DENIED */, 112 /* ERROR_DISK_FULL */}) {
    const std::string text = SystemErrorText(error);
    EXPECT_FALSE(text.empty()) << error;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
  EXPECT_FALSE(SystemErrorText(0x7FFFFFF0).empty()) << "a number the system has no text for still says something";
}
#else
// A little gettext catalog in either byte order: magic, revision, count, the two tables, and
// the strings after them.
std::string Catalog(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian) {
  std::string bytes;
  const auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  const auto count = static_cast<std::uint32_t>(entries.size());
  word(0x950412DE);
  word(0);
  word(count);
  word(28);
  word(28 + 8 * count);
  word(0);
  word(0);
  std::uint32_t at = 28 + 16 * count;
  std::string strings;
  for (int table = 0; table < 2; ++table) {
    for (const auto& [original, translation] : entries) {
      const std::string& text = table == 0 ? original : translation;
      word(static_cast<std::uint32_t>(text.size()));
      word(at);
      strings += text + '\0';
      at += static_cast<std::uint32_t>(text.size()) + 1;
    }
  }
  return bytes + strings;
}

TEST(SystemTextTest, CatalogTranslationsAreFoundAndEveryOffsetIsChecked) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"Is a directory", "是一个目录"},
      {"No such file or directory", "没有那个文件或目录"},
  };
  for (const bool bigEndian : {false, true}) {
    const std::string catalog = Catalog(entries, bigEndian);
    EXPECT_EQ(CatalogTranslation(catalog, "Is a directory"), std::optional<std::string>("是一个目录")) << bigEndian;
    EXPECT_EQ(CatalogTranslation(catalog, "No such file or directory"), std::optional<std::string>("没有那个文件或目录"));
    EXPECT_EQ(CatalogTranslation(catalog, "Permission denied"), std::nullopt);
    // Cut anywhere, the catalog gives no text it does not hold whole.
    for (std::size_t length = 0; length < catalog.size(); ++length) {
      const auto found = CatalogTranslation(std::string_view(catalog).substr(0, length), "No such file or directory");
      EXPECT_TRUE(!found || *found == "没有那个文件或目录") << length;
    }
  }
  std::string wrongMagic = Catalog(entries, false);
  wrongMagic[0] = 'x';
  EXPECT_EQ(CatalogTranslation(wrongMagic, "Is a directory"), std::nullopt);
  std::string hugeOffset = Catalog(entries, false);
  hugeOffset[28 + 8 * 3 + 8 + 4] = '\xFF';  // the second translation's offset
  hugeOffset[28 + 8 * 3 + 8 + 7] = '\x7F';
  EXPECT_EQ(CatalogTranslation(hugeOffset, "Is a directory"), std::nullopt);
}

TEST(SystemTextTest, TheSystemsWordsAreChineseWhereItHasThem) {
  const bool chinese = std::filesystem::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo");
  EXPECT_EQ(SystemErrorText(ENOENT), chinese ? "没有那个文件或目录" : "No such file or directory");
  EXPECT_EQ(SystemErrorText(EISDIR), chinese ? "是一个目录" : "Is a directory");
}
#endif

}  // namespace
}  // namespace veskor::ui
