// Soak: the library against the simulated reader on a real pseudo-terminal
// while the line fails in the ways a real one does: a reply byte lost, noise
// before or after a reply, a reader that does not answer at all for a
// while. A fixed-seed sequence of exports and faults; for every call:
//   - it returns within its time limit with a result code;
//   - an exchange the line damaged is never reported as a success: an
//     export without retries fails, one with retries (status, reset,
//     dialogue) either fails or brings the same data as a clean call;
//   - the guard bytes around each caller buffer stay intact;
// and over the rounds the heap in use stays flat, and once the faults stop
// every export succeeds again with the data of a clean call.
//
// Noise is never put inside a frame here: a byte inserted there can leave
// the 8-bit XOR check right by chance, which no host can tell apart from a
// sound reply. Dropped bytes are data or BCC bytes, so the frame always
// comes short.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corvil.h"
#include "corvil_sim/cards/processor_card.h"
#include "corvil_sim/cards/sle4442_card.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "heap_usage/heap_in_use.h"
#include "platform/clock.h"

namespace corvil_test {
namespace {

using Bytes = std::vector<uint8_t>;
using heap_usage::heap_in_use;

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kFillByte = 0x5A;

// A caller buffer of the size corvil.h documents with guard bytes on both
// sides; every call starts from the same fill so outputs compare whole.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + 2 * kGuard) { refill(); }
  void refill() {
    std::memset(bytes_.data(), kGuardByte, kGuard);
    std::memset(bytes_.data() + kGuard, kFillByte, size_);
    std::memset(bytes_.data() + kGuard + size_, kGuardByte, kGuard);
  }
  uint8_t* area() { return bytes_.data() + kGuard; }
  Bytes contents() const { return Bytes(bytes_.begin() + kGuard, bytes_.end() - kGuard); }
  bool guards_intact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  size_t size_;
  Bytes bytes_;
};

// An export under test: its caller buffer, and how many exchanges it may
// make at most (retries included), which bounds its time.
struct Operation {
  const char* name;
  size_t buffer_size;
  int max_exchanges;
  bool retries;  // recovers from one damaged exchange by asking again
  std::function<int16_t(int32_t handle, uint8_t* buffer)> call;
  // A T=1 result block (NAD, PCB, LEN, INF, EDC): its PCB carries the
  // card's alternating N(S), which an exchange the line damaged (but the
  // card carried out) moves on, and the EDC follows the PCB. Both are left
  // out when outputs are compared.
  bool result_block = false;
};

Bytes comparable(const Operation& op, Bytes output) {
  if (op.result_block) {
    output[1] &= 0xBF;
    const size_t edc = 3u + output[2];
    if (edc < output.size()) output[edc] = 0;
  }
  return output;
}

constexpr uint8_t kSelect[] = {0x00, 0x00, 0x08, 0x00, 0xA4, 0x04,
                               0x00, 0x02, 0x3F, 0x00, 0x20, 0xB5};

std::vector<Operation> operations() {
  return {
      {"srd_ver", 18, 1, false, [](int32_t h, uint8_t* b) { return srd_ver(h, 18, b); }},
      {"srd_eeprom", 384, 3, false, [](int32_t h, uint8_t* b) { return srd_eeprom(h, 0, 384, b); }},
      {"srd_snr", 16, 1, false, [](int32_t h, uint8_t* b) { return srd_snr(h, 16, b); }},
      {"val_read", 4, 1, false,
       [](int32_t h, uint8_t* b) { return val_read(h, reinterpret_cast<int32_t*>(b)); }},
      {"get_status", 2, 3, true,
       [](int32_t h, uint8_t* b) { return get_status(h, reinterpret_cast<int16_t*>(b)); }},
      {"srd_4442", 256, 4, false, [](int32_t h, uint8_t* b) { return srd_4442(h, 0, 256, b); }},
      {"cpu_reset", 255, 4, true, [](int32_t h, uint8_t* b) { return cpu_reset(h, b); }},
      {"cpu_protocol", 259, 5, true,
       [](int32_t h, uint8_t* b) { return cpu_protocol(h, sizeof kSelect, kSelect, b); }, true},
  };
}

// A processor card that answers SELECT with 61 0A and the file control
// information on GET RESPONSE, as corvil-sim --cpu does.
corvil_sim::ProcessorCard::Apdu select_with_more_data(const corvil_sim::ProcessorCard::Apdu& c) {
  if (c.size() >= 2 && c[1] == 0xA4) return {0x61, 0x0A};
  if (c.size() >= 2 && c[1] == 0xC0) {
    return {0x6F, 0x08, 0x84, 0x02, 0x3F, 0x00, 0xA5, 0x02, 0x88, 0x01, 0x90, 0x00};
  }
  return {0x6D, 0x00};
}

enum class Fault { none, silent, dropped_byte, leading_noise, trailing_noise };

const char* name_of(Fault f) {
  switch (f) {
    case Fault::none:
      return "none";
    case Fault::silent:
      return "silent";
    case Fault::dropped_byte:
      return "dropped byte";
    case Fault::leading_noise:
      return "noise before the reply";
    case Fault::trailing_noise:
      return "noise after the reply";
  }
  return "?";
}

// Noise never holds 0x55, the start byte a host resynchronises on.
Bytes noise(std::mt19937& rng) {
  Bytes n(1 + rng() % 3);
  for (uint8_t& b : n) {
    do {
      b = static_cast<uint8_t>(rng());
    } while (b == 0x55);
  }
  return n;
}

class Soak : public ::testing::Test {
 protected:
  // The first-byte limit of 2000 ms passes in 100 ms.
  static constexpr uint32_t kSpeedup = 20;
  static constexpr int16_t kPort = 2;  // COM3
  // Ticks one exchange may take at most: the 2000 ms first-byte limit, a
  // last read of the port's read time-out, and the bytes themselves.
  static constexpr uint32_t kExchangeTicks = 2600;
  // Real time a loaded machine may add to a call.
  static constexpr std::chrono::milliseconds kSchedulingSlack{1500};

