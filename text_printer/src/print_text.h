// The lines to print, from the bytes of the file: converted to GB2312 when
// the file is in another character set, tabs expanded when asked for. The
// notes and warnings this gives go to `messages`.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace tessaly {

std::vector<std::string> prepare_lines(std::string_view bytes, const Options& options,
                                       std::ostream& messages);

// Names the lines (in a warning) that are wider than `paper_mm` in the size
// mode named by `mode_text`; nothing for a mode that prints nothing.
void flag_wide_lines(const std::vector<std::string>& lines, std::string_view mode_text,
                     double paper_mm, std::ostream& messages);

}  // namespace tessaly
