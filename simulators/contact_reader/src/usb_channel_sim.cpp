/*
 * Answers a host's USB traffic from a Reader in the same process. A send has the reader answer at
 * once and keeps that single answer; the next receive waits out its first-byte delay in real time,
 * copies the frame and tells the reader the reply is complete. A new send, a timeout or
 * destruction also completes a kept answer. Receives can be logged with their command and wait,
 * behind a mutex.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "corvil_sim/usb_channel.h"
#include "platform/clock.h"

namespace corvil_sim {

void UsbReceiveLog::record(UsbReceive receive) {
  std::lock_guard lock(mutex_);
  // Dropping the oldest entry at the limit keeps the log from growing in a long run.
  if (receives_.size() == Reader::kMaxRecordedFrames) receives_.erase(receives_.begin());
  receives_.push_back(std::move(receive));
}

std::vector<UsbReceive> UsbReceiveLog::receives() const {
  std::lock_guard lock(mutex_);
  return receives_;
}

std::vector<UsbReceive> UsbReceiveLog::take() {
  std::lock_guard lock(mutex_);
  std::vector<UsbReceive> taken;
  taken.swap(receives_);
  return taken;
}

namespace {

void block_real_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class InProcessUsbChannel final : public platform::UsbChannel {
 public:
  InProcessUsbChannel(Reader& reader, std::shared_ptr<UsbReceiveLog> log)
      : reader_(reader), log_(std::move(log)) {}
  ~InProcessUsbChannel() override { give_up_reply(); }

  bool send(const uint8_t* frame, size_t length) override {
    // An unread earlier reply is completed first, so a restart it asked for comes before this
    // command.
    give_up_reply();
    command_.assign(frame, frame + length);
    pending_ = reader_.answer_frame(command_);
    return true;
  }

  long receive(uint8_t* buffer, size_t capacity, uint32_t wait_ms,
               const FrameLength& /*frame_length: the reply is whole at once*/) override {
    // The exchange empties command_, so a second receive without a send logs an empty command.
    if (log_) log_->record({std::exchange(command_, {}), wait_ms});
    const int wait_real_ms = platform::clock().real_wait_ms(wait_ms);
    // A delay equal to the wait still delivers; only a longer one times out.
    if (!pending_ || pending_->frame.empty() ||
        pending_->first_byte_delay_ms > static_cast<uint32_t>(wait_real_ms)) {
      block_real_ms(wait_real_ms);
      give_up_reply();
      return 0;
    }
    block_real_ms(static_cast<int>(pending_->first_byte_delay_ms));
    const size_t count = std::min(capacity, pending_->frame.size());
    std::memcpy(buffer, pending_->frame.data(), count);
    give_up_reply();
    return static_cast<long>(count);
  }

 private:
  // The reply is out (or nobody takes it): a restart it asked for happens.
  void give_up_reply() {
    if (!pending_) return;
    pending_.reset();
    reader_.complete_reply();
  }

  Reader& reader_;
  std::shared_ptr<UsbReceiveLog> log_;
  std::vector<uint8_t> command_;
  std::optional<Answer> pending_;
};

}  // namespace

std::unique_ptr<platform::UsbChannel> make_usb_channel(Reader& reader,
                                                       std::shared_ptr<UsbReceiveLog> log) {
  return std::make_unique<InProcessUsbChannel>(reader, std::move(log));
}

}  // namespace corvil_sim
