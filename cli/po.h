// gettext PO files, as far as translating a chunk's strings needs them: string literals for
// writing, and a reader that takes what msgfmt takes and refuses what it refuses, each problem
// with its line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskor::po {

struct Problem {
  std::size_t line;
  std::string what;
};

// A PO string literal (with its quotes) of UTF-8 text; a text with newlines is split after
// each, on continuation lines, as gettext's tools write it.
std::string PoString(std::string_view utf8);

// A value for a message: in double quotes, escaped as in a PO literal, on one line, and cut
// (at a character) after a few hundred bytes.
std::string Excerpt(std::string_view utf8);

struct PoEntry {
  std::size_t line = 0;        // where the entry's first keyword stands
  std::size_t msgstrLine = 0;  // where its msgstr (or msgstr[0]) stands
  bool hasContext = false;
  bool plural = false;
  std::string context;
  std::string msgid;
  std::string msgstr;              // for a plural entry, msgstr[0]
  std::vector<std::string> flags;  // "fuzzy", "lua-format", ...
  bool HasFlag(std::string_view flag) const;
  bool IsHeader() const { return !hasContext && msgid.empty(); }
};

struct PoFile {
  std::optional<PoEntry> header;  // the entry of msgid "", when the file has one
  std::vector<Problem> problems;  // anything that makes the file one msgfmt refuses
  std::vector<Problem> notices;   // what is read but not used (plural forms past the first)
  std::string charset;            // as the header names it; empty when it names none
  // Where each line of the header's msgstr starts in its value, for the lines of its fields.
  std::vector<std::pair<std::size_t, std::size_t>> headerLines;  // {offset in msgstr, line}
  std::size_t LineOfHeaderField(std::string_view name) const;
};

// Reads a PO file's bytes: CR, LF and CRLF line ends, a UTF-8 byte order mark, strings decoded
// by the header's charset (UTF-8 when it names none, or the header is not the first entry).
// Each entry but the header goes to `onEntry` as it is read (obsolete #~ ones are left out), so
// that a file of many entries is never held twice; the bytes are let go as soon as they are
// read. Two entries of the same msgctxt and msgid are the caller's to find.
PoFile ReadPo(std::string bytes, const std::function<void(PoEntry&)>& onEntry);

// The value of the header field `name` ("Content-Type", "X-Veskor-Code-Page"), without the
// blanks around it; nothing when the header has no such field.
std::optional<std::string> HeaderField(std::string_view header, std::string_view name);

}  // namespace veskor::po
