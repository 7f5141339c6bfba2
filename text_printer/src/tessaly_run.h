// The whole run of tessaly: check the file, load the glyph tables, render and
// send every line to the printer port. Kept apart from main() so tests run it
// in-process with their own tables, error stream and clock.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "glyph_tables.h"

namespace tessaly {

// Exit statuses of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFileMissing = 1;     // file not named, missing or a directory
inline constexpr int kExitFileUnreadable = 2;  // file exists but could not be read
inline constexpr int kExitLinesNotSent = 3;    // at least one line did not reach the port
inline constexpr int kExitArgumentsEmpty = 4;  // port or mode argument missing or empty
inline constexpr int kExitNoGlyphTables = 5;   // a glyph table is missing or short

// The pause after every line, on the platform clock.
inline constexpr uint32_t kLinePauseMs = 100;

// `arguments` are the command-line arguments after the program name:
// port, mode, file. Messages go to `messages`.
int run_tessaly(std::span<const std::string_view> arguments, const GlyphTables& tables,
                std::ostream& messages);

}  // namespace tessaly
