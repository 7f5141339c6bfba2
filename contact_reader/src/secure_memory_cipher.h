// The 1608's authentication cipher as the host computes it: three shift
// registers of small cells fed with the card's and the host's values, and
// an output nibble drawn from them.
//
//   register A: 7 cells of 5 bits, B: 7 cells of 7 bits, C: 5 cells of 5 bits
//
// A clock with input byte x (all right-hand sides from before the clock):
//   x1 = x & 0x1F, x2 = x >> 3, x3 = ((x & 0x0F) << 3) | (x >> 5)
//   A0 <- A3 (+31) rot5(A6), A3 <- A2 ^ x1, the other cells shift by one
//   B0 <- B5 (+127) rot7(B6), B5 <- B4 ^ x3, the others shift
//   C0 <- C2 (+31) C4,       C2 <- C1 ^ x2, the others shift
// where rotN rotates an N-bit value left by one and u (+m) v is u + v,
// taken mod m (a remainder of 0 becoming m) when the sum exceeds m.
//
// One output nibble: a clock with x = 0, then
//   ((A0 ^ A4) & ~B0) | ((C0 ^ C3) & B0), its low four bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvil::card1608 {

// u (+modulus) v for cells of that width (modulus 31 or 127).
constexpr uint8_t add_cells(uint8_t u, uint8_t v, uint8_t modulus) {
  const unsigned sum = static_cast<unsigned>(u) + v;
  if (sum <= modulus) return static_cast<uint8_t>(sum);
  const unsigned rest = sum % modulus;
  return static_cast<uint8_t>(rest == 0 ? modulus : rest);
}

class AuthCipher {
 public:
  using Value = std::array<uint8_t, 8>;

  // Loads the three inputs and clears every cell.
  void set_init(const Value& v1, const Value& v2, const Value& v3);
  // 24 input clocks (V1 and V2 two bytes at a time, each pair followed by a
  // byte of V3), then 64 output clocks giving out2[i] and out1[i] in turn,
  // from the registers as they stand (they stay advanced).
  void authenticate(Value& out1, Value& out2);

  // The registers, for tests.
  const std::array<uint8_t, 7>& a() const { return a_; }
  const std::array<uint8_t, 7>& b() const { return b_; }
  const std::array<uint8_t, 5>& c() const { return c_; }

  void clock(uint8_t x);
  uint8_t output_nibble();

 private:
  std::array<uint8_t, 7> a_{};
  std::array<uint8_t, 7> b_{};
  std::array<uint8_t, 5> c_{};
  Value v1_{}, v2_{}, v3_{};
};

}  // namespace corvil::card1608
