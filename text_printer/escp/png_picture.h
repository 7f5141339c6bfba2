// Writes the dots of a DotRaster as a PNG picture: black dots on white paper,
// each dot as tall as a pin's dot (DotRaster::kDotHeight rows).
#pragma once

#include <string>

#include "dot_raster.h"

namespace tessaly {

struct PictureOptions {
  int scale = 2;   // pixels per raster unit, in each direction
  int margin = 8;  // white border, in raster units
  // Printable width in raster units; 0: as wide as the dots. Right of it the
  // picture is grey, and dots there, which the printer cannot print, grey too.
  int paper_width = 0;
};

// False (with `error` set) when the picture cannot be written.
bool write_png_picture(const DotRaster& raster, const std::string& path,
                       const PictureOptions& options, std::string& error);

}  // namespace tessaly
