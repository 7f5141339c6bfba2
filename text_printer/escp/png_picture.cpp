/*
 * Renders a raster into an 8-bit grey buffer and hands it to libpng. The options are checked
 * first, then the size in pixels, and only then is the buffer allocated. Paper is laid down before
 * the grey area, and ink last, so that dots stay visible on both.
 */
#include "png_picture.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessaly {
namespace {

constexpr uint8_t kPaper = 0xFF;
constexpr uint8_t kInk = 0x00;
constexpr uint8_t kBeyondPaper = 0xC8;
constexpr uint8_t kBeyondPaperInk = 0x78;
constexpr int kMaxScale = 16;
constexpr int kMaxMargin = 1024;
constexpr size_t kMaxPixels = size_t{1} << 27;

}  // namespace

bool write_png_picture(const DotRaster& raster, const std::string& path,
                       const PictureOptions& options, std::string& error) {
  if (options.scale < 1 || options.scale > kMaxScale || options.margin < 0 ||
      options.margin > kMaxMargin || options.paper_width < 0 ||
      options.paper_width > DotRaster::kMaxWidth) {
    error = "scale must be 1 to 16, margin 0 to 1024 and paper width 0 to 16384";
    return false;
  }
  const int scale = options.scale;
  const int paper = options.paper_width;
  const int width_units = std::max(raster.width(), paper) + 2 * options.margin;
  // Each dot is drawn at its size, kDotHeight rows from the row it is on: the
  // pins of one pass stand two rows apart, and drawn a row tall a solid
  // stroke of the tall modes came out hatched.
  const int drawn_rows = raster.height() > 0 ? raster.height() + DotRaster::kDotHeight - 1 : 0;
  // With 960 units of width, 100 rows, margin 8 and scale 2 the picture is (960 + 16) * 2 = 1952
  // by (101 + 16) * 2 = 234 pixels.
  const int height_units = drawn_rows + 2 * options.margin;
  const size_t width = static_cast<size_t>(width_units) * scale;
  const size_t height = static_cast<size_t>(height_units) * scale;
  // One byte is held per pixel, so this caps the buffer at 128 MiB.
  if (width * height > kMaxPixels) {
    error = "the picture would be too large; use a smaller scale";
    return false;
  }
  std::vector<uint8_t> pixels(width * height, kPaper);
  if (paper > 0) {
    // The left margin stays white, the right one turns grey. `width_units` is at least paper plus
    // both margins, so `edge` never passes the end of a row.
    const size_t edge = static_cast<size_t>(paper + options.margin) * scale;
    for (size_t row = 0; row < height; ++row) {
      std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(row * width + edge),
                pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * width), kBeyondPaper);
    }
  }
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (!raster.dot(x, y)) continue;
      const uint8_t ink = paper > 0 && x >= paper ? kBeyondPaperInk : kInk;
      const size_t left = static_cast<size_t>(x + options.margin) * scale;
      const size_t top = static_cast<size_t>(y + options.margin) * scale;
      // Dots on neighbouring rows overlap here; the shade depends on `x` alone, so the drawing
      // order does not matter.
      for (int dy = 0; dy < scale * DotRaster::kDotHeight; ++dy) {
        for (int dx = 0; dx < scale; ++dx) pixels[(top + dy) * width + left + dx] = ink;
      }
    }
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  // A row stride of 0 tells libpng that the rows are packed without padding, as they are in
  // `pixels`.
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace tessaly
