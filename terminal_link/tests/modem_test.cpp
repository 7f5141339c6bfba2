// Modem control through the exports: a modem on the far side of a
// pseudo-terminal answers command lines, and the answer line's keyword
// table, echo handling and bounds are checked on their own.
#include "modem.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link_state.h"
#include "memory_serial_port.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "quillon.h"

namespace quillon_test {
namespace {

constexpr int32_t kModemPort = 9;
constexpr int32_t kBaud9600 = 6;

// Answers once the bytes received end with `trigger`; records every byte
// with the tick it came at.
class FakeModem {
 public:
  explicit FakeModem(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~FakeModem() {
    stop_ = true;
    thread_.join();
  }
  void answer(std::string trigger, std::string answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    trigger_ = std::move(trigger);
    answer_ = std::move(answer);
    received_.clear();
    ticks_.clear();
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<uint32_t> ticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticks_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      for (ssize_t i = 0; i < n; ++i) ticks_.push_back(platform::tick_ms());
      received_.append(buffer, static_cast<size_t>(n));
      if (!trigger_.empty() && received_.ends_with(trigger_)) {
        trigger_.clear();
        if (::write(fd_, answer_.data(), answer_.size()) < 0) ADD_FAILURE() << "modem write";
      }
    }
  }

  int fd_;
  std::mutex mutex_;
  std::string trigger_;
  std::string answer_;
  std::string received_;
  std::vector<uint32_t> ticks_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ModemLink : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COM9", pty.slave_path().c_str(), 1);
    ASSERT_EQ(HM_OpenCommPort(kModemPort, kBaud9600, 8, 0, 1), 1);
  }
  void TearDown() override {
    HM_CloseCommPort(kModemPort);
    HM_set_message_pump(nullptr, nullptr);
  }
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  platform::PseudoTerminal pty;
  FakeModem modem{pty.master_fd()};
};

// Generous for answers that come (5 s real), short for those that do not.
constexpr int32_t kAnswerWithinMs = 100000;
constexpr int32_t kNoAnswerMs = 400;
constexpr int32_t kPartAnswerMs = 4000;

TEST_F(ModemLink, CommandLineAnswers) {
  const std::string long_tail(150, 'x');
  struct Case {
    const char* name;
    std::string answer;  // nothing: the modem stays silent
    int32_t result;
  } cases[] = {
      {"OK", "\r\nOK\r\n", QUILLON_MODEM_OK},
      {"OK after the echo of the command", "ATZ\r\r\nOK\r\n", QUILLON_MODEM_OK},
      {"CONNECT with a speed", "\r\nCONNECT 9600\r\n", QUILLON_MODEM_CONNECT},
      {"NO CARRIER is not CARRIER", "\r\nNO CARRIER\r\n", QUILLON_MODEM_NO_CARRIER},
      {"CARRIER", "\r\nCARRIER 2400\r\n", QUILLON_MODEM_CARRIER},
      {"a line no keyword fits", "\r\nHELLO\r\n", QUILLON_MODEM_NO_RESULT},
      {"a line of 157 bytes keeps its start", "\r\nCONNECT" + long_tail + "\r\n",
       QUILLON_MODEM_CONNECT},
      {"a long echo before the line", long_tail + "\r\r\nBUSY\r\n", QUILLON_MODEM_BUSY},
      {"no answer", "", QUILLON_MODEM_NO_RESULT},
      {"a line without its closing line feed", "\r\nOK", QUILLON_MODEM_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modem.answer("ATZ\r", c.answer);
    // An answer without its closing line feed ends at the time-out, which
    // must leave the modem time to send it on a loaded machine.
    const bool answered = !c.answer.empty() && c.answer.ends_with("\r\n");
    const int32_t wait = answered           ? kAnswerWithinMs
                         : c.answer.empty() ? kNoAnswerMs
                                            : kPartAnswerMs;
    EXPECT_EQ(HC_modem_cmd(kModemPort, "ATZ", wait), c.result);
    EXPECT_EQ(modem.received(), "ATZ\r");
  }
}

// The spacing is measured where the library writes, on an in-memory port
// in the port table: a modem thread reading the line may be late by more
// than the pauses on a loaded machine.
class TimedPort final : public platform::SerialPort {
 public:
  explicit TimedPort(std::string answer) : inner_(std::move(answer)) {}
  bool set_queue_sizes(uint32_t a, uint32_t b) override { return inner_.set_queue_sizes(a, b); }
  bool get_settings(platform::LineSettings& s) override { return inner_.get_settings(s); }
  bool set_settings(const platform::LineSettings& s) override { return inner_.set_settings(s); }
  void set_timeouts(const platform::SerialTimeouts& t) override { inner_.set_timeouts(t); }
  platform::SerialTimeouts timeouts() const override { return inner_.timeouts(); }
  long read(uint8_t* buffer, size_t n) override {
    // The answer comes only once the escape is complete.
    return writes_.size() < 3 ? 0 : inner_.read(buffer, n);
  }
  long write(const uint8_t* data, size_t n) override {
    for (size_t i = 0; i < n; ++i) writes_.push_back({data[i], platform::tick_ms()});
    return inner_.write(data, n);
  }
  bool purge(bool r, bool t) override { return inner_.purge(r, t); }
  bool wait_transmitter_empty() override { return true; }
  bool transmit_char(uint8_t byte) override { return write(&byte, 1) == 1; }
  bool flush() override { return true; }
  size_t bytes_waiting() override { return inner_.bytes_waiting(); }
  bool wait_readable(uint32_t timeout_ms) override {
    if (writes_.size() >= 3) return inner_.wait_readable(timeout_ms);
    platform::sleep_ms(timeout_ms);
    return false;
  }
  int native_handle() const override { return -1; }

  struct Write {
    uint8_t byte;
    uint32_t tick;
  };
  std::vector<Write> writes_;

 private:
  MemorySerialPort inner_;
};

TEST(ModemEscape, PlusSignsGoOutThreeHundredMillisecondsApart) {
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  constexpr int32_t kPort = 10;
  auto port = std::make_shared<TimedPort>("\r\nOK\r\n");
  quillon::state().ports[kPort].port = port;
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(HC_modem_cmd_mode(kPort, kAnswerWithinMs), QUILLON_MODEM_OK);
  HM_CloseCommPort(kPort);
  ASSERT_EQ(port->writes_.size(), 3u);
  uint32_t previous = start;
  for (const TimedPort::Write& w : port->writes_) {
    EXPECT_EQ(w.byte, '+');
    EXPECT_GT(w.tick - previous, 300u);
    previous = w.tick;
  }
}

TEST_F(ModemLink, WaitServesTheMessagePumpAndPortMustBeOpen) {
  int turns = 0;
  HM_set_message_pump([](void* context) { ++*static_cast<int*>(context); }, &turns);
  constexpr int32_t kWaitMs = 2000;  // 100 ms of real time
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(HC_modem_cmd(kModemPort, "AT", kWaitMs), QUILLON_MODEM_NO_RESULT);
  EXPECT_GT(platform::ticks_since(start), static_cast<uint32_t>(kWaitMs));
  // Served turn after turn, not once: a turn lasts at most 10 ticks, or a
  // real millisecond on this clock; a loaded machine gives fewer.
  EXPECT_GE(turns, 5);
  EXPECT_EQ(HC_modem_cmd(kModemPort + 1, "AT", kNoAnswerMs), QUILLON_MODEM_NO_RESULT);
  EXPECT_EQ(HC_modem_cmd_mode(kModemPort + 1, kNoAnswerMs), QUILLON_MODEM_NO_RESULT);
}

TEST(ModemAnswer, KeywordTableMatchesTheLineStart) {
  struct Case {
    const char* line;
    int32_t result;
  } cases[] = {
      {"OK", 0},       {"CONNECT 115200", 1},
      {"RING", 2},     {"NO CARRIER", 3},
      {"ERROR", 4},    {"NO DIALTONE", 6},
      {"BUSY", 7},     {"NO ANSWER", 8},
      {"DELAYED", 24}, {"BLACKLISTED", 32},
      {"FAX", 33},     {"DATA", 35},
      {"CARRIER", 40}, {"", 200},
      {"ok", 200},     {" OK", 200},
      {"NO", 200},     {"OKAY", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(quillon::modem_result(c.line), c.result) << c.line;
}

TEST(ModemAnswer, LineCollectionDropsTheEchoAndStaysInItsBuffer) {
  struct Case {
    const char* name;
    std::string bytes;
    bool complete;
    std::string line;
  } cases[] = {
      {"echo, then the line", "AT\r\r\nOK\r\n", true, "OK"},
      {"one line feed only", "\r\nRIN", false, "RIN"},
      {"0xFF is dropped", "\r\nO\xFFK\r\n", true, "OK"},
      {"a line longer than the buffer", "\n" + std::string(300, 'L') + "\n", true,
       std::string(quillon::kModemLineSize - 1, 'L')},
  };
  for (const Case& c : cases) {
    quillon::ModemLine line;
    bool complete = false;
    for (char byte : c.bytes) {
      if (line.take(static_cast<uint8_t>(byte))) {
        complete = true;
        break;
      }
    }
    EXPECT_EQ(complete, c.complete) << c.name;
    EXPECT_EQ(line.text(), c.line) << c.name;
  }
}

}  // namespace
}  // namespace quillon_test
