// The strings of chunks as tables for scripts and spreadsheets, TSV and JSON, with a translation
// column (or key) that the import reads as it reads a PO file's msgstr.
#pragma once

#include <string>

#include "cli/cli.h"
#include "cli/po_import.h"
#include "cli/po_strings.h"

namespace veskor::cli {

// One row (object) per text, or per place with `places`; the translation is left empty.
void WriteTsv(const po::StringCollector& strings, bool places, const po::LabelText& labelText, Output& out);
void WriteJson(const po::StringCollector& strings, bool places, const po::LabelText& labelText, Output& out);

// What the import reads of a table that WriteTsv or WriteJson made (and a translator filled):
// each row's text, translation and, when it names one, place. Problems with their lines.
po::Translations ReadTsv(const std::string& bytes);
po::Translations ReadJson(const std::string& bytes);

}  // namespace veskor::cli
