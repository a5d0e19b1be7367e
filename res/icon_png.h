// The program's icon as a PNG file's bytes, carried in the program (made from res/icon136.png
// at build time).
#pragma once

#include <span>

namespace veskor::res {

std::span<const unsigned char> MainIconPng();

}  // namespace veskor::res
