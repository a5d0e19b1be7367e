// Making the view of the chunks that opcode inference reads.
#include "analysis/opmap_code.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/opmap_rules.h"
#include "chunk/number.h"

namespace veskor::analysis::opmap {
namespace {

// Whether two texts are the same; the length and the first letter tell most words of a list
// apart before their bytes are compared.
constexpr bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || a.front() == b.front()) && a == b;
}

bool IsReservedWord(std::string_view word) {
  static constexpr std::string_view kReserved[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                                   "function", "if", "in", "local", "nil", "not", "or", "repeat",
                                                   "return", "then", "true", "until", "while"};
  for (const std::string_view reserved : kReserved) {
    if (Same(word, reserved)) return true;
  }
  return false;
}

// A name the lexer reads as one: letters, digits and '_', not starting with a digit. Bytes from
// 0x80 on count as letters, as a compiler built for another locale reads them.
bool IsIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte >= 0x80;
    if (!letter && !(byte >= '0' && byte <= '9')) return false;
  }
  return !IsReservedWord(text);
}

// The globals Lua 5.1 and its libraries define: code reads them far more than it writes them.
bool IsStandardName(std::string_view text) {
  static constexpr std::string_view kNames[] = {
      "assert", "collectgarbage", "dofile", "error", "getfenv", "getmetatable", "ipairs", "load", "loadfile",
      "loadstring", "module", "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawset", "require",
      "select", "setfenv", "setmetatable", "tonumber", "tostring", "type", "unpack", "xpcall", "_G", "_VERSION",
      "coroutine", "debug", "io", "math", "os", "package", "string", "table", "gcinfo", "newproxy", "bit", "jit"};
  for (const std::string_view name : kNames) {
    if (Same(text, name)) return true;
  }
  return false;
}

CalleeClass CalleeOf(std::string_view name) {
  struct Named {
    std::string_view name;
    CalleeClass callee;
  };
  static constexpr Named kNames[] = {
      {"floor", CalleeClass::Rounding}, {"ceil", CalleeClass::Rounding}, {"modf", CalleeClass::Rounding},
      {"abs", CalleeClass::Mathematics}, {"sqrt", CalleeClass::Mathematics}, {"min", CalleeClass::Mathematics},
      {"max", CalleeClass::Mathematics}, {"random", CalleeClass::Mathematics}, {"fmod", CalleeClass::Mathematics},
      {"log", CalleeClass::Mathematics}, {"exp", CalleeClass::Mathematics}, {"sin", CalleeClass::Mathematics},
      {"cos", CalleeClass::Mathematics}, {"tan", CalleeClass::Mathematics}, {"pow", CalleeClass::Mathematics},
      {"frexp", CalleeClass::Mathematics}, {"ldexp", CalleeClass::Mathematics}, {"deg", CalleeClass::Mathematics},
      {"rad", CalleeClass::Mathematics}, {"atan", CalleeClass::Mathematics}, {"atan2", CalleeClass::Mathematics},
      {"format", CalleeClass::Text}, {"tostring", CalleeClass::Text}, {"tonumber", CalleeClass::Text},
      {"rep", CalleeClass::Text}, {"sub", CalleeClass::Text}, {"char", CalleeClass::Text}, {"byte", CalleeClass::Text},
      {"lower", CalleeClass::Text}, {"upper", CalleeClass::Text}, {"gsub", CalleeClass::Text}, {"find", CalleeClass::Text},
      {"match", CalleeClass::Text}, {"gmatch", CalleeClass::Text}, {"print", CalleeClass::Text}, {"write", CalleeClass::Text},
      {"insert", CalleeClass::Table}, {"remove", CalleeClass::Table}, {"sort", CalleeClass::Table},
      {"concat", CalleeClass::Table}, {"unpack", CalleeClass::Table}, {"getn", CalleeClass::Table},
      {"pairs", CalleeClass::Table}, {"ipairs", CalleeClass::Table}, {"next", CalleeClass::Table},
      {"assert", CalleeClass::Assertion}, {"error", CalleeClass::Assertion},
  };
  for (const Named& named : kNames) {
    if (Same(name, named.name)) return named.callee;
  }
  return CalleeClass::Other;
}

