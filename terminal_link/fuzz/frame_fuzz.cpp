// Fuzz target for the reception of a terminal's reply: the input is the byte
// stream the terminal sends, all of it waiting at once (data frames between
// STX and ETX with their two check characters, ACK, NAK, EOT, anything).
//
// HM_poll hands the received frame to the caller as it stands, so its
// result, text and length are compared with a small model of the receiver:
// STX starts a frame afresh, ETX ends it, a frame that fits the frame buffer
// and carries its check is taken (and acknowledged), any other is answered
// with a NAK and the eleventh such ends the reception; EOT, ACK and NAK end
// it too; the end of the stream is a time-out. A command exchange over the
// same stream (HM_terminal_id, whose reply is also a text) adds the resends
// after a NAK, with the pauses after each NAK counting towards the time-out
// as they do on a line. Every caller buffer has exactly its size in quillon.h with
// guard bytes after it.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

using namespace quillon_fuzz;

constexpr size_t kPollTextSize = 255;
constexpr size_t kTextSize = 254;
constexpr size_t kFrameBufferSize = 256;
constexpr int kMaxBadFrames = 10;

struct Expected {
  int32_t code = QUILLON_TIMEOUT;
  std::string text;  // when code is QUILLON_OK
  int bad_frames = 0;
};

Expected model_poll(const uint8_t* data, size_t size) {
  Expected expected;
  std::string frame;
  bool overflowed = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    switch (byte) {
      case quillon::kStx:
        frame.clear();
        overflowed = false;
        break;
      case quillon::kEtx: {
        if (!overflowed && frame.size() >= 2) {
          const size_t count = frame.size() - 2;
          unsigned sum = static_cast<unsigned>(count);
          for (size_t k = 0; k < count; ++k) sum += static_cast<uint8_t>(frame[k]);
          const unsigned high = static_cast<uint8_t>(frame[count]) & 0x0F;
          const unsigned low = static_cast<uint8_t>(frame[count + 1]) & 0x0F;
          if (((high << 4) | low) == (sum & 0xFF)) {
            expected.code = QUILLON_OK;
            expected.text = quillon::unescape(std::string_view(frame).substr(0, count));
            return expected;
          }
        }
        if (++expected.bad_frames > kMaxBadFrames) {
          expected.code = QUILLON_NAK;
          return expected;
        }
        frame.clear();
        overflowed = false;
        break;
      }
      case quillon::kEot:
        expected.code = QUILLON_NOTHING_TO_SEND;
        return expected;
      case quillon::kAck:
        expected.code = QUILLON_UNEXPECTED_REPLY;
        return expected;
      case quillon::kNak:
        expected.code = QUILLON_NAK;
        return expected;
      default:
        if (frame.size() < kFrameBufferSize) {
          frame += static_cast<char>(byte);
        } else {
          overflowed = true;
        }
        break;
    }
  }
  return expected;
}

void poll(const uint8_t* data, size_t size) {
  auto port = std::make_shared<ScriptedPort>(
      std::deque<std::string>{std::string(reinterpret_cast<const char*>(data), size)});
  OpenPort open(port);
  // The pause after each NAK counts towards the time-out; without it every
  // stream that runs out ends in a time-out and nothing earlier does.
  HM_set_NAK_delay(0);
  GuardedBuffer out(kPollTextSize);
  GuardedBuffer length(sizeof(int32_t));
  const int32_t code = HM_poll(kPort, kTerminal, out.text(), length.number());
  out.check();
  length.check();
  const Expected expected = model_poll(data, size);
  require(code == expected.code);
  require(port->naks() == expected.bad_frames);
  if (code == QUILLON_OK) {
    int32_t got_length = 0;
    std::memcpy(&got_length, length.area(), sizeof got_length);
    require(got_length >= 0 && static_cast<size_t>(got_length) < kPollTextSize);
    require(static_cast<size_t>(got_length) == expected.text.size());
    require(std::memcmp(out.area(), expected.text.data(), expected.text.size()) == 0);
    require(out.area()[got_length] == 0);
    require(HM_get_return_string_length(kPort) == got_length);
    require(port->acks() == 1);
  } else {
    // Only a frame changes the caller's buffers.
    require(out.untouched() && length.untouched());
    require(port->acks() == 0);
  }
}

void command_exchange(const uint8_t* data, size_t size) {
  // Each send of the command finds the stream where the last reception left it.
  const std::string stream(reinterpret_cast<const char*>(data), size);
  std::deque<std::string> replies{stream};
  auto port = std::make_shared<ScriptedPort>(std::move(replies));
  OpenPort open(port);
  GuardedBuffer out(kTextSize);
  const int32_t code = HM_terminal_id(kPort, kTerminal, out.text());
  out.check();
  require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                        QUILLON_BAD_FRAMES}));
  if (code == QUILLON_OK) {
    const size_t length = out.check_text();
    require(HM_get_return_string_length(kPort) == static_cast<int32_t>(length));
  } else {
    require(out.untouched());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNothing[1] = {};
  if (data == nullptr) data = kNothing;  // the empty input
  poll(data, size);
  command_exchange(data, size);
  return 0;
}
