// The picture of what the printer would print, drawn instead of printing.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "glyph_tables.h"

namespace tessaly {

// Renders every line in the size mode, as it would be sent, interprets the
// stream as the printer does and writes the dots as a PNG picture of the
// paper, `paper_mm` wide (what lies beyond is drawn grey). Tells on
// `messages` where the picture went, or why it could not be written. True
// when it was written.
bool write_preview(const std::vector<std::string>& lines, std::string_view mode_text,
                   const GlyphTables& tables, const std::string& path, double paper_mm,
                   std::ostream& messages);

}  // namespace tessaly
