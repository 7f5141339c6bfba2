// Fuzz target for everything Corvil does with bytes a reader sends back:
// reply framing, length fields, BCC, and the functions that copy reply data
// into caller buffers: reader services, SLE4442 reads, and the processor
// card and SAM channel (answers to reset, comres replies, the 61/6C
// dialogues). The reader is a parallel-port stand-in in byte mode that
// plays the fuzz input as its reply bytes. Every caller buffer has exactly
// the size corvil.h promises to fill, with guard bytes on both sides, so a
// write past a documented size shows even where ASan cannot see it (inside
// one object).
//
// Each scenario replays the input from its first byte (the version reply
// ic_init asks for), so the card channel's replies come early in the stream
// instead of after everything the reader services consumed.
//
// Built two ways: with clang's -fsanitize=fuzzer as a libFuzzer target, or
// (the default) with a small driver that runs a fixed-seed random campaign
// and replays files given on the command line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "corvil.h"
#include "platform/clock.h"
#include "platform/parallel_port.h"

namespace {

// Byte-mode reader that answers every handshake and replies with the
// input's bytes, in order, until they run out (then it falls silent).
class PlayerPort final : public platform::ParallelPort {
 public:
  PlayerPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void write_data(uint8_t) override {}
  uint8_t read_data() override { return current_; }
  uint8_t read_status() override { return signal_ ? 0x80 : 0x00; }
  void write_control(uint8_t value) override {
    // The first reply byte is asked for with each control value written
    // three times: only a change of the lines means anything.
    if (value == control_) return;
    if (value == 0x27) {  // the host asks for a byte
      signal_ = next_ < size_;
      if (signal_) current_ = data_[next_++];
    } else if (value == 0x0D) {
      signal_ = true;  // ready for the host's next byte
    } else {
      signal_ = false;
    }
    control_ = value;
  }
  void pause_between_polls() override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  uint8_t current_ = 0xFF;
  uint8_t control_ = 0;
  bool signal_ = false;
};

template <size_t N>
struct alignas(16) Guarded {
  uint8_t before[16];
  uint8_t area[N];
  uint8_t after[16];
  Guarded() {
    std::memset(before, 0xA5, sizeof before);
    std::memset(area, 0x5A, sizeof area);
    std::memset(after, 0xA5, sizeof after);
  }
  int16_t* as_short() { return reinterpret_cast<int16_t*>(area); }
  int32_t* as_long() { return reinterpret_cast<int32_t*>(area); }
  void check() const {
    for (size_t i = 0; i < 16; ++i) {
      if (before[i] != 0xA5 || after[i] != 0xA5) std::abort();
    }
  }
};

// Sizes corvil.h promises for the card channel's caller buffers.
constexpr size_t kAnswerSize = 255;  // answers to reset, comres replies
constexpr size_t kResultSize = 259;  // protocol results

// SELECT of the master file as a T=1 I-block with a correct EDC.
constexpr uint8_t kSelect[] = {0x00, 0x00, 0x08, 0x00, 0xA4, 0x04,
                               0x00, 0x02, 0x3F, 0x00, 0x20, 0xB5};

constexpr int32_t kReader = CORVIL_LPT_BYTE;

void reader_services() {
  Guarded<18> version;
  Guarded<384> eeprom;
  Guarded<16> serial;
  Guarded<3> code;
  Guarded<2> state;
  Guarded<4> value;
  srd_ver(kReader, 18, version.area);
  srd_eeprom(kReader, 0, 384, eeprom.area);
  srd_snr(kReader, 16, serial.area);
  srd_dvsc(kReader, 3, code.area);
  get_status(kReader, state.as_short());
  get_status_DPEx(kReader, 1, state.as_short());
  val_inc(kReader, 1);
  val_read(kReader, value.as_long());
  version.check();
  eeprom.check();
  serial.check();
  code.check();
  state.check();
  value.check();
}

void memory_card() {
  Guarded<256> main_memory;
  Guarded<4> protection;
  Guarded<3> code;
  Guarded<2> attempts;
  srd_4442(kReader, 0, 256, main_memory.area);
  prd_4442(kReader, 4, protection.area);
  rsc_4442(kReader, 3, code.area);
  rsct_4442(kReader, attempts.as_short());
  chk_4442(kReader);
  main_memory.check();
  protection.check();
  code.check();
  attempts.check();
}

void card_channel() {
  Guarded<kAnswerSize> answer;
  Guarded<kAnswerSize> sam_answer;
  Guarded<2> sam_length;
  Guarded<kAnswerSize> reply;
  Guarded<kResultSize> result;
  Guarded<kResultSize> shared;  // block and result in one buffer
  Guarded<2> inf_length;
  const auto n = static_cast<int16_t>(sizeof kSelect);
  cpu_reset(kReader, answer.area);
  sam_reset(kReader, sam_length.as_short(), sam_answer.area);
  sam_slt_reset(kReader, 2, sam_length.as_short(), sam_answer.area);
  cpu_comres(kReader, n, kSelect, reply.area);
  sam_comres(kReader, n, kSelect, reply.area);
  cpu_protocol(kReader, n, kSelect, result.area);
  sam_slt_protocol(kReader, 3, n, kSelect, inf_length.as_short(), result.area);
  std::memcpy(shared.area, kSelect, sizeof kSelect);
  sam_protocol(kReader, n, shared.area, shared.area);
  answer.check();
  sam_answer.check();
  sam_length.check();
  reply.check();
  result.check();
  shared.check();
  inf_length.check();
}

void play(const uint8_t* data, size_t size, void (*scenario)()) {
  platform::set_parallel_port_factory(
      [=](uint16_t) { return std::make_unique<PlayerPort>(data, size); });
  if (ic_init(0x378, 1) == kReader) {
    scenario();
    ic_exit(kReader);
  }
  platform::set_parallel_port_factory(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScaledClock instant(1000000);
  platform::ScopedClock use(instant);
  play(data, size, reader_services);
  play(data, size, memory_card);
  play(data, size, card_channel);
  return 0;
}
