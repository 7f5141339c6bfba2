/*
 * Runs command exchanges with a terminal and turns their outcomes into result codes, returned
 * texts and numbers. A table-driven command goes through the power-saving wrapper to transact, and
 * then either the link result or the result byte of the frame picks the code. Waking and sleeping
 * leave their outcome in the shared state, and text delivery takes its limit from the shared
 * settings.
 */
#include "commands.h"

#include <algorithm>
#include <cstring>

#include "codec.h"

namespace quillon {
namespace {

// Offsets in a memory report: the digits follow the header byte and the
// reply letter, with no result byte between.
struct DigitField {
  // Both ends are inclusive, so {2, 4} covers three digits.
  size_t first;
  size_t last;
};
// The layouts are told apart by reply length alone: three three-digit numbers end at byte 10,
// three four-digit ones at byte 13, and the two extras at byte 18.
constexpr DigitField kThreeDigitFields[] = {{2, 4}, {5, 7}, {8, 10}};
constexpr DigitField kFourDigitExtras[] = {{11, 14}, {15, 18}};
constexpr DigitField kFourDigitFields[] = {{2, 5}, {6, 9}, {10, 13}};
constexpr size_t kShortestReport = 11;
constexpr size_t kFourDigitReportLength = 14;
constexpr size_t kFiveNumberReportLength = 19;

// Each character counts as its code minus '0', unchecked: the numbers are the
// terminal's and are passed through as it wrote them.
int32_t digits(const Reply& reply, DigitField field) {
  // The digits "064" give 64. The caller must have checked that the reply reaches field.last.
  int32_t value = 0;
  for (size_t i = field.first; i <= field.last; ++i) value = value * 10 + (reply.data[i] - '0');
  return value;
}

}  // namespace

int32_t map_link(LinkResult result, int32_t on_ack, int32_t on_bad_frames) {
  switch (result) {
    case kLinkAck:
      return on_ack;
    case kLinkNak:
      return QUILLON_NAK;
    case kLinkBadFrames:
      return on_bad_frames;
    case kLinkTimeout:
      return QUILLON_TIMEOUT;
    // EOT lands here, and so would a frame, which is why callers handle kLinkFrame before they
    // map.
    default:
      return QUILLON_UNEXPECTED_REPLY;
  }
}

int32_t run_simple(int32_t port, uint8_t address, const SimpleCommand& command,
                   std::string_view data) {
  return with_power_saving(port, address, command.wrap, [&](platform::SerialPort& serial) {
    Reply reply;
    const LinkResult result = transact(serial, address, command.command, data, reply);
    // Placed before the result is examined so that failed exchanges are followed by the pause too.
    if (command.pause_after_ms) pumping_delay(command.pause_after_ms);
    if (result != kLinkFrame) return map_link(result, command.on_ack, command.on_bad_frames);
    const int result_byte = reply.byte_at(kReplyBodyByte);
    const ResultCodes& codes = command.frame_results;
    // The negative test must come first: cast to size_t, a negative value would no longer be
    // recognisable as a missing byte.
    if (result_byte < 0 || static_cast<size_t>(result_byte) >= codes.count) {
      return QUILLON_UNEXPECTED_REPLY;
    }
    return codes.codes[static_cast<size_t>(result_byte)];
  });
}

int32_t wake_terminal(platform::SerialPort& port, uint8_t address) {
  constexpr int kAttempts = 5;
  constexpr uint32_t kPauseAfterWakeByteMs = 800;
  constexpr uint32_t kPauseAfterWakeCommandMs = 250;
  constexpr uint8_t kWakeCommand = '7';
  PowerSaving& power = state().power_saving;
  // With five failures the fixed pauses alone take 5 * (800 + 250) = 5250 ms, on top of the
  // exchanges themselves.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const uint8_t wake = kWakeByte;
    state().wire_log.bytes(">>", &wake, 1);
    port.write(&wake, 1);
    // The wake byte gets no reply, so only this wait separates it from the wake command.
    pumping_delay(kPauseAfterWakeByteMs);
    Reply reply;
    const LinkResult result = transact(port, address, kWakeCommand, {}, reply);
    // Stored on each attempt, so after five failures the code of the last one remains.
    power.last_return = map_a(result);
    pumping_delay(kPauseAfterWakeCommandMs);
    if (power.last_return == QUILLON_OK) break;
  }
  return power.last_return;
}

// Makes a single call to transact, without the repeated attempts of wake_terminal, and records the
// code even when it is an error.
int32_t sleep_terminal(platform::SerialPort& port, uint8_t address) {
  constexpr uint8_t kSleepCommand = '8';
  constexpr uint32_t kPauseAfterSleepMs = 5;
  Reply reply;
  const LinkResult result = transact(port, address, kSleepCommand, {}, reply);
  state().power_saving.last_return = map_a(result);
  pumping_delay(kPauseAfterSleepMs);
  return state().power_saving.last_return;
}

size_t text_room() {
  const int32_t size = state().settings.text_buffer_size;
  // One byte is kept for the terminating zero, so a size of 100 leaves room for 99. A size of 0 or
  // less means no limit, and the caller's buffer must then hold the whole text.
  return size > 0 ? static_cast<size_t>(size) - 1 : SIZE_MAX;
}

int32_t deliver_text(int32_t port, const uint8_t* text, size_t length, char* out) {
  const size_t fitting = std::min(length, text_room());
  if (out) {
    // An empty text may come without storage (a reply that ends at its
    // letter): nothing to copy then.
    if (fitting > 0) std::memcpy(out, text, fitting);
    out[fitting] = '\0';
  }
  // Recorded after cutting, and also when out is null, so the length can be learned without a
  // buffer.
  record_returned_text_length(port, static_cast<int32_t>(fitting));
  return fitting == length ? QUILLON_OK : QUILLON_TEXT_TOO_LONG;
}

std::string_view reply_text(const Reply& reply) {
  if (reply.length <= kReplyBodyByte) return {};
  const char* start = reinterpret_cast<const char*>(reply.data + kReplyBodyByte);
  // The reply need not contain a zero; the remaining length bounds the search. The view points
  // into the reply and must not outlive it.
  return {start, strnlen(start, reply.length - kReplyBodyByte)};
}

bool parse_ram_report(const Reply& reply, RamReport& report) {
  report = RamReport{};
  if (reply.length < kShortestReport) return false;
  // Only a length of exactly 14 selects four digits; 13 or 15 bytes are read as three-digit
  // numbers.
  const bool four_digit_form = reply.length == kFourDigitReportLength;
  for (size_t i = 0; i < 3; ++i) {
    report.values[i] = digits(reply, four_digit_form ? kFourDigitFields[i] : kThreeDigitFields[i]);
  }
  // The extras follow the three-digit layout. Lengths from 15 to 18 cannot hold both, so neither
  // is read.
  if (reply.length >= kFiveNumberReportLength) {
    for (size_t i = 0; i < 2; ++i) report.values[3 + i] = digits(reply, kFourDigitExtras[i]);
  }
  return true;
}

}  // namespace quillon
