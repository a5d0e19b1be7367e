// Lines of the source page's text, found by their starts.
#include "views/source_text.h"

#include <algorithm>

namespace veskor::views {

void SourceText::Clear() {
  text_.clear();
  starts_.assign(1, 0);
}

void SourceText::Append(std::string_view piece) {
  const std::size_t from = text_.size();
  text_ += piece;
  for (std::size_t at = text_.find('\n', from); at != std::string::npos; at = text_.find('\n', at + 1)) {
    starts_.push_back(at + 1);
  }
}

std::size_t SourceText::LineCount() const {
  // The last start is past the last newline: a line only when text follows it.
  return starts_.size() - (starts_.back() == text_.size() ? 1 : 0);
}

std::string_view SourceText::Line(std::size_t index) const {
  if (index >= LineCount()) return {};
  const std::size_t start = starts_[index];
  const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
  return std::string_view(text_).substr(start, end - start);
}

std::vector<std::uint32_t> SourceText::LinesContaining(std::string_view needle, std::size_t limit) const {
  std::vector<std::uint32_t> lines;
  // No line holds a newline: such a needle would only match across two of them.
  if (needle.empty() || needle.find('\n') != std::string_view::npos) return lines;
  const std::string_view text(text_);
  for (std::size_t at = text.find(needle); at != std::string_view::npos && lines.size() < limit;) {
    const auto line = static_cast<std::uint32_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
    lines.push_back(line);
    // One hit per line: on from the next line's start.
    const std::size_t next = line + 1 < starts_.size() ? starts_[line + 1] : text.size();
    at = next >= text.size() ? std::string_view::npos : text.find(needle, next);
  }
  return lines;
}

}  // namespace veskor::views
