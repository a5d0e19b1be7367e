#pragma once
// The corpus of real Lua code that the corpus tests read: the folder VESKOR_LUA_CORPUS names in
// the environment, else the one the test target was built with.

#include <cstdlib>
#include <filesystem>

namespace veskor::test {

inline std::filesystem::path LuaCorpusFolder() {
  const char* set = std::getenv("VESKOR_LUA_CORPUS");
  return set != nullptr ? std::filesystem::path(set) : std::filesystem::path(VESKOR_LUA_CORPUS);
}

}  // namespace veskor::test
