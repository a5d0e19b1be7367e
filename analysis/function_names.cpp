// Naming children by data flow. From each CLOSURE the register is followed forward to where the
// closure is stored; a table that receives it is traced backward to where its register was
// loaded, or, for a table constructor, forward to where the new table goes. Scans are bounded,
// so hostile code costs at most kScanLimit steps per question.
#include "analysis/function_names.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "analysis/code_fields.h"
#include "instructions/opcodes.h"
#include "platform/codepage/codepage.h"

namespace veskor::analysis {
namespace {

using chunk::FunctionProto;
using namespace instructions;

constexpr std::uint32_t kScanLimit = 1u << 12;
// Steps all the scans of one function may take together, per instruction: beyond it the
// remaining children are left without a name.
constexpr std::uint64_t kStepsPerInstruction = 64;
constexpr std::uint64_t kStepsAtLeast = 1u << 20;
constexpr unsigned kMaxDepth = 32;
constexpr std::string_view kUnknownFunction = "Unknown Function";

// A name as parts: {"f"} for a global, local or upvalue, {"a", "b", "c"} for the field c of
// a.b; `unknownTable` when the last part is a key of a table nobody names.
struct Name {
  std::vector<std::string_view> parts;
  bool unknownTable = false;
};

// Text up to the first zero byte; empty when there is none.
std::string_view TextOf(std::string_view held) { return held.substr(0, held.find('\0')); }

class ChildNamer {
 public:
  ChildNamer(const FunctionProto& proto, const OpcodeMap& map)
      : proto_(proto), map_(map), count_(CodeCount(proto)), budget_(kStepsAtLeast + kStepsPerInstruction * count_) {
    operand_ = ClosureOperands(proto, map);
    IndexLocals();
  }

  std::optional<Name> NameClosure(std::uint32_t pc) {
    const Word w = Fields(proto_.code[pc], map_);
    return FollowValue(w.a, pc, pc + 1 + Operands(w.bx), 0);
  }

  std::uint32_t Count() const { return count_; }
  bool IsClosure(std::uint32_t pc) const { return Fields(proto_.code[pc], map_).op == kOpClosure && !operand_[pc]; }

 private:
  // The upvalue operands that follow a CLOSURE (one MOVE or GETUPVAL per upvalue of the child).
  std::uint32_t Operands(std::uint32_t child) const {
    return child < proto_.children.size() ? proto_.children[child].upvalueCount : 0;
  }


  // A local's register is the number of locals still alive when it starts: they are a stack.
  // One that ends where the new one starts still counts: a block's locals all end at its close,
  // also those declared by its last statement.
  void IndexLocals() {
    const std::uint32_t locals = static_cast<std::uint32_t>(std::min<std::size_t>(proto_.localCount, proto_.locals.size()));
    std::vector<std::uint32_t> alive;
    for (std::uint32_t i = 0; i < locals; ++i) {
      const chunk::LocalVarEntry& local = proto_.locals[i];
      while (!alive.empty() && proto_.locals[alive.back()].endPc < local.startPc) alive.pop_back();
      const std::size_t reg = alive.size();
      if (reg >= byRegister_.size()) byRegister_.resize(reg + 1);
      byRegister_[reg].push_back(i);
      alive.push_back(i);
    }
  }

  // The local in `reg` that starts at `pc`, or whose life covers it (`starting` false).
  std::optional<std::uint32_t> LocalIn(std::uint32_t reg, std::uint32_t pc, bool starting) const {
    if (reg >= byRegister_.size()) return std::nullopt;
    const std::vector<std::uint32_t>& list = byRegister_[reg];
    // The last local of the register starting at or before pc.
    auto it = std::upper_bound(list.begin(), list.end(), pc,
                               [&](std::uint32_t at, std::uint32_t i) { return at < proto_.locals[i].startPc; });
    if (it == list.begin()) return std::nullopt;
    const chunk::LocalVarEntry& local = proto_.locals[*std::prev(it)];
    if (starting ? local.startPc != pc : local.endPc <= pc) return std::nullopt;
    return *std::prev(it);
  }

