// The strings of chunks that translators see: which ones (text, or every string; names when
// asked), where each stands ("3:k12"), and each distinct text once with all its places.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chunk/function_label.h"
#include "chunk/model.h"
#include "instructions/opcodes.h"
#include "cli/po_index.h"

namespace veskor::po {

enum class PlaceKind : std::uint8_t { Constant, Local, Upvalue };

// A string of a chunk: constant, local name or upvalue name `index` of function `function` (in
// pre-order) of file `file` (in the order the files were given).
struct Place {
  std::uint32_t file = 0;
  std::uint32_t function = 0;
  PlaceKind kind = PlaceKind::Constant;
  std::uint32_t index = 0;
};

// "3:k12", "3:l0", "3:u1"; with a file name "a.luac:3:k12".
std::string PlaceName(const Place& place, std::string_view file = {});

// A place as a msgctxt or reference names it; the file part is empty when it has none.
struct NamedPlace {
  std::string file;
  std::uint32_t function = 0;
  PlaceKind kind = PlaceKind::Constant;
  std::uint32_t index = 0;
};
std::optional<NamedPlace> ParsePlace(std::string_view text);

const char* KindName(PlaceKind kind);  // constant, local, upvalue

// Which strings are offered: by default the string constants that the code uses as text (see
// analysis/string_uses.h), `all` for every string constant; local and upvalue names when asked.
struct StringSet {
  bool all = false;
  bool locals = false;
  bool upvalues = false;
  // The numbering the code is read in to tell names from text.
  instructions::OpcodeMap opcodeMap;
};

// Visits every non-empty string of the set, function by function in pre-order: constants, then
// locals, then upvalue names. `bytes` are the stored bytes without the terminating zero.
void ForEachString(const std::vector<chunk::FunctionListEntry>& functions, const StringSet& set,
                   const std::function<void(std::uint32_t function, PlaceKind kind, std::uint32_t index,
                                            std::string_view bytes)>& visit);

// Stored bytes as UTF-8 text in `codePage`; nothing when they do not decode or hold a zero byte
// (no PO text can).
std::optional<std::string> DecodeText(std::string_view bytes, std::uint32_t codePage);
// The same into `out` (which it empties first), for callers that decode many strings in turn.
bool DecodeTextInto(std::string& out, std::string_view bytes, std::uint32_t codePage);
// Bytes that do not decode, shown as text: printable ASCII as it is, every other byte as \xNN.
std::string EscapedBytes(std::string_view bytes);

// A function's label as one line of UTF-8 text, made by whoever shows it.
using LabelText = std::function<std::string(const Place& place)>;

// One distinct text of the files, with every place it stands.
struct CollectedText {
  std::string text;  // UTF-8; EscapedBytes when `decoded` is false
  bool decoded = true;
};

// The strings of several files, gathered one file at a time (each file's chunk can go before the
// next is loaded): every distinct text once, in the order it first appears.
class StringCollector {
 public:
  explicit StringCollector(StringSet set) : set_(set) {}

  // Adds one file's strings, read in `codePage`; the functions' labels are kept (as bytes of
  // the code page), the rest of the list is not.
  void AddFile(std::string name, std::vector<chunk::FunctionListEntry> functions, std::uint32_t codePage);

  const StringSet& set() const { return set_; }
  std::size_t FileCount() const { return files_.size(); }
  const std::string& FileName(std::uint32_t file) const { return files_[file].name; }
  std::uint32_t CodePageOf(std::uint32_t file) const { return files_[file].codePage; }
  // The label of the place's function as the chunk holds it (empty for the main function).
  std::string_view LabelBytes(const Place& place) const { return files_[place.file].labels[place.function]; }

  std::size_t TextCount() const { return texts_.size(); }
  const CollectedText& Text(std::size_t i) const { return texts_[i]; }
  // The places of text i, in file order.
  std::span<const Place> PlacesOf(std::size_t i) const;
  // Every place in file order, and the text that stands there.
  std::size_t PlaceCount() const { return places_.size(); }
  const Place& PlaceAt(std::size_t i) const { return places_[i].place; }
  std::size_t TextAt(std::size_t i) const { return places_[i].text; }

 private:
  struct File {
    std::string name;
    std::uint32_t codePage;
    std::vector<chunk::ByteString> labels;
  };
  struct PlaceText {
    Place place;
    std::uint32_t text;
  };
  void Group() const;

  StringSet set_;
  std::vector<File> files_;
  std::vector<CollectedText> texts_;
  std::vector<PlaceText> places_;
  HashIndex decodedIndex_, bytesIndex_;  // of texts_, the decoded ones and the others
  // PlacesOf's lists, made when first asked for.
  mutable std::vector<Place> grouped_;
  mutable std::vector<std::size_t> groupStart_;
};

}  // namespace veskor::po
