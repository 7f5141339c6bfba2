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

// Data lengths at the edges of the library's areas and pieces: empty,
// shorter than a T=1 block, the 16-byte read-back, the security-code cards'
// whole 4406 and 4404 and the last pieces of their longer reads (13, 52, 28,
// 34, 108), the 65- and 144-byte pieces, the 155-byte reply data limit, the
// 255 bytes of an answer buffer and the 256-259 that still fit the card
// channel's reply area.
constexpr size_t kEdgeLengths[] = {0,   1,   2,   3,   4,   5,   13,  15,  16,  17,  28,  34,
                                   52,  64,  65,  66,  108, 143, 144, 145, 154, 155, 156, 254,
                                   255, 256, 257, 258, 259, 260, 261, 262, 263, 264};

size_t pick_length(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
      return rng() % 600;
    case 1:
    case 2:
      return kEdgeLengths[rng() % std::size(kEdgeLengths)];
    default:
      return rng() % 160;
  }
}

// Reply data shaped like a card's T=1 block: NAD, PCB, LEN (usually the
// block's own, sometimes a lie), INF ending in 61 xx, 6C xx or 90 00, EDC.
void push_block_data(std::vector<uint8_t>& input, size_t length, std::mt19937& rng) {
  const size_t start = input.size();
  for (size_t i = 0; i < length; ++i) input.push_back(static_cast<uint8_t>(rng()));
  if (length < 3) return;
  const size_t inf = length >= 4 ? length - 4 : 0;
  input[start + 2] = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(inf);
  if (inf >= 2) {
    static constexpr uint8_t kSw1[] = {0x61, 0x61, 0x6C, 0x90};
    input[start + 3 + inf - 2] = kSw1[rng() % std::size(kSw1)];
  }
}

// A plausible stream of replies: frames with random status, length and
// data (plain or shaped like T=1 blocks), most with their BCC right, then
// random flips and cuts.
std::vector<uint8_t> make_input(std::mt19937& rng) {
  std::vector<uint8_t> input;
  std::uniform_int_distribution<int> byte(0, 255);
  const int frames = 1 + static_cast<int>(rng() % 12);
  for (int f = 0; f < frames && input.size() < 4000; ++f) {
    const size_t start = input.size();
    const size_t length = pick_length(rng);
    input.push_back(rng() % 16 == 0 ? static_cast<uint8_t>(byte(rng)) : 0x55);
    input.push_back(rng() % 4 == 0 ? static_cast<uint8_t>(byte(rng)) : 0x00);
    input.push_back(static_cast<uint8_t>(length >> 8));
    input.push_back(static_cast<uint8_t>(length));
    if (rng() % 2 == 0) {
      push_block_data(input, length, rng);
    } else {
      for (size_t i = 0; i < length; ++i) input.push_back(static_cast<uint8_t>(byte(rng)));
    }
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
