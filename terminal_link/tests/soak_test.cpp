// The library against the simulator over a real pseudo-terminal with a
// faulty line: for a bounded number of rounds of exchanges the simulator
// loses and adds bytes and whole replies and falls silent for a while. Every
// call must come back within the time its settings allow with one of its
// codes, never report success for a damaged reply, write only inside the
// caller's buffers, and leave the heap as it found it; once the faults stop,
// the next exchanges succeed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "heap_usage/heap_in_use.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "quillon.h"
#include "terminal_simulator.h"

namespace quillon_test {
namespace {

constexpr int32_t kPort = 9;
constexpr int32_t kTerminal = '1';
constexpr int32_t kBaud9600 = 6;
// Ticks run 4 times faster than real time: a time-out of 400 ticks lasts
// 100 ms, far longer than the simulator takes to answer on a loaded machine.
constexpr uint32_t kSpeedup = 4;
constexpr int32_t kTimeOutMs = 400;
constexpr int32_t kEscDelayMs = 10;
constexpr int32_t kNakDelayMs = 20;
// For exchanges that must succeed: 25 s of real time.
constexpr int32_t kGenerousTimeOutMs = 100000;
constexpr int kRounds = 24;
constexpr int kSilentRounds = 2;
constexpr int kWarmUpRounds = 4;

// The longest one exchange may last on the tick: ten sends, each reception
// up to the time-out plus the NAK delay of its last bad frame and the ESC
// delay before an ACK, a NAK delay between sends, and the closing ESC delay,
// each wait overshooting by at most one pump turn.
int64_t exchange_limit_ms() {
  constexpr int64_t kTurn = 10;
  const int64_t reception = kTimeOutMs + kNakDelayMs + kEscDelayMs + 3 * kTurn;
  return 10 * (reception + kNakDelayMs + kTurn) + kEscDelayMs + kTurn;
}

size_t resident_bytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Ends the process if the soak is still running after `limit` of real time:
// a call that hangs fails the test instead of stalling the suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "soak: still running after %lld s, a call hangs\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// A caller buffer of its documented size between guard bytes.
struct Guarded {
  static constexpr size_t kGuard = 32;
  explicit Guarded(size_t size) : size(size), bytes(size + 2 * kGuard, 0xA5) {}
  char* text() { return reinterpret_cast<char*>(bytes.data() + kGuard); }
  int32_t* number() { return reinterpret_cast<int32_t*>(bytes.data() + kGuard); }
  bool guards_intact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != 0xA5 || bytes[kGuard + size + i] != 0xA5) return false;
    }
    return true;
  }
  size_t size;
  std::vector<uint8_t> bytes;
};

const std::set<std::string> kFiles = {"A.DAT", "B.DAT", "C.EXE", "D.TXT"};
const char kRamDigits[] =
    "1280640320512"
    "0256";
const int32_t kRamNumbers[5] = {128, 64, 32, 512, 256};

std::string poll_record(int n) {
  return "REC-" + std::to_string(1000 + n) + ",QTY 3";
}

// One exchange of the soak: what it does, and whether what it returned with
// a success is what the terminal sent.
struct Exchange {
  const char* name;
  std::function<int32_t(int round)> run;
  std::set<int32_t> failures;  // the codes it may give when the line fails it
  int max_replies = 1;
};

class LinkSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COM9", pty.slave_path().c_str(), 1);
    quillon_sim::Terminal terminal;
    for (const std::string& name : kFiles) terminal.files[name] = "x";
    terminal.ram_report = kRamDigits;
    sim.add_terminal(kTerminal, terminal);
    sim.start();
    ASSERT_EQ(HM_OpenCommPort(kPort, kBaud9600, 8, 0, 1), 1);
    HM_set_time_out(kTimeOutMs);
    HM_set_ESC_delay(kEscDelayMs);
    HM_set_NAK_delay(kNakDelayMs);
    HM_set_text_buffer_size(kListingSize);
  }
  void TearDown() override {
    HM_CloseCommPort(kPort);
    sim.stop();
    // Whatever the faulty line did, the host kept to the protocol.
    EXPECT_EQ(sim.violations(), 0) << sim.violation_log();
    HM_set_time_out(400);
    HM_set_ESC_delay(10);
    HM_set_NAK_delay(50);
    HM_set_text_buffer_size(0);
  }

  void refill_poll_records() {
    sim.with_terminal(kTerminal, [this](quillon_sim::Terminal& t) {
      t.poll_records.clear();
      for (int i = 0; i < 3; ++i) t.poll_records.push_back(poll_record(next_record_++));
    });
  }

  std::vector<Exchange> exchanges() {
    const std::set<int32_t> kLinkFailures = {QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_BAD_FRAMES};
    return {
        {"poll",
         [this](int) {
           Guarded out(255), length(sizeof(int32_t));
           const int32_t code = HM_poll(kPort, kTerminal, out.text(), length.number());
           EXPECT_TRUE(out.guards_intact() && length.guards_intact());
           if (code == QUILLON_OK) {
             int32_t n = 0;
             std::memcpy(&n, length.number(), sizeof n);
             const std::string text(out.text(), static_cast<size_t>(std::clamp(n, 0, 254)));
             EXPECT_EQ(text.rfind("REC-", 0), 0u) << "a damaged record taken: " << text;
             EXPECT_EQ(text.size(), poll_record(0).size()) << text;
           }
           return code;
         },
         {QUILLON_NOTHING_TO_SEND, QUILLON_NAK, QUILLON_TIMEOUT}},
        {"terminal_id",
         [](int) {
           Guarded out(254);
           const int32_t code = HM_terminal_id(kPort, kTerminal, out.text());
           EXPECT_TRUE(out.guards_intact());
           if (code == QUILLON_OK) {
             EXPECT_STREQ(out.text(), "QT-SIM 1.0");
           }
           return code;
         },
         kLinkFailures},
        {"sendback",
         [](int round) {
           Guarded out(254);
           const std::string text = "echo " + std::to_string(round);
           const int32_t code = HM_sendback(kPort, kTerminal, text.c_str(), out.text());
           EXPECT_TRUE(out.guards_intact());
           if (code == QUILLON_OK) {
             EXPECT_EQ(std::string(out.text()), text);
           }
           return code;
         },
         kLinkFailures},
        {"file_exist", [](int) { return HM_file_exist(kPort, kTerminal, "C.EXE"); }, kLinkFailures},
        {"warm_start", [](int) { return HM_warm_start(kPort, kTerminal); }, kLinkFailures},
        {"ram_size",
         [](int) {
           Guarded numbers(5 * sizeof(int32_t));
           int32_t* n = numbers.number();
           const int32_t code = HM_ram_size(kPort, kTerminal, &n[0], &n[1], &n[2], &n[3], &n[4]);
           EXPECT_TRUE(numbers.guards_intact());
           if (code == QUILLON_OK) {
             for (int i = 0; i < 5; ++i) EXPECT_EQ(n[i], kRamNumbers[i]) << "number " << i + 1;
           }
           return code;
         },
         kLinkFailures},
        {"dir",
         [](int) {
           Guarded out(kListingSize);
           const int32_t code = HM_dir(kPort, kTerminal, out.text());
           EXPECT_TRUE(out.guards_intact());
           if (code == QUILLON_OK) {
             // A listing broken off by the line resumes where the terminal
             // left it: every name is one of its files.
             std::stringstream names(out.text());
             std::string name;
             int count = 0;
             while (std::getline(names, name, ',')) {
               EXPECT_TRUE(kFiles.count(name)) << "damaged name in listing: " << out.text();
               ++count;
             }
             EXPECT_GT(count, 0);
           }
           return code;
         },
         {QUILLON_NAK, QUILLON_TIMEOUT},
         3},
    };
  }

  // Runs an exchange and checks its time and code; returns the code.
  int32_t run(const Exchange& exchange, int round, const std::set<int32_t>& allowed) {
    const uint32_t start = platform::tick_ms();
    const int32_t code = exchange.run(round);
    const uint32_t took = platform::ticks_since(start);
    EXPECT_LE(took, exchange.max_replies * exchange_limit_ms())
        << exchange.name << " in round " << round;
    EXPECT_TRUE(allowed.count(code)) << exchange.name << " gave " << code << " in round " << round;
    return code;
  }

  static constexpr int32_t kListingSize = 256;
  platform::ScaledClock clock{kSpeedup};
  platform::ScopedClock use_clock{clock};
  platform::PseudoTerminal pty;
  // No packets kept on record: the simulator's memory stays flat too.
  quillon_sim::TerminalSimulator sim{pty.master_fd(), 0};
  int next_record_ = 0;
};

