/*
 * Builds the text of a PO file from collected strings and hands it to a callback piece by piece.
 * WritePo drives it: the header first, then one entry per distinct text or per place, as the
 * settings choose, all appended to one shared buffer that is passed on and emptied whenever it has
 * grown enough. Every msgstr after the header's is left empty for the translator. Text bound for
 * comments and header fields goes through OneLine, while msgids go through PoString, which does
 * the quoting.
 */
#include "cli/po_export.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "cli/po.h"
#include "cli/po_format.h"

namespace veskor::po {
namespace {

// A threshold rather than a cap: it is tested after a whole entry is appended, so a piece can be
// longer by up to that entry.
constexpr std::size_t kPieceBytes = 1 << 16;
constexpr std::size_t kReferenceColumns = 79;  // where gettext's tools wrap reference lines
constexpr std::size_t kLabelsShown = 4;

// A comment stays one line whatever a label holds.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// False for no files at all, so a caller that gets true may ask for the code page of file 0.
bool SameCodePage(const StringCollector& strings) {
  for (std::uint32_t f = 1; f < strings.FileCount(); ++f) {
    if (strings.CodePageOf(f) != strings.CodePageOf(0)) return false;
  }
  return strings.FileCount() > 0;
}

void WriteHeader(const StringCollector& strings, const PoSettings& settings, std::string& out) {
  const bool oneCodePage = SameCodePage(strings);
  out += "# The strings of " + OneLine(settings.project);
  if (oneCodePage) out += ", read in code page " + std::to_string(strings.CodePageOf(0));
  out += settings.places ? ": one entry per place, its msgctxt naming it" : ": one entry per text, with every place it stands";
  out += "\n# (function:constant k, local l or upvalue u; a file's name first when there are several).\n";
  out += "msgid \"\"\nmsgstr \"\"\n";
  const auto field = [&](std::string_view name, const std::string& value) {
    // The line break is added after OneLine has run, so it is the only one in the literal: a break
    // inside a value cannot start another header field.
    out += PoString(std::string(name) + ": " + OneLine(value) + "\n") + "\n";
  };
  field("Project-Id-Version", settings.project);
  field("POT-Creation-Date", settings.creationDate);
  field("PO-Revision-Date", settings.creationDate);
  field("Last-Translator", "none");
  field("Language-Team", "none");
  field("Language", settings.language);
  field("MIME-Version", "1.0");
  field("Content-Type", "text/plain; charset=UTF-8");
  field("Content-Transfer-Encoding", "8bit");
  if (oneCodePage) field(kCodePageField, std::to_string(strings.CodePageOf(0)));
  field(kStringsField, strings.set().all ? "all" : "text");
  const StringSet& set = strings.set();
  if (set.locals || set.upvalues) field(kNamesField, set.locals && set.upvalues ? "locals, upvalues" : set.locals ? "locals" : "upvalues");
}

// Empty for a single file, so that place names carry a file name only where it tells places apart.
std::string FileOf(const StringCollector& strings, const Place& place) {
  return strings.FileCount() > 1 ? strings.FileName(place.file) : std::string();
}

void WriteFlags(const CollectedText& text, std::string& out) {
  if (!text.decoded) {
    out += "#, ";
    out.append(kBytesFlag);
    out += "\n";
  } else if (LooksLikeLuaFormat(text.text)) {
    out += "#, ";
    out.append(kFormatFlag);
    out += "\n";
  }
}

void WriteTextEntry(const StringCollector& strings, const LabelText& labelText, std::size_t i, std::string& out) {
  const CollectedText& text = strings.Text(i);
  const std::span<const Place> places = strings.PlacesOf(i);
  // The functions it stands in, each once.
  std::vector<std::string> where;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (const Place& place : places) {
    if (!seen.insert({place.file, place.function}).second) continue;
    // Tested after the duplicate check, so the dots appear only when a fifth distinct function
    // exists; further places in the four already listed do not bring them on.
    if (where.size() == kLabelsShown) {
      where.push_back("...");
      break;
    }
    where.push_back(WhereText(strings, place, labelText));
  }
  out += "\n#.";
  for (std::size_t w = 0; w < where.size(); ++w) out += (w == 0 ? " " : "; ") + OneLine(where[w]);
  out += "\n#:";
  std::size_t column = 2;
  for (const Place& place : places) {
    const std::string name = PlaceName(place, FileOf(strings, place));
    // The column starts at 2, the width of "#:", and each name adds itself and a blank. At column
    // 70 a name of 8 bytes still fits (70 + 1 + 8 = 79), one of 9 moves to a new line. The first
    // test lets an overlong name stand on a fresh line instead of leaving an empty "#:" before it.
    if (column > 2 && column + 1 + name.size() > kReferenceColumns) {
      out += "\n#:";
      column = 2;
    }
    out += " " + name;
    column += 1 + name.size();
  }
  out += "\n";
  WriteFlags(text, out);
  // The context keeps this entry apart from a decoded text whose msgid happens to read the same,
  // since PO entries are told apart by msgctxt and msgid together.
  if (!text.decoded) {
    out += "msgctxt \"";
    out.append(kBytesContext);
    out += "\"\n";
  }
  out += "msgid " + PoString(text.text) + "\nmsgstr \"\"\n";
}

void WritePlaceEntry(const StringCollector& strings, const LabelText& labelText, std::size_t i, std::string& out) {
  const Place& place = strings.PlaceAt(i);
  const CollectedText& text = strings.Text(strings.TextAt(i));
  out += "\n#. " + OneLine(WhereText(strings, place, labelText)) + ", " + KindName(place.kind) + " " + std::to_string(place.index) + "\n";
  WriteFlags(text, out);
  out += "msgctxt " + PoString(PlaceName(place, FileOf(strings, place))) + "\n";
  out += "msgid " + PoString(text.text) + "\nmsgstr \"\"\n";
}

}  // namespace

std::string CreationDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  // The offset is written as a literal, which holds because the time was broken down as UTC. The
  // result has 21 characters and fits the buffer with its terminator.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
  return text;
}

bool IsLanguageCode(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '@' || c == '.';
  });
}

std::string WhereText(const StringCollector& strings, const Place& place, const LabelText& labelText) {
  std::string text;
  if (strings.FileCount() > 1) text = strings.FileName(place.file) + " ";
  return text + std::to_string(place.function) + " " + labelText(place);
}

void WritePo(const StringCollector& strings, const PoSettings& settings, const LabelText& labelText,
            const std::function<void(std::string_view)>& write) {
  std::string out;
  WriteHeader(strings, settings, out);
  const std::size_t count = settings.places ? strings.PlaceCount() : strings.TextCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (settings.places) {
      WritePlaceEntry(strings, labelText, i, out);
    } else {
      WriteTextEntry(strings, labelText, i, out);
    }
    if (out.size() >= kPieceBytes) {
      // The callback gets a view of the buffer, which is cleared right after, so it must use or
      // copy the bytes before it returns.
      write(out);
      out.clear();
    }
  }
  write(out);
}

}  // namespace veskor::po
