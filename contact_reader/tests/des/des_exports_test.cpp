// The DES exports as a host calls them: DES_Encrypt, DES_Decrypt,
// ic_encrypt and ic_decrypt of this library, and the contactless library's
// rf_encrypt and rf_decrypt on the same core, against the known answers and
// OpenSSL's DES.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corvil.h"
#include "known_answers.h"
#include "openssl_oracle.h"
#ifdef WITH_CONTACTLESS_LIBRARY
#include "ferrund.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using des_test::Block;
using des_test::block_from_hex;
using des_test::openssl_ecb;

constexpr size_t kWorkArea = 7984;
constexpr uint8_t kGuard = 0xEE;

// One way into the core, with the 8-byte key: runs the export and tells
// whether its result is the documented one for the length.
struct Cipher {
  const char* name;
  size_t max_length;
  // Whether the output may overlap the input at another address.
  bool any_overlap;
  std::function<bool(const uint8_t* key, bool encrypt, const uint8_t* in, size_t length,
                     uint8_t* out)>
      run;
};

const std::vector<Cipher>& ciphers() {
  static const std::vector<Cipher> all = [] {
    std::vector<Cipher> list = {
        {"DES_Encrypt/DES_Decrypt", kWorkArea, true,
         [](const uint8_t* key, bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
           const auto call = encrypt ? DES_Encrypt : DES_Decrypt;
           return call(key, 8, in, static_cast<uint32_t>(length), out) == (length + 7) / 8 * 8;
         }},
        {"ic_encrypt/ic_decrypt", kWorkArea, true,
         [](const uint8_t* key, bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
           const auto call = encrypt ? ic_encrypt : ic_decrypt;
           return call(key, in, static_cast<uint16_t>(length), out) == 0;
         }},
    };
#ifdef WITH_CONTACTLESS_LIBRARY
    list.push_back(
        {"rf_encrypt/rf_decrypt", 65535, false,
         [](const uint8_t* key, bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
           const auto call = encrypt ? rf_encrypt : rf_decrypt;
           return call(key, in, static_cast<uint16_t>(length), out) == FERRUND_OK;
         }});
#endif
    return list;
  }();
  return all;
}

