// Pixel geometry of windows and controls: a point, a size and a rectangle, as the dialog model
// hands them across the seam.
#pragma once

#include <algorithm>

namespace veskor::ui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
  Size operator+(const Size& other) const { return {width + other.width, height + other.height}; }
  Size operator-(const Size& other) const { return {width - other.width, height - other.height}; }
  // Each side at least the other's.
  Size ExpandedTo(const Size& other) const { return {std::max(width, other.width), std::max(height, other.height)}; }
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  Size size() const { return {width, height}; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  // Moves the left, top, right and bottom edges by the given amounts.
  Rect Adjusted(int left, int top, int rightEdge, int bottomEdge) const {
    return {x + left, y + top, width - left + rightEdge, height - top + bottomEdge};
  }
  Rect Translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
};

}  // namespace veskor::ui