  std::optional<Name> LocalName(std::uint32_t index) const {
    const std::string_view text = TextOf(proto_.LocalName(index));
    if (text.empty() || text.front() == '(') return std::nullopt;  // "(for index)" and the like
    return Name{{text}};
  }

  std::optional<std::string_view> StringConstant(std::uint32_t k) const {
    if (k >= proto_.constantCount || k >= proto_.constantTags.size() ||
        proto_.constantTags[k] != chunk::kTagString) {
      return std::nullopt;
    }
    const std::string_view text = TextOf(proto_.ConstantText(k));
    if (text.empty()) return std::nullopt;
    return text;
  }

  std::optional<Name> UpvalueName(std::uint32_t index) const {
    if (index >= proto_.upvalueNameCount || index >= proto_.upvalueNames.size()) return std::nullopt;
    const std::string_view text = TextOf(proto_.UpvalueName(index));
    if (text.empty()) return std::nullopt;
    return Name{{text}};
  }

  // Whether the instruction hands register `reg` on as a value: an argument, a return value, a
  // list element, a piece of a concatenation.
  static bool PassesOn(const Word& w, std::uint32_t reg) {
    switch (w.op) {
      case kOpCall:
      case kOpTailCall:
        return reg >= w.a && (w.b == 0 || reg < w.a + w.b);
      case kOpReturn:
        return reg >= w.a && (w.b == 0 || reg + 1 < w.a + w.b);
      case kOpSetList:
        return reg > w.a && (w.b == 0 || reg <= w.a + w.b);
      case kOpConcat:
        return reg >= w.b && reg <= w.c;
      default:
        return false;
    }
  }

  // Where the value that the instruction at `written` put in `reg` goes from `pc` on: a global,
  // a field, an upvalue, or a local.
  std::optional<Name> FollowValue(std::uint32_t reg, std::uint32_t written, std::uint32_t pc, unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto local = LocalIn(reg, written, false)) return LocalName(*local);  // an existing local receives it
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(count_, std::uint64_t{pc} + kScanLimit));
    for (; pc < end; ++pc) {
      if (!Step()) return std::nullopt;
      if (auto local = LocalIn(reg, pc, true)) return LocalName(*local);
      if (operand_[pc]) continue;
      const Word w = Fields(proto_.code[pc], map_);
      switch (w.op) {
        case kOpSetGlobal:
          if (w.a == reg) {
            const auto name = StringConstant(w.bx);
            if (!name) return std::nullopt;
            return Name{{*name}};
          }
          break;
        case kOpSetUpval:
          if (w.a == reg) return UpvalueName(w.b);
          break;
        case kOpSetTable:
          if (w.c == reg) return Field(w.a, w.b, pc, depth);
          break;
        case kOpMove:
          if (w.b == reg && w.a != reg) return FollowValue(w.a, pc, pc + 1, depth + 1);
          break;
        default:
          break;
      }
      if (Writes(w, reg) || PassesOn(w, reg)) return std::nullopt;
    }
    return std::nullopt;
  }

  // The string that an RK operand at `pc` stands for: a constant, or a register loaded from
  // one by LOADK (constants past 255 do not fit an operand).
  std::optional<std::string_view> KeyText(std::uint32_t key, std::uint32_t pc) {
    if (key >= static_cast<std::uint32_t>(kConstantOperandBase)) return StringConstant(key - kConstantOperandBase);
    const std::uint32_t stop = pc > kScanLimit ? pc - kScanLimit : 0;
    for (std::uint32_t at = pc; at-- > stop;) {
      if (!Step()) return std::nullopt;
      if (operand_[at]) continue;
      const Word w = Fields(proto_.code[at], map_);
      if (!Writes(w, key)) continue;
      if (w.op == kOpLoadK) return StringConstant(w.bx);
      return std::nullopt;
    }
    return std::nullopt;
  }

