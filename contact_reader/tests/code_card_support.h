// What the tests of the security-code memory cards share: caller buffers of
// exactly the documented size with guard bytes after them, a card wrapper
// that refuses, delays or merely acknowledges chosen commands, and the
// addressing-block command frames these cards take.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "corvil_sim/reader.h"
#include "simulated_reader.h"

namespace corvil_test {

// A caller buffer of `size` bytes followed by guard bytes the library must
// never touch.
class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0xE7;

  explicit GuardedBuffer(size_t size, uint8_t fill = 0x5A) : size_(size), bytes_(size + kGuard) {
    std::memset(bytes_.data(), fill, size);
    std::memset(bytes_.data() + size, kGuardByte, kGuard);
  }
  unsigned char* data() { return bytes_.data(); }
  int16_t* as_count() { return reinterpret_cast<int16_t*>(bytes_.data()); }
  Bytes contents() const {
    return Bytes(bytes_.begin(), bytes_.begin() + static_cast<long>(size_));
  }
  bool guards_intact() const {
    for (size_t i = size_; i < bytes_.size(); ++i) {
      if (bytes_[i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  size_t size_;
  alignas(8) std::vector<uint8_t> bytes_;
};

// Wraps a card in the slot: commands of a chosen code are refused with a
// status, answered late, or acknowledged (status 0, no data) without
// reaching the card. Everything else, power and channels too, goes through.
// The test thread sets the behaviour while the link thread answers, so both
// go through one lock.
class ScriptedCard : public corvil_sim::CardModel {
 public:
  explicit ScriptedCard(std::shared_ptr<corvil_sim::CardModel> inner) : inner_(std::move(inner)) {}

  void refuse(uint8_t code, uint8_t status) {
    std::lock_guard lock(mutex_);
    refused_[code] = status;
  }
  // The next exchanges answer these statuses in turn (0: the card answers).
  void refuse_in_turn(std::deque<uint8_t> statuses) {
    std::lock_guard lock(mutex_);
    in_turn_ = std::move(statuses);
  }
  void acknowledge_only(uint8_t code) {
    std::lock_guard lock(mutex_);
    acknowledged_[code] = true;
  }
  // Replies to commands of this code wait `real_ms` before their first byte.
  void delay(uint8_t code, uint32_t real_ms) {
    std::lock_guard lock(mutex_);
    delays_[code] = real_ms;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    refused_.clear();
    acknowledged_.clear();
    delays_.clear();
    in_turn_.clear();
  }

  corvil_sim::Reply handle(const corvil_sim::Command& command) override {
    uint32_t delay_ms = 0;
    {
      std::lock_guard lock(mutex_);
      if (!in_turn_.empty()) {
        const uint8_t status = in_turn_.front();
        in_turn_.pop_front();
        if (status != 0) return {status, {}};
      }
      if (auto it = refused_.find(command.code); it != refused_.end()) return {it->second, {}};
      if (acknowledged_.count(command.code)) return {};
      if (auto it = delays_.find(command.code); it != delays_.end()) delay_ms = it->second;
    }
    corvil_sim::Reply reply = inner_->handle(command);
    reply.delay_ms += delay_ms;
    return reply;
  }
  void power_off() override { inner_->power_off(); }
  std::vector<corvil_sim::ChannelRange> channels() const override { return inner_->channels(); }

 private:
  std::shared_ptr<corvil_sim::CardModel> inner_;
  std::mutex mutex_;
  std::map<uint8_t, uint8_t> refused_;
  std::map<uint8_t, bool> acknowledged_;
  std::map<uint8_t, uint32_t> delays_;
  std::deque<uint8_t> in_turn_;
};

inline uint8_t hi(int v) {
  return static_cast<uint8_t>(v >> 8);
}
inline uint8_t lo(int v) {
  return static_cast<uint8_t>(v & 0xFF);
}

// Command frames of the addressing block: channel, selector bytes s1 s2,
// the address, then a 16-bit count (reads, erases) or the data (writes).
inline Bytes block_frame(uint8_t code, uint8_t channel, uint8_t s1, uint8_t s2, int address,
                         const Bytes& tail) {
  const int length = static_cast<int>(tail.size()) + 5;
  Bytes f;
  f.reserve(tail.size() + 10);
  for (uint8_t b :
       {uint8_t{0xAA}, code, hi(length), lo(length), channel, s1, s2, hi(address), lo(address)}) {
    f.push_back(b);
  }
  for (uint8_t b : tail) f.push_back(b);
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}
inline Bytes counted_frame(uint8_t code, uint8_t channel, uint8_t s1, uint8_t s2, int address,
                           int count) {
  return block_frame(code, channel, s1, s2, address, {hi(count), lo(count)});
}

inline Bytes slice(const Bytes& b, size_t from, size_t count) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

inline Bytes pattern(size_t count, uint8_t seed) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

}  // namespace corvil_test
