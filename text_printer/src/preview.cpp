#include "preview.h"

#include "dot_raster.h"
#include "line_layout.h"
#include "line_renderer.h"
#include "messages.h"
#include "png_picture.h"

namespace tessaly {
namespace {

constexpr double kMmPerInch = 25.4;
// Pixels per printer unit: 2 shows the dots apart; a long text that would
// make too large a picture at 2 is drawn at 1.
constexpr int kScales[] = {2, 1};

}  // namespace

bool write_preview(const std::vector<std::string>& lines, std::string_view mode_text,
                   const GlyphTables& tables, const std::string& path, double paper_mm,
                   std::ostream& messages) {
  DotRaster raster;
  // The first lines (1 = the first) that ran past the picture's right edge
  // and past its last row; 0 for none.
  size_t cut_right = 0, cut_below = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    raster.feed(render_line(lines[i], mode_text, tables));
    if (raster.clipped_right() && cut_right == 0) cut_right = i + 1;
    if (raster.clipped_below() && cut_below == 0) cut_below = i + 1;
  }
  PictureOptions picture;
  picture.paper_width = static_cast<int>(paper_mm / kMmPerInch * kUnitsPerInch);
  std::string error;
  bool written = false;
  for (int scale : kScales) {
    picture.scale = scale;
    error.clear();
    if ((written = write_png_picture(raster, path, picture, error))) break;
  }
  if (!written) {
    show_message(messages, kErrorCaption, preview_failed_text(path, error));
    return false;
  }
  if (cut_right > 0) {
    show_message(messages, kWarningCaption,
                 preview_cut_right_text(cut_right, DotRaster::kMaxWidth));
  }
  if (cut_below > 0) {
    show_message(messages, kWarningCaption,
                 preview_cut_below_text(cut_below, DotRaster::kMaxHeight));
  }
  show_message(messages, kInformationCaption, preview_written_text(path));
  return true;
}

}  // namespace tessaly
