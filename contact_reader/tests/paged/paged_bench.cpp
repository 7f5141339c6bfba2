// A whole AT45D041 (2,048 pages of 264 bytes, 540,672 bytes) read through
// the extended reader (Read_45: whole pages, every page asked for twice)
// against the simulated reader on a pseudo-terminal that carries the bytes
// at the line speed (10 bit times per byte, both ways), compared with the
// wire time of the same frames, command and reply, at 115200 baud (goal:
// at most 1.05). A timing program, not a test; run it on cores of its own
// (taskset -c 2,3). An argument gives fewer pages for a quick look.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "corvil.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"

namespace {

constexpr size_t kPageSize = 264;
constexpr size_t kPages = 2048;
constexpr size_t kReplyOverhead = 5;

}  // namespace

int main(int argc, char** argv) {
  const size_t pages = argc > 1 ? std::stoul(argv[1]) : kPages;
  if (pages < 1 || pages > kPages) {
    std::fprintf(stderr, "pages: 1 to %zu\n", kPages);
    return 2;
  }
  constexpr uint32_t kBaud = 115200;
  corvil_sim::Reader reader(corvil_sim::kExtendedVersion, corvil_sim::speed_code_for_baud(kBaud));
  corvil_sim::SerialLink link(reader, corvil_sim::LinePace::kLineSpeed);
  setenv("COM1", link.device_path().c_str(), 1);
  unsetenv("CORVIL_USB_DEVICE");
  auto card = std::make_shared<corvil_sim::PagedFlashCard>(corvil_sim::at45d041_config());
  std::vector<uint8_t> content(kPages * kPageSize);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  card->set_memory(0, content);
  reader.insert_card(card);

  const int32_t handle = ic_init(0, kBaud);
  if (handle <= 0) {
    std::fprintf(stderr, "ic_init failed: %d\n", handle);
    return 1;
  }
  reader.clear_received_frames();
  const size_t count = pages * kPageSize;
  std::vector<uint8_t> out(count);
  const auto start = std::chrono::steady_clock::now();
  const int16_t result = Read_45(handle, 0, 0, static_cast<int32_t>(count), out.data());
  const double library_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ic_exit(handle);
  if (result != 0) {
    std::fprintf(stderr, "Read_45 failed: %d\n", result);
    return 1;
  }
  if (std::vector<uint8_t>(content.begin(), content.begin() + static_cast<long>(count)) != out) {
    std::fprintf(stderr, "Read_45 brought other bytes than the card holds\n");
    return 1;
  }
  const auto frames = reader.take_received_frames();
  size_t wire_bytes = 2 * count + kReplyOverhead * frames.size();  // each page twice
  for (const auto& f : frames) wire_bytes += f.size();
  const double wire_ms = 1000.0 * static_cast<double>(wire_bytes) * 10.0 / kBaud;
  std::printf(
      "Read_45 %zu bytes (%zu pages) at %u baud: %zu exchanges, %zu bytes on the wire, wire "
      "%.1f ms; library %.1f ms = %.4f of wire (goal 1.05)\n",
      count, pages, kBaud, frames.size(), wire_bytes, wire_ms, library_ms, library_ms / wire_ms);
  return library_ms / wire_ms <= 1.05 ? 0 : 3;
}
