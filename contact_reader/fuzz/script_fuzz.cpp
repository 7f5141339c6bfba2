// Fuzz target for the script executor: the input, after its first byte, is
// a script; the first byte picks the card the simulated reader holds. The
// reader is the simulator's register-level parallel port in this process
// (no thread, time from the stepping clock), so each input runs the same
// way. The script runs in a directory of its own with an include file
// "inc.bin"; output file names cannot hold a '/', so whatever a script
// writes stays there, and everything is removed after each input.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kCards[] = {"sle4442",  "sle4428", "at24c64", "card102",
                                  "card1604", "sle4404", "cpu",     "at24c02"};
// Longer scripts only repeat blocks; they would slow the campaign down.
constexpr size_t kMaxInput = 4096;

const std::filesystem::path& work_directory() {
  static const std::filesystem::path dir = [] {
    char name[] = "/tmp/corvil-script-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    return std::filesystem::path(name);
  }();
  return dir;
}

void write_file(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const std::filesystem::path& dir = work_directory();
  write_file("fuzz.scr", data + 1, size - 1);
  uint8_t include[64];
  for (size_t i = 0; i < sizeof include; ++i) include[i] = static_cast<uint8_t>(i * 5 + 1);
  write_file("inc.bin", include, sizeof include);

  static corvil_fuzz::SteppingClock clock;
  clock.reset();
  platform::ScopedClock use(clock);
  corvil_sim::Reader reader;
  reader.insert_card(corvil_sim::make_card_model(kCards[data[0] % std::size(kCards)]));
  platform::set_parallel_port_factory(
      [&reader](uint16_t) { return corvil_sim::make_parallel_port(reader); });
  const int32_t handle = ic_init(0x378, 0);
  if (handle > 0) {
    corvil_fuzz::Guarded<2> errpos;
    const int16_t status = exp_dis(handle, "fuzz.scr", errpos.as_short());
    errpos.check();
    // errpos names a block of the script, and only a failure moves it.
    const int16_t at = *errpos.as_short();
    if (at < 0 || (status == 0 && at != 0)) std::abort();
    ic_exit(handle);
  }
  platform::set_parallel_port_factory(nullptr);
  // The library kept to the protocol whatever the script asked.
  if (reader.violations() != 0) std::abort();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  return 0;
}
