// Writing the strings of chunks as a PO file for translators: one entry per distinct text with
// every place it stands as a reference, or one entry per place with the place as its msgctxt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/po_strings.h"

namespace veskor::po {

// Header fields that record how the strings were read; the import reads them back.
inline constexpr std::string_view kCodePageField = "X-Veskor-Code-Page";
inline constexpr std::string_view kStringsField = "X-Veskor-Strings";  // text or all
inline constexpr std::string_view kNamesField = "X-Veskor-Names";      // locals, upvalues
// Strings that did not decode: their msgid shows the bytes, the import never changes them.
inline constexpr std::string_view kBytesFlag = "veskor-bytes";
inline constexpr std::string_view kBytesContext = "bytes";
inline constexpr std::string_view kFormatFlag = "lua-format";

struct PoSettings {
  std::string project;     // Project-Id-Version: the files' names
  std::string language;    // Language: "zh_CN"; empty in a template
  bool places = false;     // one entry per place, its msgctxt naming it
  std::string creationDate;  // POT-Creation-Date and PO-Revision-Date, "2024-05-01 12:00+0000"
};

// Now, as the header's dates write it: "2024-05-01 12:00+0000".
std::string CreationDate();

// Whether a --language value can stand in the header: ll, ll_CC, ll@variant and the like.
bool IsLanguageCode(std::string_view text);

// Writes the PO file of everything `strings` holds, in pieces (each a few tens of kilobytes).
// The code page is recorded when all files were read in the same one.
void WritePo(const StringCollector& strings, const PoSettings& settings, const LabelText& labelText,
            const std::function<void(std::string_view)>& write);

// What a place's comment says of it: the file (when there are several), function and label.
std::string WhereText(const StringCollector& strings, const Place& place, const LabelText& labelText);

}  // namespace veskor::po
