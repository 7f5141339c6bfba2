// The simulators' own readings of what a host sends: the escaping of block
// data and the modem's command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_command.h"
#include "terminal_simulator.h"

namespace quillon_sim {
// Sits in the namespace of AtCommand so that GoogleTest finds it by argument-dependent lookup; a
// failed comparison then prints a command as, say, D(T555 1234).
void PrintTo(const AtCommand& c, std::ostream* os) {
  *os << c.name << "(" << c.argument << ")";
}
}  // namespace quillon_sim

namespace quillon_sim_test {
namespace {

using quillon_sim::AtCommand;

// Appends value by value, so a 0x00 stays inside the string instead of ending it, as it would in
// one built from a C literal.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// An escaped byte becomes 0x5C followed by the byte with its top bit flipped: 0x00 gives 5C 80 and
// 0xFF gives 5C 7F. Backslash is doubled instead, and 0xDC stays raw because its flipped form, 5C
// 5C, already means a backslash.
TEST(SimulatorEscaping, EveryByteGoesOneWayAndComesBack) {
  struct Case {
    const char* name;
    std::string raw;
    std::string escaped;
  } cases[] = {
      {"00 5C 80 DC FF", bytes({0x00, 0x5C, 0x80, 0xDC, 0xFF}),
       bytes({0x5C, 0x80, 0x5C, 0x5C, 0x80, 0xDC, 0x5C, 0x7F})},
      {"STX and backslash of a download block", bytes({0x02, 0x5C}),
       bytes({0x5C, 0x82, 0x5C, 0x5C})},
      {"1F 20 9F A0", bytes({0x1F, 0x20, 0x9F, 0xA0}), bytes({0x5C, 0x9F, 0x20, 0x9F, 0x5C, 0x20})},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quillon_sim::escape_bytes(c.raw), c.escaped) << c.name;
    std::string back;
    EXPECT_TRUE(quillon_sim::unescape_bytes(c.escaped, back)) << c.name;
    EXPECT_EQ(back, c.raw) << c.name;
  }
  // The round trip over all 256 values covers the bytes that the table leaves out.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  ASSERT_TRUE(quillon_sim::unescape_bytes(quillon_sim::escape_bytes(all), back));
  EXPECT_EQ(back, all);
}

TEST(SimulatorEscaping, RefusesWhatNoCorrectHostSends) {
  const std::string refused[] = {
      bytes({0x41, 0x5C}),  // backslash at the end
      bytes({0x5C, 0x10}),  // backslash before a control byte
      bytes({0x5C, 0xA0}),  // backslash before 0xA0 and up
      bytes({0x5C, 0xDC}),  // 0xDC goes raw
      bytes({0xFF}),        // a byte that must be escaped, raw
      bytes({0x01}),        // a control byte, raw
  };
  for (const std::string& escaped : refused) {
    // The preset value shows that a refused input leaves the caller's string untouched.
    std::string out = "kept";
    EXPECT_FALSE(quillon_sim::unescape_bytes(escaped, out)) << testing::PrintToString(escaped);
    EXPECT_EQ(out, "kept");
  }
}

// D takes the rest of the line as its argument, spaces included, while S stops after its digits,
// "=value" or "?", so further commands can follow.
TEST(ModemCommandLine, SplitsIntoCommands) {
  using Commands = std::vector<AtCommand>;
  struct Case {
    std::string line;
    // An empty list means AT was found with no command after it; nullopt means the line holds no
    // AT at all.
    std::optional<Commands> commands;
  } cases[] = {
      {"AT", Commands{}},
      {"at", Commands{}},
      {"ATE0", Commands{{"E", "0"}}},
      {"ATE0V1", Commands{{"E", "0"}, {"V", "1"}}},
      {"ATDT555 1234", Commands{{"D", "T555 1234"}}},
      {"ATH D5", Commands{{"H", ""}, {"D", "5"}}},
      {"ATS12=50S2?S7", Commands{{"S", "12=50"}, {"S", "2?"}, {"S", "7"}}},
      {"AT&F&C1", Commands{{"&F", ""}, {"&C", "1"}}},
      {"AT&", Commands{{"&", ""}}},
      {"AT!", Commands{{"!", ""}}},
      {"noise at z", Commands{{"Z", ""}}},
      {"HELLO", std::nullopt},
      {"A", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quillon_sim::parse_at_line(c.line), c.commands) << c.line;
  }
}

}  // namespace
}  // namespace quillon_sim_test