  // The field `key` (an RK operand) of the table in register `table` at `pc`.
  std::optional<Name> Field(std::uint32_t table, std::uint32_t key, std::uint32_t pc, unsigned depth) {
    const auto keyText = KeyText(key, pc);
    if (!keyText) return std::nullopt;
    std::optional<Name> path = TablePath(table, pc, depth + 1);
    if (!path || path->unknownTable) return Name{{*keyText}, true};
    path->parts.push_back(*keyText);
    return path;
  }

  // The name of the table in register `reg` just before `pc`.
  std::optional<Name> TablePath(std::uint32_t reg, std::uint32_t pc, unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto local = LocalIn(reg, pc, false)) return LocalName(*local);
    const std::uint32_t stop = pc > kScanLimit ? pc - kScanLimit : 0;
    for (std::uint32_t at = pc; at-- > stop;) {
      if (!Step()) return std::nullopt;
      if (operand_[at]) continue;
      const Word w = Fields(proto_.code[at], map_);
      if (!Writes(w, reg)) continue;
      switch (w.op) {
        case kOpGetGlobal: {
          const auto name = StringConstant(w.bx);
          if (!name) return std::nullopt;
          return Name{{*name}};
        }
        case kOpGetUpval:
          return UpvalueName(w.b);
        case kOpMove:
          return TablePath(w.b, at, depth + 1);
        case kOpGetTable: {
          const auto key = KeyText(w.c, at);
          if (!key) return std::nullopt;
          std::optional<Name> path = TablePath(w.b, at, depth + 1);
          if (!path || path->unknownTable) return std::nullopt;
          path->parts.push_back(*key);
          return path;
        }
        case kOpNewTable: {
          // A constructor: the table is named by where it goes, found once per constructor.
          const auto known = constructors_.find(at);
          if (known != constructors_.end()) return known->second;
          std::optional<Name> name = FollowValue(reg, at, at + 1, depth + 1);
          if (name && name->unknownTable) name.reset();
          constructors_.emplace(at, name);
          return name;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  bool Step() {
    if (budget_ == 0) return false;
    --budget_;
    return true;
  }

  const FunctionProto& proto_;
  const OpcodeMap& map_;
  std::uint32_t count_;
  std::uint64_t budget_;
  std::vector<bool> operand_;
  std::vector<std::vector<std::uint32_t>> byRegister_;
  std::unordered_map<std::uint32_t, std::optional<Name>> constructors_;
};

chunk::ByteString Label(const std::optional<Name>& name) {
  if (!name || name->parts.empty()) return chunk::ByteString(kUnknownFunction);
  chunk::ByteString label;
  if (name->unknownTable) label = "Unknown:";
  for (std::size_t i = 0; i < name->parts.size(); ++i) {
    if (i > 0) label += i + 1 == name->parts.size() ? ':' : '.';
    label += name->parts[i];
  }
  return label;
}

void Append(const FunctionProto& proto, unsigned depth, std::uint32_t codePage, const OpcodeMap& map,
            std::vector<chunk::FunctionListEntry>& out) {
  std::vector<chunk::ByteString> labels = NameChildren(proto, codePage, map);
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(proto.childCount, proto.children.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back({&proto.children[i], depth + 1, std::move(labels[i])});
    Append(proto.children[i], depth + 1, codePage, map, out);
  }
}

void AppendUnnamed(const FunctionProto& proto, unsigned depth, std::vector<chunk::FunctionListEntry>& out) {
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(proto.childCount, proto.children.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back({&proto.children[i], depth + 1, {}});
    AppendUnnamed(proto.children[i], depth + 1, out);
  }
}

// Gives each child of `parent` its label (in the order the closures are found), as its closure
// is named: thousands of children keep no names.
template <typename OnLabel>
void NameEachChild(const FunctionProto& parent, std::uint32_t codePage, const OpcodeMap& map, OnLabel onLabel) {
  const std::size_t children = std::min<std::size_t>(parent.childCount, parent.children.size());
  std::vector<bool> seen(children, false);
  ChildNamer namer(parent, map);
  for (std::uint32_t pc = 0; pc < namer.Count(); ++pc) {
    if (!namer.IsClosure(pc)) continue;
    const std::uint32_t child = Fields(parent.code[pc], map).bx;
    if (child >= children || seen[child]) continue;
    seen[child] = true;
    chunk::ByteString label = Label(namer.NameClosure(pc));
    if (label.size() > chunk::kMaxLabelBytes) {
      label.resize(platform::CharacterBoundaryAtOrBefore(label, chunk::kMaxLabelBytes, codePage));
    }
    onLabel(child, std::move(label));
  }
  for (std::size_t child = 0; child < children; ++child) {
    if (!seen[child]) onLabel(child, chunk::ByteString(kUnknownFunction));
  }
}

// The labels of one function's children, packed into one string.
class PackedLabels {
 public:
  PackedLabels(const FunctionProto& parent, std::uint32_t codePage, const OpcodeMap& map)
      : spans_(std::min<std::size_t>(parent.childCount, parent.children.size())) {
    NameEachChild(parent, codePage, map, [&](std::size_t child, chunk::ByteString&& label) {
      spans_[child] = {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(label.size())};
      bytes_ += label;
    });
  }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(bytes_).substr(spans_[i].first, spans_[i].second);
  }

 private:
  std::string bytes_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
};

bool Walk(const FunctionProto& proto, unsigned depth, std::uint32_t codePage, Naming naming, const OpcodeMap& map,
          const std::function<bool(const FunctionProto&, unsigned, std::string_view)>& visit) {
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(proto.childCount, proto.children.size()));
  if (count == 0) return true;
  std::optional<PackedLabels> labels;
  if (naming == Naming::DataFlow) labels.emplace(proto, codePage, map);
  for (std::uint32_t i = 0; i < count; ++i) {
    const FunctionProto& child = proto.children[i];
    bool go = true;
    if (naming == Naming::LineHeuristic) {
      go = visit(child, depth + 1, chunk::ComposeFunctionLabel(proto, i, codePage));
    } else {
      go = visit(child, depth + 1, labels ? (*labels)[i] : std::string_view());
    }
    if (!go || !Walk(child, depth + 1, codePage, naming, map, visit)) return false;
  }
  return true;
}

std::size_t CountFunctions(const FunctionProto& proto) {
  std::size_t count = 1;
  for (const FunctionProto& child : proto.children) count += CountFunctions(child);
  return count;
}

}  // namespace

