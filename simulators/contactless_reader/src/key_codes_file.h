// The reader's key-load code table from a text file, in the format the
// library reads from FERRUND_KEY_CODES, so that one file serves both ends:
// one entry per line, "<kind> <sector> <12 hex digits>", kind 0 or 1, sector
// 0 to 15, no zero byte in the code; blank lines and text from '#' to the
// end of a line are ignored.
#pragma once

#include <optional>
#include <string>

#include "contactless_reader_sim/reader_simulator.h"

namespace contactless_sim {

// The default table of `reader_kind` overlaid with the file's entries for
// that kind; nullopt when any line is malformed or names an entry twice.
std::optional<KeyLoadTable> parse_key_codes(const std::string& text, int reader_kind);

}  // namespace contactless_sim
