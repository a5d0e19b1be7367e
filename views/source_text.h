// The text of the source page: UTF-8 lines as the decompiler makes them, taken in pieces while a
// fill runs, and the lines that hold a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::views {

class SourceText {
 public:
  void Clear();
  // Adds what the decompiler wrote next; a line is whole at its newline.
  void Append(std::string_view piece);
  // The whole lines, and a last one without its newline yet.
  std::size_t LineCount() const;
  std::string_view Line(std::size_t index) const;  // without the newline
  // The indexes of the lines holding `needle` (as typed, case and all), at most `limit`.
  std::vector<std::uint32_t> LinesContaining(std::string_view needle, std::size_t limit) const;

 private:
  std::string text_;
  std::vector<std::size_t> starts_ = {0};  // where each line starts; one past the last newline last
};

}  // namespace veskor::views
