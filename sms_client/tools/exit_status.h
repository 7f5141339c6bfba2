// The exit statuses of parleto, one per kind of failure (parleto(1) lists
// them): scripts tell a wrong password from an unreachable server.
#pragma once

namespace parleto_tool {

constexpr int kExitOk = 0;
// The service answered and refused: a message not accepted, a blocked or
// invalid number, a cancel or password change refused.
constexpr int kExitRefused = 1;
// The command line, the settings file, an input file, or a password that
// could not be had.
constexpr int kExitUsage = 2;
// The server (or the proxy, or the gateway) could not be reached, or the
// link was lost.
constexpr int kExitUnreachable = 3;
// The service refused the login.
constexpr int kExitLoginRefused = 4;
// No reply within the time-out.
constexpr int kExitTimeout = 5;
// Interrupted by a signal: 128 + its number (130 for SIGINT).
constexpr int kExitSignalBase = 128;

}  // namespace parleto_tool
