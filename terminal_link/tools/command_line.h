// The tool's command line: global options, the command and its operands and
// options, checked for what each command takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon_tool {

enum class Command { none, ls, get, put, rm, exists, run, time, info, poll };

// How `get` treats a local file that already exists.
enum class SaveMode { new_name, overwrite, append };

enum class ProgressChoice { automatic, always, never };

struct Invocation {
  Command command = Command::none;
  std::vector<std::string> operands;
  // --port: "COMn" (or just n), else a device path.
  std::string port = "COM1";
  int32_t baud = 9600;
  char address = '1';
  std::optional<std::string> modem_number;
  std::optional<int32_t> timeout_ms;
  std::optional<int32_t> esc_delay_ms;
  bool power_saving = false;
  ProgressChoice progress = ProgressChoice::automatic;
  bool json = false;
  SaveMode save_mode = SaveMode::new_name;
  bool set_clock = false;
  bool once = false;
  int32_t interval_ms = 1000;
  bool help = false;
  bool version = false;
};

// Parses argv (without the program name). On a usage error returns false
// with `error` saying what is wrong.
bool parse_command_line(const std::vector<std::string>& arguments, Invocation& invocation,
                        std::string& error);

// The usage text of --help.
const char* usage_text();

}  // namespace quillon_tool
