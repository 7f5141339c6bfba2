// Fuzz target for everything Corvil does with bytes a reader sends back:
// reply framing, length fields, BCC, and the services that copy reply data
// into caller buffers. The reader is a parallel-port stand-in in byte mode
// that plays the fuzz input as its reply bytes; guard bytes around every
// caller buffer catch a write outside it (and ASan catches the rest).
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
    if (value == 0x27 && control_ != 0x27) {  // the host asks for a byte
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
struct Guarded {
  uint8_t before[16];
  uint8_t area[N];
  uint8_t after[16];
  Guarded() {
    std::memset(before, 0xA5, sizeof before);
    std::memset(after, 0xA5, sizeof after);
  }
  void check() const {
    for (size_t i = 0; i < 16; ++i) {
      if (before[i] != 0xA5 || after[i] != 0xA5) std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScaledClock instant(1000000);
  platform::ScopedClock use(instant);
  platform::set_parallel_port_factory(
      [=](uint16_t) { return std::make_unique<PlayerPort>(data, size); });
  if (ic_init(0x378, 1) != CORVIL_LPT_BYTE) {
    platform::set_parallel_port_factory(nullptr);
    return 0;
  }
  Guarded<18> version;
  Guarded<384> eeprom;
  Guarded<16> serial;
  int16_t state = 0;
  int32_t value = 0;
  srd_ver(CORVIL_LPT_BYTE, 18, version.area);
  srd_eeprom(CORVIL_LPT_BYTE, 0, 384, eeprom.area);
  srd_snr(CORVIL_LPT_BYTE, 16, serial.area);
  get_status(CORVIL_LPT_BYTE, &state);
  val_inc(CORVIL_LPT_BYTE, 1);
  val_read(CORVIL_LPT_BYTE, &value);
  version.check();
  eeprom.check();
  serial.check();
  ic_exit(CORVIL_LPT_BYTE);
  platform::set_parallel_port_factory(nullptr);
  return 0;
}
