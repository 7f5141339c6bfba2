// Fuzz target for what the simulators read from a host: the escaped blocks
// of downloads and tester streams, and the modem's command lines.
//  - as an escaped block: unescape_bytes either refuses it or gives bytes
//    that escape back to exactly the input (the form is one-to-one);
//  - as bytes: their escaped form unescapes back to them;
//  - as a command line: parse_at_line gives commands only for a line that
//    holds "AT", each with a name, and never reads past the line.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "at_command.h"
#include "terminal_simulator.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool holds_at(std::string_view line) {
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string bytes = "untouched";
  if (quillon_sim::unescape_bytes(input, bytes)) {
    require(quillon_sim::escape_bytes(bytes) == input);
  } else {
    require(bytes == "untouched");
  }
  std::string back;
  require(quillon_sim::unescape_bytes(quillon_sim::escape_bytes(input), back));
  require(back == input);

  const auto commands = quillon_sim::parse_at_line(input);
  require(commands.has_value() == holds_at(input));
  if (commands) {
    size_t text = 0;
    for (const auto& command : *commands) {
      require(!command.name.empty());
      text += command.name.size() + command.argument.size();
    }
    require(text <= input.size());
  }
  return 0;
}
