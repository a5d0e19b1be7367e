// 文件 > 导出翻译 and 导入翻译: the open chunk's texts as a gettext PO file for translators, and a
// translated PO file's translations back into the chunk, by text, as veskor-cli's strings
// commands do.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "analysis/function_names.h"
#include "views/paths.h"
#include "app/veskor_dlg.h"
#include "cli/po_export.h"
#include "cli/po_import.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/seam/dialog_service.h"
#include "res/resources.h"

namespace veskor::app {
namespace {

// Problems past these are counted, not listed: a message box shows a few lines.
constexpr std::size_t kProblemsShown = 10;

// Saving proposes a name made from the chunk's own; opening proposes none and accepts only a file
// that exists.
ui::FileDialogRequest TranslationFileDialog(bool save, const std::string& chunkPath) {
  ui::FileDialogRequest request;
  request.save = save;
  request.filter = res::StringResource(res::IDS_PO_FILTER);
  request.initialName = save ? views::BaseNameOf(chunkPath) + ".po" : std::string();
  request.fileMustExist = !save;
  return request;
}

// Works on its own copy of the problems, since it sorts them. The sort is stable, so problems on
// one line keep the order they were found in. Each entry starts with a line break, which lets the
// result be appended straight to a message. Twelve problems give ten entries and "..."; exactly
// ten give no "...".
std::string ProblemLines(const std::string& path, std::vector<po::Problem> problems) {
  std::stable_sort(problems.begin(), problems.end(), [](const po::Problem& a, const po::Problem& b) { return a.line < b.line; });
  std::string lines;
  const std::string name = views::FileNameOf(path);
  for (std::size_t i = 0; i < problems.size() && i < kProblemsShown; ++i) {
    lines += "\n" + name + ":" + std::to_string(problems[i].line) + ": " + problems[i].what;
  }
  if (problems.size() > kProblemsShown) lines += "\n...";
  return lines;
}

}  // namespace

void CVeskorDlg::OnFileExportTranslations() {
  if (rootProto == nullptr) return;
  const auto path = ui::Dialogs().ChooseFile(this, TranslationFileDialog(true, filePath));
  if (!path) return;
  // Edits still pending on the data page go into the chunk first, so that the texts collected
  // below include them.
  if (dataView.dataChanged) dataView.ApplyDataEdits();
  const std::uint32_t codePage = DisplayCodePage();
  const auto naming = IsMenuItemChecked(res::ID_VIEW_LINE_HEURISTIC) ? analysis::Naming::LineHeuristic : analysis::Naming::DataFlow;
  po::StringSet set;
  // The map has to be in the set before the collector is built from it.
  set.opcodeMap = opcodeMap;
  po::StringCollector strings(set);
  const std::string name = views::FileNameOf(filePath);
  strings.AddFile(name, analysis::ListFunctions(*rootProto, codePage, naming, opcodeMap), codePage);
  // Function 0 is the root, whose label is a resource text; other labels are bytes from the chunk
  // and are converted from the display code page.
  const po::LabelText labels = [&](const po::Place& place) {
    if (place.function == 0) return res::StringResource(res::IDS_ROOT_LABEL);
    return platform::BytesToUtf8Escaped(strings.LabelBytes(place), codePage);
  };
  // Binary mode keeps Windows from turning each "\n" into "\r\n".
  std::ofstream out(views::FileSystemPath(*path), std::ios::binary);
  po::WritePo(strings, {name, "", false, po::CreationDate()}, labels, [&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  });
  // Closing flushes what is still buffered, so the test below also sees a failed last write, as
  // well as a file that could not be opened.
  out.close();
  if (!out) {
    ui::MessageBox(this, res::ReplacePlaceholder(res::StringResource(res::IDS_CANNOT_SAVE), "%s", *path),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
  }
}

void CVeskorDlg::OnFileImportTranslations() {
  if (rootProto == nullptr) return;
  const auto path = ui::Dialogs().ChooseFile(this, TranslationFileDialog(false, filePath));
  if (!path) return;
  std::ifstream in(views::FileSystemPath(*path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that did not open leaves its failure in `in`. An empty file sets failbit only on
  // `bytes`, so it passes this test and reaches the PO reader as an empty text.
  if (!in) {
    ui::MessageBox(this, res::ReplacePlaceholder(res::StringResource(res::IDS_CANNOT_OPEN), "%s", *path),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  // Pending edits go in before the import compares texts; they stay in even when the import is
  // refused further down.
  if (dataView.dataChanged) dataView.ApplyDataEdits();
  po::Translations translations = po::ReadPoTranslations(std::move(bytes).str());
  po::CheckFormats(translations, false);
  const auto refuse = [&](const std::string& details) {
    ui::MessageBox(this, res::ReplacePlaceholder(res::StringResource(res::IDS_IMPORT_REFUSED), "%s", *path) + details,
                   res::StringResource(res::IDS_TRANSLATION_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
  };
  // Problems in the PO file itself end the command before the importer is given the chunk.
  if (!translations.problems.empty()) {
    refuse(ProblemLines(*path, std::move(translations.problems)));
    return;
  }
  po::ImportSettings settings;
  // The PO file may say which strings it was made from; the opcode map is the window's in either
  // case.
  settings.set = translations.set.value_or(po::StringSet{});
  settings.set.opcodeMap = opcodeMap;
  // The PO file's own code page wins over the displayed one. Reading and writing use the same
  // page, so the import does not move the chunk to another encoding.
  settings.readCodePage = translations.codePage.value_or(DisplayCodePage());
  settings.targetCodePage = settings.readCodePage;
  po::Importer importer(translations);
  po::ImportOutcome outcome = importer.Import(*chunk_, 0, views::FileNameOf(filePath), settings);
  if (outcome.mixed) {
    // This is a single message without a line break of its own, unlike the text from ProblemLines.
    refuse("\n" + *outcome.mixed);
    return;
  }
  if (!outcome.problems.empty()) {
    refuse(ProblemLines(*path, std::move(outcome.problems)));
    return;
  }
  // Function labels and page rows can show the replaced texts, so they are all made again. When no
  // place changed, the window stays as it is and only the counts are shown.
  if (outcome.placesChanged > 0) {
    modified = 1;
    RelabelFunctionTree();
    funheadView.FillFunctionHeadPage();
    dataView.FillDataList();
    codeView.FillCodePage();
    SourceChanged();
  }
  ui::MessageBox(this,
                 res::FormatString(res::IDS_IMPORT_RESULT, {std::to_string(outcome.placesChanged), std::to_string(outcome.textsUntranslated),
                                                            std::to_string(importer.Unmatched().size())}),
                 res::StringResource(res::IDS_TRANSLATION_CAPTION), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace veskor::app
