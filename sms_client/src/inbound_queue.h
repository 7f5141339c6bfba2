// The queue of received messages not yet fetched by the host: 1,024
// entries in a ring. A message that arrives when the queue is full takes
// the place of the entry at the read index (the oldest), and is the next
// one fetched; the count stays at 1,024. Texts are kept as the service sent them (wire bytes) and
// converted when fetched. One lock covers each insertion and each fetch.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "body_layouts.h"

namespace parleto {

constexpr size_t kInboundQueueSize = 1024;

struct InboundEntry {
  std::string sender;
  std::string second_number;
  std::string third_text;  // empty for short-form records
  std::string time_text;   // "%04d.%02d.%02d %02d:%02d:%02d"
  std::string text;
};

class InboundQueue {
 public:
  // Stores every record with a non-empty sender, in order. Returns how many
  // were stored.
  size_t insert(const std::vector<InboundRecord>& records);
  // Takes the oldest entry and hands it to `take` under the queue's lock;
  // returns the count left, or -1 (and calls nothing) when the queue is
  // empty.
  template <typename Take>
  int32_t fetch(Take take) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return -1;
    take(static_cast<const InboundEntry&>(entries_[read_index_]));
    entries_[read_index_] = InboundEntry{};
    read_index_ = (read_index_ + 1) % kInboundQueueSize;
    --count_;
    return static_cast<int32_t>(count_);
  }
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::array<InboundEntry, kInboundQueueSize> entries_{};
  size_t read_index_ = 0;
  size_t count_ = 0;
};

}  // namespace parleto
