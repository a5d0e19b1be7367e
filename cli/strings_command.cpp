// veskor-cli strings export and import: a chunk's strings as a gettext PO file (or a table for
// scripts), and the translations written back into the chunk.
#include <charconv>
#include <cstring>
#include <tuple>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/po.h"
#include "encoding/detect.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

// Strings that did not decode, whose msgid shows their bytes; the import leaves them alone.
constexpr const char* kBytesFlag = "veskor-bytes";
constexpr const char* kCodePageField = "X-Veskor-Code-Page: ";

enum class Kind { Constant, Local, Upvalue };

// One string of the chunk that can be translated.
struct Place {
  std::uint32_t function;
  Kind kind;
  std::uint32_t index;
  std::string context;  // "3:k12", "3:l0", "3:u1": stable for a given chunk
  std::string text;     // decoded, as UTF-8; the bytes as \xNN when they do not decode
  bool decoded;
};

char KindLetter(Kind kind) { return kind == Kind::Constant ? 'k' : kind == Kind::Local ? 'l' : 'u'; }
const char* KindName(Kind kind) { return kind == Kind::Constant ? "constant" : kind == Kind::Local ? "local" : "upvalue"; }

// The stored bytes without their terminating zero.
std::string_view Stored(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

// The text of stored bytes in `codePage`: nothing when they do not decode, or hold a zero byte
// (no PO text can).
std::optional<std::string> Decode(std::string_view bytes, std::uint32_t codePage) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  if (bytes.empty()) return std::string();
  const auto text = platform::BytesToText(bytes, codePage);
  if (!text) return std::nullopt;
  return platform::TextToUtf8(*text);
}

std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  return text;
}

std::string_view StoredText(const chunk::FunctionProto& proto, Kind kind, std::uint32_t index) {
  switch (kind) {
    case Kind::Constant:
      return proto.ConstantText(index);
    case Kind::Local:
      return proto.LocalName(index);
    case Kind::Upvalue:
      return proto.UpvalueName(index);
  }
  return {};
}

// Every string that holds text, in function order: constants, then locals and upvalue names
// when asked for.
// Visits every string that can be translated, one at a time: a chunk of many strings is never
// held twice.
template <typename Visit>
void ForEachPlace(const std::vector<chunk::FunctionListEntry>& functions, bool locals, bool upvalues,
                  std::uint32_t codePage, Visit visit) {
  Place place;
  for (std::uint32_t f = 0; f < functions.size(); ++f) {
    const chunk::FunctionProto& proto = *functions[f].proto;
    const auto add = [&](Kind kind, std::uint32_t index) {
      const std::string_view bytes = Stored(StoredText(proto, kind, index));
      if (bytes.empty()) return;  // nothing to translate, and msgid "" is the header's
      auto text = Decode(bytes, codePage);
      place.function = f;
      place.kind = kind;
      place.index = index;
      place.context = std::to_string(f) + ":" + KindLetter(kind) + std::to_string(index);
      place.decoded = text.has_value();
      place.text = text ? std::move(*text) : Escaped(bytes);
      visit(place);
    };
    for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) {
      if (proto.constantTags[k] == chunk::kTagString) add(Kind::Constant, k);
    }
    if (locals) {
      for (std::uint32_t i = 0; i < proto.locals.size(); ++i) add(Kind::Local, i);
    }
    if (upvalues) {
      for (std::uint32_t i = 0; i < proto.upvalueNames.size(); ++i) add(Kind::Upvalue, i);
    }
  }
}

// "F:kI", "F:lI" or "F:uI": the function, what kind of string, and its index.
std::optional<std::tuple<std::uint32_t, Kind, std::uint32_t>> ParseContext(const std::string& context) {
  std::uint32_t function = 0, index = 0;
  const char* begin = context.data();
  const char* end = begin + context.size();
  auto [afterFunction, error] = std::from_chars(begin, end, function);
  if (error != std::errc() || afterFunction + 2 > end || afterFunction[0] != ':') return std::nullopt;
  const char letter = afterFunction[1];
  if (letter != 'k' && letter != 'l' && letter != 'u') return std::nullopt;
  const auto [afterIndex, indexError] = std::from_chars(afterFunction + 2, end, index);
  if (indexError != std::errc() || afterIndex != end) return std::nullopt;
  const Kind kind = letter == 'k' ? Kind::Constant : letter == 'l' ? Kind::Local : Kind::Upvalue;
  return std::tuple{function, kind, index};
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
  return text;
}

