// veskor-cli strings export and import: the strings of chunks as a gettext PO file (or a table
// for scripts), one entry per text, and the translations written back into chunks by text.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/po.h"
#include "cli/po_export.h"
#include "cli/po_import.h"
#include "cli/po_strings.h"
#include "cli/strings_tables.h"
#include "encoding/chinese_script.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

constexpr std::size_t kNamesInProject = 3;

// Filled by position, so the order has to follow StringSet's members: all, locals, upvalues,
// opcodeMap.
po::StringSet SetOf(const Options& options) {
  return {options.allStrings, options.withLocals, options.withUpvalues, options.opcodeMap};
}

// Function labels as one line of UTF-8, each in its own file's code page.
po::LabelText LabelsOf(const po::StringCollector& strings) {
  // The returned function keeps a reference to the collector, which must therefore outlive it.
  // Function 0 has a fixed label; the others are decoded with the code page of the place's own
  // file.
  return [&strings](const po::Place& place) {
    if (place.function == 0) return std::string(kRootLabel);
    std::string text;
    platform::AppendBytesAsUtf8Escaped(text, strings.LabelBytes(place), strings.CodePageOf(place.file));
    EscapeControls(text, 0);
    return text;
  };
}

// Names at most three files: five files a to e give "a b c and 2 more".
std::string ProjectName(const po::StringCollector& strings) {
  std::string project;
  for (std::uint32_t f = 0; f < strings.FileCount() && f < kNamesInProject; ++f) project += (f > 0 ? " " : "") + ToUtf8(strings.FileName(f));
  if (strings.FileCount() > kNamesInProject) project += " and " + std::to_string(strings.FileCount() - kNamesInProject) + " more";
  return project;
}

