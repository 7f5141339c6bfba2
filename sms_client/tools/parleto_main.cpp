// parleto: sends and receives text messages through the SMS service, on
// the exported functions of libparleto.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "interruption.h"
#include "session.h"
#include "settings.h"

namespace {

using namespace parleto_tool;

// Goes to standard output for --help, and to standard error after the message of a usage error.
// The commands listed here must agree with kCommands and run_command.
const char kUsage[] =
    "usage: parleto [options] send NUMBER [TEXT|-]\n"
    "       parleto [options] batch FILE|-\n"
    "       parleto [options] receive [--follow]\n"
    "       parleto [options] status ID\n"
    "       parleto [options] balance\n"
    "       parleto [options] cancel ID\n"
    "       parleto [options] passwd\n"
    "Sends and receives text messages through the SMS service named in the\n"
    "settings file (parleto(1) describes it).\n"
    "  send       send TEXT (from standard input when - or none) to NUMBER\n"
    "  batch      send one message per line of FILE: NUMBER, blanks, text\n"
    "  receive    print the messages waiting, one per line\n"
    "  status     print the service's status of a message sent\n"
    "  balance    print how many messages the account may still send\n"
    "  cancel     cancel a message not sent yet\n"
    "  passwd     change the account's password (asked twice)\n"
    "Options:\n"
    "  --config FILE     the settings file (default\n"
    "                    $XDG_CONFIG_HOME/parleto/config or ~/.config/parleto/config)\n"
    "  --json            print results as JSON Lines, one object per line\n"
    "  --follow          receive: keep printing messages as they arrive, until\n"
    "                    interrupted\n"
    "  --extension EXT   send: the sender extension\n"
    "  --at TIME         send: when the service is to send it, \"YYYY-MM-DD hh:mm:ss\"\n"
    "  -h, --help        print this help and exit\n"
    "  --version         print the version and exit\n"
    "Passwords come from the settings file, PARLETO_PASSWORD or a prompt, never\n"
    "from the command line.\n"
    "Exit status: 0 done; 1 refused by the service; 2 usage, settings or input\n"
    "error; 3 cannot connect; 4 login refused; 5 time-out; 130 interrupted.\n";

// Returns kExitUsage so that a failed check in main can end with `return usage_error(...)`.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "parleto: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

struct CommandLine {
  std::string config;
  bool json = false;
  bool follow = false;
  SendOptions send;
  std::vector<std::string> words;  // the subcommand and its arguments
};

// run_command tests for each of these names but passwd, which is its fall-through. A name added
// here without a branch there would run passwd.
const char* const kCommands[] = {"send",    "batch",  "receive", "status",
                                 "balance", "cancel", "passwd"};

bool known_command(const std::string& name) {
  for (const char* command : kCommands)
    if (name == command) return true;
  return false;
}

// Expects a name that known_command accepted, since whatever matches no branch ends in
// passwd_command. Send options and --follow reach only send and receive; main has refused them for
// the other commands.
int run_command(Context& context, const std::string& command,
                const std::vector<std::string>& arguments, const CommandLine& line) {
  if (command == "send") return send_command(context, arguments, line.send);
  if (command == "batch") return batch_command(context, arguments);
  if (command == "receive") return receive_command(context, line.follow);
  if (command == "status") return status_command(context, arguments);
  if (command == "balance") return balance_command(context);
  if (command == "cancel") return cancel_command(context, arguments);
  return passwd_command(context);
}

}  // namespace

int main(int argc, char** argv) {
  // Texts are in the locale's character set; the library converts them.
  std::setlocale(LC_ALL, "");

  CommandLine line;
  bool options_end = false;
  // Options and words may be mixed: `send --json NUMBER` works like `--json send NUMBER`. An
  // option given twice keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    // A lone - is a word, as it stands for standard input. After -- everything is a word: `send
    // NUMBER -- -5` gives send, NUMBER and -5, where without the -- the -5 would be refused as an
    // unknown option.
    if (options_end || arg == "-" || arg.rfind("-", 0) != 0) {
      line.words.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::printf("parleto %s\n", PARLETO_TOOL_VERSION);
      return kExitOk;
    } else if (arg == "--json") {
      line.json = true;
    } else if (arg == "--follow") {
      line.follow = true;
    } else if (arg == "--config" && has_value) {
      // ++i steps over the value so that the loop does not read it again as an argument. The value
      // is taken whatever it looks like: in `--config --json` the file is named --json.
      line.config = argv[++i];
    } else if (arg == "--extension" && has_value) {
      line.send.extension = argv[++i];
    } else if (arg == "--at" && has_value) {
      line.send.send_time = argv[++i];
    } else if (arg.rfind("--password", 0) == 0 || arg.rfind("--proxy-password", 0) == 0) {
      // The prefix test catches --password=X as well. This branch has to come before the last one,
      // which prints the argument and would repeat the password on standard error.
      return usage_error(
          "no option takes a password (other users can see a command line): put it in the "
          "settings file, in PARLETO_PASSWORD, or type it when asked");
    } else {
      // Also reached by --config, --extension or --at as the last argument, because has_value is
      // false then.
      return usage_error("unknown option or missing value: " + arg);
    }
  }
  if (line.words.empty()) return usage_error("no command given");
  const std::string command = line.words[0];
  if (!known_command(command)) return usage_error("unknown command: " + command);
  const std::vector<std::string> arguments(line.words.begin() + 1, line.words.end());
  if (line.follow && command != "receive") return usage_error("--follow is for receive only");
  if ((!line.send.extension.empty() || !line.send.send_time.empty()) && command != "send")
    return usage_error("--extension and --at are for send only");
  if ((command == "receive" || command == "balance" || command == "passwd") && !arguments.empty())
    return usage_error(command + " takes no argument");

  const std::string path = line.config.empty() ? default_settings_path() : line.config;
  if (path.empty()) return usage_error("no settings file: give --config FILE (HOME is not set)");
  std::string error;
  auto settings = read_settings(path, error);
  if (!settings) {
    complain(error);
    return kExitUsage;
  }

  // Before the first library call: its threads inherit the blocked signals.
  watch_interruptions();
  // Starts with a copy of the settings; password_from_file and available keep their defaults until
  // log_in sets them.
  Context context{*settings, line.json};
  const int status = run_command(context, command, arguments, line);
  // Must come after the last library call and before the return, which starts destroying the
  // library's state. It waits for the mutex that the signal thread holds during Sms_DisConnect, so
  // a close under way finishes first and a later signal skips the call.
  end_interruption_watch();
  return status;
}
