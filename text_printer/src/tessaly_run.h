// The whole run of tessaly: check the file, load the glyph tables, render and
// send every line to the printer port. Kept apart from main() so tests run it
// in-process with their own tables, error stream and clock.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "glyph_tables.h"
#include "tessaly.h"

namespace tessaly {

// Exit statuses of the program (documented in tessaly.h).
inline constexpr int kExitSuccess = TESSALY_EXIT_SUCCESS;
inline constexpr int kExitFileMissing = TESSALY_EXIT_FILE_MISSING;
inline constexpr int kExitFileUnreadable = TESSALY_EXIT_FILE_UNREADABLE;
inline constexpr int kExitLinesNotSent = TESSALY_EXIT_LINES_NOT_SENT;
inline constexpr int kExitArgumentsEmpty = TESSALY_EXIT_ARGUMENTS_EMPTY;
inline constexpr int kExitNoGlyphTables = TESSALY_EXIT_NO_GLYPH_TABLES;
inline constexpr int kExitBadOption = TESSALY_EXIT_BAD_OPTION;
inline constexpr int kExitPreviewFailed = TESSALY_EXIT_PREVIEW_FAILED;
inline constexpr int kExitBadPort = TESSALY_EXIT_BAD_PORT;

// The pause after every line, on the platform clock.
inline constexpr uint32_t kLinePauseMs = 100;

// `arguments` are the command-line arguments after the program name:
// options, then port, mode, file; or the help option alone. Messages go to `messages`, the
// usage asked for with the help option to `output`.
int run_tessaly(std::span<const std::string_view> arguments, const GlyphTables& tables,
                std::ostream& messages, std::ostream& output);

}  // namespace tessaly
