// Which code page a chunk's strings are written in: ICU's charset detector over the strings
// that are not plain ASCII, its answer mapped onto the code-page table and checked by decoding.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "chunk/model.h"

namespace veskor::encoding {

// Every string constant, local and upvalue name and source name of the tree that holds a byte
// from 0x80 up, without its terminating zero.
std::vector<std::string_view> NonAsciiStrings(const chunk::FunctionProto& root);

// The code page of the table that `strings` are in; 65001 for plain ASCII or when no answer is
// both confident and a code page that decodes every one of them.
std::uint32_t DetectCodePage(const std::vector<std::string_view>& strings);
std::uint32_t DetectCodePage(const chunk::FunctionProto& root);

}  // namespace veskor::encoding
