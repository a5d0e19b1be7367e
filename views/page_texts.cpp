// Number and name texts of the header and function head pages.
#include "views/page_texts.h"

#include <cstdio>

#include "views/data_texts.h"

namespace veskor::views {
namespace {

// Turns header and function fields into arrays of text whose positions match the page's controls,
// so the order of each table below matters. Both pages share this formatter, where the digit count
// is a minimum padded with zeros; eight digits with the prefix and terminator take 11 of the 16
// bytes.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string HexByteText(std::uint8_t value) { return Hex(value, 2); }

std::array<std::string, 8> HeaderFieldTexts(const chunk::ChunkHeader& header) {
  const std::uint8_t fields[] = {header.version,    header.format,         header.endianness,
                                 header.sizeOfInt,  header.sizeOfSizeT,    header.sizeOfInstruction,
                                 header.sizeOfNumber, header.integral};
  std::array<std::string, 8> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = HexByteText(fields[i]);
  return texts;
}

std::array<std::string, 13> FunctionHeadTexts(const chunk::FunctionProto& proto, bool hexMode) {
  struct Field {
    std::uint32_t value;
    // Used only in hex mode: 2 for a byte, 8 for a 32-bit field.
    int hexDigits;
  };
  const Field fields[] = {
      {proto.lineDefined, 8},   {proto.lastLineDefined, 8}, {proto.upvalueCount, 2},
      {proto.parameterCount, 2}, {proto.is_vararg, 2},      {proto.maxStackSize, 2},
      {proto.codeCount, 8},     {proto.constantCount, 8},   {proto.childCount, 8},
      {proto.lineInfoCount, 8}, {proto.localCount, 8},      {proto.upvalueNameCount, 8},
  };
  std::array<std::string, 13> texts;
  texts[0] = StoredText(proto.Text(proto.sourceName));
  for (std::size_t i = 0; i < 12; ++i) {
    // Slot 0 holds the name, so each number lands one place later. A maxStackSize of 10, at index
    // 5, fills slot 6 as "0x0A" or "10".
    texts[i + 1] = hexMode ? Hex(fields[i].value, fields[i].hexDigits) : std::to_string(fields[i].value);
  }
  return texts;
}

}  // namespace veskor::views
