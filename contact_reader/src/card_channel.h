// Frames of the processor-card and SAM channel: a nine-byte header
// (AA, command, 0x80 or 0x00, length, channel byte, 00 00 00 00), the data
// and a check byte. The reset and block-exchange commands (0x20, 0x21) put
// 0x80 in byte 2 and their length in byte 3 alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frame.h"
#include "status_codes.h"

namespace corvil {

enum CardChannelCommand : uint8_t {
  kResetCard = 0x20,
  kExchangeBlock = 0x21,
  kSetCardRate = 0x22,
  kSelectSam = 0x23,
};

constexpr uint8_t kUserCardChannel = 0x20;
constexpr uint8_t kSamChannel = 0x21;
constexpr uint8_t kHighestSlot = 3;
// The largest block the header's length byte can announce (n + 5 <= 255).
constexpr int16_t kMaxBlockLength = 250;
// Every reply of this channel fits 5 + 255 data bytes; a few spare bytes
// keep reads of a block's SW1 SW2 inside the area whatever LEN says.
using CardReply = OwnedReplyArea<264>;
// What the caller's buffer for an answer to reset or a comres reply holds.
// The reply area takes a few bytes more, so a reply of 256-259 data bytes
// arrives whole; it is refused with -139, neither copied nor cut to its low
// length byte.
constexpr size_t kMaxAnswerLength = 255;

// What the check byte covers: the whole frame, or the nine header bytes
// alone (a caller block with a correct EDC XORs to zero, so both agree).
enum class CheckOver { whole_frame, header_only };

class BlockFrame {
 public:
  static constexpr size_t kHeaderSize = 9;
  static constexpr size_t kCapacity = kHeaderSize + kMaxBlockLength + 1;

  // `data` must hold at most kMaxBlockLength bytes.
  BlockFrame(uint8_t command, uint8_t channel, std::span<const uint8_t> data, CheckOver check);
  const uint8_t* bytes() const { return bytes_.data(); }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = 0;
};

// Sends the frame and receives the reply; link codes unchanged, a non-zero
// reader status s as -s.
Status exchange(int32_t handle, const uint8_t* frame, size_t size, ReplyArea& reply);

// Repeats the exchange up to `attempts` times while it fails; the last
// failure's code.
Status exchange_with_attempts(int32_t handle, const uint8_t* frame, size_t size, ReplyArea& reply,
                              int attempts);

}  // namespace corvil
