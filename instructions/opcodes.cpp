// The short text form of an instruction.
#include "instructions/opcodes.h"

#include <charconv>
#include <cstring>

namespace veskor::instructions {

// "%s,%d,%d,%d" or "%s,%d,%d", without going through printf: listings format millions.
std::string FormatInstruction(const DecodedInstruction& instruction) {
  char text[48];
  const char* mnemonic = OpcodeMnemonic(instruction.opcode);
  const std::size_t mnemonicLength = std::strlen(mnemonic);
  std::memcpy(text, mnemonic, mnemonicLength);
  char* end = text + mnemonicLength;
  const auto field = [&end, &text](long value) {
    *end++ = ',';
    end = std::to_chars(end, text + sizeof text, value).ptr;
  };
  field(instruction.argA);
  if (OpcodeMode(instruction.opcode) == kModeABC) {
    field(instruction.argB);
    field(instruction.argC);
  } else {
    field(instruction.argBx);
  }
  return std::string(text, static_cast<std::size_t>(end - text));
}

}  // namespace veskor::instructions
