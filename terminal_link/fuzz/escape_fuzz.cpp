// Fuzz target for the backslash escaping of frame data. The input is taken
// two ways:
//  - as escaped text from a terminal: unescaped into a buffer of exactly the
//    size codec.h promises (count + 1) with guard bytes after it; the result
//    is zero-terminated and no longer than the text;
//  - as data bytes: escaped into its promised 2 * count + 1 bytes, the
//    escaped form holds no byte that frames or controls the link, matches
//    the simulator's encoder (written separately), and unescapes back to
//    exactly the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "terminal_simulator.h"

namespace {

using namespace quillon_fuzz;

void unescape_text(const uint8_t* data, size_t size) {
  GuardedBuffer out(size + 1);
  const size_t n = quillon::unescape_data(data, size, out.area());
  out.check();
  require(n <= size);
  require(out.area()[n] == 0);
  // Only a backslash pair shortens the text: the length lost is the number
  // of pairs.
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == quillon::kBackslash) {
      ++pairs;
      ++i;
    }
  }
  require(n == size - pairs);
}

void escape_bytes(const uint8_t* data, size_t size) {
  GuardedBuffer escaped(2 * size + 1);
  const size_t n = quillon::escape_data(data, size, escaped.area());
  escaped.check();
  require(n <= 2 * size && escaped.area()[n] == 0);
  for (size_t i = 0; i < n; ++i) require(escaped.area()[i] >= 0x20);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string wire(reinterpret_cast<const char*>(escaped.area()), n);
  require(wire == quillon_sim::escape_bytes(bytes));

  GuardedBuffer back(n + 1);
  const size_t m = quillon::unescape_data(escaped.area(), n, back.area());
  back.check();
  require(m == size && std::memcmp(back.area(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNothing[1] = {};
  if (data == nullptr) data = kNothing;  // the empty input
  unescape_text(data, size);
  escape_bytes(data, size);
  return 0;
}
