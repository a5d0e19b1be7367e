// Translations, from any form (PO, TSV, JSON), written into chunks. Every place whose text
// equals an entry's text gets its translation, so a file made for an older version of a script
// applies to the new one; an entry whose context names a place applies there alone and wins
// over the entry for its text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chunk/model.h"
#include "cli/po.h"
#include "cli/po_index.h"
#include "cli/po_strings.h"

namespace veskor::po {

struct Translation {
  std::uint32_t line = 0;             // where the entry starts
  std::uint32_t translationLine = 0;  // where its translation stands
  std::string text;                   // the msgid
  std::string translation;            // the msgstr; empty: none
  std::unique_ptr<NamedPlace> place;  // the place its context names (few entries have one)
  bool fuzzy = false;
  bool bytes = false;  // a string that did not decode: never applied
  enum class FormatCheck : std::uint8_t { Guess, Lua, None } format = FormatCheck::Guess;
  std::string PlaceText() const;  // the place as a context names it
  // Sets `place` from a context; false when it names no place.
  bool SetPlace(std::string_view context);
};

struct Translations {
  std::vector<Translation> entries;
  HashIndex byText;  // of the entries without a place, by text (CheckDuplicates makes it)
  std::optional<std::uint32_t> codePage;  // the code page the texts were read in
  std::optional<StringSet> set;           // the strings they were made of
  std::vector<Problem> problems;          // nothing is imported while there are any
  std::vector<Problem> notices;           // what is read but not used
};

// The entries of a PO file's bytes, with what its header and flags say (and the problems of
// reading it).
Translations ReadPoTranslations(std::string bytes);

// The checks of every form: a translation whose directives differ from its text's (of the
// entries that will be used: fuzzy ones only with `fuzzy`), and the same text or place twice.
void CheckFormats(Translations& translations, bool fuzzy);
void CheckDuplicates(Translations& translations);

struct ImportSettings {
  StringSet set;
  std::uint32_t readCodePage = 65001;    // the chunk's texts are read in it
  std::uint32_t targetCodePage = 65001;  // and the translations written in it
  bool fuzzy = false;
  bool traditional = false;  // simplified Chinese becomes traditional before encoding
  bool mixed = false;        // translations may go into a chunk whose strings are in another code page
  bool listUntranslated = false;  // the outcome lists the texts left without translation
};

struct ImportOutcome {
  std::vector<Problem> problems;     // nothing was changed when there are any
  std::optional<std::string> mixed;  // nothing was changed: see MixedCodePages
  std::uint32_t placesChanged = 0;
  std::uint32_t textsUntranslated = 0;  // distinct strings of the set that no entry translates
  // With listUntranslated: those texts, each once, and where they stand (an index into
  // `untranslated` with each place, in file order).
  std::vector<std::string> untranslated;
  std::vector<std::pair<std::uint32_t, Place>> untranslatedPlaces;
};

class Importer {
 public:
  explicit Importer(const Translations& translations);

  // Writes the translations into file `file` (named `fileName`), or nothing when any does not
  // fit: a place that is not there or holds another text, a translation the code page cannot
  // hold, translations for a chunk of another code page (unless `mixed`).
  ImportOutcome Import(chunk::Chunk& chunk, std::uint32_t file, std::string_view fileName, const ImportSettings& settings);

  // The entries (by index) that matched no place of any file so far: obsolete ones.
  std::vector<std::size_t> Unmatched() const;

 private:
  const Translations& translations_;
  std::vector<std::size_t> placeEntries_;
  std::vector<bool> matched_;
};

// Refuses translations in `target` for a chunk whose strings are in another code page: the
// chunk would hold two. Nothing when the strings read the same in both (or are ASCII), or when
// no code page reads them all.
std::optional<std::string> MixedCodePages(const chunk::FunctionProto& root, std::uint32_t readCodePage,
                                          std::uint32_t targetCodePage);

// "936 (GB2312)": a code page of the table with its name.
std::string CodePageName(std::uint32_t codePage);

}  // namespace veskor::po
