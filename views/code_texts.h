// The texts of the code page and the number readings of the instruction editor, as plain
// functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instructions/opcodes.h"
#include "textform/operands.h"

namespace veskor::views {

// "[%04d]" with the 1-based row number.
std::string PositionText(std::uint32_t row);
// "0x%08X".
std::string CodeText(std::uint32_t word);
// The instruction's text form ("ERROR" as the mnemonic of 38-63).
std::string InstructionText(const instructions::DecodedInstruction& instruction);
// A comment from the ANSI code page; empty when it has none or does not convert.
std::string CommentText(const std::string& comment);

// The code edit read as wcstoul reads base 16: leading blanks, an optional sign, an optional
// "0x", the hexadecimal digits up to the first other character; none give 0, too many 0xFFFFFFFF.
std::uint32_t ReadHexCode(std::string_view text);

// An operand edit read as GetDlgItemInt reads a signed number, without a success report:
// anything that is not a number reads as 0.
std::int32_t ReadOperand(std::string_view text);

// Why the instruction editor refuses an instruction, in the window's words: "操作数B：常量k9不存在，
// 函数只有6个常量".
std::string InstructionProblemText(const textform::InstructionProblem& problem);

}  // namespace veskor::views
