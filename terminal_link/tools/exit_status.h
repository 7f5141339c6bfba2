// The tool's exit statuses, one per kind of failure, and how a library
// result code of each command maps to them.
#pragma once

#include <cstdint>

namespace quillon_tool {

enum ExitStatus : int {
  kExitOk = 0,
  // `exists`: the terminal has no file of that name (an answer, not a fault).
  kExitAbsent = 1,
  kExitUsage = 2,
  // The serial port (or the device named for it) cannot be opened.
  kExitPortUnavailable = 3,
  // No answer: the terminal is silent, cannot be woken, or the modem did not
  // connect.
  kExitUnreachable = 4,
  // The terminal answered, but not as the protocol says: NAK on every send,
  // frames with bad checks, a reply of the wrong kind, a listing too long.
  kExitLineFailure = 5,
  // The terminal answered and refused (no such file or program, a setting
  // it does not take).
  kExitRefused = 6,
  // A file on this computer cannot be read, written or renamed.
  kExitHostFile = 7,
  // SIGINT or SIGTERM ended the command.
  kExitInterrupted = 130,
};

// The status of a command's library result code: the link's failures by
// kind, the host-file codes as kExitHostFile, and every other code (the
// terminal's refusals: 2, 48, 49, 53, 64, 65, 80) as kExitRefused.
ExitStatus status_of_link_result(int32_t code);

}  // namespace quillon_tool
