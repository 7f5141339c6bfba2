// The serial link against simulated terminals over a pseudo-terminal:
// opening ports, packet bytes, check acceptance, NAK and bad-frame limits,
// time-outs, frame bounds, escaping, waits and the message pump.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "link_state.h"
#include "memory_serial_port.h"
#include "platform/clock.h"
#include "terminal_line.h"

namespace quillon_test {
namespace {

using quillon_sim::Reply;

// Taking ints lets values above 0x7F be listed without a cast at each call, and a zero byte would
// be kept as data instead of ending the string.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Data frame with the given check characters: STX data check ETX.
std::string frame_with_check(const std::string& data, char high, char low) {
  // The check characters go in exactly as given, so a caller can build a frame whose check is
  // wrong. The data is not escaped either.
  return "\x02" + data + high + low + "\x03";
}

// A pseudo-terminal keeps eight data bits and no parity whatever its host
// asks, so the line can show the speed and the stop bits only.
TEST(OpenPort, BaudCodesAndStopBitsReachTheLine) {
  struct Case {
    int32_t baud_code, stop_bits_code;
    unsigned speed;
    bool two_stop_bits;
  } cases[] = {
      {6, 1, 9600, false},  {19200, 2, 19200, true},  {0, 1, 110, false},
      {9, 1, 57600, false}, {28800, 1, 28800, false}, {3, 0, 1200, true},
  };
  // Small baud codes select a speed (3 gives 1200, 6 gives 9600, 9 gives 57600), while 19200 and
  // 28800 are taken as the speed itself. Stop bits code 1 gives one stop bit; 0 and 2 both give
  // two.
  for (const auto& c : cases) {
    platform::PseudoTerminal pty;
    // The library finds the device of port 9 through this variable, so it must be set before the
    // open. Each case has a new pseudo-terminal and therefore sets it again.
    setenv("COM9", pty.slave_path().c_str(), 1);
    ASSERT_EQ(HM_OpenCommPort(9, c.baud_code, 8, 0, c.stop_bits_code), 1) << c.baud_code;
    EXPECT_EQ(pty.host_line_speed(), c.speed) << c.baud_code;
    int fd = open(pty.slave_path().c_str(), O_RDONLY | O_NOCTTY);
    if (fd >= 0) {  // only where the exclusive open lets a second reader in (root)
      termios t{};
      ASSERT_EQ(tcgetattr(fd, &t), 0);
      EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits) << c.baud_code;
      EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
      close(fd);
    }
    EXPECT_EQ(HM_CloseCommPort(9), 1);
    // The first close empties the port's slot, so a second one finds nothing to close and returns
    // 0.
    EXPECT_EQ(HM_CloseCommPort(9), 0);
  }
}

// Flow control is the port's own: opening changes the line settings only.
TEST(OpenPort, FlowControlStaysAsThePortHadIt) {
  struct Case {
    const char* name;
    tcflag_t input_flags;    // IXON, IXOFF
    tcflag_t control_flags;  // CRTSCTS
  } cases[] = {
      {"none", 0, 0},
      {"XON/XOFF both ways", IXON | IXOFF, 0},
      {"XON/XOFF on output only", IXON, 0},
      {"RTS/CTS", 0, CRTSCTS},
      {"all", IXON | IXOFF, CRTSCTS},
  };
  for (const auto& c : cases) {
    platform::PseudoTerminal pty;
    setenv("COM9", pty.slave_path().c_str(), 1);
    // Held from before the open: the library's exclusive open keeps later
    // opens out.
    const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Both flags are cleared before the case's own are added, so the starting state does not
    // depend on the defaults of a new pseudo-terminal.
    t.c_iflag = (t.c_iflag & ~(IXON | IXOFF)) | c.input_flags;
    t.c_cflag = (t.c_cflag & ~CRTSCTS) | c.control_flags;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);

    ASSERT_EQ(HM_OpenCommPort(9, 7, 8, 0, 2), 1) << c.name;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.input_flags) << c.name;
    EXPECT_EQ(t.c_cflag & CRTSCTS, c.control_flags) << c.name;
    // The new speed and stop bits show that the open did rewrite the settings. Without these two
    // checks the flow control checks would also pass if the open had changed nothing.
    EXPECT_EQ(pty.host_line_speed(), 19200u) << c.name;
    EXPECT_NE(t.c_cflag & CSTOPB, 0u) << c.name << ": the line settings still apply";
    EXPECT_EQ(HM_CloseCommPort(9), 1);
    close(fd);
  }
}

