// A model of the paper in a 9-pin dot-matrix printer that takes ESC/P
// bit-image commands: feed it the byte stream, then read which dots were
// printed.
//
// Units: horizontally 1/120 inch (a double-density column is one unit wide, a
// single-density column two); vertically 1/144 inch, the unit of ESC 3 n on
// these printers. The 8 pins of a bit-image column are 2 units (1/72 inch)
// apart, bit 7 on the top pin, so ESC 3 1 between two passes interleaves
// them and ESC 3 16 stacks them.
//
// Understood: ESC * m nL nH d... (m 0 single density, any other m drawn at
// double density), ESC 3 n, ESC 2 (1/6 inch), ESC @, LF (line feed and
// carriage return), CR. Other ESC sequences are skipped as two bytes; other
// bytes are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

class DotRaster {
 public:
  static constexpr int kMaxWidth = 1 << 14;  // dots beyond are dropped (clipped)
  static constexpr int kMaxHeight = 1 << 16;
  static constexpr int kDefaultLineSpacing = 24;  // 1/6 inch
  static constexpr int kPinPitch = 2;
  static constexpr int kPins = 8;
  // A pin's dot is 1/72 inch across: the row it is printed on and the next.
  static constexpr int kDotHeight = 2;

  // Interprets more of the stream; a command cut at the end waits for the
  // next call.
  void feed(std::span<const uint8_t> bytes);

  int width() const { return width_; }
  // Rows down to the lowest printed dot.
  int height() const { return static_cast<int>(rows_.size()); }
  bool dot(int x, int y) const;
  bool clipped() const { return clipped_right_ || clipped_below_; }
  // Dots past the right edge (kMaxWidth), below the last row (kMaxHeight).
  bool clipped_right() const { return clipped_right_; }
  bool clipped_below() const { return clipped_below_; }
  // Position of the print head (for tests and tools).
  int head_x() const { return x_; }
  int head_y() const { return y_; }
  // Same dots, head, spacing and waiting bytes.
  bool operator==(const DotRaster&) const = default;

 private:
  // Length of the complete command at `pending_[at]`, or 0 when cut short.
  size_t interpret_at(size_t at);
  void print_column(uint8_t pins, int column_width);
  void set_dot(int x, int y);

  std::vector<uint8_t> pending_;
  std::vector<std::vector<bool>> rows_;
  int width_ = 0;
  int x_ = 0;
  int y_ = 0;
  int line_spacing_ = kDefaultLineSpacing;
  bool clipped_right_ = false;
  bool clipped_below_ = false;
};

}  // namespace tessaly
