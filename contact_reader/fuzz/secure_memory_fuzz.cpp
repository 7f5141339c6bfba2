// Fuzz target for the 1608 secure memory card's dialogue: the reads that
// run on through the zones (each zone part in frames of 144 bytes), the
// configuration zone's reads of codes, counters, access registers and the
// fuse, the answer to reset and the card check, the writes, and the
// authentication exchange (the cryptogram read, the host cipher, the
// authentication value, the cryptogram read back).
//
// The input: 8 argument bytes (zone, address and count of a user-memory
// read and write, address and count of a configuration read), then records
// that become the reader's replies, as in the card channel's target:
//   h n data...   h bit 7 clear: a reply frame 0x55, status, length, data,
//                 BCC around n data bytes (n + 256 when h bit 5 is set;
//                 zeros pad what the input lacks); bits 0-3 pick the
//                 status (mostly 0), bit 6 spoils the BCC, bit 4 makes the
//                 length field announce one byte fewer than the frame has.
//   h n bytes...  h bit 7 set: n raw bytes as they are.
// Every scenario plays the replies from the first one, after a well-formed
// version reply for ic_init. Every caller buffer has the size corvil.h
// documents, with guard bytes on both sides.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {

using corvil_fuzz::check_all;
using corvil_fuzz::Guarded;

constexpr uint8_t kStatuses[16] = {0,    0,    0,    0,    0,    0,    0,    0,
                                   0x82, 0x83, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94};

// A caller buffer whose size is only known at run time, guarded as Guarded.
class GuardedRun {
 public:
  explicit GuardedRun(size_t size) : size_(size), bytes_(size + 32, 0xA5) {
    std::memset(bytes_.data() + 16, 0x5A, size);
  }
  uint8_t* area() { return bytes_.data() + 16; }
  void check() const {
    for (size_t i = 0; i < 16; ++i) {
      if (bytes_[i] != 0xA5 || bytes_[16 + size_ + i] != 0xA5) std::abort();
    }
  }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

struct Arguments {
  int16_t zone = 0, address = 0, count = 1;
  int16_t config_address = 0, config_count = 0;
};

Arguments arguments;

void append_frame(std::vector<uint8_t>& stream, uint8_t status, const std::vector<uint8_t>& data,
                  bool spoil_bcc, bool short_length) {
  const size_t start = stream.size();
  const size_t announced = short_length && !data.empty() ? data.size() - 1 : data.size();
  stream.push_back(0x55);
  stream.push_back(status);
  stream.push_back(static_cast<uint8_t>(announced >> 8));
  stream.push_back(static_cast<uint8_t>(announced));
  stream.insert(stream.end(), data.begin(), data.end());
  uint8_t bcc = 0;
  for (size_t i = start; i < stream.size(); ++i) bcc ^= stream[i];
  stream.push_back(spoil_bcc ? static_cast<uint8_t>(bcc ^ 0x01) : bcc);
}

std::vector<uint8_t> build_stream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream;
  static constexpr char kVersion[] = "SIM-RDR-V1";
  append_frame(stream, 0, std::vector<uint8_t>(kVersion, kVersion + 10), false, false);
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t h = data[at];
    size_t n = data[at + 1];
    at += 2;
    if (h & 0x80) {
      const size_t take = std::min(n, size - at);
      stream.insert(stream.end(), data + at, data + at + take);
      at += take;
      continue;
    }
    if (h & 0x20) n += 256;
    std::vector<uint8_t> body(n, 0);
    const size_t take = std::min(n, size - at);
    if (take > 0) std::memcpy(body.data(), data + at, take);
    at += take;
    append_frame(stream, kStatuses[h & 0x0F], body, (h & 0x40) != 0, (h & 0x10) != 0);
  }
  return stream;
}

void user_reads(int32_t reader) {
  const int16_t count = arguments.count > 0 && arguments.count <= 2176 ? arguments.count : 1;
  GuardedRun chosen(static_cast<size_t>(count));
  srd_1608(reader, arguments.zone, arguments.address, count, chosen.area());
  Guarded<100> across;  // 56 bytes of zone 7, 44 of zone 8
  srd_1608(reader, 7, 200, 100, across.area);
  Guarded<300> pieces;  // 144 + 112 of zone 0, 44 of zone 1
  srd_1608(reader, 0, 0, 300, pieces.area);
  Guarded<128> last;
  srd_1608(reader, 8, 0, 128, last.area);
  check_all(chosen, across, pieces, last);
}

void user_writes(int32_t reader) {
  static const std::vector<uint8_t> data(2048, 0x3C);
  const int16_t count = arguments.count > 0 && arguments.count <= 2048 ? arguments.count : 1;
  swr_1608(reader, arguments.zone, arguments.address, count, data.data());
  swr_1608(reader, 6, 200, 312, data.data());
  const uint8_t access = 0xE5, code[3] = {1, 2, 3};
  wac_1608(reader, 2, 1, &access);
  wsc_1608(reader, 3, 3, 1, code);
  swrconfig_1608(reader, arguments.config_address, arguments.config_count, data.data());
  csc_1608(reader, 7, 3, 0, code);
  csc_1608(reader, 2, 3, 1, code);
  psnl_1608(reader);
}

void configuration(int32_t reader) {
  const int16_t count = arguments.config_count;
  GuardedRun chosen(count > 0 ? static_cast<size_t>(count) : 0);
  srdconfig_1608(reader, arguments.config_address, count, count > 0 ? chosen.area() : nullptr);
  Guarded<3> code;
  Guarded<1> counter, access, fuse;
  Guarded<4> answer;
  rsc_1608(reader, 5, 3, 1, code.area);
  rsct_1608(reader, 5, 1, 0, counter.area);
  rac_1608(reader, 6, 1, access.area);
  srfus_1608(reader, 1, fuse.area);
  reset_1608(reader, 4, answer.area);
  chk_1608(reader);
  check_all(chosen, code, counter, access, fuse, answer);
}

void authentication(int32_t reader) {
  static const uint8_t q0[8] = {0x5E, 0xED, 1, 2, 3, 4, 5, 6};
  static const uint8_t seed[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  Guarded<8> cryptogram, out1, out2, renewed;
  if (srdconfig_1608(reader, 0x28, 8, cryptogram.area) != 0) return;
  SetInit(cryptogram.area, q0, seed);
  Authenticate(out1.area, out2.area);
  Guarded<16> value;
  std::memcpy(value.area, q0, 8);
  std::memcpy(value.area + 8, out1.area, 8);
  if (init_auth_1608(reader, 16, value.area) == 0) {
    srdconfig_1608(reader, 0x28, 8, renewed.area);
  }
  check_all(cryptogram, out1, out2, renewed, value);
}

int16_t take16(const uint8_t* p) {
  return static_cast<int16_t>(p[0] << 8 | p[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  arguments.zone = static_cast<int16_t>(static_cast<int8_t>(data[0]) % 10);
  arguments.address = take16(data + 1);
  arguments.count = take16(data + 3);
  arguments.config_address = take16(data + 5);
  arguments.config_count = data[7];
  const std::vector<uint8_t> stream = build_stream(data + 8, size - 8);
  for (auto scenario : {user_reads, user_writes, configuration, authentication}) {
    corvil_fuzz::play(stream.data(), stream.size(), false, scenario);
  }
  return 0;
}
