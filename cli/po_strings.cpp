/*
 * Walks the strings of chunks, turns them into UTF-8 and gathers each distinct text with its
 * places. ForEachString sets the order and numbering of places, which StringCollector and the
 * importer both rely on. AddFile sends each string through DecodeTextInto, or EscapedBytes when
 * that fails, and records text and place; PlacesOf sorts the places by text when first asked.
 * Adding a file discards that sorting, so a span from PlacesOf must not be kept across AddFile.
 */
#include "cli/po_strings.h"

#include <charconv>

#include "analysis/string_uses.h"
#include "platform/codepage/codepage.h"

namespace veskor::po {
namespace {

// ParsePlace accepts these same letters; change both together, or written places no longer read
// back.
char KindLetter(PlaceKind kind) { return kind == PlaceKind::Constant ? 'k' : kind == PlaceKind::Local ? 'l' : 'u'; }

// A string that is just its terminating zero becomes empty here, and ForEachString then passes it
// over.
std::string_view WithoutZero(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

// The place's own file number is not printed; a caller who wants the file shown passes its name.
std::string PlaceName(const Place& place, std::string_view file) {
  std::string name;
  if (!file.empty()) name.append(file).push_back(':');
  name += std::to_string(place.function);
  name += ':';
  name += KindLetter(place.kind);
  name += std::to_string(place.index);
  return name;
}

// Reads from the right because a file name may hold colons itself: "C:\a.luac:3:k12" splits into
// k12, 3 and the file "C:\a.luac".
std::optional<NamedPlace> ParsePlace(std::string_view text) {
  // FUNCTION:kINDEX at the end; whatever stands before it and a colon is the file.
  const std::size_t colon = text.rfind(':');
  // Makes sure a letter follows the colon before it is read: "3:" is refused here, while "3:k"
  // passes and fails below for want of an index.
  if (colon == std::string_view::npos || colon + 2 > text.size()) return std::nullopt;
  NamedPlace place;
  const char letter = text[colon + 1];
  if (letter != 'k' && letter != 'l' && letter != 'u') return std::nullopt;
  place.kind = letter == 'k' ? PlaceKind::Constant : letter == 'l' ? PlaceKind::Local : PlaceKind::Upvalue;
  const std::string_view index = text.substr(colon + 2);
  // from_chars takes no sign or space for an unsigned number and reports one above 32 bits.
  // Comparing the end pointer refuses trailing characters, as in "k12x".
  const auto [indexEnd, indexError] = std::from_chars(index.data(), index.data() + index.size(), place.index);
  if (index.empty() || indexError != std::errc() || indexEnd != index.data() + index.size()) return std::nullopt;
  const std::string_view head = text.substr(0, colon);
  const std::size_t fileEnd = head.rfind(':');
  const std::string_view function = fileEnd == std::string_view::npos ? head : head.substr(fileEnd + 1);
  const auto [functionEnd, functionError] = std::from_chars(function.data(), function.data() + function.size(), place.function);
  if (function.empty() || functionError != std::errc() || functionEnd != function.data() + function.size()) return std::nullopt;
  if (fileEnd != std::string_view::npos) {
    // A file part may be left out but not empty: "3:k12" is a place, ":3:k12" is not.
    if (fileEnd == 0) return std::nullopt;
    place.file = std::string(head.substr(0, fileEnd));
  }
  return place;
}

const char* KindName(PlaceKind kind) {
  return kind == PlaceKind::Constant ? "constant" : kind == PlaceKind::Local ? "local" : "upvalue";
}

void ForEachString(const std::vector<chunk::FunctionListEntry>& functions, const StringSet& set,
                   const std::function<void(std::uint32_t, PlaceKind, std::uint32_t, std::string_view)>& visit) {
  for (std::uint32_t f = 0; f < functions.size(); ++f) {
    const chunk::FunctionProto& proto = *functions[f].proto;
    const auto add = [&](PlaceKind kind, std::uint32_t index, std::string_view stored) {
      const std::string_view bytes = WithoutZero(stored);
      if (!bytes.empty()) visit(f, kind, index, bytes);  // msgid "" is the header's
    };
    // The smaller of the two bounds the loop, so a count of 10 with 8 tags visits 8 constants.
    const std::uint32_t constants = static_cast<std::uint32_t>(std::min<std::size_t>(proto.constantCount, proto.constantTags.size()));
    std::vector<analysis::StringUse> uses;
    if (!set.all) uses = analysis::FindStringUses(proto, set.opcodeMap);
    for (std::uint32_t k = 0; k < constants; ++k) {
      if (proto.constantTags[k] != chunk::kTagString) continue;
      // `uses` is filled only without set.all, so that flag must be tested first or uses[k] would
      // read past an empty list.
      if (!set.all && uses[k] == analysis::StringUse::Name) continue;
      add(PlaceKind::Constant, k, proto.ConstantText(k));
    }
    if (set.locals) {
      const std::size_t locals = std::min<std::size_t>(proto.localCount, proto.locals.size());
      for (std::uint32_t i = 0; i < locals; ++i) add(PlaceKind::Local, i, proto.LocalName(i));
    }
    if (set.upvalues) {
      const std::size_t upvalues = std::min<std::size_t>(proto.upvalueNameCount, proto.upvalueNames.size());
      for (std::uint32_t i = 0; i < upvalues; ++i) add(PlaceKind::Upvalue, i, proto.UpvalueName(i));
    }
  }
}

// Use `out` only after a true result. The zero test comes first, so a string with a zero inside is
// refused in any code page.
bool DecodeTextInto(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  out.clear();
  if (bytes.find('\0') != std::string_view::npos) return false;
  return platform::AppendBytesAsUtf8(out, bytes, codePage);
}

std::optional<std::string> DecodeText(std::string_view bytes, std::uint32_t codePage) {
  std::string text;
  if (!DecodeTextInto(text, bytes, codePage)) return std::nullopt;
  return text;
}

// The backslash is escaped too, so every "\x" in the result starts an escape and different bytes
// never give the same text. The bytes C8 41 become "\xC8A".
std::string EscapedBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    // char may be signed; without the cast a byte such as C8 would be negative and give a wrong
    // index into kHex.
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

void StringCollector::AddFile(std::string name, std::vector<chunk::FunctionListEntry> functions, std::uint32_t codePage) {
  const auto file = static_cast<std::uint32_t>(files_.size());
  std::vector<chunk::ByteString> labels;
  labels.reserve(functions.size());
  // Only the labels are moved out. The function pointers stay in the list, as ForEachString below
  // still needs them.
  for (chunk::FunctionListEntry& entry : functions) labels.push_back(std::move(entry.label));
  files_.push_back({std::move(name), codePage, std::move(labels)});
  grouped_.clear();
  std::string shown;
  ForEachString(functions, set_, [&](std::uint32_t function, PlaceKind kind, std::uint32_t index, std::string_view bytes) {
    const bool decoded = DecodeTextInto(shown, bytes, codePage);
    if (!decoded) shown = EscapedBytes(bytes);
    // Texts and undecodable bytes are kept apart: "\xC8" may be either.
    HashIndex& lookup = decoded ? decodedIndex_ : bytesIndex_;
    // Both indexes number into texts_, so a new text must be appended exactly when Insert stored
    // this number.
    const auto fresh = static_cast<std::uint32_t>(texts_.size());
    const auto [at, inserted] = lookup.Insert(HashIndex::Hash(shown), fresh, [&](std::uint32_t i) { return texts_[i].text == shown; });
    if (inserted) texts_.push_back({shown, decoded});
    places_.push_back({{file, function, kind, index}, at});
  });
}

// For places with texts 0, 1, 0 the counts add up to starts 0, 2, 3. The places then go to slots
// 0, 2 and 1, so text 0 has the first and third place, in that order.
void StringCollector::Group() const {
  // A counting sort of the places by text: each text's places stay in file order.
  groupStart_.assign(texts_.size() + 1, 0);
  for (const PlaceText& p : places_) ++groupStart_[p.text + 1];
  for (std::size_t i = 1; i < groupStart_.size(); ++i) groupStart_[i] += groupStart_[i - 1];
  grouped_.resize(places_.size());
  std::vector<std::size_t> next(groupStart_.begin(), groupStart_.end() - 1);
  for (const PlaceText& p : places_) grouped_[next[p.text]++] = p.place;
}

std::span<const Place> StringCollector::PlacesOf(std::size_t i) const {
  // The second test matters when there are no places: both lists are then empty and equal in size,
  // but groupStart_ must still be made before it is read. `i` must be below TextCount().
  if (grouped_.size() != places_.size() || groupStart_.size() != texts_.size() + 1) Group();
  return std::span<const Place>(grouped_).subspan(groupStart_[i], groupStart_[i + 1] - groupStart_[i]);
}

}  // namespace veskor::po
