// The model's pool and constant builders, and releasing a prototype tree, including one that a
// failed load left half-filled.
#include "chunk/model.h"

#include <cassert>
#include <limits>

namespace veskor::chunk {
namespace {

// Swapping with an empty temporary hands it the old storage, which goes when the temporary is
// destroyed at the end of the statement.
template <typename T>
void FreeVector(Array<T>& values) {
  Array<T>().swap(values);
}

}  // namespace

StoredBytes FunctionProto::Store(std::string_view text) {
  assert(text.size() <= std::numeric_limits<std::uint32_t>::max());
  StoredBytes stored{static_cast<std::uint32_t>(text.size()), 0};
  if (text.empty()) return stored;
  stored.offset = bytes.size();
  bytes.append(text.data(), text.size());
  return stored;
}

// Only the current length is known, not the room once taken: a 10-byte text cut to 4 bytes and
// then set to 8 is added at the pool's end, and its old bytes stay there unused. memmove allows
// `text` to overlap the bytes it overwrites.
StoredBytes FunctionProto::Replace(StoredBytes old, std::string_view text) {
  if (text.size() > old.length) return Store(text);
  if (!text.empty()) std::memmove(MutableText(old), text.data(), text.size());
  return {static_cast<std::uint32_t>(text.size()), old.offset};
}

// Tags and slots must grow together, since one index serves both.
std::uint32_t FunctionProto::AddConstantTag(std::uint8_t tag) {
  constantTags.push_back(tag);
  constantSlots.push_back(0);
  return static_cast<std::uint32_t>(constantTags.size() - 1);
}

std::uint32_t FunctionProto::AddConstantBool(std::uint8_t value) {
  constantTags.push_back(kTagBoolean);
  constantSlots.push_back(value);
  return static_cast<std::uint32_t>(constantTags.size() - 1);
}

// constantValues has entries for numbers and strings alone, so its indices run apart from the
// constants': after a nil and a boolean, the first number is constant 2 with slot 0.
std::uint32_t FunctionProto::AddConstantNumber(const NumberBytes& value) {
  ConstantValue& slot = constantValues.emplace_back();
  slot.SetNumber(value);
  constantTags.push_back(kTagNumber);
  constantSlots.push_back(static_cast<std::uint32_t>(constantValues.size() - 1));
  return static_cast<std::uint32_t>(constantTags.size() - 1);
}

std::uint32_t FunctionProto::AddConstantString(StoredBytes stored) {
  ConstantValue& slot = constantValues.emplace_back();
  slot.SetString(stored);
  constantTags.push_back(kTagString);
  constantSlots.push_back(static_cast<std::uint32_t>(constantValues.size() - 1));
  return static_cast<std::uint32_t>(constantTags.size() - 1);
}

// Children go first and the arena last, so the arena is still held while the arrays that may live
// in it are let go.
void ReleaseFunctionProto(FunctionProto* proto) {
  if (proto == nullptr) return;
  proto->sourceName = {};
  FreeVector(proto->code);
  FreeVector(proto->constantTags);
  FreeVector(proto->constantSlots);
  FreeVector(proto->constantValues);
  for (FunctionProto& child : proto->children) ReleaseFunctionProto(&child);
  FreeVector(proto->children);
  FreeVector(proto->closureBindings);
  FreeVector(proto->lineInfo);
  FreeVector(proto->locals);
  FreeVector(proto->upvalueNames);
  Array<char>().swap(proto->bytes);
  proto->arena.reset();
}

}  // namespace veskor::chunk
