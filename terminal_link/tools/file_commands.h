// get and put: a file from the terminal to this computer and back, block
// by block with a progress bar, ended cleanly when interrupted.
#pragma once

#include "command_line.h"
#include "exit_status.h"
#include "terminal_session.h"

namespace quillon_tool {

// Fetches the terminal file into a temporary file beside the local one and
// renames it into place once whole, so no partial file ever has the final
// name; an interrupted or failed fetch removes the temporary file.
ExitStatus get_file(TerminalSession& session, const Invocation& invocation);
// Sends a local file. The terminal takes the file into its store only with
// the end command, which an interrupted or failed send never gives.
ExitStatus put_file(TerminalSession& session, const Invocation& invocation);

}  // namespace quillon_tool
