// Runs one parsed script block: the count rule, the data it takes, the
// export its row names and the output file it fills.
#pragma once

#include <cstdint>
#include <vector>

#include "script_commands.h"
#include "script_parser.h"

namespace corvil::script {

inline constexpr int16_t kScriptError = 254;
// All data and results of a block pass through one buffer of this size;
// large transfers go in pieces of it.
inline constexpr int32_t kBufferSize = 2100;

// The count rule: c the requested count, a the start, d the data length
// (-1: none), cap the size of the card area.
int64_t counted(int64_t c, int64_t a, int64_t d, int64_t cap);

// Calls the row's export for the block; 0, 254 or the export's status.
int16_t dispatch(int32_t handle, const Command& command, const CommandPart& part,
                 const std::vector<uint8_t>& data);

}  // namespace corvil::script
