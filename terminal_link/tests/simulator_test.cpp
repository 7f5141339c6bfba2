// The terminal simulator's own reading of the line: where a command packet
// ends, how long it keeps what it received, and the line faults it injects.
#include <stdlib.h>

#include <string>
#include <vector>

#include "terminal_line.h"

namespace quillon_test {
namespace {

using TerminalSimulatorLine = TerminalLine;

// Command texts go out unescaped, so a text may hold a byte of 0x80 and up
// right after two characters that are the check characters of the packet cut
// there. Builds such a text: `prefix`, those two characters for a packet of
// command '0' to `wire_address`, the address byte, then "CD".
std::string text_with_false_end(const std::string& prefix, uint8_t wire_address) {
  unsigned sum = 0x02 + 0x1B + '0' + wire_address + prefix.size();
  for (char c : prefix) sum += static_cast<uint8_t>(c);
  const uint8_t s = static_cast<uint8_t>(sum);
  return prefix + static_cast<char>(0x40 + (s >> 4)) + static_cast<char>(0x40 + (s & 0x0F)) +
         static_cast<char>(wire_address) + "CD";
}

TEST_F(TerminalSimulatorLine, OnlyTheAddressOfATerminalOnTheLineEndsAPacket) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"ABEG, 0x85 (address 0x05)",
       "ABEG\x85"
       "CD"},
      {"address '2', no terminal there", text_with_false_end("xy", '2' + 0x80)},
      {"wire byte 0xFF", text_with_false_end("Q", 0xFF)},
  };
  ASSERT_EQ(text_with_false_end("AB", 0x85), cases[0].text) << "the helper builds false ends";
  for (const auto& c : cases) {
    clear_log();
    EXPECT_EQ(HM_send_data(kPort, kTerminal, c.text.c_str()), QUILLON_OK) << c.name;
    const quillon_sim::Packet packet = last_packet();
    EXPECT_EQ(packet.address, kTerminal) << c.name;
    EXPECT_EQ(packet.data, c.text) << c.name;
    EXPECT_EQ(packets().size(), 1u) << c.name;
  }
  sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) {
    ASSERT_EQ(t.data_texts.size(), std::size(cases));
    for (size_t i = 0; i < t.data_texts.size(); ++i) EXPECT_EQ(t.data_texts[i], cases[i].text);
  });
}

TEST_F(TerminalSimulatorLine, TheTestersAddressEndsAPacketWithoutATerminalThere) {
  HM_set_time_out(kShortTimeOutMs);
  EXPECT_EQ(HM_warm_start(kPort, 'Z'), QUILLON_TIMEOUT);  // nobody answers for the tester
  // The host gives up after 20 ms of real time; a loaded simulator may read
  // the packet later than that.
  EXPECT_TRUE(eventually([&] { return !packets().empty(); }));
  const quillon_sim::Packet packet = last_packet();
  EXPECT_EQ(packet.command, 'A');
  EXPECT_EQ(packet.address, 'Z');
}

// Each line fault, struck every time, as the host sees it: a frame short of
// a byte or with a noise byte fails its check on every resend, noise before
// a reply is skipped, a lost reply or a packet short of a byte is a time-out.
TEST_F(TerminalSimulatorLine, LineFaultsStrikeAsSet) {
  using quillon_sim::LineFaultCounts;
  using quillon_sim::LineFaults;
  struct Case {
    const char* name;
    LineFaults faults;
    int32_t code;
    int LineFaultCounts::*count;
    int times;  // how often the fault strikes in the exchange, at least
  } cases[] = {
      {"frame byte dropped",
       {.drop_frame_byte = 1000},
       QUILLON_BAD_FRAMES,
       &LineFaultCounts::frame_bytes_dropped,
       11},
      {"noise in frame",
       {.noise_in_frame = 1000},
       QUILLON_BAD_FRAMES,
       &LineFaultCounts::noise_in_frames,
       11},
      {"noise before reply",
       {.noise_before_reply = 1000},
       QUILLON_OK,
       &LineFaultCounts::noise_before_replies,
       1},
      {"reply lost", {.lose_reply = 1000}, QUILLON_TIMEOUT, &LineFaultCounts::replies_lost, 1},
      {"received byte dropped",
       {.drop_received_byte = 1000},
       QUILLON_TIMEOUT,
       &LineFaultCounts::received_bytes_dropped,
       1},
  };
  HM_set_NAK_delay(0);
  for (const Case& c : cases) {
    const bool times_out = c.code == QUILLON_TIMEOUT;
    HM_set_time_out(times_out ? kShortTimeOutMs : kGenerousTimeOutMs);
    sim.set_line_faults(c.faults);
    char out[254] = {};
    EXPECT_EQ(HM_terminal_id(kPort, kTerminal, out), c.code) << c.name;
    if (c.code == QUILLON_OK) {
      EXPECT_STREQ(out, "QT-SIM 1.0") << c.name;
    }
    const LineFaultCounts counts = sim.line_fault_counts();
    // A resend after the host's last NAK may still strike.
    EXPECT_GE(counts.*c.count, c.times) << c.name;
    sim.set_line_faults({});
    HM_set_time_out(kGenerousTimeOutMs);
    EXPECT_EQ(HM_terminal_id(kPort, kTerminal, out), QUILLON_OK) << c.name << ", faults ended";
    EXPECT_STREQ(out, "QT-SIM 1.0") << c.name << ", faults ended";
  }
}

// The simulator keeps at most its record's size of packets, the latest, and
// hands each out once, however long it serves.
TEST(TerminalSimulatorRecord, KeepsTheLatestPacketsAndHandsEachOutOnce) {
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  platform::PseudoTerminal pty;
  quillon_sim::TerminalSimulator sim(pty.master_fd(), /*packet_record=*/4);
  sim.add_terminal(kTerminal);
  sim.start();
  setenv("COM10", pty.slave_path().c_str(), 1);
  ASSERT_EQ(HM_OpenCommPort(10, kBaud9600, 8, 0, 1), 1);
  HM_set_time_out(kGenerousTimeOutMs);
  for (int count = 1; count <= 6; ++count) EXPECT_EQ(HM_buzzer(10, kTerminal, count), QUILLON_OK);
  const std::vector<quillon_sim::Packet> taken = sim.take_packets();
  std::string counts;
  for (const auto& packet : taken) counts += packet.data;
  EXPECT_EQ(counts, "3456");
  EXPECT_TRUE(sim.take_packets().empty()) << "a packet is handed out once";
  EXPECT_EQ(HM_buzzer(10, kTerminal, 7), QUILLON_OK);
  const std::vector<quillon_sim::Packet> later = sim.take_packets();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].data, "7");
  EXPECT_EQ(HM_CloseCommPort(10), 1);
  HM_set_time_out(400);
  sim.stop();
}

}  // namespace
}  // namespace quillon_test
