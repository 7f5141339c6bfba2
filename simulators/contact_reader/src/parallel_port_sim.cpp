// The parallel-port reader: register accesses drive its handshakes directly
// (see links.h for the line protocol).
#include <time.h>

#include <chrono>

#include "corvil_sim/frame.h"
#include "corvil_sim/links.h"
#include "platform/wire_log.h"

namespace corvil_sim {
namespace {

constexpr uint8_t kControlInput = 0x20;      // data lines turned around: host receives
constexpr uint8_t kControlHandshake = 0x02;  // strobe of a byte sent / request of a unit
constexpr uint8_t kStatusSignal = 0x80;
constexpr uint8_t kStatusNibbleLines = 0x78;
constexpr int kStatusNibbleShift = 3;
constexpr uint8_t kIdleLines = 0xFF;

class ParallelReaderPort final : public platform::ParallelPort {
 public:
  // The reader must outlive the port. A port closed in the middle of a reply
  // leaves a pending restart to the reader's next reply.
  explicit ParallelReaderPort(Reader& reader) : reader_(reader) {}

  void write_data(uint8_t value) override { data_ = value; }

  uint8_t read_data() override {
    if (!(control_ & kControlInput)) return data_;
    if (presenting_ && reply_byte_mode_) return reply_[position_];
    return kIdleLines;
  }

  uint8_t read_status() override {
    if (!(control_ & kControlInput)) {
      // Ready for the next byte unless the host's strobe is still up.
      return (control_ & kControlHandshake) ? 0 : kStatusSignal;
    }
    if (replying_ && !presenting_ && (control_ & kControlHandshake) &&
        SteadyClock::now() >= ready_at_)
      presenting_ = true;
    if (!presenting_) return kStatusNibbleLines;
    if (reply_byte_mode_) return kStatusSignal | kStatusNibbleLines;
    const uint8_t byte = reply_[position_];
    const uint8_t nibble = high_nibble_next_ ? byte >> 4 : byte & 0x0F;
    return static_cast<uint8_t>(kStatusSignal | (nibble << kStatusNibbleShift));
  }

  void write_control(uint8_t value) override {
    const uint8_t old = control_;
    control_ = value;
    const bool rose = !(old & kControlHandshake) && (value & kControlHandshake);
    const bool fell = (old & kControlHandshake) && !(value & kControlHandshake);
    if (!(value & kControlInput)) {
      if (old & kControlInput) start_frame();
      if (rose) take_byte(data_);
    } else if (fell && presenting_) {
      presenting_ = false;
      advance();
    }
  }

  void pause_between_polls() override {
    timespec ts{0, 50 * 1000};
    nanosleep(&ts, nullptr);
  }

 private:
  using SteadyClock = std::chrono::steady_clock;

  void start_frame() {
    finish_reply();
    assembler_.reset();
  }

  void take_byte(uint8_t byte) {
    const auto now = SteadyClock::now();
    if (assembler_.in_frame() && now - last_byte_time_ > std::chrono::milliseconds(kStallDiscardMs))
      assembler_.reset();
    last_byte_time_ = now;
    auto frame = assembler_.push(byte);
    if (!frame) return;
    log_.bytes(">>", frame->data(), frame->size());
    finish_reply();
    // The reply goes out in the mode the reader ran when the command came in;
    // a 0xB1 restart waits until the reply is over.
    reply_byte_mode_ = reader_.byte_mode();
    Answer answer = reader_.answer_frame(*frame);
    if (answer.raw_message_length > 0)
      assembler_.expect_raw(answer.raw_message_length, answer.raw_message_lead);
    reply_ = std::move(answer.frame);
    if (reply_.empty()) {
      reader_.complete_reply();
      return;
    }
    log_.bytes("<<", reply_.data(), reply_.size());
    replying_ = true;
    position_ = 0;
    high_nibble_next_ = false;
    ready_at_ = now + std::chrono::milliseconds(answer.first_byte_delay_ms);
  }

  void advance() {
    if (!reply_byte_mode_ && !high_nibble_next_) {
      high_nibble_next_ = true;
      return;
    }
    high_nibble_next_ = false;
    if (++position_ == reply_.size()) finish_reply();
  }

  // The reply is over, read to its end or given up by the host.
  void finish_reply() {
    if (!replying_) return;
    replying_ = false;
    presenting_ = false;
    reader_.complete_reply();
  }

  Reader& reader_;
  uint8_t data_ = kIdleLines;
  uint8_t control_ = 0;
  FrameAssembler assembler_;
  SteadyClock::time_point last_byte_time_;
  std::vector<uint8_t> reply_;
  bool replying_ = false;
  bool presenting_ = false;
  bool reply_byte_mode_ = false;
  bool high_nibble_next_ = false;
  size_t position_ = 0;
  SteadyClock::time_point ready_at_;
  platform::WireLog log_{"CORVIL_SIM_DEBUG"};
};

}  // namespace

std::unique_ptr<platform::ParallelPort> make_parallel_port(Reader& reader) {
  return std::make_unique<ParallelReaderPort>(reader);
}

}  // namespace corvil_sim