// The label as one line of UTF-8 text, for comments and tables.
std::string LabelText(const std::vector<chunk::FunctionListEntry>& functions, std::uint32_t f) { return LabelOf(functions, f); }

void WritePo(Output& sink, const Options& options, const Input& input, const std::vector<chunk::FunctionListEntry>& functions,
             std::uint32_t codePage) {
  std::string& out = sink.text();
  // The file's name is UTF-8 already, not text of the chunk's code page.
  const std::string fileName = TerminalText(input.name);
  std::string quotedName;
  for (const char c : fileName) {
    if (c == '"' || c == '\\') quotedName += '\\';
    quotedName += c;
  }
  out += "# The strings of " + fileName + ", read in code page " + std::to_string(codePage) +
         ". Each msgctxt is function:constant (k), local (l) or upvalue (u).\n";
  out += "msgid \"\"\nmsgstr \"\"\n";
  out += "\"Project-Id-Version: " + quotedName + "\\n\"\n";
  out += "\"POT-Creation-Date: " + Now() + "\\n\"\n";
  out += "\"PO-Revision-Date: " + Now() + "\\n\"\n";
  out += "\"Last-Translator: none\\n\"\n\"Language-Team: none\\n\"\n";
  out += "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  out += "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  out += "\"" + std::string(kCodePageField) + std::to_string(codePage) + "\\n\"\n";
  ForEachPlace(functions, options.withLocals, options.withUpvalues, codePage, [&](const Place& place) {
    out += "\n#. " + std::to_string(place.function) + " " + LabelText(functions, place.function) + ", " +
           KindName(place.kind) + " " + std::to_string(place.index) + "\n";
    if (!place.decoded) out += std::string("#, ") + kBytesFlag + "\n";
    out += "msgctxt " + PoString(place.context) + "\n";
    out += "msgid " + PoString(place.text) + "\n";
    out += "msgstr \"\"\n";
    sink.Flush();
  });
}

// A cell of a TSV row: tabs, newlines and backslashes escaped, so that a row stays a line.
std::string Cell(std::string_view text) {
  std::string cell;
  for (const char c : text) {
    if (c == '\t') {
      cell += "\\t";
    } else if (c == '\n') {
      cell += "\\n";
    } else if (c == '\\') {
      cell += "\\\\";
    } else {
      cell += c;
    }
  }
  std::string safe;
  safe.swap(cell);
  EscapeControls(safe, 0);
  return safe;
}

}  // namespace

int RunStringsExport(const Options& options) {
  int status = 0;
  const auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  const std::uint32_t codePage = platform::GetThreadAnsiCodePage();
  const auto functions = analysis::ListFunctions(input->chunk.root, codePage, options.Naming());
  return WriteOutput(options.output, [&](Output& out) {
    out.SetDocumentLines(options.jsonLines);
    std::string& text = out.text();
    if (options.format == "po") {
      WritePo(out, options, *input, functions, codePage);
    } else if (options.format == "tsv") {
      text += "context\tfunction\tlabel\tkind\tindex\tdecoded\ttext\n";
      ForEachPlace(functions, options.withLocals, options.withUpvalues, codePage, [&](const Place& place) {
        text += place.context + '\t' + std::to_string(place.function) + '\t' + Cell(LabelText(functions, place.function)) +
                '\t' + KindName(place.kind) + '\t' + std::to_string(place.index) + '\t' + (place.decoded ? "yes" : "no") +
                '\t' + Cell(place.text) + '\n';
        out.Flush();
      });
    } else {
      text += "{\"file\": ";
      AppendJsonFileName(text, input->name);
      text += ", \"codePage\": " + std::to_string(codePage) + ", \"strings\": [";
      bool first = true;
      ForEachPlace(functions, options.withLocals, options.withUpvalues, codePage, [&](const Place& place) {
        text += first ? "\n  {\"context\": " : ",\n  {\"context\": ";
        first = false;
        AppendJsonString(text, place.context);
        text += ", \"function\": " + std::to_string(place.function) + ", \"label\": ";
        if (place.function == 0) {
          AppendJsonString(text, kRootLabel);
        } else {
          AppendJsonBytes(text, functions[place.function].label);
        }
        text += ", \"kind\": \"" + std::string(KindName(place.kind)) + "\", \"index\": " + std::to_string(place.index) +
                ", \"decoded\": " + (place.decoded ? "true" : "false") + ", \"text\": ";
        AppendJsonString(text, place.text);
        text += "}";
        out.Flush();
      });
      text += "\n]}\n";
    }
    return true;
  });
}

