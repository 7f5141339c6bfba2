// tessaly_escp_png <stream> <picture.png> [scale]
//
// Draws what a 9-pin printer would print from an ESC/P bit-image stream (for
// example the output of tessaly sent to a file) as a PNG picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "dot_raster.h"
#include "png_picture.h"

namespace {

constexpr const char* kUsage = "usage: tessaly_escp_png <stream> <picture.png> [scale 1-16]\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage
              << "Draws an ESC/P bit-image stream as a PNG picture, each dot scale x scale\n"
                 "pixels (default 1).\n"
                 "  --help  show this text\n";
    return 0;
  }
  if (argc < 3 || argc > 4) {
    std::cerr << kUsage;
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "tessaly_escp_png: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  tessaly::DotRaster raster;
  raster.feed(stream);
  tessaly::PictureOptions options;
  if (argc == 4) options.scale = std::atoi(argv[3]);
  std::string error;
  if (!tessaly::write_png_picture(raster, argv[2], options, error)) {
    std::cerr << "tessaly_escp_png: " << error << "\n";
    return 1;
  }
  if (raster.clipped()) std::cerr << "tessaly_escp_png: dots beyond the paper were dropped\n";
  return 0;
}
