/*
 * Builds a reader's key-load table by laying a text file's entries over the defaults. Each line is
 * cut at '#', split into fields and checked in full before it touches the table, and the first bad
 * line discards the whole result.
 */
#include "key_codes_file.h"

#include <sstream>

namespace contactless_sim {
namespace {

constexpr int kCodedSectors = 16;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fails on the first bad digit pair, when code may already be partly filled, so callers use code
// only on true.
bool parse_code(const std::string& digits, KeyLoadCode& code) {
  if (digits.size() != 2 * kKeyLoadCodeSize) return false;
  for (size_t i = 0; i < kKeyLoadCodeSize; ++i) {
    const int high = hex_digit(digits[2 * i]), low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    code[i] = static_cast<uint8_t>(high << 4 | low);
    if (code[i] == 0) return false;
  }
  return true;
}

// A decimal number of at most two digits below `limit`, else -1.
int small_number(const std::string& text, int limit) {
  if (text.empty() || text.size() > 2) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < limit ? value : -1;
}

}  // namespace

std::optional<KeyLoadTable> parse_key_codes(const std::string& text, int reader_kind) {
  KeyLoadTable table = default_key_load_codes(reader_kind);
  // Tracks both kinds by parsed number, so "0 3" and "0 03" count as the same entry and the second
  // is rejected.
  bool named[2][kCodedSectors] = {};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string kind_text, sector_text, digits, extra;
    if (!(fields >> kind_text)) continue;
    if (!(fields >> sector_text >> digits) || (fields >> extra)) return std::nullopt;
    const int kind = small_number(kind_text, 2);
    const int sector = small_number(sector_text, kCodedSectors);
    if (kind < 0 || sector < 0 || named[kind][sector]) return std::nullopt;
    named[kind][sector] = true;
    KeyLoadCode code{};
    if (!parse_code(digits, code)) return std::nullopt;
    // Entries for the other kind are validated like the rest but not stored, so a file gets the
    // same verdict whichever kind is simulated.
    if (kind == reader_kind) table[static_cast<size_t>(sector)] = code;
  }
  return table;
}

}  // namespace contactless_sim