std::optional<std::string> ReadWholeFile(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) text.resize(static_cast<std::size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets the fail and end flags but not bad, so it is no error here; the resize below
  // then cuts the text to what was read. An empty file gives an empty text, not nullopt.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Problems as FILE:LINE: what, in line order.
void PrintProblems(const std::string& file, std::vector<po::Problem> problems) {
  // The sort is stable, so problems on the same line keep the order they had in the list.
  std::stable_sort(problems.begin(), problems.end(), [](const po::Problem& a, const po::Problem& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  for (const po::Problem& problem : problems) lines.push_back(file + ":" + std::to_string(problem.line) + ": " + problem.what);
  WriteErrorLines(lines);
}

std::string Count(std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// What --report lists: the texts left without translation, with their places, and the entries
// that matched nothing.
int WriteReport(const Options& options, const std::string& translations, const po::Translations& entries,
                const std::vector<std::string>& fileNames, const std::vector<po::ImportOutcome>& untranslated,
                const std::vector<std::size_t>& unmatched) {
  // fileNames and untranslated run in parallel, one element per input file, so index f means the
  // same file in both.
  return WriteOutput(options.report, [&](Output& out) {
  // Texts come as excerpts, escaped; the translations' name may hold anything.
  const auto add = [&](const std::string& line) {
    out.text() += line + "\n";
    out.Flush();
  };
  std::string shownName = translations;
  EscapeControls(shownName, 0);
  std::size_t texts = 0;
  for (const po::ImportOutcome& file : untranslated) texts += file.textsUntranslated;
  add("# texts without translation: " + std::to_string(texts));
  for (std::size_t f = 0; f < untranslated.size(); ++f) {
    const po::ImportOutcome& file = untranslated[f];
    // Each text with its places, in the order the texts first appear.
    std::vector<std::string> places(file.untranslated.size());
    for (const auto& [text, place] : file.untranslatedPlaces) {
      // text is the index of the text in untranslated. A text found twice gets both places, split
      // by a space; the file's name is passed in just when there are several files.
      places[text] += (places[text].empty() ? "" : " ") + po::PlaceName(place, fileNames.size() > 1 ? fileNames[f] : std::string());
    }
    for (std::size_t t = 0; t < file.untranslated.size(); ++t) add("untranslated\t" + places[t] + "\t" + po::Excerpt(file.untranslated[t]));
  }
  add("# entries that matched nothing: " + std::to_string(unmatched.size()));
  for (const std::size_t i : unmatched) {
    add("obsolete\t" + shownName + ":" + std::to_string(entries.entries[i].line) + "\t" + po::Excerpt(entries.entries[i].text));
  }
  return true;
  });
}

}  // namespace

int RunStringsExport(const Options& options) {
  po::StringCollector strings(SetOf(options));
  bool failed = false;
  for (const std::string& name : options.operands) {
    int status = 0;
    // Each file is read in its own display code page, and let go before the next is loaded.
    auto input = LoadInput(name, options, status);
    if (!input) {
      // A file that fails to load does not stop the export; the rest is written and the exit
      // status reports the failure at the end.
      failed = true;
      continue;
    }
    // Has to be read right after LoadInput, as the next file may be loaded with another code page.
    const std::uint32_t codePage = platform::GetThreadAnsiCodePage();
    strings.AddFile(name, analysis::ListFunctions(input->chunk.root, codePage, options.Naming(), options.opcodeMap), codePage);
  }
  // With no file loaded it returns before WriteOutput, so options.output is not replaced by an
  // empty export.
  if (strings.FileCount() == 0) return kExitError;
  const po::LabelText labels = LabelsOf(strings);
  const int written = WriteOutput(options.output, [&](Output& out) {
    out.SetDocumentLines(options.jsonLines);
    if (options.format == "po") {
      po::PoSettings settings{ProjectName(strings), options.language.value_or(""), options.places, po::CreationDate()};
      po::WritePo(strings, settings, labels, [&](std::string_view piece) { out.Write(piece); });
    } else if (options.format == "tsv") {
      WriteTsv(strings, options.places, labels, out);
    } else {
      WriteJson(strings, options.places, labels, out);
    }
    return true;
  });
  if (written != 0) return written;
  return failed ? kExitError : 0;
}

int RunStringsImport(const Options& options) {
  // FILE TRANSLATIONS OUT, or with -d DIR: TRANSLATIONS FILE...
  const bool intoFolder = options.directory.has_value();
  const std::string& translationsName = intoFolder ? options.operands[0] : options.operands[1];
  std::vector<std::pair<std::string, std::string>> files;  // in, out
  if (intoFolder) {
    std::error_code error;
    if (!std::filesystem::is_directory(PathOf(*options.directory), error)) return ReportError(*options.directory + ": no such folder");
    // Operand 0 is the translations, so the chunks start at 1. Just the last part of each path is
    // kept: in/a.lua goes to DIR/a.lua.
    for (std::size_t i = 1; i < options.operands.size(); ++i) {
      const std::filesystem::path in = PathOf(options.operands[i]);
      const std::u8string target = (PathOf(*options.directory) / in.filename()).u8string();
      files.emplace_back(options.operands[i], std::string(target.begin(), target.end()));
    }
  } else {
    files.emplace_back(options.operands[0], options.operands[2]);
  }

  po::Translations translations;
  {
    auto bytes = ReadWholeFile(translationsName);
    if (!bytes) return ReportError(translationsName + ": cannot be read");
    // The file's bytes go as soon as its entries are read, before any chunk is loaded.
    if (options.format == "tsv") {
      translations = ReadTsv(*bytes);
    } else if (options.format == "json") {
      translations = ReadJson(*bytes);
    } else {
      translations = po::ReadPoTranslations(std::move(*bytes));
    }
  }
  // Has to run before the notices and problems are read below, so that anything it adds to them is
  // reported too.
  po::CheckFormats(translations, options.fuzzy);
  std::vector<std::string> notices;
  for (const po::Problem& notice : translations.notices) {
    notices.push_back(translationsName + ":" + std::to_string(notice.line) + ": " + notice.what);
  }
  if (!notices.empty()) WriteErrorLines(notices);
  // Notices are printed and the import goes on; problems end it here, before any chunk is loaded
  // or saved. The count is taken first because the vector is moved into PrintProblems.
  if (!translations.problems.empty()) {
    const std::size_t count = translations.problems.size();
    PrintProblems(translationsName, std::move(translations.problems));
    return ReportError("nothing written (" + Count(count, "problem", "problems") + " in " + translationsName + ")");
  }
  if (options.traditional && !encoding::SimplifiedToTraditional(u"\u7b80")) {
    return ReportError("--hant: this system has no conversion of simplified to traditional Chinese");
  }

  po::StringSet set = translations.set.value_or(po::StringSet{});
  set.opcodeMap = options.opcodeMap;
  // The switches can widen the set the translations file states but not narrow it: a file with
  // locals on keeps them without the switch. The opcode map comes from the options alone.
  set.all = set.all || options.allStrings;
  set.locals = set.locals || options.withLocals;
  set.upvalues = set.upvalues || options.withUpvalues;
  // One importer serves all the files, because entries are judged unmatched for the whole run;
  // Unmatched is therefore asked after the loop.
  po::Importer importer(translations);
  bool failed = false;
  std::size_t changed = 0, untranslatedTexts = 0;
  std::vector<std::string> fileNames;
  std::vector<po::ImportOutcome> untranslated;  // the texts left without translation, per file
  for (std::uint32_t f = 0; f < files.size(); ++f) {
    const auto& [in, out] = files[f];
    fileNames.push_back(in);
    // Added before anything can fail, so index f stays in step with fileNames; a file that fails
    // keeps this empty outcome.
    untranslated.emplace_back();
    // The chunk's strings are read in the code page the texts were read in, when the file says.
    Options reading = options;
    if (translations.codePage) reading.displayCodePage = translations.codePage;
    int status = 0;
    auto input = LoadInput(in, reading, status);
    if (!input) {
      failed = true;
      continue;
    }
    po::ImportSettings settings;
    settings.set = set;
    settings.readCodePage = platform::GetThreadAnsiCodePage();
    // Taken from options, not from reading: with translations stating 936 and a display code page
    // of 950, the chunk is read in 936 and written in 950. With no display code page given, the
    // target is the page it was read in.
    settings.targetCodePage = options.displayCodePage.value_or(settings.readCodePage);
    settings.fuzzy = options.fuzzy;
    settings.traditional = options.traditional;
    settings.mixed = options.mixed;
    settings.listUntranslated = options.report.has_value();
    po::ImportOutcome outcome = importer.Import(input->chunk, f, in, settings);
    // This refusal and the next one leave the pass before SaveOutput, so this file's output is not
    // written while the other files still get their turn.
    if (outcome.mixed) {
      ReportError(in + ": " + *outcome.mixed + "; --mixed writes them all the same");
      failed = true;
      continue;
    }
    if (!outcome.problems.empty()) {
      const std::size_t count = outcome.problems.size();
      PrintProblems(translationsName, std::move(outcome.problems));
      ReportError(in + ": nothing written (" + Count(count, "problem", "problems") + ")");
      failed = true;
      continue;
    }
    if (SaveOutput(input->chunk, out) != 0) {
      failed = true;
      continue;
    }
    // Added up after the save, so the totals leave out files that were refused or could not be
    // written.
    changed += outcome.placesChanged;
    untranslatedTexts += outcome.textsUntranslated;
    if (files.size() > 1) {
      WriteErrorLines({"veskor-cli: " + in + ": " + Count(outcome.placesChanged, "place", "places") + " changed, " +
                       Count(outcome.textsUntranslated, "text", "texts") + " without translation"});
    }
    // Comes last in the pass because it moves outcome, whose counts are read above.
    if (options.report) untranslated.back() = std::move(outcome);
  }
  const std::vector<std::size_t> unmatched = importer.Unmatched();
  WriteErrorLines({"veskor-cli: strings import: " + Count(changed, "place", "places") + " changed, " +
                   Count(untranslatedTexts, "text", "texts") + " without translation, " +
                   Count(unmatched.size(), "entry", "entries") + " matched nothing"});
  if (options.report) {
    const int written = WriteReport(options, translationsName, translations, fileNames, untranslated, unmatched);
    // A report that cannot be written decides the exit status, but the chunks have been saved by
    // then.
    if (written != 0) return written;
  }
  return failed ? kExitError : 0;
}

}  // namespace veskor::cli
