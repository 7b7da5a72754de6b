/*
 * Plain value types for places and sizes, compared field by field, and helpers that pack a colour
 * into one integer and take it apart again.
 */
#pragma once
#include <cstdint>

namespace kl {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// A colour as 0x00BBGGRR, like the old RGB() macro.
using Color = uint32_t;
// The masks keep each part within its byte: Rgb(255, 128, 0) is 0x0080FF, and a part of 256
// becomes 0.
constexpr Color Rgb(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(Color c) { return c & 0xFF; }
constexpr int GreenOf(Color c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(Color c) { return (c >> 16) & 0xFF; }

constexpr Color kLightGrey = Rgb(192, 192, 192);

}  // namespace kl
