// SIGINT and SIGTERM end the tool cleanly: the handler only notes the
// signal, and the commands look at it between exchanges (a library call in
// progress runs to its end, so a transfer stops between two blocks). A
// second signal acts as if no handler were installed.
#pragma once

#include <cstdint>

namespace quillon_tool {

void install_interruption_handlers();
bool interrupted();
// Waits `ms` milliseconds or until a signal arrives, blocking in the OS.
// False when interrupted.
bool pause_unless_interrupted(int32_t ms);

}  // namespace quillon_tool
