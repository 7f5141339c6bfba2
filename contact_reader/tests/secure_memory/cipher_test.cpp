// The host's side of the 1608 authentication cipher, without a reader:
// known answers worked out apart from the library, the registers after the
// input clocks, the cell addition, SetInit starting over and Authenticate
// going on, and calls from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <tuple>
#include <vector>

#include "corvil.h"
#include "secure_memory_cipher.h"

namespace {

using Value = std::array<uint8_t, 8>;
using corvil::card1608::add_cells;
using corvil::card1608::AuthCipher;

struct Outputs {
  Value out1{}, out2{};
  bool operator==(const Outputs&) const = default;
};

Outputs authenticate() {
  Outputs o;
  EXPECT_EQ(Authenticate(o.out1.data(), o.out2.data()), 0);
  return o;
}

struct KnownAnswer {
  Value v1, v2, v3;
  Outputs first, second;  // Authenticate after SetInit, and once more
};

const KnownAnswer kAnswers[] = {
    {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
     {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18},
     {{0x06, 0x6F, 0x6A, 0x92, 0xA1, 0x24, 0x46, 0x74},
      {0xF8, 0x0A, 0xBE, 0x90, 0x5C, 0x50, 0xF9, 0x77}},
     {{0xF6, 0xA2, 0x1C, 0xA7, 0xFD, 0x2D, 0x2A, 0xDA},
      {0x00, 0x32, 0x86, 0x57, 0xB1, 0x43, 0x25, 0x6F}}},
    {{},
     {},
     {0x01, 0, 0, 0, 0, 0, 0, 0},
     {{0x42, 0x03, 0xA0, 0x00, 0x09, 0x00, 0xCC, 0x41},
      {0x00, 0x38, 0x04, 0x07, 0x41, 0x40, 0x38, 0x50}},
     {{0x08, 0x0A, 0x32, 0x12, 0x72, 0x40, 0xA7, 0x29},
      {0x00, 0x40, 0xC0, 0x22, 0x05, 0x10, 0x56, 0xDA}}},
    {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
     {0x1F, 0x3E, 0x7C, 0xF8, 0xF1, 0xE3, 0xC7, 0x8F},
     {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A},
     {{0xBE, 0x99, 0xC5, 0xD2, 0x03, 0x42, 0xF2, 0x37},
      {0x86, 0xB1, 0x23, 0xEB, 0x34, 0x92, 0xCE, 0x2B}},
     {{0x44, 0x7F, 0x63, 0xD7, 0x29, 0x16, 0x3E, 0x6E},
      {0x8E, 0x22, 0x8A, 0xB2, 0x49, 0x63, 0x74, 0x3F}}},
    // All zero: the input clocks leave every cell 0 and the outputs are 0.
    {{}, {}, {}, {}, {}},
};

TEST(Cipher1608, GivesTheKnownAnswersAndGoesOnWithoutSetInit) {
  for (const KnownAnswer& k : kAnswers) {
    ASSERT_EQ(SetInit(k.v1.data(), k.v2.data(), k.v3.data()), 0);
    EXPECT_EQ(authenticate(), k.first);
    EXPECT_EQ(authenticate(), k.second);
    // A fresh SetInit with the same values starts over.
    SetInit(k.v1.data(), k.v2.data(), k.v3.data());
    EXPECT_EQ(authenticate(), k.first);
  }
}

TEST(Cipher1608, InputClocksOfZeroLeaveEveryCellZero) {
  AuthCipher cipher;
  cipher.set_init({}, {}, {});
  for (int i = 0; i < 24; ++i) cipher.clock(0);
  auto zero = [](const auto& cells) {
    return std::all_of(cells.begin(), cells.end(), [](uint8_t c) { return c == 0; });
  };
  EXPECT_TRUE(zero(cipher.a()) && zero(cipher.b()) && zero(cipher.c()));
  // One clock with input 0xFF feeds x1 = 31 into A3, x3 = 127 into B5 and
  // x2 = 31 into C2, and nothing else.
  cipher.clock(0xFF);
  EXPECT_EQ(cipher.a(), (std::array<uint8_t, 7>{0, 0, 0, 31, 0, 0, 0}));
  EXPECT_EQ(cipher.b(), (std::array<uint8_t, 7>{0, 0, 0, 0, 0, 127, 0}));
  EXPECT_EQ(cipher.c(), (std::array<uint8_t, 5>{0, 0, 31, 0, 0}));
  // The next clock: A0 = A3 + rot5(A6) = 31, B0 = B5 + rot7(B6) = 127,
  // C0 = C2 + C4 = 31; the cells move on by one.
  cipher.clock(0);
  EXPECT_EQ(cipher.a(), (std::array<uint8_t, 7>{31, 0, 0, 0, 31, 0, 0}));
  EXPECT_EQ(cipher.b(), (std::array<uint8_t, 7>{127, 0, 0, 0, 0, 0, 127}));
  EXPECT_EQ(cipher.c(), (std::array<uint8_t, 5>{31, 0, 0, 31, 0}));
}

TEST(Cipher1608, CellAdditionFoldsSumsAboveTheModulus) {
  struct Case {
    uint8_t u, v, modulus, sum;
  };
  const Case cases[] = {
      {0, 0, 31, 0},        {31, 0, 31, 31},     {30, 1, 31, 31},    {16, 16, 31, 1},
      {31, 31, 31, 31},     {20, 22, 31, 11},    {127, 0, 127, 127}, {64, 64, 127, 1},
      {127, 127, 127, 127}, {100, 100, 127, 73}, {126, 1, 127, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add_cells(c.u, c.v, c.modulus), c.sum) << int{c.u} << "+" << int{c.v};
  }
}

// Each call is whole: however the threads interleave, their results are
// the successive results of one thread, in some order.
TEST(Cipher1608, CallsFromSeveralThreadsDoNotMixTheirSteps) {
  const KnownAnswer& k = kAnswers[0];
  constexpr int kThreads = 4, kCalls = 50;
  SetInit(k.v1.data(), k.v2.data(), k.v3.data());
  std::vector<Outputs> sequential;
  for (int i = 0; i < kThreads * kCalls; ++i) sequential.push_back(authenticate());

  SetInit(k.v1.data(), k.v2.data(), k.v3.data());
  std::vector<std::vector<Outputs>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kCalls; ++i) {
        Outputs o;
        Authenticate(o.out1.data(), o.out2.data());
        seen[static_cast<size_t>(t)].push_back(o);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<Outputs> all;
  for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  auto less = [](const Outputs& a, const Outputs& b) {
    return std::tie(a.out1, a.out2) < std::tie(b.out1, b.out2);
  };
  std::sort(all.begin(), all.end(), less);
  std::sort(sequential.begin(), sequential.end(), less);
  EXPECT_TRUE(all == sequential);
}

}  // namespace
