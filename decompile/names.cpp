// Made-up local names that cannot be read as anything else of the chunk.
#include "decompile/names.h"

#include "decompile/code.h"
#include "decompile/literals.h"

namespace veskor::decompile {

using namespace instructions;

NameSource::NameSource(const chunk::FunctionProto& root, const instructions::OpcodeMap& map) {
  taken_.insert("arg");
  taken_.insert("self");
  // The set is complete before the first Next call and never changes afterwards, so a Rewind
  // yields the same names again.
  Collect(root, map);
}

void NameSource::Collect(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map) {
  for (std::uint32_t pc = 0; pc < proto.codeCount; ++pc) {
    const Instruction in = DecodeWord(proto.code[pc], map);
    // The cast makes a negative bx a huge index, so one comparison rejects it too before the tag
    // is read.
    if ((in.op == kOpGetGlobal || in.op == kOpSetGlobal) && static_cast<std::uint32_t>(in.bx) < proto.constantCount &&
        proto.constantTags[static_cast<std::uint32_t>(in.bx)] == chunk::kTagString) {
      taken_.insert(std::string(WithoutTerminator(proto.ConstantText(static_cast<std::uint32_t>(in.bx)))));
    }
  }
  for (std::uint32_t i = 0; i < proto.localCount; ++i) taken_.insert(std::string(WithoutTerminator(proto.LocalName(i))));
  for (std::uint32_t i = 0; i < proto.upvalueNameCount; ++i) taken_.insert(std::string(WithoutTerminator(proto.UpvalueName(i))));
  // Nested functions share the one set: an outer local named like a global used further in would
  // capture it.
  for (std::uint32_t i = 0; i < proto.childCount; ++i) Collect(proto.children[i], map);
}

std::string NameSource::Next() {
  for (;;) {
    // Rejected candidates use up their number too, so the loop moves on.
    const std::uint64_t n = counter_++;
    std::string name(1, static_cast<char>('a' + n % 26));
    // 27 gives 'b' (27 % 26 = 1) and then 27 / 26 = 1: b1.
    if (n >= 26) name += std::to_string(n / 26);
    if (!IsKeyword(name) && taken_.find(name) == taken_.end()) return name;
  }
}

}  // namespace veskor::decompile
