// Fuzz target for the ESC/P interpreter behind tessaly_escp_png and
// tessaly_virtual_printer: any byte stream (bit images whose declared length
// runs past the data, huge line spacings, commands cut at the end or between
// two feeds) must stay within the raster.
//
// The first input byte only chooses where (in 255ths) the stream is cut for the second
// raster; the rest is the stream. Checked:
//   - one feed of the whole stream, and the same stream fed as one piece up
//     to the cut and then byte by byte, end in the same state (a command cut
//     between feeds waits for the rest);
//   - the size, the head and the dots stay within the raster's limits; the
//     raster is only as tall as its lowest dot.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "dot_raster.h"

namespace {

using tessaly::DotRaster;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "tessaly_escp_fuzz: %s\n", what);
  std::abort();
}

void check_limits(const DotRaster& raster) {
  require(raster.width() >= 0 && raster.width() <= DotRaster::kMaxWidth, "width out of range");
  require(raster.height() >= 0 && raster.height() <= DotRaster::kMaxHeight, "height out of range");
  require(raster.head_x() >= 0 && raster.head_x() <= raster.width(), "head beyond the width");
  require(raster.head_y() >= 0 && raster.head_y() <= DotRaster::kMaxHeight, "head below the paper");
  // Asking outside the raster is answered, never read out of bounds.
  const int w = raster.width(), h = raster.height();
  for (int x : {-1, 0, w - 1, w, DotRaster::kMaxWidth}) {
    for (int y : {-1, 0, h - 1, h, DotRaster::kMaxHeight}) {
      if (x < 0 || y < 0 || x >= w || y >= h) require(!raster.dot(x, y), "dot outside");
    }
  }
  if (h > 0) {
    bool lowest_row_printed = false;
    for (int x = 0; x < w && !lowest_row_printed; ++x) lowest_row_printed = raster.dot(x, h - 1);
    require(lowest_row_printed, "the raster grew past its lowest dot");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> stream(data + 1, size - 1);
  const size_t cut = stream.size() * data[0] / 255;

  DotRaster whole;
  whole.feed(stream);
  check_limits(whole);

  // The first piece in one feed, the rest a byte at a time: a command may be
  // cut anywhere.
  DotRaster pieces;
  pieces.feed(stream.first(cut));
  check_limits(pieces);
  for (size_t i = cut; i < stream.size(); ++i) pieces.feed(stream.subspan(i, 1));
  require(pieces == whole, "feeding in pieces ends elsewhere than one feed");
  return 0;
}
