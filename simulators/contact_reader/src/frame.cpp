/*
 * Encodes reply frames and cuts the incoming byte stream into units. A frame is a start byte, a
 * code or status, two length bytes, the payload and a check byte. FrameAssembler decides at a
 * unit's first byte whether it is a frame or an announced raw message, then collects until the
 * length is reached.
 */
#include "corvil_sim/frame.h"

#include <algorithm>

namespace corvil_sim {
namespace {

constexpr uint8_t kCardResetCommand = 0x20;
constexpr uint8_t kBlockExchangeCommand = 0x21;
constexpr uint8_t kShortLengthMarker = 0x80;

}  // namespace

// The XOR over a frame that includes its own check byte is zero, which parse_command() relies on.
uint8_t bcc(const uint8_t* bytes, size_t count) {
  uint8_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

size_t command_payload_length(uint8_t code, uint8_t length_high, uint8_t length_low) {
  // With code 0x21, the length bytes 80 10 mean 16; with a code outside these two they mean 32784.
  const bool short_form = (code == kCardResetCommand || code == kBlockExchangeCommand) &&
                          length_high == kShortLengthMarker;
  if (short_form) return length_low;
  return static_cast<size_t>(length_high) * 256 + length_low;
}

std::vector<uint8_t> encode_reply(uint8_t status, const std::vector<uint8_t>& data) {
  // Longer data is cut here, so the length field always matches what is sent.
  const size_t length = std::min(data.size(), kMaxReplyData);
  std::vector<uint8_t> frame;
  frame.reserve(length + kFrameOverhead);
  frame.push_back(kReplyStart);
  frame.push_back(status);
  frame.push_back(static_cast<uint8_t>(length >> 8));
  frame.push_back(static_cast<uint8_t>(length & 0xFF));
  frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
  frame.push_back(bcc(frame.data(), frame.size()));
  return frame;
}

// The length includes the lead byte, and zero expects nothing.
void FrameAssembler::expect_raw(size_t length, uint8_t lead) {
  raw_length_ = length;
  raw_lead_ = lead;
}

bool FrameAssembler::starts_unit(uint8_t byte) const {
  return byte == kCommandStart || (raw_length_ > 0 && byte == raw_lead_);
}

std::optional<std::vector<uint8_t>> FrameAssembler::push(uint8_t byte) {
  if (partial_.empty()) {
    if (!starts_unit(byte)) return std::nullopt;
    raw_ = byte != kCommandStart;
    if (!raw_) raw_length_ = 0;  // the host gave the raw message up
  }
  partial_.push_back(byte);
  if (raw_) {
    if (partial_.size() < raw_length_) return std::nullopt;
    raw_ = false;
    raw_length_ = 0;
    std::vector<uint8_t> message;
    message.swap(partial_);
    return message;
  }
  // The length bytes can be read only once the header is complete.
  if (partial_.size() < kFrameHeaderSize) return std::nullopt;
  const size_t total =
      command_payload_length(partial_[1], partial_[2], partial_[3]) + kFrameOverhead;
  if (partial_.size() < total) return std::nullopt;
  std::vector<uint8_t> frame;
  frame.swap(partial_);
  return frame;
}

}  // namespace corvil_sim