OperatorName OperatorNameOf(std::string_view name) {
  if (name.starts_with("__")) name.remove_prefix(2);
  static constexpr std::pair<std::string_view, OperatorName> kNames[] = {
      {"add", kNameAdd}, {"sub", kNameSub}, {"mul", kNameMul}, {"div", kNameDiv}, {"mod", kNameMod},
      {"pow", kNamePow}, {"unm", kNameUnm}, {"len", kNameLen}, {"eq", kNameEq}, {"lt", kNameLt},
      {"le", kNameLe}, {"concat", kNameConcat}, {"not", kNameNot}, {"neg", kNameUnm},
  };
  for (const auto& [text, operatorName] : kNames) {
    if (Same(name, text)) return operatorName;
  }
  return kNoOperatorName;
}

NumberClass ClassOf(double value) {
  if (value == 0) return NumberClass::Zero;
  if (value == 1) return NumberClass::One;
  if (value == 2) return NumberClass::Two;
  if (value == 0.5) return NumberClass::Half;
  if (value < 0) return NumberClass::Negative;
  if (!std::isfinite(value) || value != std::floor(value)) return NumberClass::Fraction;
  if (value < 10) return NumberClass::SmallInteger;
  for (double power = 10; power <= 1e9; power *= 10) {
    if (value == power) return NumberClass::PowerOfTen;
  }
  for (double power = 16; power <= 4294967296.0; power *= 2) {
    if (value == power) return NumberClass::PowerOfTwo;
  }
  return NumberClass::OtherInteger;
}

ConstantInfo InfoOf(const chunk::FunctionProto& proto, std::uint32_t k, const chunk::ChunkHeader& header) {
  ConstantInfo info;
  switch (proto.constantTags[k]) {
    case chunk::kTagNil:
      info.kind = ConstantKind::Nil;
      break;
    case chunk::kTagBoolean:
      info.kind = ConstantKind::Boolean;
      break;
    case chunk::kTagNumber: {
      info.kind = ConstantKind::Number;
      // An integer chunk's numbers are the same values as the compiler's doubles would be.
      const auto number = chunk::DecodeNumber(proto.ConstantNumber(k), header);
      const std::optional<double> value =
          !number ? std::nullopt
                  : std::optional<double>(number->integral() ? static_cast<double>(number->integer) : number->real);
      info.detail = static_cast<std::uint8_t>(value ? ClassOf(*value) : NumberClass::Fraction);
      info.known = value.has_value();
      info.value = value.value_or(0);
      break;
    }
    case chunk::kTagString: {
      info.kind = ConstantKind::String;
      std::string_view text = proto.ConstantText(k);
      if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      info.detail = static_cast<std::uint8_t>(IsStandardName(text) ? StringClass::StandardName
                                              : IsIdentifier(text) ? StringClass::Identifier
                                                                   : StringClass::Text);
      info.callee = static_cast<std::uint8_t>(CalleeOf(text));
      info.operatorName = OperatorNameOf(text);
      info.valueName = static_cast<std::uint8_t>(ValueNameOf(text));
      break;
    }
    default:
      break;
  }
  return info;
}

// The words of a name, lowercase: `maxSpeed`, `max_speed` and `MAX_SPEED` are max and speed.
std::vector<std::string> WordsOf(std::string_view name) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z', lower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!upper && !lower) {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    if (upper && i > 0 && name[i - 1] >= 'a' && name[i - 1] <= 'z' && !words.back().empty()) words.emplace_back();
    words.back() += static_cast<char>(upper ? c - 'A' + 'a' : c);
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// What a string constant's text says, worked out once per text: the same names recur in every
// function and every chunk. An open-addressed table of the constants already read, by text.
class StringInfos {
 public:
  ConstantInfo InfoOf(const chunk::FunctionProto& proto, std::uint32_t k, const chunk::ChunkHeader& header,
                      std::vector<ConstantInfo>& constants) {
    if (proto.constantTags[k] != chunk::kTagString) return opmap::InfoOf(proto, k, header);
    const std::string_view text = proto.ConstantText(k);
    if (2 * (texts_.size() + 1) > slots_.size()) Grow();
    const std::uint32_t hash = Hash(text);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.text == kEmpty) {
        slot = {hash, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(constants.size())};
        texts_.push_back(text);
        return opmap::InfoOf(proto, k, header);
      }
      if (slot.hash == hash && texts_[slot.text] == text) return constants[slot.constant];
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t text = kEmpty;  // into texts_
    std::uint32_t constant = 0;   // where its info is among the view's constants
  };

  static std::uint32_t Hash(std::string_view text) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
  }

  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(1024, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.text == kEmpty) continue;
      std::size_t at = slot.hash & (slots_.size() - 1);
      while (slots_[at].text != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> texts_;  // the texts read, in order
};