  void SetUp() override {
    unsetenv("CORVIL_USB_DEVICE");
    reader_.set_eeprom(0, pattern(384, 7));
    reader_.set_eeprom(0x185, {0x78, 0x56, 0x34, 0x12});
    reader_.set_card_state(1);
    reader_.attach_card(corvil_sim::kSle4442Channel, corvil_sim::kSle4442Channel,
                        std::make_shared<corvil_sim::Sle4442Card>());
    auto card = std::make_shared<corvil_sim::ProcessorCard>();
    card->set_responder(select_with_more_data);
    reader_.attach_card(corvil_sim::kUserCardChannel, corvil_sim::kUserCardChannel, card);
    link_ = std::make_unique<corvil_sim::SerialLink>(reader_);
    setenv("COM3", link_->device_path().c_str(), 1);
    handle_ = ic_init(kPort, 9600);
    ASSERT_GT(handle_, 0);
  }
  void TearDown() override {
    if (handle_ > 0) ic_exit(handle_);
  }

  static Bytes pattern(size_t n, uint8_t step) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * step + 3);
    return b;
  }

  struct Outcome {
    int16_t result;
    Bytes output;
  };

  // One call: result, output, guards and time limit checked.
  Outcome run(const Operation& op, const std::string& context) {
    GuardedBuffer buffer(op.buffer_size);
    const auto start = std::chrono::steady_clock::now();
    const int16_t result = op.call(handle_, buffer.area());
    const auto took = std::chrono::steady_clock::now() - start;
    const auto limit =
        std::chrono::milliseconds(op.max_exchanges * kExchangeTicks / kSpeedup) + kSchedulingSlack;
    EXPECT_LE(took, limit) << context;
    EXPECT_LE(result, 0) << context;
    EXPECT_TRUE(buffer.guards_intact()) << context;
    reader_.clear_received_frames();
    return {result, buffer.contents()};
  }

  void inject(Fault fault, std::mt19937& rng) {
    switch (fault) {
      case Fault::none:
        reader_.inject({});
        break;
      case Fault::silent:
        reader_.inject({.silent_replies = 1});
        break;
      case Fault::dropped_byte:
        // A data or BCC byte (past the end: the BCC).
        reader_.inject({.dropped_byte_replies = 1, .dropped_byte_at = 4 + rng() % 40});
        break;
      case Fault::leading_noise:
        reader_.inject({.noise_replies = 1, .noise = noise(rng), .noise_at = 0});
        break;
      case Fault::trailing_noise:
        reader_.inject({.noise_replies = 1, .noise = noise(rng), .noise_at = SIZE_MAX});
        break;
    }
  }

  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::unique_ptr<corvil_sim::SerialLink> link_;
  int32_t handle_ = 0;
};

TEST_F(Soak, DamagedRepliesFailCleanlyAndTheLinkRecovers) {
  const std::vector<Operation> ops = operations();

  // Clean calls: the data every later success must bring. Two passes warm
  // up whatever the library and the simulator allocate once.
  std::vector<Bytes> clean(ops.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < ops.size(); ++i) {
      Outcome o = run(ops[i], std::string("clean ") + ops[i].name);
      ASSERT_EQ(o.result, 0) << ops[i].name;
      clean[i] = comparable(ops[i], o.output);
    }
  }
  const size_t heap_before = heap_in_use();

  std::mt19937 rng(20261215);
  constexpr Fault kFaults[] = {Fault::silent,         Fault::dropped_byte, Fault::leading_noise,
                               Fault::trailing_noise, Fault::dropped_byte, Fault::leading_noise};
  constexpr int kRounds = 48;
  for (int round = 0; round < kRounds; ++round) {
    const size_t which = rng() % ops.size();
    const Operation& op = ops[which];
    const Fault fault = kFaults[rng() % std::size(kFaults)];
    inject(fault, rng);
    const std::string context =
        "round " + std::to_string(round) + ": " + op.name + " with " + name_of(fault);
    Outcome o = run(op, context);
    // Noise after a whole reply leaves the exchange sound.
    const bool damaged = fault != Fault::trailing_noise;
    if (damaged && !op.retries) {
      EXPECT_LT(o.result, 0) << context;
    }
    if (o.result == 0) {
      EXPECT_EQ(comparable(op, o.output), clean[which]) << context;
    }
  }

  // A reader that stops answering: get_status asks three times in vain,
  // srd_snr once; then it answers again.
  reader_.inject({.silent_replies = 4});
  EXPECT_EQ(run(ops[4], "silent reader: get_status").result, CORVIL_E_TIMEOUT);
  EXPECT_EQ(run(ops[2], "silent reader: srd_snr").result, CORVIL_E_TIMEOUT);

  // The faults have stopped: every export works again.
  reader_.inject({});
  for (size_t i = 0; i < ops.size(); ++i) {
    Outcome o = run(ops[i], std::string("after the faults: ") + ops[i].name);
    EXPECT_EQ(o.result, 0) << ops[i].name;
    EXPECT_EQ(comparable(ops[i], o.output), clean[i]) << ops[i].name;
  }

  // Whatever the line did to the replies, the library sent whole frames.
  EXPECT_EQ(reader_.violations(), 0u) << reader_.last_violation();

  // Nothing piles up over the rounds (some slack for allocator bookkeeping).
  constexpr size_t kHeapSlack = 16 * 1024;
  EXPECT_LE(heap_in_use(), heap_before + kHeapSlack);
}

}  // namespace
}  // namespace corvil_test