Bytes random_bytes(std::mt19937& random, size_t count) {
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

bool all_guard(const uint8_t* from, const uint8_t* to) {
  return std::all_of(from, to, [](uint8_t byte) { return byte == kGuard; });
}

TEST(DesCipherExports, KnownAnswersBothDirections) {
  for (const auto& cipher : ciphers()) {
    for (const auto& kat : des_test::kKnownAnswers) {
      SCOPED_TRACE(cipher.name + std::string(" key ") + kat.key + " plain " + kat.plain);
      const Block key = block_from_hex(kat.key);
      const Block plain = block_from_hex(kat.plain);
      const Block cipher_text = block_from_hex(kat.cipher);
      Block out{};
      EXPECT_TRUE(cipher.run(key.data(), true, plain.data(), 8, out.data()));
      EXPECT_EQ(out, cipher_text);
      EXPECT_TRUE(cipher.run(key.data(), false, cipher_text.data(), 8, out.data()));
      EXPECT_EQ(out, plain);
    }
  }
}

// Random keys, data and lengths up to the work area in both directions;
// deciphering runs on random data, so it is checked against the oracle, not
// only as the inverse of enciphering.
TEST(DesCipherExports, MatchOpenSslOnRandomKeysAndData) {
  std::mt19937 random(7984);
  for (const auto& cipher : ciphers()) {
    for (int trial = 0; trial < 120; ++trial) {
      const Bytes key = random_bytes(random, 8);
      // Mostly short inputs, as cards hold, and some up to the whole work area.
      const size_t length = trial % 4 == 0 ? 1 + random() % kWorkArea : 1 + random() % 40;
      const Bytes data = random_bytes(random, length);
      const bool encrypt = trial % 2 == 0;
      SCOPED_TRACE(std::string(cipher.name) + " trial " + std::to_string(trial) + " length " +
                   std::to_string(length) + (encrypt ? " encrypt" : " decrypt"));

      const Bytes expected = openssl_ecb(key.data(), encrypt, data.data(), length);
      Bytes out(expected.size() + 16, kGuard);
      EXPECT_TRUE(cipher.run(key.data(), encrypt, data.data(), length, out.data()));
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
      EXPECT_TRUE(all_guard(out.data() + expected.size(), out.data() + out.size()));
    }
  }
}

// The output at the input's own address, and (where the whole input is
// copied first) a few bytes before or after it, gives what separate buffers
// give.
TEST(DesCipherExports, InputAndOutputMayShareTheBuffer) {
  std::mt19937 random(46);
  const Bytes key = random_bytes(random, 8);
  const ptrdiff_t shifts[] = {0, 3, -3, 8, -8, 13, -21};
  for (const auto& cipher : ciphers()) {
    for (ptrdiff_t shift : shifts) {
      if (shift != 0 && !cipher.any_overlap) continue;
      for (size_t length : {5u, 16u, 203u, 7984u}) {
        for (bool encrypt : {true, false}) {
          SCOPED_TRACE(std::string(cipher.name) + " shift " + std::to_string(shift) + " length " +
                       std::to_string(length) + (encrypt ? " encrypt" : " decrypt"));
          const Bytes data = random_bytes(random, length);
          const Bytes expected = openssl_ecb(key.data(), encrypt, data.data(), length);
          Bytes buffer(expected.size() + 64, kGuard);
          uint8_t* in = buffer.data() + 32;
          std::copy(data.begin(), data.end(), in);
          EXPECT_TRUE(cipher.run(key.data(), encrypt, in, length, in + shift));
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(), in + shift));
        }
      }
    }
  }
}

// DES_Encrypt's key length: bytes from the length on count as zero and are
// not read; above 8 the first 8 bytes are the key. Each row runs with a key
// buffer whose every byte is set, and (below 8) with a buffer of just
// key_length bytes, which the sanitizer build would see read past.
TEST(DesExports, KeyLengthSelectsTheKeyBytes) {
  const Bytes key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0x5A, 0xA5};
  const int16_t key_lengths[] = {0, 1, 6, 7, 8, 9, 10, 300, 32767};
  std::mt19937 random(6);
  const Bytes data = random_bytes(random, 21);
  for (int16_t key_length : key_lengths) {
    Bytes effective(8, 0);
    std::copy_n(key.begin(), std::min<size_t>(key_length, 8), effective.begin());
    std::vector<Bytes> key_buffers = {key};
    if (key_length < 8) key_buffers.emplace_back(key.begin(), key.begin() + key_length);
    for (const Bytes& buffer : key_buffers) {
      for (bool encrypt : {true, false}) {
        SCOPED_TRACE("key length " + std::to_string(key_length) + " buffer " +
                     std::to_string(buffer.size()) + (encrypt ? " encrypt" : " decrypt"));
        // An exactly sized buffer on the heap, so that a read past it is seen.
        auto key_bytes = std::make_unique<uint8_t[]>(buffer.size() + (buffer.empty() ? 1 : 0));
        std::copy(buffer.begin(), buffer.end(), key_bytes.get());
        const auto call = encrypt ? DES_Encrypt : DES_Decrypt;
        Bytes out(24, kGuard);
        EXPECT_EQ(call(key_bytes.get(), key_length, data.data(), 21, out.data()), 24u);
        EXPECT_EQ(out, openssl_ecb(effective.data(), encrypt, data.data(), 21));
      }
    }
  }
}

