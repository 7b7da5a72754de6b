#pragma once
// The program icon as compiled in: square ARGB images, smallest first.

namespace kl {

struct IconPixels {
  int size;
  const unsigned* argb;  // size * size pixels, row by row
};

extern const IconPixels kProgramIcon[];
extern const int kProgramIconSizes;

}  // namespace kl
