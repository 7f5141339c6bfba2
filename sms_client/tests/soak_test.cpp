// Soak: the exported functions against the simulator over loopback while
// the service misbehaves (a dropped link, a service that closes on every
// message, noise instead of replies, a silent service), round after round.
// Every call returns a result code within its time limit, the library does
// not write into the host's strings, memory and threads stay flat, and once
// the faults stop the next login succeeds. A clock running 100 times faster
// is installed, so each time-out costs a hundredth of its length.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "client_state.h"
#include "heap_usage/heap_in_use.h"
#include "parleto.h"
#include "platform/clock.h"
#include "test_addresses.h"
#include "test_threads.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PARLETO_SOAK_SANITIZED 1
#else
#define PARLETO_SOAK_SANITIZED 0
#endif

namespace {

using namespace std::chrono_literals;
using sms_sim::Fault;
namespace command = parleto::command;

constexpr int kAddressBase = 54;
constexpr uint32_t kSpeedup = 100;
constexpr int32_t kAccount = 4711;
constexpr uint32_t kFaultTimeoutSeconds = 2;    // 20 ms real
constexpr uint32_t kLoginTimeoutSeconds = 300;  // 3 s real: ample for a sanitizer build
// Scheduling on a loaded machine and sanitizer builds, beyond the ticks.
constexpr auto kSchedulingSlack = 1500ms;

size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A host string with guard bytes after its terminator: the library may
// only read it.
template <size_t N>
class GuardedText {
 public:
  explicit GuardedText(const char* text) {
    bytes_.fill(0xA5);
    std::strcpy(bytes_.data(), text);
    length_ = std::strlen(text);
  }
  const char* c_str() const { return bytes_.data(); }
  bool intact(const char* text) const {
    if (std::strcmp(bytes_.data(), text) != 0) return false;
    return std::all_of(bytes_.begin() + static_cast<long>(length_) + 1, bytes_.end(),
                       [](char c) { return static_cast<uint8_t>(c) == 0xA5; });
  }

