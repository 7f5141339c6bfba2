// Reading a modem command line ("ATE0S12=10D5551234") into its commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_sim {

// One command of a line: its name in upper case ("E", "D", "S", "&F"), and
// what follows it: the digits of a basic command ("0" of E0, empty when
// none), the dial string of D, or for S the register number and "=value" or
// "?" ("12=10", "12?").
struct AtCommand {
  std::string name;
  std::string argument;
  bool operator==(const AtCommand&) const = default;
};

// The commands of `line` (the text before the CR). A line is a command line
// when it holds "AT" (either letter in either case); what comes before the
// first "AT" is line noise and is dropped, and "AT" alone is a line of no
// commands. Returns nothing for a line without "AT". Spaces between commands
// are skipped; a command letter outside A-Z (or '&' followed by none) makes
// a command named by that character, which the modem refuses.
std::optional<std::vector<AtCommand>> parse_at_line(std::string_view line);

}  // namespace quillon_sim
