/*
 * Table-driven checks of json_string and dump_line: each case compares the whole output, and
 * prints the expected text on failure to tell which case it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_text/dump_line.h"
#include "tool_text/json_string.h"

namespace {

using tool_text::JsonBytes;

TEST(JsonString, EscapesAsEachKindOfTextNeeds) {
  struct Case {
    std::string text;
    JsonBytes bytes;
    std::string json;
  };
  // Explicit lengths matter where a text holds a zero byte: without the 2, the string made from
  // "\0x" would be empty.
  const std::vector<Case> cases = {
      {"", JsonBytes::kEscapeUpper, R"("")"},
      {"a \"b\" \\c/", JsonBytes::kEscapeUpper, R"("a \"b\" \\c/")"},
      {std::string("\n\t\x1f\x7f\x80\xe9\xff", 7), JsonBytes::kEscapeUpper,
       R"("\u000A\u0009\u001F\u007F\u0080\u00E9\u00FF")"},
      {std::string("\0x", 2), JsonBytes::kEscapeUpper, R"("\u0000x")"},
      {std::string("\n\x1f\x7f\xe9", 4), JsonBytes::kEscapeLower, R"("\u000a\u001f\u007f\u00e9")"},
      {"q\"\\", JsonBytes::kEscapeLower, R"("q\"\\")"},
      {"l\n\r\t\x01\x1b\x7f", JsonBytes::kLocale, R"("l\n\r\t\u0001\u001b\u007f")"},
      {"\xc3\xa9 \"\\", JsonBytes::kLocale, "\"\xc3\xa9 \\\"\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_text::json_string(c.text, c.bytes), c.json) << c.json;
}

// A short line keeps the columns of a whole one: its '|' where a whole
// line has it, after "L " and 16 hex columns with the extra middle blank.
std::string short_line(const std::string& hex, const std::string& printable) {
  // The full width is 2 + 48 + 1 = 51, so the 11 characters of "L  1E 25 2C" get 40 blanks. A hex
  // part longer than 51 would wrap the unsigned subtraction.
  return hex + std::string(2 + 16 * 3 + 1 - hex.size(), ' ') + "  |" + printable + "|";
}

TEST(DumpLine, KeepsTheColumnsForShortAndMaskedLines) {
  std::vector<uint8_t> bytes(16);
  // Runs from 0x1E to 0x87, so both ends of the line hold bytes outside the printable range.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x1E + i * 7);
  struct Case {
    size_t count;
    uint16_t masked;
    std::string line;
  };
  // Count 9 crosses the middle gap. Mask 0xFC3F sets bits 0-5 and 10-15, leaving bytes 6-9 (48 4F
  // 56 5D) visible on both sides of it.
  const std::vector<Case> cases = {
      {16, 0, "L  1E 25 2C 33 3A 41 48 4F  56 5D 64 6B 72 79 80 87  |.%,3:AHOV]dkry..|"},
      {3, 0, short_line("L  1E 25 2C", ".%,")},
      {9, 0, short_line("L  1E 25 2C 33 3A 41 48 4F  56", ".%,3:AHOV")},
      {0, 0, short_line("L ", "")},
      {16, 0xFC3F, "L  ** ** ** ** ** ** 48 4F  56 5D ** ** ** ** ** **  |******HOV]******|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tool_text::dump_line("L ", bytes.data(), c.count, c.masked), c.line) << c.line;
}

}  // namespace
