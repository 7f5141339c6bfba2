// Runs a fuzz target without libFuzzer: replays the files named on the
// command line, or, without arguments, a fixed-seed campaign of inputs built
// from well-formed reply frames with random damage.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A plausible stream of replies: frames with random status, length and
// data, some with their BCC right, then random flips and cuts.
std::vector<uint8_t> make_input(std::mt19937& rng) {
  std::vector<uint8_t> input;
  std::uniform_int_distribution<int> byte(0, 255);
  const int frames = 1 + static_cast<int>(rng() % 12);
  for (int f = 0; f < frames; ++f) {
    const size_t start = input.size();
    const bool wild_length = rng() % 8 == 0;
    const size_t length = wild_length ? rng() % 600 : rng() % 160;
    input.push_back(rng() % 16 == 0 ? static_cast<uint8_t>(byte(rng)) : 0x55);
    input.push_back(rng() % 4 == 0 ? static_cast<uint8_t>(byte(rng)) : 0x00);
    input.push_back(static_cast<uint8_t>(length >> 8));
    input.push_back(static_cast<uint8_t>(length));
    for (size_t i = 0; i < length && input.size() < 4000; ++i) input.push_back(byte(rng));
    uint8_t x = 0;
    for (size_t i = start; i < input.size(); ++i) x ^= input[i];
    input.push_back(rng() % 6 == 0 ? static_cast<uint8_t>(byte(rng)) : x);
  }
  for (int flips = static_cast<int>(rng() % 4); flips > 0 && !input.empty(); --flips) {
    input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
  }
  if (rng() % 5 == 0 && !input.empty()) input.resize(rng() % input.size());
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
      LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    return 0;
  }
  std::mt19937 rng(20261215);
  constexpr int kRuns = 3000;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<uint8_t> data = make_input(rng);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%d inputs, no fault\n", kRuns);
  return 0;
}
