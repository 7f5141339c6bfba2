/*
 * Turns the argument list into an Invocation in two stages. One pass from left to right sorts
 * arguments into words and options and stores each option's value at once; after it, the first
 * word is looked up as the command and the rest are checked as its operands. Whether an option
 * suits the command is decided last, from the names gathered on the way, so options may stand
 * before or after the command. The first error stops the parse with its text in `error`, and the
 * Invocation may by then be partly filled.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace quillon_tool {
namespace {

// The defaults for port, baud, address and interval repeat the initializers in Invocation, and the
// exit statuses repeat the ExitStatus enum, so a change there needs the same change in this text.
constexpr const char kUsage[] =
    "usage: quillon [OPTIONS] COMMAND [ARGUMENTS]\n"
    "Talks to a handheld data terminal on a serial line (or through a modem).\n"
    "\n"
    "Commands:\n"
    "  ls [--json]              list the terminal's files\n"
    "  get [--save-mode MODE] REMOTE [LOCAL]\n"
    "                           copy terminal file REMOTE to LOCAL (default: REMOTE\n"
    "                           in the current directory; a directory: into it)\n"
    "  put LOCAL [REMOTE]       copy file LOCAL to the terminal (default name: the\n"
    "                           last part of LOCAL)\n"
    "  rm NAME...               delete files on the terminal\n"
    "  exists NAME              exit 0 when the terminal holds NAME, 1 when not\n"
    "  run PROGRAM              start a program on the terminal\n"
    "  time --set [CLOCK]       set the terminal's clock to CLOCK, digits as\n"
    "                           YYYYMMDDhhmmss (default: this computer's local time)\n"
    "  info [--json]            identification, memory report, program\n"
    "  poll [--once] [--interval MS]\n"
    "                           print each record the terminal sends, until\n"
    "                           interrupted (--once: until it has nothing more)\n"
    "\n"
    "Options:\n"
    "  --port PORT              COMn (the device in variable COMn, else\n"
    "                           /dev/ttyS<n-1>) or a device path (default COM1)\n"
    "  --baud N                 line speed in baud (default 9600)\n"
    "  --address A              the terminal's address, one character (default 1)\n"
    "  --modem NUMBER           dial NUMBER through a modem on the port first and\n"
    "                           hang up at the end\n"
    "  --timeout MS             reply wait in milliseconds (default 400)\n"
    "  --esc-delay MS           pause before each acknowledgement and after each\n"
    "                           exchange, in milliseconds (default 10)\n"
    "  --power-saving           wake the terminal from power saving for each\n"
    "                           command and send it back to sleep after\n"
    "  --progress               show the transfer progress bar even when standard\n"
    "                           error is not a terminal\n"
    "  --no-progress            never show it\n"
    "  --json                   ls, info: print JSON\n"
    "  --save-mode MODE         get: new (default: never overwrite, choose a free\n"
    "                           name), overwrite, or append\n"
    "  --set                    time: set the clock\n"
    "  --once                   poll: stop when the terminal has nothing to send\n"
    "  --interval MS            poll: pause while the terminal has nothing to send\n"
    "                           (default 1000)\n"
    "  -h, --help               print this help and exit\n"
    "  --version                print the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 exists: no such file; 2 usage; 3 the port cannot be\n"
    "opened; 4 no answer (terminal silent, asleep, or the modem did not connect);\n"
    "5 line or protocol failure; 6 refused by the terminal; 7 file error on this\n"
    "computer; 130 interrupted. QUILLON_DEBUG=1 traces every byte on the line.\n";

// One row per command: the word typed, matched exactly and with case, and the inclusive range of
// operands accepted after it.
struct CommandName {
  std::string_view name;
  Command command;
  size_t min_operands;
  size_t max_operands;
};

// The largest size_t, so the test count > max_operands can't be true and `rm` takes as many names
// as given.
constexpr size_t kAny = static_cast<size_t>(-1);
constexpr CommandName kCommands[] = {
    {"ls", Command::ls, 0, 0},     {"get", Command::get, 1, 2},       {"put", Command::put, 1, 2},
    {"rm", Command::rm, 1, kAny},  {"exists", Command::exists, 1, 1}, {"run", Command::run, 1, 1},
    {"time", Command::time, 0, 1}, {"info", Command::info, 0, 0},     {"poll", Command::poll, 0, 0},
};

// Which command an option belongs to (none: a global option).
struct CommandOption {
  std::string_view option;
  Command command;
  // The default `none` matches nothing in the check, because by then the looked-up command is one
  // of the table's.
  Command also = Command::none;
};
// An option missing from this table is accepted with every command, so a new option meant for one
// command needs a row here as well as its parsing.
constexpr CommandOption kCommandOptions[] = {
    {"--json", Command::ls, Command::info},
    {"--save-mode", Command::get},
    {"--set", Command::time},
    {"--once", Command::poll},
    {"--interval", Command::poll},
};

// Reads a plain decimal count from 0 to 3600000 and leaves `value` untouched on failure. The same
// ceiling applies to --baud, which uses this too.
bool parse_count(const std::string& text, int32_t& value) {
  // strtol would accept leading blanks and a sign and stop quietly at trailing text, so " 5", "+5"
  // and "5ms" are refused beforehand.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  // errno catches numbers too long for a long; the limit also keeps the cast to int32_t from
  // losing anything.
  if (errno != 0 || parsed > 3600000) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// Checks and stores the value of one option that takes_value has accepted. A name with no branch
// here falls through to true and its value is dropped, so both lists must change together. A
// repeated option overwrites the earlier value.
bool parse_value(const std::string& option, const std::string& value, Invocation& invocation,
                 std::string& error) {
  if (option == "--port") {
    if (value.empty()) {
      error = "--port needs a port (COMn) or a device path";
      return false;
    }
    invocation.port = value;
  } else if (option == "--baud") {
    int32_t baud = 0;
    // Values below 10 would be taken for the library's speed codes.
    if (!parse_count(value, baud) || baud < 50) {
      error = "--baud needs a line speed in baud, such as 9600";
      return false;
    }
    invocation.baud = baud;
  } else if (option == "--address") {
    // size() counts bytes, so one character that UTF-8 encodes in several bytes is refused too.
    if (value.size() != 1) {
      error = "--address needs one character, such as 1";
      return false;
    }
    invocation.address = value[0];
  } else if (option == "--modem") {
    // The number goes into the dial command as it stands: no line break.
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
      error = "--modem needs the number to dial";
      return false;
    }
    invocation.modem_number = value;
  } else if (option == "--timeout" || option == "--esc-delay" || option == "--interval") {
    int32_t ms = 0;
    if (!parse_count(value, ms)) {
      error = option + " needs milliseconds (0 to 3600000)";
      return false;
    }
    if (option == "--timeout") {
      invocation.timeout_ms = ms;
    } else if (option == "--esc-delay") {
      invocation.esc_delay_ms = ms;
    } else {
      invocation.interval_ms = ms;
    }
  } else if (option == "--save-mode") {
    if (value == "new") {
      invocation.save_mode = SaveMode::new_name;
    } else if (value == "overwrite") {
      invocation.save_mode = SaveMode::overwrite;
    } else if (value == "append") {
      invocation.save_mode = SaveMode::append;
    } else {
      error = "--save-mode is new, overwrite or append";
      return false;
    }
  }
  return true;
}

// Decides whether the parser consumes the next argument. A name left out here goes to set_flag
// instead and ends as an unknown option.
bool takes_value(const std::string& option) {
  for (std::string_view name : {"--port", "--baud", "--address", "--modem", "--timeout",
                                "--esc-delay", "--save-mode", "--interval"}) {
    if (option == name) return true;
  }
  return false;
}

// Returns false for a name it doesn't know, which the caller reports as an unknown option.
// --progress and --no-progress write the same field, so the later one wins.
bool set_flag(const std::string& option, Invocation& invocation) {
  if (option == "--power-saving") {
    invocation.power_saving = true;
  } else if (option == "--progress") {
    invocation.progress = ProgressChoice::always;
  } else if (option == "--no-progress") {
    invocation.progress = ProgressChoice::never;
  } else if (option == "--json") {
    invocation.json = true;
  } else if (option == "--set") {
    invocation.set_clock = true;
  } else if (option == "--once") {
    invocation.once = true;
  } else if (option == "-h" || option == "--help") {
    invocation.help = true;
  } else if (option == "--version") {
    invocation.version = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

const char* usage_text() {
  return kUsage;
}

bool parse_command_line(const std::vector<std::string>& arguments, Invocation& invocation,
                        std::string& error) {
  std::vector<std::string> words;
  std::vector<std::string> options_seen;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    // A lone "-" and an empty argument are too short to be options and count as words.
    if (options_ended || option.size() < 2 || option[0] != '-') {
      words.push_back(option);
      continue;
    }
    if (option == "--") {
      // Only the first "--" is swallowed; later arguments are words even with a dash, so `rm --
      // -old` deletes "-old".
      options_ended = true;
      continue;
    }
    std::string value;
    bool has_inline_value = false;
    // Splits at the first '=' only: "--port=/dev/a=b" gives the value "/dev/a=b". Single-dash
    // arguments aren't split.
    if (const size_t equals = option.find('='); option.starts_with("--") && equals != option.npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
      has_inline_value = true;
    }
    // Kept without any "=value", so that it compares equal to the names in kCommandOptions.
    options_seen.push_back(option);
    if (takes_value(option)) {
      if (!has_inline_value) {
        if (i + 1 >= arguments.size()) {
          error = option + " needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like, even with a leading dash, and the
        // loop then skips it.
        value = arguments[++i];
      }
      if (!parse_value(option, value, invocation, error)) return false;
    } else if (has_inline_value || !set_flag(option, invocation)) {
      // Also reached when a flag is given a value, as in "--json=1"; arguments[i] still holds the
      // full text for the message.
      error = "unknown option " + arguments[i];
      return false;
    }
  }
  // Help and version need no command, so `command` stays `none` and the caller must look at these
  // flags first. A bad option anywhere in the arguments has already failed by now.
  if (invocation.help || invocation.version) return true;
  if (words.empty()) {
    error = "no command given";
    return false;
  }
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandName& c) { return c.name == words[0]; });
  if (found == std::end(kCommands)) {
    error = "unknown command " + words[0];
    return false;
  }
  invocation.command = found->command;
  invocation.operands.assign(words.begin() + 1, words.end());
  const size_t count = invocation.operands.size();
  // For example, `get a b c` has 3 operands against a maximum of 2 and gives "get: too many
  // arguments".
  if (count < found->min_operands || count > found->max_operands) {
    error = std::string(found->name) + ": " +
            (count < found->min_operands ? "missing argument" : "too many arguments");
    return false;
  }
  // With `--interval=5 ls`, the row for --interval names poll and `none`, neither is ls, and the
  // parse fails; `--json info` passes through `also`.
  for (const std::string& option : options_seen) {
    for (const CommandOption& owned : kCommandOptions) {
      if (option == owned.option && invocation.command != owned.command &&
          invocation.command != owned.also) {
        error = option + " is not an option of " + std::string(found->name);
        return false;
      }
    }
  }
  // The terminal's protocol can set the clock but has no command to read it.
  if (invocation.command == Command::time && !invocation.set_clock) {
    error = "time: the terminal's clock cannot be read over the link; use time --set [CLOCK]";
    return false;
  }
  // An omitted CLOCK is valid, but an empty one, as from an unset shell variable in quotes, is
  // refused here. The digits themselves aren't checked.
  if (invocation.command == Command::time && count == 1 && invocation.operands[0].empty()) {
    error = "time --set: CLOCK is empty";
    return false;
  }
  return true;
}

}  // namespace quillon_tool
