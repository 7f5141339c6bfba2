// Asks for a password on the controlling terminal without echoing it.
#pragma once

#include <string>

namespace parleto_tool {

enum class PromptResult { kRead, kNoTerminal, kInterrupted, kEnded };

// Writes `prompt` to /dev/tty, turns echo off, reads one line, and puts the
// terminal back as it was on every way out (the line read, end of input, an
// interruption). The line's newline is not part of `secret`.
PromptResult prompt_secret(const std::string& prompt, std::string& secret);

}  // namespace parleto_tool