TEST(OpenPort, RefusalsReturnZero) {
  platform::PseudoTerminal pty;
  setenv("COM9", pty.slave_path().c_str(), 1);
  setenv("COM8", "/nonexistent/quillon-port", 1);
  EXPECT_EQ(HM_OpenCommPort(512, 6, 8, 0, 1), 0);
  EXPECT_EQ(HM_OpenCommPort(-1, 6, 8, 0, 1), 0);
  EXPECT_EQ(HM_OpenCommPort(8, 6, 8, 0, 1), 0);
  EXPECT_EQ(HM_OpenCommPort(9, 6, 9, 0, 1), 0);  // nine data bits
  EXPECT_EQ(HM_OpenCommPort(9, 6, 8, 0, 1), 1);
  EXPECT_EQ(HM_OpenCommPort(9, 6, 8, 0, 1), 0);  // already open: the first stays usable
  // A byte still goes out after the refused second open, which shows that the refusal neither
  // closed nor replaced the first one.
  EXPECT_EQ(HC_putch(9, 'x'), 1);
  EXPECT_EQ(HM_CloseCommPort(9), 1);
}

TEST(OpenPort, PortNumbersOutsideTheTableTouchNothing) {
  char text[8] = "keep";
  // These starting values are markers: a refused call must leave its output arguments alone. The
  // five numbers add up to 15, so the sum at the end reveals one that was zeroed.
  int32_t length = 77;
  int32_t numbers[5] = {1, 2, 3, 4, 5};
  for (int32_t port : {-1, 512, 100000}) {
    EXPECT_EQ(HM_CloseCommPort(port), 0);
    // 0xFF is also what an open port returns when no byte is waiting, so a caller cannot tell the
    // two cases apart by this value.
    EXPECT_EQ(HC_getch(port), 0xFF);
    EXPECT_EQ(HC_putch(port, 'x'), 0);
    EXPECT_EQ(HM_get_return_string_length(port), 0);
    EXPECT_EQ(HM_poll(port, kTerminal, text, &length), QUILLON_TIMEOUT);
    EXPECT_EQ(HM_dir(port, kTerminal, text), QUILLON_TIMEOUT);
    EXPECT_EQ(HM_ram_size(port, kTerminal, &numbers[0], &numbers[1], &numbers[2], &numbers[3],
                          &numbers[4]),
              QUILLON_TIMEOUT);
  }
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(length, 77);
  EXPECT_EQ(numbers[0] + numbers[1] + numbers[2] + numbers[3] + numbers[4], 15);
}

// When the other side of the line goes away (an unplugged adapter, a closed
// pseudo-terminal) the port reports readable at once and then reads nothing.
// The reply wait must still block between reads: its turns, counted by the
// message pump (at most one per 10 ticks), stay far below a spinning loop's.
TEST(HungUpLine, ReplyWaitBlocksBetweenReads) {
  // Twenty ticks pass in each real millisecond, so the 2000-tick wait below takes about 100 ms.
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  // Held by pointer so that it can be destroyed in the middle of the test, while the library still
  // has the port open.
  auto pty = std::make_unique<platform::PseudoTerminal>();
  setenv("COM9", pty->slave_path().c_str(), 1);
  ASSERT_EQ(HM_OpenCommPort(9, 6, 8, 0, 1), 1);
  pty.reset();  // hangs up the host's side
  constexpr int32_t kWaitTicks = 2000;
  HM_set_time_out(kWaitTicks);
  int turns = 0;
  HM_set_message_pump([](void* context) { ++*static_cast<int*>(context); }, &turns);
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(HM_kermit(9, kTerminal), QUILLON_TIMEOUT);
  const uint32_t waited = platform::ticks_since(start);
  // The pump holds a pointer to the local counter, so it is removed before the counter goes out of
  // scope.
  HM_set_message_pump(nullptr, nullptr);
  HM_set_time_out(400);
  EXPECT_EQ(HM_CloseCommPort(9), 1);
  EXPECT_GT(waited, static_cast<uint32_t>(kWaitTicks));
  // One turn per 10 ticks would give about 200 turns in 2000 ticks. The bound allows twice that
  // plus 10, here 410, which a loop that never blocks would far exceed.
  EXPECT_LE(turns, static_cast<int>(waited / 5 + 10)) << "turns in " << waited << " ticks";
}