TEST_F(LinkSoak, FaultyLineNeverHangsLeaksOrPassesDamageAsSuccess) {
  const Watchdog watchdog(std::chrono::seconds(90));
  const std::vector<Exchange> all = exchanges();
  quillon_sim::LineFaults faults;
  faults.drop_frame_byte = 60;
  faults.noise_in_frame = 60;
  faults.noise_before_reply = 100;
  faults.lose_reply = 30;
  faults.drop_received_byte = 4;  // per byte: about one packet in twenty
  faults.seed = 20261215;
  sim.set_line_faults(faults);

  std::vector<size_t> heap, resident;
  int successes = 0, failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool silent = round >= kRounds - kSilentRounds;
    sim.set_silent(silent);
    refill_poll_records();
    for (const Exchange& exchange : all) {
      std::set<int32_t> allowed = exchange.failures;
      if (silent) {
        allowed = {QUILLON_TIMEOUT};
      } else {
        allowed.insert(QUILLON_OK);
      }
      const int32_t code = run(exchange, round, allowed);
      (code == QUILLON_OK ? successes : failures) += 1;
    }
    sim.clear_log();
    heap.push_back(heap_usage::heap_in_use());
    resident.push_back(resident_bytes());
  }
  const quillon_sim::LineFaultCounts struck = sim.line_fault_counts();
  EXPECT_GT(struck.frame_bytes_dropped, 0);
  EXPECT_GT(struck.noise_in_frames, 0);
  EXPECT_GT(struck.noise_before_replies, 0);
  EXPECT_GT(struck.replies_lost, 0);
  EXPECT_GT(struck.received_bytes_dropped, 0);
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, kSilentRounds * static_cast<int>(all.size()));

  // After the warm-up the heap in use comes back to where it was each round,
  // give or take the odd buffer that grows to a longer exchange (well under
  // a kilobyte over the rounds): a leak of some tens of bytes per call shows.
  const size_t baseline = *std::max_element(heap.begin(), heap.begin() + kWarmUpRounds);
  const size_t peak = *std::max_element(heap.begin() + kWarmUpRounds, heap.end());
  EXPECT_LE(peak, baseline + 4 * 1024) << "heap grew from " << baseline << " to " << peak;
  // Under a sanitizer the resident size also holds the sanitizer's own shadow
  // and history memory, which grows as the run goes on; the heap count above
  // is the one that speaks for the library there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const size_t resident_baseline =
      *std::max_element(resident.begin(), resident.begin() + kWarmUpRounds);
  const size_t resident_peak = *std::max_element(resident.begin() + kWarmUpRounds, resident.end());
  EXPECT_LE(resident_peak, resident_baseline + 256 * 1024)
      << "resident memory grew from " << resident_baseline << " to " << resident_peak;
#endif

  // The line is healthy again: the next exchange of each kind succeeds.
  sim.set_silent(false);
  sim.set_line_faults({});
  HM_set_time_out(kGenerousTimeOutMs);
  refill_poll_records();
  for (const Exchange& exchange : all) {
    EXPECT_EQ(exchange.run(kRounds), QUILLON_OK) << exchange.name << " after the faults";
  }
}

}  // namespace
}  // namespace quillon_test