bool OneOf(std::string_view word, std::span<const std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view entry) { return Same(entry, word); });
}

}  // namespace

ValueName ValueNameOf(std::string_view name) {
  if (!IsIdentifier(name)) return ValueName::Other;
  const std::vector<std::string> words = WordsOf(name);
  if (words.empty()) return ValueName::Other;
  // A question's first word: is_open, hasKey, can_fly, no_cache, ...
  static constexpr std::string_view kAsking[] = {"is", "has", "have", "can", "should", "was", "were", "will", "did",
                                                 "does", "no", "not", "allow", "allows", "use", "uses", "must",
                                                 "need", "needs", "want", "wants", "enable", "disable", "keep", "skip"};
  static constexpr std::string_view kTruths[] = {
      "enabled", "disabled", "visible", "hidden", "active", "inactive", "done", "ok", "valid", "invalid", "closed",
      "opened", "locked", "unlocked", "dead", "alive", "ready", "found", "success", "failed", "verbose", "quiet",
      "silent", "dirty", "secure", "strict", "recursive", "fullscreen", "selected", "checked", "paused", "running",
      "finished", "started", "loaded", "initialized", "empty", "exists", "busy", "pending", "readonly", "required",
      "verify", "forced", "force", "debug", "dry", "blocking", "connected", "focused", "pressed", "toggled"};
  static constexpr std::string_view kQuantities[] = {
      "x", "y", "z", "w", "h", "dx", "dy", "dz", "vx", "vy", "vz", "width", "height", "depth", "size", "len",
      "length", "count", "n", "num", "total", "sum", "amount", "max", "min", "huge", "pi", "angle", "rot",
      "rotation", "speed", "velocity", "vel", "dt", "delay", "timeout", "offset", "delta", "scale", "factor",
      "ratio", "radius", "distance", "dist", "pos", "index", "idx", "level", "health", "hp", "damage", "price",
      "cost", "money", "credits", "score", "rate", "weight", "alpha", "top", "left", "right", "bottom", "floor",
      "ceil", "abs", "sqrt", "sin", "cos", "tan", "atan", "atan2", "random", "tonumber", "clock", "percent",
      "volume", "range", "limit", "step", "mass", "energy", "armor", "armour", "shield", "fuel", "ammo", "moves",
      "hitpoints", "gold", "xp", "duration", "elapsed", "interval", "period", "seconds", "ms", "bytes", "number",
      "mod", "fmod", "margin", "padding", "spacing", "gap", "col", "row", "line", "column", "cols", "rows"};
  if (words.size() > 1 && OneOf(words.front(), kAsking)) return ValueName::Truth;
  if (OneOf(words.back(), kTruths)) return ValueName::Truth;
  if (OneOf(words.back(), kQuantities)) return ValueName::Quantity;
  if (words.size() > 1 && (words.front() == "max" || words.front() == "min" || words.front() == "num")) return ValueName::Quantity;
  return ValueName::Other;
}

namespace {

// Makes room in the view's arrays for all the chunks' functions, constants and instructions at
// once, so that none of them grows by copies.
void Reserve(std::span<const chunk::Chunk* const> chunks, CodeView& view) {
  std::size_t functions = 0, constants = 0, sites = 0;
  std::array<std::size_t, kFieldCount> perField{};
  std::vector<const chunk::FunctionProto*> pending;
  for (const chunk::Chunk* chunk : chunks) {
    pending.assign(1, &chunk->root);
    while (!pending.empty()) {
      const chunk::FunctionProto* proto = pending.back();
      pending.pop_back();
      ++functions;
      constants += std::min<std::size_t>(proto->constantCount, proto->constantTags.size());
      const std::size_t count = std::min<std::size_t>(proto->codeCount, proto->code.size());
      sites += count;
      for (std::size_t pc = 0; pc < count; ++pc) ++perField[FieldOf(proto->code[pc])];
      const std::size_t children = std::min<std::size_t>(proto->childCount, proto->children.size());
      for (std::size_t i = 0; i < children; ++i) pending.push_back(&proto->children[i]);
    }
  }
  view.functions.reserve(functions);
  view.constants.reserve(constants);
  view.functionOf.reserve(sites);
  view.words.reserve(sites);
  for (std::uint32_t field = 0; field < kFieldCount; ++field) view.sitesOf[field].reserve(perField[field]);
}

}  // namespace