TEST(Settings, SettersReturnWhatTheyStore) {
  EXPECT_EQ(HM_version(), 4);
  struct Case {
    int32_t (*set)(int32_t);
    int32_t (*get)();
  } cases[] = {{HM_set_time_out, HM_get_time_out},
               {HM_set_ESC_delay, HM_get_ESC_delay},
               {HM_set_NAK_delay, HM_get_NAK_delay}};
  for (const auto& c : cases) {
    const int32_t before = c.get();
    EXPECT_EQ(c.set(1234), 1234);
    EXPECT_EQ(c.get(), 1234);
    // The settings belong to the whole process, so each is put back for the tests that follow.
    c.set(before);
  }
  EXPECT_EQ(HM_set_Tester_delay(300), 300);
}

using Link = TerminalLine;

TEST_F(Link, CommandPacketBytesOnTheWire) {
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_OK);
  // With no data the check is 02 + 1B + 41 + B1 = 0x10F. Its low byte 0F is split into halves,
  // each added to 0x40, which gives 40 4F. B1 is sent after the check yet counts in it.
  EXPECT_EQ(sim.received_bytes(), bytes({0x02, 0x1B, 0x41, 0x40, 0x4F, 0xB1}));
  clear_log();
  EXPECT_EQ(HM_term_tab(kPort, kTerminal, "T1"), QUILLON_OK);
  // The check covers the data and its count: 02 + 1B + 54 + 54 + 31 + B1 + 2 = 0x1A9.
  // followed by the host's ACK of the terminal's result frame.
  const std::string expected = bytes({0x02, 0x1B, 0x54, 'T', '1', 0x4A, 0x49, 0xB1, 0x06});
  // The host's last ACK may reach the simulator's log after the call has returned, so the
  // comparison is repeated until it holds.
  EXPECT_TRUE(eventually([&] { return sim.received_bytes() == expected; }))
      << testing::PrintToString(sim.received_bytes());
}

TEST_F(Link, OnlyTheLowFourBitsOfTheReplyCheckCount) {
  HM_set_time_out(4000);  // the refused frame ends in a time-out (200 ms real)
  struct Case {
    char high, low;
    int32_t code;
    int naks;
  } cases[] = {
      {'H', 'E', QUILLON_OK, 0}, {'X', 'U', QUILLON_OK, 0}, {'H', 'F', QUILLON_TIMEOUT, 1}};
  // STX and the data add up to 02 + 41 + 42 = 0x85, so the low halves must be 8 and 5. 'H' 'E' is
  // 48 45 and 'X' 'U' is 58 55, which both fit; 'F' is 46 and does not.
  for (const auto& c : cases) {
    clear_log();
    sim.script(kTerminal, 0x02, Reply::raw(frame_with_check("AB", c.high, c.low)));
    char text[256] = {};
    int32_t length = -1;
    EXPECT_EQ(HM_poll(kPort, kTerminal, text, &length), c.code) << c.high << c.low;
    if (c.code == QUILLON_OK) {
      EXPECT_STREQ(text, "AB");
      EXPECT_EQ(length, 2);
      EXPECT_TRUE(eventually([&] { return sim.host_acks() == 1; }));
    }
    // The refused frame draws one NAK, and as no good frame follows it, the call then runs into
    // its time-out.
    EXPECT_TRUE(eventually([&] { return sim.host_naks() == c.naks; })) << c.high << c.low;
  }
}

