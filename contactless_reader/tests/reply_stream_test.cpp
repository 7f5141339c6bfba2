// receive_reply over an in-process port that plays back a byte stream:
// random valid frames must come out intact, and random garbage must never
// reach past the caller's buffer or read as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "frame_codec.h"
#include "link.h"
#include "link_state.h"
#include "reader_ports.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ferrund;

// Reads come from `input` and end (as a time-out would) when it is used up.
class PlaybackPort final : public platform::SerialPort {
 public:
  explicit PlaybackPort(Bytes input) : input_(std::move(input)) {}
  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }
  bool get_settings(platform::LineSettings&) override { return true; }
  bool set_settings(const platform::LineSettings&) override { return true; }
  void set_timeouts(const platform::SerialTimeouts&) override {}
  platform::SerialTimeouts timeouts() const override { return {}; }
  // Hands out at most what is left; once the input is used up it returns 0, which stands for a
  // time-out.
  long read(uint8_t* buffer, size_t n) override {
    size_t count = std::min(n, input_.size() - position_);
    std::copy_n(input_.begin() + static_cast<long>(position_), count, buffer);
    position_ += count;
    return static_cast<long>(count);
  }
  long write(const uint8_t* data, size_t n) override {
    written.insert(written.end(), data, data + n);
    return static_cast<long>(n);
  }
  // Leaves the input alone, so a purge cannot discard the reply being played back.
  bool purge(bool, bool) override { return true; }
  bool wait_transmitter_empty() override { return true; }
  bool transmit_char(uint8_t) override { return true; }
  bool flush() override { return true; }
  size_t bytes_waiting() override { return input_.size() - position_; }
  bool wait_readable(uint32_t) override { return position_ < input_.size(); }
  int native_handle() const override { return -1; }

  // Everything the library sent to the reader, in order, kept for the tests to compare.
  Bytes written;

 private:
  Bytes input_;
  // Never passes input_.size(), because read caps its count; the subtractions above therefore
  // cannot wrap.
  size_t position_ = 0;
};

// The registered port owns the object behind the raw pointer, so use it only before close_port.
struct Playback {
  ReaderHandle handle;
  PlaybackPort* port;
};

Playback play(Bytes input) {
  auto port = std::make_unique<PlaybackPort>(std::move(input));
  // Taken before the move, which leaves the unique_ptr empty.
  PlaybackPort* raw = port.get();
  return {register_port(std::move(port)), raw};
}

// Builds what the reader would send. The check is computed over the plain body and appended before
// stuffing, so a DLE inside the check is stuffed too; STX is put in front afterwards and stays
// unstuffed.
Bytes reply_line(const Bytes& body_without_check, uint8_t mode) {
  Bytes body = body_without_check;
  if (mode == kCheckXor) {
    // For the body 21 00 00 the XOR check is 21.
    body.push_back(xor_check(body.data(), body.size()));
  } else {
    // Room for the two bytes of a CRC-16; only check_size(mode) of them go into the body.
    uint8_t check[2];
    frame_check(mode, body.size(), body.data(), check);
    body.insert(body.end(), check, check + check_size(mode));
  }
  Bytes line{kStx};
  const Bytes stuffed = stuff_body(body);
  line.insert(line.end(), stuffed.begin(), stuffed.end());
  return line;
}

TEST(ReplyStream, RandomValidRepliesArriveIntactInEveryMode) {
  // A fixed seed makes a failing trial repeat.
  std::mt19937 random(1215);
  for (uint8_t mode : {kCheckXor, kCheckCrc16, kCheckCrc8}) {
    // The mode is process-wide state that receive_reply depends on, so it must match the mode
    // reply_line uses.
    link_state().check_mode = mode;
    // The data limit shrinks with the size of the check, so header, data and check together never
    // exceed kMaxReplyBody.
    const size_t longest = kMaxReplyBody - kBodyHeaderSize - check_size(mode);
    for (int trial = 0; trial < 300; ++trial) {
      // The + 1 lets the size reach longest itself; size 0 occurs as well.
      Bytes data(random() % (longest + 1));
      // Many DLE bytes, so stuffing is exercised hard.
      for (auto& b : data) b = random() % 4 == 0 ? kDle : static_cast<uint8_t>(random());
      Bytes body(kBodyHeaderSize + data.size());
      body[0] = static_cast<uint8_t>(random());  // sequence
      body[1] = 0;                               // status
      body[2] = static_cast<uint8_t>(data.size());
      std::copy(data.begin(), data.end(), body.begin() + kBodyHeaderSize);
      Playback playback = play(reply_line(body, mode));
      // The extra byte is a guard behind the capacity passed to receive_reply, and it keeps the
      // vector non-empty when there is no data.
      Bytes out(data.size() + 1, 0xEE);
      ASSERT_EQ(receive_reply(playback.handle, out.data(), data.size()), 0)
          << "mode " << int(mode) << " trial " << trial;
      EXPECT_EQ(Bytes(out.begin(), out.end() - 1), data);
      EXPECT_EQ(out.back(), 0xEE);
      // Exactly two bytes may go out, so a reply that is accepted only after some further request
      // fails here.
      EXPECT_EQ(playback.port->written, (Bytes{kGoAhead, kReceipt}));
      close_port(playback.handle);
    }
  }
  link_state() = LinkState{};
}

TEST(ReplyStream, GarbageNeverOverrunsTheBufferOrReadsAsSuccess) {
  std::mt19937 random(4242);
  constexpr size_t kCapacity = 16;
  for (uint8_t mode : {kCheckXor, kCheckCrc16, kCheckCrc8}) {
    link_state().check_mode = mode;
    for (int trial = 0; trial < 2000; ++trial) {
      Bytes input(random() % 400);
      for (auto& b : input) {
        // About a quarter of the bytes are deliberately STX or DLE, which purely random bytes
        // would rarely hit.
        const unsigned pick = random() % 8;
        b = pick == 0 ? kStx : pick == 1 ? kDle : static_cast<uint8_t>(random());
      }
      // Half of the non-empty inputs start with STX, so the receiver often gets past its search
      // for a start byte.
      if (!input.empty() && random() % 2) input[0] = kStx;
      Playback playback = play(input);
      // Eight guard bytes follow the 16 that receive_reply is told about.
      Bytes out(kCapacity + 8, 0xEE);
      const StatusCode result = receive_reply(playback.handle, out.data(), kCapacity);
      EXPECT_TRUE(
          std::all_of(out.begin() + kCapacity, out.end(), [](uint8_t b) { return b == 0xEE; }))
          << "wrote past the buffer, trial " << trial;
      // Random bytes can happen to form a valid frame, so success is allowed as long as the
      // receipt was the last byte sent.
      if (result == 0) {
        // Success needs a whole frame whose check verified, answered with the receipt.
        ASSERT_FALSE(playback.port->written.empty());
        EXPECT_EQ(playback.port->written.back(), kReceipt);
      } else {
        // A failure must be -17 or a non-zero status that fits one byte; any other value fails the
        // test.
        EXPECT_TRUE(result == -17 || (result >= 1 && result <= 255)) << result;
      }
      close_port(playback.handle);
    }
  }
  link_state() = LinkState{};
}

}  // namespace
