#include "inbound_queue.h"

namespace parleto {

size_t InboundQueue::insert(const std::vector<InboundRecord>& records) {
  size_t stored = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const InboundRecord& record : records) {
    if (record.sender.empty()) continue;
    InboundEntry& entry = entries_[(read_index_ + count_) % kInboundQueueSize];
    entry.sender = record.sender;
    entry.second_number = record.second_number;
    entry.third_text = record.third_text;
    entry.time_text = inbound_time_text(record.time);
    entry.text = record.text;
    // Full: the slot written was the one at the read index, so the newest
    // message is fetched next and the oldest is gone; the count stays.
    if (count_ < kInboundQueueSize) ++count_;
    ++stored;
  }
  return stored;
}

size_t InboundQueue::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace parleto
