// Releasing a prototype tree, including one that a failed load left half-filled.
#include "chunk/model.h"

namespace veskor::chunk {
namespace {

template <typename T>
void FreeVector(std::vector<T>& values) {
  std::vector<T>().swap(values);
}

void FreeBytes(ByteString& bytes) { ByteString().swap(bytes); }

}  // namespace

void ReleaseFunctionProto(FunctionProto* proto) {
  if (proto == nullptr) return;
  FreeBytes(proto->sourceName);
  FreeVector(proto->code);
  FreeVector(proto->constants);
  FreeVector(proto->constantTags);
  for (FunctionProto& child : proto->children) ReleaseFunctionProto(&child);
  FreeVector(proto->children);
  FreeVector(proto->closureBindings);
  FreeVector(proto->lineInfo);
  FreeVector(proto->locals);
  FreeVector(proto->upvalueNames);
}

}  // namespace veskor::chunk