TEST_F(Link, NakResendsStopAtTheTenthSend) {
  struct Case {
    int naks;
    int32_t code;
  } cases[] = {{9, QUILLON_OK}, {10, QUILLON_NAK}};
  // Nine NAKs leave the tenth send to succeed, while ten use up the last send too. Both cases
  // therefore show ten 'A' commands and differ in the result alone.
  for (const auto& c : cases) {
    clear_log();
    sim.nak_next_packets(c.naks);
    EXPECT_EQ(HM_warm_start(kPort, kTerminal), c.code) << c.naks;
    EXPECT_EQ(commands_received(), std::string(10, 'A')) << c.naks;
  }
}

TEST_F(Link, BadFramesAreNakedUntilTheEleventh) {
  struct Case {
    int bad_frames;
    int32_t map_b_code;
    int32_t poll_code;
  } cases[] = {{10, QUILLON_OK, QUILLON_OK}, {11, QUILLON_BAD_FRAMES, QUILLON_NAK}};
  // After ten bad frames the eleventh is good and is taken. When the eleventh is bad as well it is
  // still answered with a NAK, but the call gives up; HM_sendback and HM_poll report this with
  // different codes.
  for (const auto& c : cases) {
    clear_log();
    sim.corrupt_next_frames(c.bad_frames);
    char out[256] = {};
    EXPECT_EQ(HM_sendback(kPort, kTerminal, "echo", out), c.map_b_code) << c.bad_frames;
    EXPECT_TRUE(eventually([&] { return sim.host_naks() == c.bad_frames; })) << sim.host_naks();
    EXPECT_EQ(commands_received(), "9") << "a bad frame is not answered by resending the command";

    // The poll needs a record to return, or there would be no data frame to corrupt.
    sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.poll_records = {"record"}; });
    sim.corrupt_next_frames(c.bad_frames);
    int32_t length = 55;
    EXPECT_EQ(HM_poll(kPort, kTerminal, out, &length), c.poll_code) << c.bad_frames;
    EXPECT_EQ(length, c.poll_code == QUILLON_OK ? 6 : 55) << "only a good frame sets the length";
  }
}

// Ticks move only when the library sleeps, by the span it asks: the line
// itself takes no time, so the time-out's arithmetic shows exactly.
class SleepDrivenClock final : public platform::Clock {
 public:
  uint32_t tick_ms() override { return now_; }
  void sleep_ms(uint32_t ms) override { now_ += ms == 0 ? 1 : ms; }
  int real_wait_ms(uint32_t) override { return 0; }

 private:
  uint32_t now_ = 0;
};

// More than ten bad frames give QUILLON_BAD_FRAMES only when the time-out
// outlasts eleven NAK delays, each of which lasts NAK delay + 1 ticks at
// least: time-out > 11 x (NAK delay + 1) holds it with room for the frames'
// own time. With the defaults (400 ms, 50 ms) the time-out runs out after
// the eighth NAK, and 4 comes instead.
TEST(BadFrameLimit, NeedsATimeOutLongerThanElevenNakDelays) {
  SleepDrivenClock clock;
  platform::ScopedClock use_clock{clock};
  std::string bad_frames;
  for (int i = 0; i < 11; ++i) bad_frames += frame_with_check("1Y", 'H', 'F');
  constexpr int32_t kNakDelayMs = 50;
  struct Case {
    int32_t time_out_ms;
    int32_t code;
    size_t naks;
  } cases[] = {
      {400, QUILLON_TIMEOUT, 8},  // the defaults
      // Ten delays outlast it: the eleventh bad frame never comes.
      {10 * (kNakDelayMs + 1) - 1, QUILLON_TIMEOUT, 10},
      {11 * (kNakDelayMs + 1) + 1, QUILLON_BAD_FRAMES, 11},
  };
  constexpr int32_t kMemoryPort = 11;
  HM_set_NAK_delay(kNakDelayMs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time_out_ms);
    auto port = std::make_shared<MemorySerialPort>(bad_frames);
    quillon::state().ports[kMemoryPort].port = port;
    HM_set_time_out(c.time_out_ms);
    char out[256] = {};
    EXPECT_EQ(HM_sendback(kMemoryPort, kTerminal, "x", out), c.code);
    EXPECT_EQ(std::count(port->written().begin(), port->written().end(), '\x15'), c.naks);
    HM_CloseCommPort(kMemoryPort);
  }
  HM_set_time_out(400);
}

