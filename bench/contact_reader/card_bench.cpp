// Card transfers against the simulated reader on a pseudo-terminal, at the
// line speed the reader runs at: a whole AT24C64 read (srd_24c64, 8192
// bytes), a whole SLE4428 read with protection bits (rdwpb_4428, 1021
// card bytes, two reply bytes each) and a whole-card read of each
// security-code card (srd_4404 52 bytes, srd_4406 13, srd_101 172, srd_102
// 178 from zone 0, srd_1604 2007, srd_1604b 2042, srd_1604c 2011), at 9600
// and 115200 baud. Each is compared with
//  - the wire time of the bytes that crossed the line, command and reply
//    frames, at 10 bit times per byte (bytes x 10 / baud): goal 1.05 at 9600
//    baud, 1.1 at 115200;
//  - a raw client of the same bytes on the same line (raw_client.h), the two
//    alternating round by round: the library's own time per exchange is the
//    median of the rounds' differences, over the exchanges (goal: under
//    100 us). Pairing the rounds keeps a change of the machine's load between
//    rounds out of the difference.
#include <stdlib.h>
#include <termios.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench_timing.h"
#include "corvil.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "raw_client.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::since_ms;

constexpr size_t kReplyOverhead = 5;

struct Case {
  const char* what;
  const char* card;
  size_t reply_data_bytes;  // data bytes the replies bring in all
  std::function<int16_t(int32_t, uint8_t*)> call;
};

bool run(const Case& c, uint32_t baud, speed_t speed, int rounds) {
  corvil_sim::Reader reader(corvil_sim::kBasicVersion, corvil_sim::speed_code_for_baud(baud));
  corvil_sim::SerialLink link(reader, corvil_sim::LinePace::kLineSpeed);
  setenv("COM1", link.device_path().c_str(), 1);
  unsetenv("CORVIL_USB_DEVICE");
  auto card = corvil_sim::make_card(c.card);
  reader.insert_card(card);
  std::vector<uint8_t> out(16384);
  std::vector<double> library_ms, raw_ms, own_ms;
  size_t wire_bytes = 0, exchanges = 0;
  for (int i = 0; i < rounds; ++i) {
    const int32_t handle = ic_init(0, static_cast<int32_t>(baud));
    if (handle <= 0) {
      std::fprintf(stderr, "ic_init at %u failed: %d\n", baud, handle);
      return false;
    }
    reader.clear_received_frames();
    auto start = Clock::now();
    const int16_t result = c.call(handle, out.data());
    library_ms.push_back(since_ms(start));
    ic_exit(handle);
    if (result != 0) {
      std::fprintf(stderr, "%s at %u failed: %d\n", c.what, baud, result);
      return false;
    }
    const auto frames = reader.take_received_frames();
    exchanges = frames.size();
    wire_bytes = c.reply_data_bytes + kReplyOverhead * frames.size();
    for (const auto& f : frames) wire_bytes += f.size();

    corvil_bench::RawClient raw(link.device_path(), speed);
    if (!raw.ok()) return false;
    start = Clock::now();
    for (const auto& f : frames) {
      if (!raw.exchange(f)) {
        std::fprintf(stderr, "%s at %u: raw exchange failed\n", c.what, baud);
        return false;
      }
    }
    raw_ms.push_back(since_ms(start));
    own_ms.push_back(library_ms.back() - raw_ms.back());
  }
  const double lib = median(library_ms), raw = median(raw_ms);
  const double wire_ms = 1000.0 * static_cast<double>(wire_bytes) * 10.0 / baud;
  std::printf(
      "%-34s %6u baud: %3zu exchanges, %5zu bytes, wire %7.1f ms; library %7.1f ms = %.3f "
      "of wire (goal %.2f); raw client %7.1f ms = %.3f; library's own %6.1f us per exchange "
      "(goal < 100)\n",
      c.what, baud, exchanges, wire_bytes, wire_ms, lib, lib / wire_ms, baud <= 9600 ? 1.05 : 1.1,
      raw, raw / wire_ms, 1000.0 * median(own_ms) / static_cast<double>(exchanges));
  return true;
}

}  // namespace

int main() {
  const Case cases[] = {
      {"srd_24c64 8192 bytes", "at24c64", 8192,
       [](int32_t h, uint8_t* o) { return srd_24c64(h, 0, 8192, o); }},
      {"rdwpb_4428 1021 bytes (x2 reply)", "sle4428", 2 * 1021,
       [](int32_t h, uint8_t* o) { return rdwpb_4428(h, 0, 1021, o); }},
      {"srd_4404 52 bytes", "sle4404", 52,
       [](int32_t h, uint8_t* o) { return srd_4404(h, 0, 52, o); }},
      {"srd_4406 13 bytes", "sle4406", 13,
       [](int32_t h, uint8_t* o) { return srd_4406(h, 0, 13, o); }},
      {"srd_101 172 bytes", "card101", 172,
       [](int32_t h, uint8_t* o) { return srd_101(h, 0, 172, o); }},
      {"srd_102 zone 0, 178 bytes", "card102", 178,
       [](int32_t h, uint8_t* o) { return srd_102(h, 0, 0, 178, o); }},
      {"srd_1604 zone 0, 2007 bytes", "card1604", 2007,
       [](int32_t h, uint8_t* o) { return srd_1604(h, 0, 0, 2007, o); }},
      {"srd_1604b zone 0, 2042 bytes", "card1604b", 2042,
       [](int32_t h, uint8_t* o) { return srd_1604b(h, 0, 0, 2042, o); }},
      {"srd_1604c zone 0, 2011 bytes", "card1604c", 2011,
       [](int32_t h, uint8_t* o) { return srd_1604c(h, 0, 0, 2011, o); }},
  };
  const struct {
    uint32_t baud;
    speed_t speed;
    int rounds;
  } lines[] = {{9600, B9600, 3}, {115200, B115200, 25}};
  for (const auto& line : lines) {
    for (const Case& c : cases) {
      if (!run(c, line.baud, line.speed, line.rounds)) return 1;
    }
  }
  return 0;
}