std::vector<chunk::ByteString> NameChildren(const FunctionProto& parent, std::uint32_t codePage, const OpcodeMap& map) {
  std::vector<chunk::ByteString> labels(std::min<std::size_t>(parent.childCount, parent.children.size()));
  NameEachChild(parent, codePage, map, [&](std::size_t child, chunk::ByteString&& label) { labels[child] = std::move(label); });
  return labels;
}

void ForEachFunction(const FunctionProto& root, std::uint32_t codePage, Naming naming, const OpcodeMap& map,
                     const std::function<bool(const FunctionProto&, unsigned, std::string_view)>& visit) {
  if (visit(root, 0, {})) Walk(root, 0, codePage, naming, map, visit);
}

std::vector<chunk::FunctionListEntry> ListFunctions(const FunctionProto& root, std::uint32_t codePage,
                                                    Naming naming, const OpcodeMap& map) {
  if (naming == Naming::LineHeuristic) return chunk::ListFunctions(root, codePage);
  std::vector<chunk::FunctionListEntry> out;
  out.reserve(CountFunctions(root));
  out.push_back({&root, 0, {}});
  if (naming == Naming::None) {
    AppendUnnamed(root, 0, out);
  } else {
    Append(root, 0, codePage, map, out);
  }
  return out;
}

}  // namespace veskor::analysis
