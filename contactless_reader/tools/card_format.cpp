#include "card_format.h"

#include <sstream>

namespace ferrund_dump {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<AccessConditions> access_conditions(const uint8_t* access) {
  // Byte 6: ~C2 in the high nibble, ~C1 in the low one; byte 7: C1, ~C3;
  // byte 8: C3, C2. Bit i of each nibble belongs to block i.
  const unsigned c1 = access[1] >> 4, c2 = access[2] & 0x0Fu, c3 = access[2] >> 4;
  const unsigned not_c1 = access[0] & 0x0Fu, not_c2 = access[0] >> 4, not_c3 = access[1] & 0x0Fu;
  if ((c1 ^ not_c1) != 0x0F || (c2 ^ not_c2) != 0x0F || (c3 ^ not_c3) != 0x0F) return std::nullopt;
  AccessConditions conditions{};
  for (unsigned i = 0; i < conditions.size(); ++i) {
    conditions[i] =
        static_cast<uint8_t>(((c1 >> i) & 1) << 2 | ((c2 >> i) & 1) << 1 | ((c3 >> i) & 1));
  }
  return conditions;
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
    const int high = hex_digit(digits[2 * i]), low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

}  // namespace ferrund_dump
