// Node labels: the first row of the rule that applies names the function; every index is
// checked against its array and every constant's tag before any bytes are read.
#include "chunk/function_label.h"

#include <cstring>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace veskor::chunk {
namespace {

constexpr std::string_view kUnknownFunction = "Unknown Function";
constexpr std::string_view kUnknownTableUnknownFunction = "Unknown:Unknown Function";

// Stored bytes up to the first zero byte, or all of them when they hold none.
std::string_view TextOf(std::string_view held) { return held.substr(0, held.find('\0')); }

// The index comes unvalidated from a binding, so it is checked against both the stated count and
// the array, which a failed load can leave shorter. The tag is tested before ConstantString
// because a boolean's slot holds its byte, not an index into constantValues.
std::string_view ConstantTextOf(const FunctionProto& parent, std::uint32_t index) {
  if (index >= parent.constantCount || index >= parent.constantTags.size()) {
    return kUnknownReferenceText;
  }
  if (parent.constantTags[index] != kTagString || parent.ConstantString(index).length < 1) {
    return kUnknownReferenceText;
  }
  return TextOf(parent.ConstantText(index));
}

// The caller must have checked the index against locals; only a missing name is handled here.
std::string_view LocalTextOf(const FunctionProto& parent, std::uint32_t index) {
  if (parent.locals[index].name.length < 1) return kUnknownReferenceText;
  return TextOf(parent.LocalName(index));
}

// A name constant "t" with a key constant "f" gives "t:f", and with a key that is no string
// "t:Unknown". Without a constant name, a key gives "Unknown:f"; only a binding with neither is
// looked up among the parent's locals.
ByteString Compose(const FunctionProto& parent, const ClosureBinding& binding) {
  if (binding.found == 0) return ByteString(kUnknownFunction);
  if (binding.nameIsConstant == 1) {
    if (binding.nameIndex >= parent.constantCount) return ByteString(kUnknownFunction);
    ByteString label(ConstantTextOf(parent, binding.nameIndex));
    if (binding.hasKey == 1) {
      label += ':';
      label += ConstantTextOf(parent, binding.keyIndex);
    }
    return label;
  }
  if (binding.hasKey == 1) {
    if (binding.keyIndex < parent.constantCount) {
      return "Unknown:" + ByteString(ConstantTextOf(parent, binding.keyIndex));
    }
    return ByteString(kUnknownTableUnknownFunction);
  }
  if (binding.nameIndex < parent.localCount && binding.nameIndex < parent.locals.size()) {
    return ByteString(LocalTextOf(parent, binding.nameIndex));
  }
  return ByteString(kUnknownTableUnknownFunction);
}

void AppendFunctions(const FunctionProto& proto, unsigned depth, std::uint32_t codePage,
                     std::vector<FunctionListEntry>& out) {
  // The smaller of the two keeps the loop inside the array when a half-filled prototype holds
  // fewer children than its count states.
  const std::uint32_t count = std::min<std::size_t>(proto.childCount, proto.children.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    // Adding the entry before the recursion gives the pre-order. The entry points into the
    // children array, so the list is usable only while the tree lives and that array is not
    // reallocated.
    out.push_back({&proto.children[i], depth + 1, ComposeFunctionLabel(proto, i, codePage)});
    AppendFunctions(proto.children[i], depth + 1, codePage, out);
  }
}

}  // namespace

ByteString ComposeFunctionLabel(const FunctionProto& parent, std::uint32_t childIndex,
                                std::uint32_t codePage) {
  if (childIndex >= parent.closureBindings.size()) return ByteString(kUnknownFunction);
  ByteString label = Compose(parent, parent.closureBindings[childIndex]);
  if (label.size() > kMaxLabelBytes) {
    label.resize(platform::CharacterBoundaryAtOrBefore(label, kMaxLabelBytes, codePage));
  }
  return label;
}

std::vector<FunctionListEntry> ListFunctions(const FunctionProto& root, std::uint32_t codePage) {
  std::vector<FunctionListEntry> out;
  out.push_back({&root, 0, {}});
  AppendFunctions(root, 0, codePage, out);
  return out;
}

}  // namespace veskor::chunk
