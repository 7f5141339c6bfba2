/*
 * Turns the bytes a modem sends back into a result code. collect_modem_answer polls the port and
 * feeds each byte to a ModemLine until the second line feed or the time-out, and modem_result then
 * matches the collected text against the keyword table. The message pump runs once per turn, so
 * the host stays responsive during a long dial.
 */
#include "modem.h"

#include <algorithm>

#include "link.h"
#include "link_state.h"
#include "platform/clock.h"

namespace quillon {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kNoByte = 0xFF;

struct Keyword {
  std::string_view text;
  int32_t result;
};
// In this order: "NO CARRIER" must be matched before "CARRIER" could be.
constexpr Keyword kKeywords[] = {
    {"OK", QUILLON_MODEM_OK},           {"CONNECT", QUILLON_MODEM_CONNECT},
    {"RING", QUILLON_MODEM_RING},       {"NO CARRIER", QUILLON_MODEM_NO_CARRIER},
    {"ERROR", QUILLON_MODEM_ERROR},     {"NO DIALTONE", QUILLON_MODEM_NO_DIALTONE},
    {"BUSY", QUILLON_MODEM_BUSY},       {"NO ANSWER", QUILLON_MODEM_NO_ANSWER},
    {"DELAYED", QUILLON_MODEM_DELAYED}, {"BLACKLISTED", QUILLON_MODEM_BLACKLISTED},
    {"FAX", QUILLON_MODEM_FAX},         {"DATA", QUILLON_MODEM_DATA},
    {"CARRIER", QUILLON_MODEM_CARRIER},
};

}  // namespace

bool ModemLine::take(uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
    case kNoByte:
      return false;
    case kLineFeed:
      // With "ATZ", CR, LF, "OK", CR, LF the first LF discards the echoed "ATZ" and the second
      // ends the line with "OK" in it.
      if (++line_feeds_ >= 2) return true;
      length_ = 0;
      line_[0] = '\0';
      return false;
    default:
      // One place stays free for the closing zero; further bytes are dropped, but line feeds still
      // count.
      if (length_ + 1 < kModemLineSize) {
        line_[length_++] = static_cast<char>(byte);
        line_[length_] = '\0';
      }
      return false;
  }
}

int32_t modem_result(std::string_view line) {
  for (const Keyword& keyword : kKeywords) {
    if (line.starts_with(keyword.text)) return keyword.result;
  }
  return QUILLON_MODEM_NO_RESULT;
}

int32_t collect_modem_answer(platform::SerialPort& port, int32_t time_out_ms) {
  ModemLine line;
  const int64_t limit = std::max<int32_t>(time_out_ms, 0);
  const uint32_t start = platform::tick_ms();
  ReadWait read_wait;
  for (;;) {
    pump_messages();
    uint8_t byte = 0;
    const long got = port.read(&byte, 1);
    read_wait.after_read(got);
    if (got == 1) {
      state().wire_log.bytes("<<", &byte, 1);
      if (line.take(byte)) break;
    }
    // The time-out bounds the whole answer: a modem babbling without a line
    // feed cannot hold the host.
    const uint32_t elapsed = platform::ticks_since(start);
    // A time-out still evaluates what has arrived, so an "OK" whose line feed never came gives
    // QUILLON_MODEM_OK.
    if (elapsed > limit) break;
    if (got != 1) read_wait.wait(port, limit - elapsed + 1);
  }
  return modem_result(line.text());
}

}  // namespace quillon
