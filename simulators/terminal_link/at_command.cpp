/*
 * Splits a modem command line with a single index that moves forward: a scan finds the first "AT",
 * then each turn of the loop takes a letter and its argument. take_digits advances the same index
 * by reference, so the next turn starts after the digits.
 */
#include "at_command.h"

#include <cctype>

namespace quillon_sim {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The digits at `at`, taken off the line.
std::string take_digits(std::string_view line, size_t& at) {
  const size_t start = at;
  while (at < line.size() && is_digit(line[at])) ++at;
  return std::string(line.substr(start, at - start));
}

}  // namespace

std::optional<std::vector<AtCommand>> parse_at_line(std::string_view line) {
  size_t at = 0;
  for (;; ++at) {
    // Also ends the scan for empty and one-character lines, before line[at + 1] is read.
    if (at + 1 >= line.size()) return std::nullopt;
    if (upper(line[at]) == 'A' && upper(line[at + 1]) == 'T') break;
  }
  at += 2;
  std::vector<AtCommand> commands;
  while (at < line.size()) {
    const char letter = upper(line[at++]);
    if (letter == ' ') continue;
    AtCommand command{std::string(1, letter), {}};
    if (letter == 'D') {
      // The dial string runs to the end of the line.
      command.argument = std::string(line.substr(at));
      at = line.size();
    } else if (letter == 'S') {
      command.argument = take_digits(line, at);
      if (at < line.size() && line[at] == '?') {
        command.argument += '?';
        ++at;
      } else if (at < line.size() && line[at] == '=') {
        ++at;
        // "S0=" without digits keeps the argument "0=", distinct from a bare "S0".
        command.argument += '=' + take_digits(line, at);
      }
    } else if (letter == '&') {
      // "&F1" becomes "&F" with argument "1", while "&1" stays "&" with "1".
      if (at < line.size() && std::isalpha(static_cast<unsigned char>(line[at]))) {
        command.name += upper(line[at++]);
      }
      command.argument = take_digits(line, at);
    } else {
      command.argument = take_digits(line, at);
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace quillon_sim
