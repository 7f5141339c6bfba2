/*
 * Supplies the code for a reader kind and sector from tables that start as placeholders and may be
 * overlaid by a file. The first call to key_load_codes loads them into one static object, which
 * later calls share and reload_key_load_codes replaces in place. An invalid file is remembered as
 * nullopt, so callers must test the result before passing the tables to key_load_code.
 */
#include "key_load_codes.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hex/hex.h"

namespace ferrund {
namespace {

constexpr size_t kCodedSectors = 16;

std::optional<KeyLoadCodes> load_from_environment() {
  const char* path = std::getenv(kKeyCodesVariable);
  // An unset or empty variable means placeholders; a named file that cannot be opened gives
  // nullopt instead.
  if (!path || !*path) return placeholder_key_load_codes();
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return parse_key_load_codes(text.str());
}

std::optional<KeyLoadCodes>& loaded() {
  static std::optional<KeyLoadCodes> codes = load_from_environment();
  return codes;
}

bool parse_code(const std::string& digits, KeyLoadCode& code) {
  if (digits.size() != 2 * kKeyLoadCodeSize) return false;
  for (size_t i = 0; i < kKeyLoadCodeSize; ++i) {
    // Bytes are stored as they are decoded, so a failure can leave `code` half written. The parser
    // then discards the whole table set.
    if (!hex::decode_pair(digits[2 * i], digits[2 * i + 1], code[i]) || code[i] == 0) return false;
  }
  return true;
}

}  // namespace

KeyLoadCodes placeholder_key_load_codes() {
  KeyLoadCodes codes{};
  for (size_t kind = 0; kind < kReaderKinds; ++kind) {
    for (size_t sector = 0; sector < kCodedSectors; ++sector) {
      // Kind 1, sector 2 gives "PLCH1C"; letters run from 'A' to 'P', so no byte is zero.
      codes.tables[kind][sector] = {
          'P', 'L', 'C', 'H', static_cast<uint8_t>('0' + kind), static_cast<uint8_t>('A' + sector)};
    }
  }
  return codes;  // entry 16 of each table stays all zero
}

std::optional<KeyLoadCodes> parse_key_load_codes(const std::string& text) {
  KeyLoadCodes codes = placeholder_key_load_codes();
  // Tracks duplicates separately because each table entry already holds a placeholder.
  bool named[kReaderKinds][kCodedSectors] = {};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string kind_text, sector_text, digits, extra;
    if (!(fields >> kind_text)) continue;  // blank or comment only
    if (!(fields >> sector_text >> digits) || (fields >> extra)) return std::nullopt;
    if (kind_text.size() != 1 || kind_text[0] < '0' || kind_text[0] > '1') return std::nullopt;
    const size_t kind = static_cast<size_t>(kind_text[0] - '0');
    // Two digits at most, so stoul cannot throw. "7" and "07" name the same sector and count as
    // duplicates; 16 to 99 fail the range test below.
    if (sector_text.empty() || sector_text.size() > 2 ||
        sector_text.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const size_t sector = std::stoul(sector_text);
    if (sector >= kCodedSectors || named[kind][sector]) return std::nullopt;
    if (!parse_code(digits, codes.tables[kind][sector])) return std::nullopt;
    named[kind][sector] = true;
  }
  return codes;
}

const std::optional<KeyLoadCodes>& key_load_codes() {
  return loaded();
}

void reload_key_load_codes() {
  loaded() = load_from_environment();
}

KeyLoadCode key_load_code(const KeyLoadCodes& codes, uint8_t reader_kind, uint8_t sector) {
  // Checked first because std::array indexing does no bounds check.
  if (reader_kind >= kReaderKinds || sector >= kKeyLoadCodeEntries) return KeyLoadCode{};
  return codes.tables[reader_kind][sector];
}

}  // namespace ferrund