// What the library itself spends on an exchange: a command packet goes to
// the device in one write and a reply frame is taken from it in one read,
// not byte by byte, and a delay of 0 (the ESC
// delay before every ACK, for one) ends when the millisecond tick next
// moves: half a millisecond on average, never a whole one slept out.
TEST(ExchangeCost, APacketIsOneWriteAndAReplyFrameOneRead) {
  std::string text;
  for (int i = 0; i < 118; ++i) text += static_cast<char>(i % 3 == 0 ? 0x01 : 'a' + i % 26);
  const std::string wire = quillon_sim::data_frame("19" + text);
  ASSERT_GT(wire.size(), 150u);
  auto port = std::make_shared<MemorySerialPort>(wire);
  constexpr int32_t kMemoryPort = 11;
  quillon::state().ports[kMemoryPort].port = port;
  char out[256] = {};
  EXPECT_EQ(HM_sendback(kMemoryPort, kTerminal, "x", out), QUILLON_OK);
  EXPECT_EQ(std::string(out), text);
  EXPECT_LE(port->reads(), 2) << "reads for a frame of " << wire.size() << " bytes";
  EXPECT_EQ(port->writes(), 2) << "the packet, then the ACK";
  HM_CloseCommPort(kMemoryPort);
}

TEST(ExchangeCost, ADelayOfZeroEndsWhenTheTickNextMoves) {
  std::mt19937 random(7);
  std::vector<double> waits_us;
  for (int i = 0; i < 100; ++i) {
    // Delays begin anywhere within a millisecond, as a reply's arrival does.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GE(HM_time_delay(0), 1);
    waits_us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(waits_us.begin(), waits_us.end());
  // About 500 us plus the wake-up; a whole millisecond slept is 1000 and more.
  EXPECT_LT(waits_us[waits_us.size() / 2], 850) << "median wait, us";
}

TEST_F(Link, TimeOutBoundsTheWholeReplyEvenWhenBytesArrive) {
  HM_set_time_out(kShortTimeOutMs);
  // The frame has no ETX and so never completes. The literal is split because "\x02AB" would be
  // read as one long hex escape.
  sim.script(kTerminal, 'A',
             Reply::raw("\x02"
                        "AB"));
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_TIMEOUT);
  EXPECT_GT(platform::ticks_since(start), static_cast<uint32_t>(kShortTimeOutMs));
}

TEST_F(Link, MalformedFramesAreBadFramesAndTheNextGoodFrameIsTaken) {
  const std::string good = quillon_sim::data_frame("OK");
  // With 300 data bytes the frame passes the 256-byte bound well before its ETX arrives.
  const std::string oversized = "\x02" + std::string(300, 'A') + "@@\x03";
  struct Case {
    const char* name;
    std::string wire;
  } cases[] = {
      {"frame past 256 bytes", oversized + good},
      {"one byte before ETX",
       "\x02"
       "A\x03" +
           good},
      {"nothing before ETX", "\x02\x03" + good},
  };
  for (const auto& c : cases) {
    clear_log();
    // The good frame is on the wire right behind the malformed one, so the receiver has to find
    // where the bad one ends. Exactly one NAK is expected, so the excess bytes of the long frame
    // must not count as further bad frames.
    sim.script(kTerminal, 0x02, Reply::raw(c.wire));
    char text[256] = {};
    int32_t length = 0;
    EXPECT_EQ(HM_poll(kPort, kTerminal, text, &length), QUILLON_OK) << c.name;
    EXPECT_STREQ(text, "OK") << c.name;
    EXPECT_TRUE(eventually([&] { return sim.host_naks() == 1; })) << c.name;
  }
}