 private:
  std::array<char, N> bytes_;
  size_t length_ = 0;
};

// The longest time a Sms_Connect may take: one TCP connect and one wait for
// the login reply, each bounded by the time-out, plus one 50 ms step.
std::chrono::milliseconds connect_limit(uint32_t timeout_seconds) {
  auto ticks = 2u * timeout_seconds * 1000u + 2 * parleto::ReplySignal::kPollStepMs;
  return std::chrono::milliseconds(ticks / kSpeedup) + kSchedulingSlack;
}

struct Round {
  const char* name;
  Fault fault;
  bool drop_after_login;  // the service drops the established link
};

// The same faults come round again and again; the first cycles warm up
// the allocator, the later ones must not need more memory.
constexpr Round kCycle[] = {
    {"healthy, then the link dropped", Fault::kNone, true},
    {"closes on every message", Fault::kCloseOnMessage, false},
    {"noise instead of replies", Fault::kNoise, false},
    {"silent", Fault::kSilent, false},
    {"healthy", Fault::kNone, false},
};
constexpr int kCycles = 12;
constexpr int kWarmUpCycles = 4;

TEST(SmsSoak, FaultsComeAndGoAndTheLibraryStaysWithinBounds) {
  platform::ScaledClock clock(kSpeedup);
  platform::ScopedClock use_clock(clock);
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  const std::string address = simulator->address();
  GuardedText<64> host(address.c_str());
  GuardedText<48> user("soak");
  GuardedText<48> password("secret");
  const int threads_before = parleto_test::thread_count();

  size_t warm_allocated = 0, warm_resident = 0, late_allocated = 0, late_resident = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    for (const Round& round : kCycle) {
      SCOPED_TRACE(std::string(round.name) + ", cycle " + std::to_string(cycle));
      simulator->clear_received();
      simulator->set_fault(round.fault);
      const bool healthy = round.fault == Fault::kNone;
      const uint32_t timeout = healthy ? kLoginTimeoutSeconds : kFaultTimeoutSeconds;
      const int accepted_before = simulator->connections_accepted();

      auto start = std::chrono::steady_clock::now();
      int32_t rc =
          Sms_Connect(host.c_str(), kAccount, user.c_str(), password.c_str(), timeout, nullptr);
      auto spent = std::chrono::steady_clock::now() - start;
      EXPECT_LE(spent, connect_limit(timeout));
      EXPECT_TRUE(rc == SMS_OK || rc == SMS_CONNECT_FAILED || rc == SMS_LOGIN_TIMEOUT ||
                  rc == SMS_LOGIN_REFUSED || rc == SMS_LOGIN_REFUSED_6)
          << rc;
      if (healthy) {
        EXPECT_EQ(rc, SMS_OK);
      }
      // Closed or silent, the service never answers the login.
      if (round.fault == Fault::kCloseOnMessage || round.fault == Fault::kSilent) {
        EXPECT_EQ(rc, SMS_LOGIN_TIMEOUT);
      }

      if (round.drop_after_login && rc == SMS_OK) {
        // The receive thread rebuilds the dropped link by itself, and
        // the noise pushed on the new link is read and thrown away.
        simulator->drop_connections();
        EXPECT_TRUE(simulator->wait_for_connections(accepted_before + 2, 10s));
        simulator->set_fault(Fault::kNoise);
        simulator->push_raw(parleto::Bytes{0x01, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x00});
        simulator->push({command::kKeepAlive, parleto::encode_keep_alive(1)});
      }

      start = std::chrono::steady_clock::now();
      EXPECT_EQ(Sms_DisConnect(), 0);
      EXPECT_LE(std::chrono::steady_clock::now() - start, kSchedulingSlack);
      EXPECT_EQ(parleto::client().logged_in.load(), 0u);

      ASSERT_TRUE(host.intact(address.c_str()));
      ASSERT_TRUE(user.intact("soak"));
      ASSERT_TRUE(password.intact("secret"));
    }
    // No receive thread is left behind by any round. A thread of the
    // simulator (in this process) that serves a connection the library has
    // just closed may still be on its way out on a loaded machine: a thread
    // left behind never goes, so the count must be back within a second.
    const auto settle_until = std::chrono::steady_clock::now() + 1s;
    while (parleto_test::thread_count() != threads_before &&
           std::chrono::steady_clock::now() < settle_until) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(parleto_test::thread_count(), threads_before);
    // The simulator (in this process) frees a connection's buffers once it
    // has seen it close; measured before, a round that rebuilt the link
    // more often than another would look like growth.
    for (int i = 0; i < 500 && simulator->open_connections() > 0; ++i)
      std::this_thread::sleep_for(2ms);
    size_t allocated = heap_usage::heap_in_use(), resident = resident_bytes();
    if (cycle < kWarmUpCycles) {
      warm_allocated = std::max(warm_allocated, allocated);
      warm_resident = std::max(warm_resident, resident);
    } else {
      late_allocated = std::max(late_allocated, allocated);
      late_resident = std::max(late_resident, resident);
    }
  }

  // Memory stays flat: later cycles need no more than the warm-up did (the
  // simulator forgets what it received at every round).
  constexpr size_t kAllocationTolerance = 32 * 1024;
  EXPECT_LE(late_allocated, warm_allocated + kAllocationTolerance);
#if !PARLETO_SOAK_SANITIZED
  // The sanitizers keep freed memory in quarantine and grow their shadow
  // memory, so the resident size is only meaningful without them.
  constexpr size_t kResidentTolerance = 4 * 1024 * 1024;
  EXPECT_LE(late_resident, warm_resident + kResidentTolerance);
#endif

  // The faults have stopped: the next login succeeds and is answered.
  simulator->set_fault(Fault::kNone);
  EXPECT_EQ(Sms_Connect(host.c_str(), kAccount, user.c_str(), password.c_str(),
                        kLoginTimeoutSeconds, nullptr),
            SMS_OK);
  EXPECT_EQ(parleto::client().logged_in.load(), 1u);
  EXPECT_TRUE(simulator->wait_for_count(command::kBlockedNumberList, 1, 10s));
  EXPECT_EQ(Sms_DisConnect(), 0);
  parleto_test::expect_no_violations(*simulator);
}

}  // namespace