// Output lengths and the zero fill: the output is the input rounded up to
// whole blocks, nothing is written past it, and deciphering gives the input
// followed by the fill bytes.
TEST(DesExports, OutputIsTheInputRoundedUpToWholeBlocks) {
  struct Row {
    uint32_t input_length;
    uint32_t output_length;
  };
  const Row rows[] = {{1, 8}, {5, 8}, {7, 8}, {8, 8}, {9, 16}, {7983, 7984}, {7984, 7984}};
  std::mt19937 random(5);
  const Bytes key = random_bytes(random, 8);
  for (const auto& row : rows) {
    SCOPED_TRACE("input length " + std::to_string(row.input_length));
    const Bytes data = random_bytes(random, row.input_length);
    Bytes out(row.output_length + 8, kGuard);
    ASSERT_EQ(DES_Encrypt(key.data(), 8, data.data(), row.input_length, out.data()),
              row.output_length);
    EXPECT_TRUE(all_guard(out.data() + row.output_length, out.data() + out.size()));

    Bytes back(row.output_length + 8, kGuard);
    ASSERT_EQ(DES_Decrypt(key.data(), 8, out.data(), row.output_length, back.data()),
              row.output_length);
    Bytes filled = data;
    filled.resize(row.output_length, 0x00);
    EXPECT_TRUE(std::equal(filled.begin(), filled.end(), back.begin()));
    EXPECT_TRUE(all_guard(back.data() + row.output_length, back.data() + back.size()));

    // ic_encrypt writes the same bytes but reports 0, not the length.
    Bytes ic_out(row.output_length + 8, kGuard);
    EXPECT_EQ(
        ic_encrypt(key.data(), data.data(), static_cast<uint16_t>(row.input_length), ic_out.data()),
        0);
    EXPECT_EQ(ic_out, out);
  }
}

// Empty inputs and the refusals: the documented result, and neither the
// output buffer nor the guard bytes after it touched. The input buffer holds
// 16 bytes whatever the length says: a refusal must not read it.
TEST(DesExports, EmptyAndRefusedCallsWriteNothing) {
  struct Row {
    const char* name;
    std::function<long(const uint8_t* key, const uint8_t* in, uint8_t* out)> call;
    long expected;
  };
  const Row rows[] = {
      {"DES_Encrypt empty", [](auto k, auto in, auto out) { return DES_Encrypt(k, 8, in, 0, out); },
       0},
      {"DES_Decrypt empty", [](auto k, auto in, auto out) { return DES_Decrypt(k, 8, in, 0, out); },
       0},
      {"DES_Encrypt key length -1",
       [](auto k, auto in, auto out) { return DES_Encrypt(k, -1, in, 16, out); }, 0},
      {"DES_Decrypt key length -32768",
       [](auto k, auto in, auto out) { return DES_Decrypt(k, -32768, in, 16, out); }, 0},
      {"DES_Encrypt 7985 bytes",
       [](auto k, auto in, auto out) { return DES_Encrypt(k, 8, in, 7985, out); }, 0},
      {"DES_Decrypt 7992 bytes",
       [](auto k, auto in, auto out) { return DES_Decrypt(k, 8, in, 7992, out); }, 0},
      {"DES_Encrypt 4 GiB - 1 bytes",
       [](auto k, auto in, auto out) { return DES_Encrypt(k, 8, in, 0xFFFFFFFFu, out); }, 0},
      {"ic_encrypt empty", [](auto k, auto in, auto out) { return ic_encrypt(k, in, 0, out); }, 0},
      {"ic_encrypt 7985 bytes",
       [](auto k, auto in, auto out) { return ic_encrypt(k, in, 7985, out); }, CORVIL_E_LENGTH},
      {"ic_decrypt 65535 bytes",
       [](auto k, auto in, auto out) { return ic_decrypt(k, in, 65535, out); }, CORVIL_E_LENGTH},
  };
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto input = std::make_unique<uint8_t[]>(16);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes out(32, kGuard);
    EXPECT_EQ(row.call(key, input.get(), out.data()), row.expected);
    EXPECT_TRUE(all_guard(out.data(), out.data() + out.size()));
  }
}

}  // namespace