int RunStringsImport(const Options& options) {
  const std::string& translations = options.operands[1];
  std::vector<PoProblem> problems;
  std::vector<PoEntry> entries;
  {
    // The file's text is let go once its entries are read, before the chunk is loaded.
    std::ifstream in(PathOf(translations), std::ios::binary);
    if (!in) return ReportError(translations + ": cannot be read");
    std::string text;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    entries = ReadPo(text, problems);
  }

  // The msgids were read in the code page the export names; the translations go into the one
  // asked for, else the same.
  std::optional<std::uint32_t> exported;
  for (const PoEntry& entry : entries) {
    if (entry.hasContext || !entry.msgid.empty()) continue;
    const std::size_t at = entry.msgstr.find(kCodePageField);
    if (at != std::string::npos) exported = static_cast<std::uint32_t>(std::strtoul(entry.msgstr.c_str() + at + std::strlen(kCodePageField), nullptr, 10));
  }
  Options reading = options;
  if (exported) reading.displayCodePage = *exported;
  int status = 0;
  auto input = LoadInput(options.operands[0], reading, status);
  if (!input) return status;
  const std::uint32_t readPage = platform::GetThreadAnsiCodePage();
  const std::uint32_t targetPage = options.displayCodePage.value_or(readPage);
  const auto functions = analysis::ListFunctions(input->chunk.root, readPage, options.Naming());

  struct Change {
    chunk::FunctionProto* proto;
    Kind kind;
    std::uint32_t index;
    std::string bytes;
  };
  std::vector<Change> changes;
  for (const PoEntry& entry : entries) {
    if (!entry.hasContext && entry.msgid.empty()) continue;  // the header
    const auto problem = [&](const std::string& what) { problems.push_back({entry.line, what}); };
    if (!entry.hasContext) {
      problem("an entry without msgctxt: nothing says where its string lives");
      continue;
    }
    const auto where = ParseContext(entry.context);
    if (!where) {
      problem("msgctxt " + Quoted(entry.context) + " is not a place of this program's (function:k, l or u, then an index)");
      continue;
    }
    const auto [function, kind, index] = *where;
    const std::string& context = entry.context;
    chunk::FunctionProto* proto = function < functions.size() ? const_cast<chunk::FunctionProto*>(functions[function].proto) : nullptr;
    const bool exists = proto != nullptr &&
                        (kind == Kind::Constant ? index < proto->constantTags.size() && proto->constantTags[index] == chunk::kTagString
                         : kind == Kind::Local  ? index < proto->locals.size()
                                                : index < proto->upvalueNames.size());
    if (!exists) {
      problem("the chunk has no string " + context);
      continue;
    }
    const std::uint32_t idx = index;
    const std::string_view bytes = Stored(StoredText(*proto, kind, idx));
    const auto current = Decode(bytes, readPage);
    if (entry.HasFlag(kBytesFlag) || !current) continue;  // bytes that do not decode stay as they are
    if (*current != entry.msgid) {
      problem("the chunk's string " + context + " is " + Quoted(*current) + " now, not " + Quoted(entry.msgid));
      continue;
    }
    if (entry.msgstr.empty() || (entry.HasFlag("fuzzy") && !options.fuzzy)) continue;
    const auto text = platform::BytesToText(entry.msgstr, platform::CP_UTF8);
    const auto encoded = text ? platform::TextToBytes(*text, targetPage) : std::nullopt;
    if (!encoded || encoded->find('\0') != std::string::npos) {
      problem("the code page " + std::to_string(targetPage) + " cannot hold the translation " + Quoted(entry.msgstr));
      continue;
    }
    changes.push_back({proto, kind, idx, *encoded + '\0'});
  }
  if (!problems.empty()) {
    std::sort(problems.begin(), problems.end(), [](const PoProblem& a, const PoProblem& b) { return a.line < b.line; });
    std::vector<std::string> lines;
    for (const PoProblem& problem : problems) lines.push_back(translations + ":" + std::to_string(problem.line) + ": " + problem.what);
    WriteErrorLines(lines);
    return ReportError(options.operands[0] + ": nothing written (" + std::to_string(problems.size()) + " problems)");
  }
  for (const Change& change : changes) {
    switch (change.kind) {
      case Kind::Constant:
        change.proto->SetConstantString(change.index, change.bytes);
        break;
      case Kind::Local:
        change.proto->SetLocalName(change.index, change.bytes);
        break;
      case Kind::Upvalue:
        change.proto->SetUpvalueName(change.index, change.bytes);
        break;
    }
  }
  return SaveOutput(input->chunk, options.operands[2]);
}

}  // namespace veskor::cli
