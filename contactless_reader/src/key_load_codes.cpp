#include "key_load_codes.h"

#include <algorithm>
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

std::vector<KeyFileLine> key_file_lines(const std::string& text) {
  std::vector<KeyFileLine> result;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line.substr(0, line.find('#')));
    KeyFileLine entry{number, {}};
    for (std::string word; words >> word;) entry.fields.push_back(word);
    if (!entry.fields.empty()) result.push_back(std::move(entry));
  }
  return result;
}

std::optional<size_t> parse_small_number(const std::string& text, size_t limit) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const size_t number = std::stoul(text);
  if (number >= limit) return std::nullopt;
  return number;
}

std::optional<std::array<uint8_t, 6>> parse_six_bytes(const std::string& digits) {
  std::array<uint8_t, 6> bytes{};
  if (digits.size() != 2 * bytes.size()) return std::nullopt;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!hex::decode_pair(digits[2 * i], digits[2 * i + 1], bytes[i])) return std::nullopt;
  }
  return bytes;
}

std::optional<KeyLoadCodes> parse_key_load_codes(const std::string& text) {
  KeyLoadCodes codes = placeholder_key_load_codes();
  bool named[kReaderKinds][kCodedSectors] = {};
  for (const KeyFileLine& line : key_file_lines(text)) {
    if (line.fields.size() != 3) return std::nullopt;
    const auto kind = parse_small_number(line.fields[0], kReaderKinds);
    const auto sector = parse_small_number(line.fields[1], kCodedSectors);
    if (!kind || line.fields[0].size() != 1 || !sector || named[*kind][*sector])
      return std::nullopt;
    const auto code = parse_six_bytes(line.fields[2]);
    if (!code || std::find(code->begin(), code->end(), 0) != code->end()) return std::nullopt;
    codes.tables[*kind][*sector] = *code;
    named[*kind][*sector] = true;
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
