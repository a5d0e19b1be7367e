// gettext PO files, as far as translation of a chunk's strings needs them: writing entries with
// a context, and reading any well-formed PO file back with the line of each entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::cli {

// A PO string literal (with its quotes) of UTF-8 text; a text with newlines is split after
// each, on continuation lines, as gettext's tools write it.
std::string PoString(std::string_view utf8);

struct PoEntry {
  std::size_t line = 0;  // where the entry's first keyword stands
  bool hasContext = false;
  std::string context;
  std::string msgid;
  std::string msgstr;
  std::vector<std::string> flags;  // "fuzzy", ...
  bool HasFlag(std::string_view flag) const;
};

struct PoProblem {
  std::size_t line;
  std::string what;
};

// The entries of a PO file, the header (msgid "") among them; a file that is not valid PO gives
// problems instead. Plural entries take their first form; obsolete (#~) entries are left out.
std::vector<PoEntry> ReadPo(std::string_view text, std::vector<PoProblem>& problems);

}  // namespace veskor::cli
