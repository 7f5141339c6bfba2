// DES throughput: the core (common/des), the contact library's DES_Encrypt
// and DES_Decrypt, the contactless library's rf_encrypt and rf_decrypt (when
// built) and OpenSSL's DES_ecb_encrypt, each over the same 1 MiB of data in
// calls of 7,984 bytes (the contact library's work area) and of 16 bytes, a
// fresh key schedule per call for all of them. Rounds interleave the variants; the
// table gives each one's median time and its ratio to OpenSSL's in the same
// direction.
//
//   des_bench [rounds]     (run it pinned: taskset -c 2,3 des_bench)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_timing.h"
#include "corvil.h"
#include "des/des.h"
#ifdef WITH_CONTACTLESS_LIBRARY
#include "ferrund.h"
#endif

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::since_ms;
using Bytes = std::vector<uint8_t>;

constexpr size_t kDataSize = 1 << 20;
// Calls of the contact library's whole work area, where the blocks count,
// and of 16 bytes, card-data sized, where the key schedule counts as much.
constexpr size_t kCallSizes[] = {7984, 16};

// One call's worth: key, input, its length, output.
using Call = std::function<void(const uint8_t*, const uint8_t*, size_t, uint8_t*)>;

struct Variant {
  Variant(std::string name, bool encrypt, Call call)
      : name(std::move(name)), encrypt(encrypt), call(std::move(call)), out(kDataSize) {}
  std::string name;
  bool encrypt;
  Call call;
  Bytes out;
  std::vector<double> ms;
};

void openssl_call(const uint8_t* key, const uint8_t* in, size_t length, uint8_t* out,
                  int direction) {
  DES_cblock oracle_key;
  std::memcpy(oracle_key, key, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&oracle_key, &schedule);
  for (size_t i = 0; i < length; i += 8) {
    DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(in + i)),
                    reinterpret_cast<DES_cblock*>(out + i), &schedule, direction);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  std::mt19937 random(1);
  Bytes data(kDataSize);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

  std::vector<Variant> variants;
  for (bool encrypt : {true, false}) {
    const char* way = encrypt ? "encrypt" : "decrypt";
    const auto direction = encrypt ? des::Direction::encrypt : des::Direction::decrypt;
    variants.push_back({std::string("OpenSSL DES_ecb_encrypt ") + way, encrypt,
                        [encrypt](const uint8_t* k, const uint8_t* in, size_t n, uint8_t* out) {
                          openssl_call(k, in, n, out, encrypt ? DES_ENCRYPT : DES_DECRYPT);
                        }});
    variants.push_back({std::string("core des::ecb ") + way, encrypt,
                        [direction](const uint8_t* k, const uint8_t* in, size_t n, uint8_t* out) {
                          des::ecb(k, direction, in, n, out);
                        }});
    variants.push_back({encrypt ? "corvil DES_Encrypt" : "corvil DES_Decrypt", encrypt,
                        [encrypt](const uint8_t* k, const uint8_t* in, size_t n, uint8_t* out) {
                          (encrypt ? DES_Encrypt : DES_Decrypt)(k, 8, in, static_cast<uint32_t>(n),
                                                                out);
                        }});
#ifdef WITH_CONTACTLESS_LIBRARY
    variants.push_back({encrypt ? "ferrund rf_encrypt" : "ferrund rf_decrypt", encrypt,
                        [encrypt](const uint8_t* k, const uint8_t* in, size_t n, uint8_t* out) {
                          (encrypt ? rf_encrypt : rf_decrypt)(k, in, static_cast<uint16_t>(n), out);
                        }});
#endif
  }

  int failures = 0;
  for (size_t call_size : kCallSizes) {
    for (auto& variant : variants) variant.ms.clear();
    for (int round = 0; round < rounds; ++round) {
      for (auto& variant : variants) {
        const auto start = Clock::now();
        for (size_t offset = 0; offset < kDataSize; offset += call_size) {
          const size_t n = std::min(call_size, kDataSize - offset);
          variant.call(key, data.data() + offset, n, variant.out.data() + offset);
        }
        variant.ms.push_back(since_ms(start));
      }
    }

    std::printf("DES over 1 MiB in %zu-byte calls, median of %d rounds\n", call_size, rounds);
    std::printf("%-32s %10s %10s %8s\n", "variant", "ms", "MB/s", "ratio");
    for (const auto& variant : variants) {
      const Variant& baseline = variant.encrypt ? variants[0] : variants[variants.size() / 2];
      if (variant.out != baseline.out) {
        std::fprintf(stderr, "%s: result differs from OpenSSL's\n", variant.name.c_str());
        ++failures;
      }
      const double ms = median(variant.ms);
      std::printf("%-32s %10.3f %10.1f %8.3f\n", variant.name.c_str(), ms, kDataSize / ms / 1e3,
                  ms / median(baseline.ms));
    }
    std::printf("\n");
  }
  return failures == 0 ? 0 : 1;
}
