// Writes the dots of a DotRaster as a PNG picture: black dots on white paper.
#pragma once

#include <string>

#include "dot_raster.h"

namespace tessaly {

struct PictureOptions {
  int scale = 2;   // pixels per raster unit, in each direction
  int margin = 8;  // white border, in raster units
};

// False (with `error` set) when the picture cannot be written.
bool write_png_picture(const DotRaster& raster, const std::string& path,
                       const PictureOptions& options, std::string& error);

}  // namespace tessaly
