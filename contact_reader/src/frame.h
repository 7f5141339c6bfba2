// Command frames (host to reader) and reply areas (reader to host).
//
// Command: 0xAA, command code, length high, length low (N), N payload bytes
// beginning with the channel byte, BCC (XOR of every byte before it).
// Reply:   0x55, status, length high, length low (L), L data bytes, BCC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace corvil {

constexpr uint8_t kCommandStart = 0xAA;
constexpr uint8_t kReplyStart = 0x55;
constexpr uint8_t kReaderChannel = 0x80;
constexpr size_t kFrameOverhead = 5;  // start, code, two length bytes, BCC

uint8_t xor_of(const uint8_t* data, size_t count);

// A command frame. Its storage holds the largest frame any command needs
// (a 1,024-byte page of the paged cards behind the addressing block and
// frame header); what a command may use of it is the command's own area
// (160 bytes for the reader services and most memory cards).
class CommandFrame {
 public:
  static constexpr size_t kCapacity = 1034;
  static constexpr size_t kMaxPayload = kCapacity - kFrameOverhead;

  // Frame with the length in bytes 2-3 (big-endian). A payload longer than
  // kMaxPayload gives a frame that does not fit (see fits()).
  CommandFrame(uint8_t code, std::span<const uint8_t> payload);
  CommandFrame(uint8_t code, std::initializer_list<uint8_t> payload)
      : CommandFrame(code, std::span<const uint8_t>(payload.begin(), payload.size())) {}
  // The frame of a command whose payload would not fit the command area.
  static CommandFrame too_long(uint8_t code);

  // False when the payload did not fit: the frame is empty and must not be
  // sent (a cut payload would reach the card as a shorter, valid command).
  bool fits() const { return size_ != 0; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = 0;
};

// Where a receive stores the whole reply frame. Its capacity bounds what a
// reply may bring: a longer frame is refused, never stored beyond it.
class ReplyArea {
 public:
  ReplyArea(uint8_t* storage, size_t capacity) : bytes_(storage), capacity_(capacity) {}
  uint8_t* bytes() { return bytes_; }
  const uint8_t* bytes() const { return bytes_; }
  size_t capacity() const { return capacity_; }
  uint8_t status() const { return bytes_[1]; }
  // The data length as the reply announced it (bytes 2-3).
  size_t data_length() const { return static_cast<size_t>(bytes_[2]) << 8 | bytes_[3]; }
  const uint8_t* data() const { return bytes_ + 4; }

 private:
  uint8_t* bytes_;
  size_t capacity_;
};

template <size_t N>
struct ReplyStorage {
  std::array<uint8_t, N> storage{};
};

// A reply area with storage of its own (the storage base is constructed
// first, so the area points at initialised memory).
template <size_t N>
class OwnedReplyArea : private ReplyStorage<N>, public ReplyArea {
 public:
  OwnedReplyArea() : ReplyArea(this->storage.data(), N) {}
  OwnedReplyArea(const OwnedReplyArea&) = delete;
  OwnedReplyArea& operator=(const OwnedReplyArea&) = delete;
};

// The 160-byte reply area of the reader services.
constexpr size_t kServiceReplySize = 160;
using ServiceReply = OwnedReplyArea<kServiceReplySize>;

}  // namespace corvil
