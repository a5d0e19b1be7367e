// What each fuzz target requires of one input; shared by the libFuzzer targets and by the test
// that replays their corpora in every build. A broken requirement aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veskor::fuzz {

// Loading arbitrary bytes ends in a model or a reason; a loaded model saves to the same bytes
// as its input (up to the end of the root prototype), and those bytes load again.
void CheckLoadChunk(const std::uint8_t* data, std::size_t size);
// Every prototype of a loaded chunk decodes and annotates.
void CheckAnnotate(const std::uint8_t* data, std::size_t size);
// Every child of a loaded chunk gets a label of at most 255 bytes, in several code pages.
void CheckLabels(const std::uint8_t* data, std::size_t size);
// The first two bytes choose a source and a target of the twelve code pages; converting the
// rest in place never changes its length or its last byte.
void CheckConvertPairs(const std::uint8_t* data, std::size_t size);

// The first byte chooses how the rest is opened: as it is, at an offset, with an XXTEA key, with
// its first four bytes as the signature, or encrypted or deflated here first. Whatever opens
// wraps again to the very bytes it came from, and with an instruction changed to bytes that open
// to the changed chunk; whatever does not open says what it is and keeps nothing.
void CheckOpenWrapped(const std::uint8_t* data, std::size_t size);

// Opcode inference on a loaded chunk ends in a map with no opcode twice, where only numbers the
// code uses are certain or likely and only numbers it does not use are unused.
void CheckInferOpmap(const std::uint8_t* data, std::size_t size);

// A loaded chunk disassembles to text that assembles to the same bytes.
void CheckDisassemble(const std::uint8_t* data, std::size_t size);
// A loaded chunk decompiles, and the source compiles (where a Lua compiler is linked in).
void CheckDecompile(const std::uint8_t* data, std::size_t size);
// Any text either assembles or is refused with errors; a chunk it makes loads, and its own text
// assembles to the same chunk.
void CheckAssemble(const std::uint8_t* data, std::size_t size);

// Any bytes read as translations end in entries or problems with lines in the file; a valid
// UTF-8 text written as a PO literal reads back as itself.
void CheckReadPo(const std::uint8_t* data, std::size_t size);

}  // namespace veskor::fuzz
