// Fuzz target for the script executor: the input, after its first byte, is
// a script; the first byte picks the card the simulated reader holds. The
// reader is a fresh simulated reader for each input, handed to the library
// as its USB reader channel in this process (no thread, no device, time from
// the stepping clock): a whole frame goes to the reader and its reply comes
// back at once, without the parallel port's register handshake per byte, so
// each input runs the same way and a campaign is not spent polling. The
// script runs in a directory of this process with an include file
// "inc.bin"; output file names cannot hold a '/', so whatever a script
// writes stays there, and the directory is emptied before each input.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/reader.h"
#include "corvil_sim/usb_channel.h"
#include "fuzz_support.h"
#include "platform/usb_channel.h"

namespace {

constexpr const char* kCards[] = {"sle4442",  "sle4428",  "at24c64",  "card102",
                                  "card1604", "sle4404",  "cpu",      "at24c02",
                                  "at93c46",  "at93c46a", "at45d041", "card1604b"};
// Longer scripts only repeat blocks; they would slow the campaign down.
constexpr size_t kMaxInput = 4096;

// The directory of this process, made once and only emptied between inputs
// (a directory per input cost more than the script run). The process only
// steps into it for the script's run: libFuzzer's own paths (corpus,
// artifacts) may be relative to where it was started.
const char* work_directory() {
  static char name[] = "/tmp/corvil-script-fuzz-XXXXXX";
  static const bool made = mkdtemp(name) != nullptr;
  if (!made) std::abort();
  return name;
}

// Removes what the last script left (the directory holds plain files only).
void empty_current_directory() {
  DIR* d = opendir(".");
  if (d == nullptr) std::abort();
  while (const dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (unlink(entry->d_name) != 0) std::abort();
  }
  closedir(d);
}

void write_file(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// Whether the script may name the command: its text with the separators a
// command name drops taken out and the letters folded.
bool names(const uint8_t* data, size_t size, std::string_view command) {
  std::string folded;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';') continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded.find(command) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  static const int home = open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0 || chdir(work_directory()) != 0) std::abort();
  empty_current_directory();
  write_file("fuzz.scr", data + 1, size - 1);
  uint8_t include[64];
  for (size_t i = 0; i < sizeof include; ++i) include[i] = static_cast<uint8_t>(i * 5 + 1);
  write_file("inc.bin", include, sizeof include);

  static corvil_fuzz::SteppingClock clock;
  clock.reset();
  platform::ScopedClock use(clock);
  // The USB reader is found by its channel, not by a device the environment
  // names.
  static const bool no_device = unsetenv("CORVIL_USB_DEVICE") == 0;
  (void)no_device;
  corvil_sim::Reader reader;
  reader.insert_card(corvil_sim::make_card_model(kCards[data[0] % std::size(kCards)]));
  platform::set_usb_channel_factory([&reader] { return corvil_sim::make_usb_channel(reader); });
  const int32_t handle = ic_init(0, 9600);
  // A fresh simulated reader always opens: a failure here is the library's.
  if (handle <= 0) std::abort();
  corvil_fuzz::Guarded<2> errpos;
  int16_t status = 0;
  if (handle > 0) {
    status = exp_dis(handle, "fuzz.scr", errpos.as_short());
    ic_exit(handle);
  }
  platform::set_usb_channel_factory(nullptr);
  if (fchdir(home) != 0) std::abort();
  errpos.check();
  // errpos names a block of the script, and only a failure moves it.
  const int16_t at = *errpos.as_short();
  if (handle > 0 && (at < 0 || (status == 0 && at != 0))) std::abort();
  // The library kept to the protocol whatever the script asked, but for
  // what the script chose itself: the check byte of the blocks it hands to
  // cpu_protocol, and write_45/read_45 (the extended reader's commands,
  // with its piece size) on this basic reader. The reader stays the basic
  // model: once a reader showed the extended one, the library keeps that
  // for the rest of the process.
  const bool own_choice = names(data + 1, size - 1, "cpu_protocol") ||
                          names(data + 1, size - 1, "write_45") ||
                          names(data + 1, size - 1, "read_45");
  if (reader.violations() != 0 && !own_choice) {
    std::fprintf(stderr, "protocol violation: %s\n", reader.last_violation().c_str());
    std::abort();
  }
  return 0;
}
