#include "secure_memory_cipher.h"

namespace corvil::card1608 {
namespace {

constexpr uint8_t rotate_left(uint8_t v, int bits) {
  const auto mask = static_cast<uint8_t>((1u << bits) - 1);
  return static_cast<uint8_t>(((v << 1) & mask) | ((v >> (bits - 1)) & 1));
}

}  // namespace

void AuthCipher::set_init(const Value& v1, const Value& v2, const Value& v3) {
  v1_ = v1;
  v2_ = v2;
  v3_ = v3;
  a_.fill(0);
  b_.fill(0);
  c_.fill(0);
}

void AuthCipher::clock(uint8_t x) {
  const auto x1 = static_cast<uint8_t>(x & 0x1F);
  const auto x2 = static_cast<uint8_t>(x >> 3);
  const auto x3 = static_cast<uint8_t>(((x & 0x0F) << 3) | (x >> 5));

  const std::array<uint8_t, 7> a = a_;
  a_[0] = add_cells(a[3], rotate_left(a[6], 5), 31);
  a_[1] = a[0];
  a_[2] = a[1];
  a_[3] = static_cast<uint8_t>(a[2] ^ x1);
  a_[4] = a[3];
  a_[5] = a[4];
  a_[6] = a[5];

  const std::array<uint8_t, 7> b = b_;
  b_[0] = add_cells(b[5], rotate_left(b[6], 7), 127);
  b_[1] = b[0];
  b_[2] = b[1];
  b_[3] = b[2];
  b_[4] = b[3];
  b_[5] = static_cast<uint8_t>(b[4] ^ x3);
  b_[6] = b[5];

  const std::array<uint8_t, 5> c = c_;
  c_[0] = add_cells(c[2], c[4], 31);
  c_[1] = c[0];
  c_[2] = static_cast<uint8_t>(c[1] ^ x2);
  c_[3] = c[2];
  c_[4] = c[3];
}

uint8_t AuthCipher::output_nibble() {
  clock(0);
  const auto nibble = static_cast<uint8_t>(((a_[0] ^ a_[4]) & ~b_[0]) | ((c_[0] ^ c_[3]) & b_[0]));
  return static_cast<uint8_t>(nibble & 0x0F);
}

void AuthCipher::authenticate(Value& out1, Value& out2) {
  for (size_t i = 0; i < 4; ++i) {
    clock(v1_[2 * i]);
    clock(v1_[2 * i + 1]);
    clock(v3_[i]);
  }
  for (size_t i = 0; i < 4; ++i) {
    clock(v2_[2 * i]);
    clock(v2_[2 * i + 1]);
    clock(v3_[4 + i]);
  }
  for (size_t i = 0; i < 8; ++i) {
    uint8_t nibbles[4];
    for (uint8_t& n : nibbles) {
      output_nibble();  // only every second step's nibble is used
      n = output_nibble();
    }
    out2[i] = static_cast<uint8_t>(nibbles[0] << 4 | nibbles[1]);
    out1[i] = static_cast<uint8_t>(nibbles[2] << 4 | nibbles[3]);
  }
}

}  // namespace corvil::card1608
