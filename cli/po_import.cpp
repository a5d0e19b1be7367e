/*
 * Turns PO bytes into a list of translations and writes those translations into the strings of a
 * chunk. ReadPoTranslations fills the entries, then CheckDuplicates indexes them by text, and
 * Importer::Import looks the chunk's strings up in that index, so entries must not be added or
 * reordered in between. Import gathers all changes, encodes them and tests the code pages before
 * it stores the first one, so an early return leaves the chunk as it was. An Importer refers to
 * its Translations and remembers matched entries from file to file, so the Translations must
 * outlive it.
 */
#include "cli/po_import.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/function_names.h"
#include "cli/po_export.h"
#include "cli/po_format.h"
#include "encoding/chinese_script.h"
#include "encoding/code_page_table.h"
#include "encoding/detect.h"
#include "platform/codepage/codepage.h"

namespace veskor::po {
namespace {

constexpr std::size_t kEncodePieceBytes = 1 << 16;

// Takes off one zero at most: a string stored with two keeps the first, and DecodeText then
// refuses it.
std::string_view WithoutZero(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

// Both separators count on every platform, so "dir\a.luac" and "dir/a.luac" both give "a.luac". A
// path without one is returned whole.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A place's file part names the file being imported: as given, by its name alone, or not at all.
bool NamesFile(const std::string& part, std::string_view fileName) {
  return part.empty() || part == fileName || BaseName(part) == BaseName(fileName);
}

// Reads the header's fields from its msgstr. A field that is absent leaves its optional unset, and
// a field with a bad value adds a problem at that field's own line.
void ReadHeader(const PoFile& file, Translations& translations) {
  const std::optional<PoEntry>& header = file.header;
  if (!header) return;
  const auto problem = [&](std::string_view field, std::string what) {
    translations.problems.push_back({file.LineOfHeaderField(field), std::move(what)});
  };
  if (const auto codePage = HeaderField(header->msgstr, kCodePageField)) {
    // all_of is true for an empty string, hence the separate test. Only plain digits reach
    // ParseCodePageName, so a code page written in any other form is reported.
    const bool digits = !codePage->empty() && std::all_of(codePage->begin(), codePage->end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto known = digits ? encoding::ParseCodePageName(*codePage) : std::nullopt;
    if (known) {
      translations.codePage = *known;
    } else {
      problem(kCodePageField, std::string(kCodePageField) + " " + Excerpt(*codePage) +
                                  " is no code page this program reads strings in (51932 51936 51949 51950 52936 54936 "
                                  "65001 874 932 936 949 950)");
    }
  }
  const auto strings = HeaderField(header->msgstr, kStringsField);
  const auto names = HeaderField(header->msgstr, kNamesField);
  // The set stays unset here, which lets the caller tell a header that says nothing from one that
  // asks for the default set.
  if (!strings && !names) return;
  StringSet set;
  if (strings && *strings != "text" && *strings != "all") {
    problem(kStringsField, std::string(kStringsField) + " is text or all, not " + Excerpt(*strings));
  }
  set.all = strings && *strings == "all";
  if (names) {
    // With "locals, upvalues" the first round takes "locals" and leaves " upvalues", whose space
    // is trimmed in the second. Empty words, as in "locals,,upvalues", are passed over.
    std::string_view rest = *names;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view word = rest.substr(0, comma);
      // Without the npos case the loop would not end: npos + 1 wraps to 0, and the last word would
      // be cut from the same rest again and again.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
      while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
      if (word == "locals") {
        set.locals = true;
      } else if (word == "upvalues") {
        set.upvalues = true;
      } else if (!word.empty()) {
        problem(kNamesField, std::string(kNamesField) + " lists locals and upvalues, not " + Excerpt(word));
      }
    }
  }
  // Only the three flags come from the header; the opcode map keeps its default. Import does not
  // read this set but the one in its settings.
  translations.set = set;
}

// The translation in the target code page with its terminating zero; nothing when the code page
// cannot hold it. Long texts go in pieces (cut at characters), so that no copy of the whole text
// is made in UTF-16.
std::optional<std::string> EncodeTranslation(const std::string& utf8, const ImportSettings& settings) {
  // DecodeText refuses a string with a zero inside, so a translation with one could not be read
  // back from the chunk.
  if (utf8.find('\0') != std::string::npos) return std::nullopt;
  const std::uint32_t target = settings.targetCodePage;
  // UTF-8 into UTF-8 needs no conversion. With `traditional` the text still has to pass through
  // UTF-16, so it takes the long way.
  if (target == platform::CP_UTF8 && !settings.traditional) return utf8 + '\0';
  // HZ's escapes and the script conversion's phrases want the whole text.
  const std::size_t piece = target == 52936 || settings.traditional ? utf8.size() : kEncodePieceBytes;
  std::string bytes;
  bytes.reserve(utf8.size() + 1);  // no code page here takes more bytes than UTF-8 for most text
  for (std::size_t start = 0; start < utf8.size();) {
    // The cut moves forward past continuation bytes, or the decoder would get half a character. If
    // a three-byte character starts at 65535, end goes from 65536 to 65538 and the next piece
    // starts on a lead byte.
    std::size_t end = std::min(utf8.size(), start + std::max<std::size_t>(piece, 1));
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    auto text = platform::BytesToText(std::string_view(utf8).substr(start, end - start), platform::CP_UTF8);
    if (!text) return std::nullopt;
    if (settings.traditional) {
      auto traditional = encoding::SimplifiedToTraditional(*text);
      if (!traditional) return std::nullopt;
      text = std::move(traditional);
    }
    const auto encoded = platform::TextToBytes(*text, target);
    // One piece that does not fit refuses the whole translation; the bytes of earlier pieces are
    // dropped.
    if (!encoded) return std::nullopt;
    bytes += *encoded;
    start = end;
  }
  // This looks for zeros that the encoding itself produced, so it has to come before the
  // terminating zero is added.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  bytes.push_back('\0');
  return bytes;
}

// StoredText, HasPlace and Store each switch over PlaceKind; a new kind needs a case in all three.
std::string_view StoredText(const chunk::FunctionProto& proto, PlaceKind kind, std::uint32_t index) {
  switch (kind) {
    case PlaceKind::Constant:
      return proto.ConstantText(index);
    case PlaceKind::Local:
      return proto.LocalName(index);
    case PlaceKind::Upvalue:
      return proto.UpvalueName(index);
  }
  return {};
}

// The index may come from a msgctxt, so it is held against both the count and the length of the
// list. A constant must also be a string: "3:k12" is no place when constant 12 is a number.
bool HasPlace(const chunk::FunctionProto& proto, PlaceKind kind, std::uint32_t index) {
  switch (kind) {
    case PlaceKind::Constant:
      return index < proto.constantCount && index < proto.constantTags.size() && proto.constantTags[index] == chunk::kTagString;
    case PlaceKind::Local:
      return index < proto.localCount && index < proto.locals.size();
    case PlaceKind::Upvalue:
      return index < proto.upvalueNameCount && index < proto.upvalueNames.size();
  }
  return false;
}

// `bytes` must include the terminating zero, as EncodeTranslation leaves it. Call HasPlace first
// when the index comes from outside.
void Store(chunk::FunctionProto& proto, PlaceKind kind, std::uint32_t index, std::string_view bytes) {
  switch (kind) {
    case PlaceKind::Constant:
      proto.SetConstantString(index, bytes);
      break;
    case PlaceKind::Local:
      proto.SetLocalName(index, bytes);
      break;
    case PlaceKind::Upvalue:
      proto.SetUpvalueName(index, bytes);
      break;
  }
}

// Packs a place of one file into 64 bits: index in the low 32, kind in the next two, function
// above. Function 3, constant 12 gives 3 * 2^34 + 12 = 51539607564. Keys are distinct as long as
// function numbers stay below 2^30.
std::uint64_t PlaceKey(std::uint32_t function, PlaceKind kind, std::uint32_t index) {
  return (std::uint64_t{function} << 34) | (std::uint64_t{static_cast<std::uint8_t>(kind)} << 32) | index;
}

}  // namespace

// A context that does not parse also clears a place set earlier, so `place` is never left over
// from another context.
bool Translation::SetPlace(std::string_view context) {
  auto parsed = ParsePlace(context);
  place = parsed ? std::make_unique<NamedPlace>(std::move(*parsed)) : nullptr;
  return place != nullptr;
}

// The 0 only fills the file number, which PlaceName does not print; the file shows by its name.
// The text is built from parsed numbers, so "3:k012" comes back as "3:k12", and CheckDuplicates
// sees both as one place.
std::string Translation::PlaceText() const {
  return place ? PlaceName({0, place->function, place->kind, place->index}, place->file) : std::string();
}

Translations ReadPoTranslations(std::string bytes) {
  Translations translations;
  // A guess of the number of entries, so that the list is made once.
  std::size_t expected = 0;
  // Has to run before the bytes are moved into ReadPo. The header's msgid is counted too, and so
  // is the word inside a text; a wrong count only costs memory or a reallocation.
  for (std::size_t at = 0; (at = bytes.find("msgid ", at)) != std::string::npos; at += 6) ++expected;
  translations.entries.reserve(expected);
  PoFile file = ReadPo(std::move(bytes), [&](PoEntry& entry) {
    Translation t;
    t.line = static_cast<std::uint32_t>(entry.line);
    t.translationLine = static_cast<std::uint32_t>(entry.msgstrLine);
    t.fuzzy = entry.HasFlag("fuzzy");
    t.bytes = entry.HasFlag(kBytesFlag);
    // The flag that asks for the check wins when an entry carries both. With neither, CheckFormats
    // decides by the look of the text.
    t.format = entry.HasFlag(kFormatFlag)      ? Translation::FormatCheck::Lua
               : entry.HasFlag("no-lua-format") ? Translation::FormatCheck::None
                                                : Translation::FormatCheck::Guess;
    // The context of a bytes entry is not parsed, as such an entry is never applied. An entry with
    // a bad context is still added, without a place, so CheckDuplicates files it under its text.
    if (entry.hasContext && !t.bytes) {
      if (!t.SetPlace(entry.context)) {
        translations.problems.push_back(
            {entry.line, "msgctxt " + Excerpt(entry.context) + " is no place of a chunk (function:k, l or u, then an index)"});
      }
    }
    t.text = std::move(entry.msgid);
    t.translation = std::move(entry.msgstr);
    translations.entries.push_back(std::move(t));
  });
  ReadHeader(file, translations);
  for (Problem& problem : file.problems) translations.problems.push_back(std::move(problem));
  translations.notices = std::move(file.notices);
  // Comes last because it stores positions in `entries`; an entry added afterwards could not be
  // found by text.
  CheckDuplicates(translations);
  return translations;
}

// ReadPoTranslations does not call this, so the caller has to. Pass the same `fuzzy` as in
// ImportSettings, or the entries checked are not the ones Import uses. Problems are appended, so a
// second call reports them again.
void CheckFormats(Translations& translations, bool fuzzy) {
  for (const Translation& t : translations.entries) {
    if (t.translation.empty() || t.bytes || (t.fuzzy && !fuzzy) || t.format == Translation::FormatCheck::None) continue;
    if (t.format == Translation::FormatCheck::Guess && !LooksLikeLuaFormat(t.text)) continue;
    if (auto problem = CheckLuaFormat(t.text, t.translation)) translations.problems.push_back({t.translationLine, std::move(*problem)});
  }
}

// Builds byText anew and reports each later entry of a pair against the first. Of entries with
// equal text the index keeps the first one. Only problems are appended; no entry is removed.
void CheckDuplicates(Translations& translations) {
  const auto& entries = translations.entries;
  translations.byText = HashIndex(entries.size());
  // Unlike byText, this holds positions in `keys`, which keyEntries translates into entry numbers.
  HashIndex others;  // places, and bytes that did not decode (whose msgid shows them)
  std::vector<std::string> keys;
  std::vector<std::uint32_t> keyEntries;  // the entry of each key
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Translation& t = entries[i];
    const auto index = static_cast<std::uint32_t>(i);
    std::uint32_t first = index;
    if (!t.place && !t.bytes) {
      first = translations.byText.Insert(HashIndex::Hash(t.text), index, [&](std::uint32_t j) { return entries[j].text == t.text; }).first;
    } else {
      // The key of one: "p" and the place, or "b" and the bytes.
      keys.push_back(t.place ? "p" + t.PlaceText() : "b" + t.text);
      const auto fresh = static_cast<std::uint32_t>(keys.size() - 1);
      // The new key is already at the back of `keys`, so the test can compare with it in place. A
      // known key is popped again, which keeps keys and keyEntries the same length. If entries 0
      // and 2 name one place, entry 2 tries key 1, finds key 0, and `first` becomes keyEntries[0]
      // = 0.
      const auto [key, inserted] = others.Insert(HashIndex::Hash(keys.back()), fresh, [&](std::uint32_t j) { return keys[j] == keys.back(); });
      if (inserted) {
        keyEntries.push_back(index);
      } else {
        keys.pop_back();
        first = keyEntries[key];
      }
    }
    if (first == index) continue;
    const std::string what = t.place ? "a second entry for the place " + t.PlaceText() : "a second entry for the same text";
    translations.problems.push_back({t.line, what + "; the first is on line " + std::to_string(entries[first].line)});
  }
}

// Place entries are listed once here, so that Import need not search all entries for them in each
// file. matched_ gets its size here too, so the entries must be complete by now.
Importer::Importer(const Translations& translations) : translations_(translations), matched_(translations.entries.size(), false) {
  for (std::size_t i = 0; i < translations.entries.size(); ++i) {
    if (translations.entries[i].place) placeEntries_.push_back(i);
  }
}

// Call it after the last Import, since an entry may match only in a later file. Bytes entries are
// left out: they are never applied, so a missing match says nothing about them.
std::vector<std::size_t> Importer::Unmatched() const {
  std::vector<std::size_t> unmatched;
  for (std::size_t i = 0; i < matched_.size(); ++i) {
    if (!matched_[i] && !translations_.entries[i].bytes) unmatched.push_back(i);
  }
  return unmatched;
}

ImportOutcome Importer::Import(chunk::Chunk& chunk, std::uint32_t file, std::string_view fileName, const ImportSettings& settings) {
  ImportOutcome outcome;
  // An entry's position in this list is the function number that contexts, changes and outcome
  // places use.
  const auto functions = analysis::ListFunctions(chunk.root, settings.readCodePage, analysis::Naming::None, settings.set.opcodeMap);
  const auto usable = [&](const Translation& t) {
    return !t.bytes && !t.translation.empty() && (!t.fuzzy || settings.fuzzy);
  };

  // Holds the entry's number instead of its text, so that places with the same translation share
  // one encoding.
  struct Change {
    std::uint32_t function;
    PlaceKind kind;
    std::uint32_t index;
    std::size_t entry;
  };
  std::vector<Change> changes;
  // The entries that name a place of this file, checked against it.
  std::unordered_map<std::uint64_t, std::size_t> byPlace;
  for (const std::size_t i : placeEntries_) {
    const Translation& t = translations_.entries[i];
    const NamedPlace& p = *t.place;
    // An entry for another file is neither a problem nor a match here; it stays unmatched until
    // its own file comes.
    if (!NamesFile(p.file, fileName)) continue;
    const chunk::FunctionProto* proto = p.function < functions.size() ? functions[p.function].proto : nullptr;
    if (proto == nullptr || !HasPlace(*proto, p.kind, p.index)) {
      outcome.problems.push_back({t.line, "the chunk has no string " + t.PlaceText()});
      continue;
    }
    // Set before the texts are compared: an entry whose place exists is not obsolete, even if the
    // text there differs or does not decode.
    matched_[i] = true;
    const auto current = DecodeText(WithoutZero(StoredText(*proto, p.kind, p.index)), settings.readCodePage);
    if (!current) continue;  // bytes that do not decode stay as they are
    // In a chunk that has changed, the same number can stand for another string, so the place
    // counts only while it still holds the entry's text.
    if (*current != t.text) {
      outcome.problems.push_back({t.line, "the chunk's string " + t.PlaceText() + " is " + Excerpt(*current) + " now, not " + Excerpt(t.text)});
      continue;
    }
    // An entry without a usable translation does not reserve its place. The string goes on to the
    // pass below, where the entry for its text may translate it.
    if (!usable(t)) continue;
    byPlace.emplace(PlaceKey(p.function, p.kind, p.index), i);
    changes.push_back({p.function, p.kind, p.index, i});
  }

  // Every string of the set by its text. A text left untranslated is counted once: by its entry
  // when it has one (most have), else by its text among those without.
  const auto& entries = translations_.entries;
  std::vector<std::uint32_t> untranslatedOfEntry;  // 1 + its index in the list, 0 for none yet
  HashIndex untranslatedIndex;
  std::vector<std::string> untranslatedTexts;      // of the texts without an entry
  std::vector<std::uint32_t> untranslatedNumbers;  // and the number each has among all
  // Both groups draw from this one counter. For texts A (no entry), B (an entry without
  // translation), A again, A gets 0, B gets 1, and the third string finds 0.
  std::uint32_t untranslated = 0;
  std::string text;
  ForEachString(functions, settings.set, [&](std::uint32_t function, PlaceKind kind, std::uint32_t index, std::string_view bytes) {
    if (!byPlace.empty() && byPlace.count(PlaceKey(function, kind, index)) != 0) return;
    // A string that does not decode is skipped and not counted as untranslated. `text` is reused
    // for each string, so whatever is kept must be a copy.
    if (!DecodeTextInto(text, bytes, settings.readCodePage)) return;
    const std::uint32_t hash = HashIndex::Hash(text);
    const auto found = translations_.byText.Find(hash, [&](std::uint32_t i) { return entries[i].text == text; });
    std::uint32_t at = 0;
    bool first = false;
    if (found) {
      matched_[*found] = true;
      if (usable(entries[*found])) {
        changes.push_back({function, kind, index, *found});
        return;
      }
      if (untranslatedOfEntry.empty()) untranslatedOfEntry.assign(entries.size(), 0);
      first = untranslatedOfEntry[*found] == 0;
      // The increment comes first here because 0 means none: the list keeps number + 1, and the
      // next line takes the 1 off. untranslatedNumbers has no such mark and keeps the number
      // itself.
      if (first) untranslatedOfEntry[*found] = ++untranslated;
      at = untranslatedOfEntry[*found] - 1;
    } else {
      const auto fresh = static_cast<std::uint32_t>(untranslatedTexts.size());
      const auto [known, inserted] = untranslatedIndex.Insert(hash, fresh, [&](std::uint32_t i) { return untranslatedTexts[i] == text; });
      first = inserted;
      if (first) {
        untranslatedTexts.push_back(text);
        untranslatedNumbers.push_back(untranslated++);
      }
      at = untranslatedNumbers[known];
    }
    // Stands after the counting, so textsUntranslated is right whether or not the texts are
    // listed.
    if (!settings.listUntranslated) return;
    // `first` is true exactly when a new number was given, so each text lands at the position that
    // `at` names.
    if (first) outcome.untranslated.push_back(text);
    outcome.untranslatedPlaces.push_back({at, Place{file, function, kind, index}});
  });
  outcome.textsUntranslated = untranslated;

  // Each translation in the target code page once, however many places take it.
  std::unordered_map<std::size_t, std::optional<std::string>> encoded;
  for (const Change& change : changes) {
    // An entry seen before is skipped, so a translation used in many places is encoded once and
    // its problem reported once.
    const auto [at, inserted] = encoded.try_emplace(change.entry);
    if (!inserted) continue;
    const Translation& t = translations_.entries[change.entry];
    at->second = EncodeTranslation(t.translation, settings);
    if (!at->second) {
      outcome.problems.push_back({t.translationLine, "the code page " + CodePageName(settings.targetCodePage) +
                                                         " cannot hold the translation " + Excerpt(t.translation)});
    } else if (at->second->size() > 0xFFFFFFFFu - functions[change.function].proto->bytes.size()) {
      outcome.problems.push_back({t.translationLine, "the translation is longer than a chunk's string can be"});
      at->second.reset();
    }
  }
  // From here on each change has its encoded bytes, since every failure above added a problem. The
  // dereference in the writing loop relies on this return.
  if (!outcome.problems.empty()) return outcome;
  if (!changes.empty() && !settings.mixed) {
    // Has to look at the chunk before the first Store, or the new translations would be judged
    // along with the old strings.
    outcome.mixed = MixedCodePages(chunk.root, settings.readCodePage, settings.targetCodePage);
    if (outcome.mixed) return outcome;
  }
  // Writing starts only after all strings were looked up, so no translation is translated again:
  // with entries A to B and B to C, a string A becomes B, not C.
  for (const Change& change : changes) {
    // The list hands out const pointers, but the functions belong to `chunk`, which the caller
    // passed for writing.
    auto* proto = const_cast<chunk::FunctionProto*>(functions[change.function].proto);
    const std::string& bytes = *encoded[change.entry];
    // A place that already holds these bytes, zero included, is not counted as changed.
    if (StoredText(*proto, change.kind, change.index) == bytes) continue;
    Store(*proto, change.kind, change.index, bytes);
    ++outcome.placesChanged;
  }
  return outcome;
}

// Takes the read code page as the chunk's own if it decodes all the non-ASCII strings, else the
// detected one. If that does not decode them all either, there is nothing to compare with and the
// import may go on.
std::optional<std::string> MixedCodePages(const chunk::FunctionProto& root, std::uint32_t readCodePage,
                                          std::uint32_t targetCodePage) {
  const std::vector<std::string_view> strings = encoding::NonAsciiStrings(root);
  if (strings.empty()) return std::nullopt;
  const std::uint32_t chunkPage = encoding::DecodesAll(strings, readCodePage) ? readCodePage : encoding::DetectCodePage(strings);
  if (chunkPage == targetCodePage || !encoding::DecodesAll(strings, chunkPage)) return std::nullopt;
  // A string that does not decode in the target page gives an empty optional, which differs from
  // its text in the chunk's page, so it counts as a mismatch.
  const bool sameText = std::all_of(strings.begin(), strings.end(), [&](std::string_view s) {
    return DecodeText(s, targetCodePage) == DecodeText(s, chunkPage);
  });
  if (sameText) return std::nullopt;
  return "its strings are in " + CodePageName(chunkPage) + ", the translations would be in " + CodePageName(targetCodePage) +
         ": the chunk would hold both";
}

// A code page that is not in the table gives its number alone.
std::string CodePageName(std::uint32_t codePage) {
  for (const encoding::CodePageEntry& entry : encoding::kCodePageTable) {
    if (entry.codePage != codePage) continue;
    const std::u16string label = entry.label;
    const std::size_t colon = label.find(u':');
    const std::size_t space = label.find(u" (");
    // Cuts out what stands between the colon and " (": in "A:GB2312 (B)" they are at 1 and 8, so
    // six characters from 2 are taken. Without a colon, npos + 1 wraps to 0 and the cut starts at
    // the front; without " (" it runs to the end.
    return std::to_string(codePage) + " (" + platform::TextToUtf8(label.substr(colon + 1, space - colon - 1)) + ")";
  }
  return std::to_string(codePage);
}

}  // namespace veskor::po