TEST_F(Link, EveryByteValueSurvivesEscapingOnTheWire) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string received;
  sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) {
    // The 256 values are split into records of 100, 100 and 56 bytes, which is why three polls
    // follow and why each fits the text buffer.
    for (size_t i = 0; i < all.size(); i += 100) t.poll_records.push_back(all.substr(i, 100));
  });
  for (int i = 0; i < 3; ++i) {
    char text[256] = {};
    int32_t length = 0;
    ASSERT_EQ(HM_poll(kPort, kTerminal, text, &length), QUILLON_OK);
    // The returned length is used because the first record contains a zero byte, at which a C
    // string would end.
    received.append(text, static_cast<size_t>(length));
  }
  EXPECT_EQ(received, all);
}

TEST_F(Link, SingleBytesBothWays) {
  expected_violations = 1;  // the byte 0xB5 between packets
  EXPECT_EQ(HC_getch(kPort), 0xFF);
  ASSERT_EQ(write(pty.master_fd(), "Z", 1), 1);
  int32_t got = 0xFF;
  for (int turn = 0; turn < 200 && got == 0xFF; ++turn) {
    got = HC_getch(kPort);
    if (got == 0xFF) HM_time_delay(50);
  }
  EXPECT_EQ(got, 'Z');
  EXPECT_EQ(HC_putch(kPort, 0x1B5), 1);  // the low byte goes out
  EXPECT_TRUE(eventually([&] { return sim.received_bytes() == "\xB5"; }));
}

TEST_F(Link, DelaysOutlastTheirSpanAndServeThePump) {
  int turns = 0;
  HM_set_message_pump([](void* context) { ++*static_cast<int*>(context); }, &turns);
  // Even a delay of zero lasts at least one tick, because a delay ends once the elapsed time has
  // passed its span, not when it equals it.
  EXPECT_GE(HM_time_delay(0), 1);
  const int32_t waited = HM_delay(100);
  EXPECT_GT(waited, 100);
  EXPECT_GE(turns, 2);
}

struct PumpProbe {
  int turns = 0;
  int32_t time_out_seen = 0;
};

TEST_F(Link, ThePumpRunsDuringAReplyWaitAndMayCallTheLibrary) {
  HM_set_time_out(kShortTimeOutMs);
  sim.set_silent(true);
  PumpProbe probe;
  HM_set_message_pump(
      [](void* context) {
        auto* p = static_cast<PumpProbe*>(context);
        ++p->turns;
        // A library call made inside the pump would hang if the wait held a non-recursive lock
        // that the call also needs.
        p->time_out_seen = HM_get_time_out();
      },
      &probe);
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_TIMEOUT);
  // Served over and over while the 400-tick wait runs.
  EXPECT_GE(probe.turns, 3);
  EXPECT_EQ(probe.time_out_seen, kShortTimeOutMs);

  HM_set_message_pump(nullptr, nullptr);
  // Taken after the pump is removed, so any later turn would show as a difference.
  const int before = probe.turns;
  HM_time_delay(20);
  EXPECT_EQ(probe.turns, before);
}

TEST_F(Link, ClosingThePortFromThePumpDoesNotPullItFromUnderTheWait) {
  HM_set_time_out(kShortTimeOutMs);
  sim.set_silent(true);
  // The pump closes the port on its first turn, while the reply wait is still using it; on later
  // turns there is nothing left to close. The wait must keep its port alive until it ends.
  HM_set_message_pump([](void*) { HM_CloseCommPort(kPort); }, nullptr);
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_TIMEOUT);
  EXPECT_EQ(HM_warm_start(kPort, kTerminal), QUILLON_TIMEOUT);  // closed now: at once
}

}  // namespace
}  // namespace quillon_test
