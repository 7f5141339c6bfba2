// The terminal simulator judges the host: each kind of protocol fault is
// counted once, and a host that keeps to the protocol (a whole packet to a
// terminal not on the line included) is never blamed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pseudo_terminal.h"
#include "raw_host.h"
#include "terminal_simulator.h"

namespace quillon_sim_test {
namespace {

using quillon_sim::Reply;
constexpr uint8_t kTerminal = '1';

TEST(HostViolations, EachFaultCountsAndAProperHostNone) {
  struct Case {
    const char* name;
    // Drives the host's side; may script the terminal first.
    std::function<void(quillon_sim::TerminalSimulator&, RawHost&)> host;
    int violations;
  } cases[] = {
      {"a command answered by ACK, a frame acknowledged",
       [](auto& sim, RawHost& host) {
         host.send(command_packet(kTerminal, 'A', ""));
         EXPECT_EQ(host.read_reply().kind, WireReply::Kind::ack);
         sim.script(kTerminal, 'R', Reply::frame("1RID"));
         host.send(command_packet(kTerminal, 'R', ""));
         EXPECT_TRUE(host.read_reply().check_ok);
         host.send_byte(kAck);
       },
       0},
      {"a bad frame refused, the resend acknowledged",
       [](auto& sim, RawHost& host) {
         sim.corrupt_next_frames(1);
         host.send(command_packet(kTerminal, 'R', ""));
         EXPECT_FALSE(host.read_reply().check_ok);
         host.send_byte(kNak);
         EXPECT_TRUE(host.read_reply().check_ok);
         host.send_byte(kAck);
       },
       0},
      {"a whole packet to a terminal not on the line, then one to the terminal",
       [](auto&, RawHost& host) {
         host.send(command_packet('7', 'A', "x"));
         host.send(command_packet(kTerminal, 'A', ""));
         EXPECT_EQ(host.read_reply().kind, WireReply::Kind::ack);
       },
       0},
      {"a stray byte between packets",
       [](auto&, RawHost& host) {
         host.send_byte('x');
         host.send(command_packet(kTerminal, 'A', ""));
         host.read_reply();
       },
       1},
      {"ACK with no frame", [](auto&, RawHost& host) { host.send_byte(kAck); }, 1},
      {"ACK of a frame with a bad check",
       [](auto& sim, RawHost& host) {
         sim.corrupt_next_frames(1);
         host.send(command_packet(kTerminal, 'R', ""));
         host.read_reply();
         host.send_byte(kAck);
       },
       1},
      {"NAK of a good frame",
       [](auto&, RawHost& host) {
         host.send(command_packet(kTerminal, 'R', ""));
         host.read_reply();
         host.send_byte(kNak);
         host.read_reply();
         host.send_byte(kAck);
       },
       1},
      {"a packet with a wrong check cut short by the next",
       [](auto&, RawHost& host) {
         std::string bad = command_packet(kTerminal, 'A', "");
         bad[3] = static_cast<char>(bad[3] ^ 1);
         host.send(bad + command_packet(kTerminal, 'A', ""));
         EXPECT_EQ(host.read_reply().kind, WireReply::Kind::ack);
       },
       1},
      {"STX followed by a data byte",
       [](auto&, RawHost& host) {
         host.send(std::string("\x02q", 2) + command_packet(kTerminal, 'A', ""));
         host.read_reply();
       },
       1},
      {"a download block escaped wrongly",
       [](auto&, RawHost& host) {
         host.send(command_packet(kTerminal, 'L', "F.DAT"));
         host.read_reply();
         host.send(command_packet(kTerminal, 'Y', "\x5C"));  // a backslash at the end
         EXPECT_EQ(host.read_reply().kind, WireReply::Kind::nak);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PseudoTerminal pty;
    quillon_sim::TerminalSimulator sim(pty.master_fd());
    sim.add_terminal(kTerminal);
    sim.start();
    {
      RawHost host(pty.slave_path());
      c.host(sim, host);
      host.read_for(RawHost::kSilenceWaitMs);  // the simulator has taken everything
    }
    sim.stop();
    EXPECT_EQ(sim.violations(), c.violations) << sim.violation_log();
  }
}

}  // namespace
}  // namespace quillon_sim_test
