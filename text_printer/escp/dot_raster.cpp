/*
 * Turns a byte stream into a grid of dots, moving a print head as a printer would. Bytes wait in
 * `pending_` until `interpret_at` finds a whole command at the front; it acts on the command and
 * returns its length, and `feed` drops what was used. Bit-image data goes through `print_column`
 * to `set_dot`, the one place where the grid grows and clipping is noted.
 */
#include "dot_raster.h"

#include <algorithm>

namespace tessaly {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBitImage = '*';
constexpr uint8_t kSetLineSpacing = '3';
constexpr uint8_t kDefaultSpacing = '2';
constexpr uint8_t kReset = '@';
constexpr uint8_t kSingleDensity = 0;
constexpr size_t kBitImageHeader = 5;  // ESC * m nL nH

}  // namespace

void DotRaster::feed(std::span<const uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < pending_.size()) {
    const size_t used = interpret_at(at);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

size_t DotRaster::interpret_at(size_t at) {
  const size_t available = pending_.size() - at;
  const uint8_t* p = pending_.data() + at;
  if (p[0] == kLineFeed) {
    // The clamp keeps `y_` from overflowing on endless line feeds; at kMaxHeight every further dot
    // counts as clipped below.
    y_ = std::min(y_ + line_spacing_, kMaxHeight);
    x_ = 0;
    return 1;
  }
  if (p[0] == kCarriageReturn) {
    x_ = 0;
    return 1;
  }
  if (p[0] != kEsc) return 1;
  if (available < 2) return 0;
  switch (p[1]) {
    case kDefaultSpacing:
      line_spacing_ = kDefaultLineSpacing;
      return 2;
    case kReset:
      line_spacing_ = kDefaultLineSpacing;
      x_ = 0;
      return 2;
    case kSetLineSpacing:
      if (available < 3) return 0;
      line_spacing_ = p[2];
      return 3;
    case kBitImage: {
      if (available < kBitImageHeader) return 0;
      const size_t columns = size_t{p[3]} + 256 * size_t{p[4]};
      // Nothing is drawn until all the data is here, so a command retried on the next `feed` is
      // not printed twice. With nL 44 and nH 1 it has 300 columns and takes 305 bytes.
      if (available < kBitImageHeader + columns) return 0;
      const int column_width = p[2] == kSingleDensity ? 2 : 1;
      for (size_t i = 0; i < columns; ++i) print_column(p[kBitImageHeader + i], column_width);
      return kBitImageHeader + columns;
    }
    default:
      return 2;
  }
}

void DotRaster::print_column(uint8_t pins, int column_width) {
  for (int pin = 0; pin < kPins; ++pin) {
    if (!(pins & (0x80 >> pin))) continue;
    for (int dx = 0; dx < column_width; ++dx) set_dot(x_ + dx, y_ + pin * kPinPitch);
  }
  x_ = std::min(x_ + column_width, kMaxWidth);
  // The width follows the head, so blank columns count too.
  width_ = std::max(width_, x_);
}

void DotRaster::set_dot(int x, int y) {
  if (x >= kMaxWidth || y >= kMaxHeight) {
    clipped_right_ = clipped_right_ || x >= kMaxWidth;
    clipped_below_ = clipped_below_ || y >= kMaxHeight;
    return;
  }
  if (rows_.size() <= static_cast<size_t>(y)) rows_.resize(static_cast<size_t>(y) + 1);
  std::vector<bool>& row = rows_[static_cast<size_t>(y)];
  if (row.size() <= static_cast<size_t>(x)) row.resize(static_cast<size_t>(x) + 1);
  row[static_cast<size_t>(x)] = true;
}

bool DotRaster::dot(int x, int y) const {
  if (x < 0 || y < 0 || static_cast<size_t>(y) >= rows_.size()) return false;
  const std::vector<bool>& row = rows_[static_cast<size_t>(y)];
  // Rows grow separately and differ in length, so `x` is checked against its own row.
  return static_cast<size_t>(x) < row.size() && row[static_cast<size_t>(x)];
}

}  // namespace tessaly