CodeView MakeCodeView(std::span<const chunk::Chunk* const> chunks) {
  CodeView view;
  Reserve(chunks, view);
  StringInfos strings;
  bool lastAgrees = true;
  std::uint32_t chunkIndex = 0;
  for (const chunk::Chunk* chunk : chunks) {
    // Pre-order with an explicit stack: nesting is as deep as the reader allows.
    struct Pending {
      const chunk::FunctionProto* proto;
      std::uint32_t parent;  // kNoParent for a main function
      std::uint32_t childIndex;
    };
    constexpr std::uint32_t kNoParent = 0xFFFFFFFF;
    std::vector<Pending> pending{{&chunk->root, kNoParent, 0}};
    while (!pending.empty()) {
      const auto [proto, parent, childIndex] = pending.back();
      const bool main = parent == kNoParent;
      pending.pop_back();
      FunctionView function;
      function.code = proto->code.data();
      function.count = static_cast<std::uint32_t>(std::min<std::size_t>(proto->codeCount, proto->code.size()));
      function.firstSite = view.SiteCount();
      function.firstConstant = static_cast<std::uint32_t>(view.constants.size());
      function.constantCount = static_cast<std::uint32_t>(std::min<std::size_t>(proto->constantCount, proto->constantTags.size()));
      function.firstChild = static_cast<std::uint32_t>(view.childUpvalues.size());
      function.childCount = static_cast<std::uint32_t>(std::min<std::size_t>(proto->childCount, proto->children.size()));
      function.maxStack = proto->maxStackSize;
      function.upvalues = proto->upvalueCount;
      function.vararg = (proto->is_vararg & 2) != 0;
      function.main = main;
      function.chunk = chunkIndex;
      function.parent = main ? static_cast<std::uint32_t>(view.functions.size()) : parent;
      function.childIndex = childIndex;
      for (std::uint32_t k = 0; k < function.constantCount; ++k) {
        view.constants.push_back(strings.InfoOf(*proto, k, chunk->header, view.constants));
      }
      for (std::uint32_t i = 0; i < function.childCount; ++i) view.childUpvalues.push_back(proto->children[i].upvalueCount);
      const auto index = static_cast<std::uint32_t>(view.functions.size());
      for (std::uint32_t pc = 0; pc < function.count; ++pc) {
        const std::uint32_t word = function.code[pc];
        view.functionOf.push_back(index);
        view.words.push_back(word);
        view.sitesOf[FieldOf(word)].push_back(function.firstSite + pc);
        if (ArgC(word) == instructions::kMaxC) view.lastBlocks.push_back(CodeView::BlockKey(index, FieldOf(word), ArgA(word)));
      }
      if (function.count > 0) {
        const std::uint32_t last = FieldOf(function.code[function.count - 1]);
        if (view.lastField == kFieldCount) view.lastField = last;
        lastAgrees = lastAgrees && view.lastField == last;
      }
      view.functions.push_back(function);
      for (std::uint32_t i = function.childCount; i-- > 0;) pending.push_back({&proto->children[i], index, i});
    }
    ++chunkIndex;
  }
  if (!lastAgrees) view.lastField = kFieldCount;
  NameFunctions(view);
  std::sort(view.lastBlocks.begin(), view.lastBlocks.end());
  view.lastBlocks.erase(std::unique(view.lastBlocks.begin(), view.lastBlocks.end()), view.lastBlocks.end());
  view.fitsAlone.resize(view.SiteCount());
  for (std::uint32_t site = 0; site < view.SiteCount(); ++site) view.fitsAlone[site] = OpcodesFittingAlone(view, site);
  return view;
}

// Whether an instruction with the same field and A and with C = 511 comes before, in the function.
bool CodeView::FollowsLastBlock(std::uint32_t site) const {
  const std::uint32_t word = Word(site);
  return std::binary_search(lastBlocks.begin(), lastBlocks.end(), BlockKey(functionOf[site], FieldOf(word), ArgA(word)));
}

}  // namespace veskor::analysis::opmap
