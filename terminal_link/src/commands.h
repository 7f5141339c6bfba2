// Building blocks of the terminal commands: result maps, the power-saving
// wrapper, delivery of returned texts, and the runner for the many commands
// that are one exchange with a table-driven result mapping.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link.h"
#include "link_state.h"
#include "quillon.h"

namespace quillon {

inline constexpr int32_t kNoPortResult = QUILLON_TIMEOUT;

enum class Wrap { none, wake_and_sleep, wake_only };

// Link result to return code. Map A: ACK 0, NAK or bad frames 3, time-out 4,
// other 5. Map B differs in bad frames: 6.
int32_t map_link(LinkResult result, int32_t on_ack, int32_t on_bad_frames);
inline int32_t map_a(LinkResult result) {
  return map_link(result, QUILLON_OK, QUILLON_NAK);
}
inline int32_t map_b(LinkResult result) {
  return map_link(result, QUILLON_OK, QUILLON_BAD_FRAMES);
}

// The codes a data frame's result byte 0, 1, 2 maps to; a frame with another
// result byte, or any frame when none are listed, gives 5.
struct ResultCodes {
  std::array<int32_t, 3> codes{};
  size_t count = 0;
};
constexpr ResultCodes results(int32_t byte0, int32_t byte1) {
  return {{byte0, byte1, 0}, 2};
}
constexpr ResultCodes results(int32_t byte0, int32_t byte1, int32_t byte2) {
  return {{byte0, byte1, byte2}, 3};
}

// A command that is one exchange: its byte, its wrapper, the code of an ACK
// and of too many bad frames, the codes of a frame's result byte, and a
// pause after the exchange.
struct SimpleCommand {
  uint8_t command;
  Wrap wrap;
  int32_t on_ack;
  int32_t on_bad_frames;
  ResultCodes frame_results{};
  uint32_t pause_after_ms = 0;
};

// Runs a simple command with its data text on an open port.
int32_t run_simple(int32_t port, uint8_t address, const SimpleCommand& command,
                   std::string_view data);

// Wakes the terminal first and puts it back to sleep after `command` as the
// wrapper asks, when power saving is on. QUILLON_NOT_WOKEN if it stays
// asleep, in which case `command` is not run.
template <class Command>
int32_t with_power_saving(int32_t port, uint8_t address, Wrap wrap, Command&& command);

// Power-saving commands on an open port.
int32_t wake_terminal(platform::SerialPort& port, uint8_t address);
int32_t sleep_terminal(platform::SerialPort& port, uint8_t address);

// Copies `length` bytes of a received text into the host's buffer `out`
// (zero-terminated, within the text buffer size if one is set) and records
// the length handed over. QUILLON_OK, or QUILLON_TEXT_TOO_LONG when the text
// was cut. A null `out` only records the length.
int32_t deliver_text(int32_t port, const uint8_t* text, size_t length, char* out);
// The room a host buffer has for text, not counting the zero (0: unbounded).
size_t text_room();

// The reply text from byte 2 up to its first zero.
std::string_view reply_text(const Reply& reply);

// The five numbers of a memory report, or false when the reply is too short
// to hold the first three.
struct RamReport {
  int32_t values[5] = {};
};
bool parse_ram_report(const Reply& reply, RamReport& report);

template <class Command>
int32_t with_power_saving(int32_t port, uint8_t address, Wrap wrap, Command&& command) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) return kNoPortResult;
  if (wrap != Wrap::none && state().power_saving.status != 0 &&
      wake_terminal(*serial, address) != QUILLON_OK) {
    return QUILLON_NOT_WOKEN;
  }
  const int32_t code = command(*serial);
  if (wrap == Wrap::wake_and_sleep && state().power_saving.status != 0) {
    sleep_terminal(*serial, address);
  }
  return code;
}

}  // namespace quillon
