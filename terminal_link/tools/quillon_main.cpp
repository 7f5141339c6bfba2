// quillon: the daily jobs with a handheld data terminal from the command
// line (list, fetch, send and delete files, run a program, set the clock,
// show what the terminal is, collect its records), through libquillon's
// exports as any host program uses them.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_status.h"
#include "file_commands.h"
#include "interruption.h"
#include "quillon.h"
#include "terminal_commands.h"
#include "terminal_session.h"

using namespace quillon_tool;

namespace {

ExitStatus run_command(TerminalSession& session, const Invocation& invocation) {
  switch (invocation.command) {
    case Command::ls:
      return list_files(session, invocation);
    case Command::get:
      return get_file(session, invocation);
    case Command::put:
      return put_file(session, invocation);
    case Command::rm:
      return remove_files(session, invocation);
    case Command::exists:
      return file_exists(session, invocation);
    case Command::run:
      return run_program(session, invocation);
    case Command::time:
      return set_clock(session, invocation);
    case Command::info:
      return show_info(session, invocation);
    case Command::poll:
      return poll_records(session, invocation);
    case Command::none:
      break;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation;
  std::string error;
  if (!parse_command_line(std::vector<std::string>(argv + 1, argv + argc), invocation, error)) {
    std::fprintf(stderr, "quillon: %s\n%s", error.c_str(), usage_text());
    return kExitUsage;
  }
  if (invocation.help) {
    std::fputs(usage_text(), stdout);
    return kExitOk;
  }
  if (invocation.version) {
    std::printf("quillon %s (libquillon version %d)\n", QUILLON_TOOL_VERSION,
                static_cast<int>(HM_version()));
    return kExitOk;
  }
  install_interruption_handlers();
  TerminalSession session(invocation);
  ExitStatus status = session.open();
  if (status != kExitOk) return status;
  // A dial waits for the modem's answer: a signal during it ends the call
  // before the command begins.
  if (interrupted()) return kExitInterrupted;
  status = run_command(session, invocation);
  const ExitStatus closed = session.close();
  if (status == kExitOk) status = closed;
  std::fflush(stdout);
  // A signal that came during the last exchange still ends the command as
  // interrupted, once that exchange is over.
  if (interrupted()) return kExitInterrupted;
  return status;
}
