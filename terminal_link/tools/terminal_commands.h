// The commands that are one exchange (or a few) with the terminal: ls, rm,
// exists, run, time, info and poll.
#pragma once

#include "command_line.h"
#include "exit_status.h"
#include "terminal_session.h"

namespace quillon_tool {

ExitStatus list_files(TerminalSession& session, const Invocation& invocation);
ExitStatus remove_files(TerminalSession& session, const Invocation& invocation);
ExitStatus file_exists(TerminalSession& session, const Invocation& invocation);
ExitStatus run_program(TerminalSession& session, const Invocation& invocation);
ExitStatus set_clock(TerminalSession& session, const Invocation& invocation);
ExitStatus show_info(TerminalSession& session, const Invocation& invocation);
ExitStatus poll_records(TerminalSession& session, const Invocation& invocation);

}  // namespace quillon_tool
