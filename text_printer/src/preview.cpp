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
  for (const std::string& line : lines) raster.feed(render_line(line, mode_text, tables));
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
  if (raster.clipped()) show_message(messages, kWarningCaption, kPreviewCutText);
  show_message(messages, kInformationCaption, preview_written_text(path));
  return true;
}

}  // namespace tessaly
