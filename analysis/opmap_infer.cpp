#include "analysis/opmap_infer.h"

namespace veskor::analysis {

instructions::NotedOpcodeMap InferOpcodeMap(std::span<const chunk::FunctionProto* const> roots) {
  static_cast<void>(roots);
  instructions::NotedOpcodeMap noted;
  noted.map = instructions::kStockOpcodeMap;
  return noted;
}

}  // namespace veskor::analysis
