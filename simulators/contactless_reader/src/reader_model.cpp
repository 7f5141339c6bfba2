/*
 * Carries out one decoded command at a time against device state held in memory: display, beeps,
 * memory, clock and port. Requests enter through execute, which passes them to carry_out and then
 * checks that the reply fits a frame. Command codes with no case in the switch go to the card
 * model or the card side. Nothing here locks, so callers sharing a model between threads must hold
 * their own mutex, as ReaderSimulator does.
 */
#include "reader_model.h"

#include <algorithm>
#include <cstring>

namespace contactless_sim {
namespace {

constexpr uint8_t kCommandDisplay = 0x35;
constexpr uint8_t kCommandBeep = 0x36;
constexpr uint8_t kCommandMemoryRead = 0x37;
constexpr uint8_t kCommandMemoryWrite = 0x38;
constexpr uint8_t kCommandSetClock = 0x39;
constexpr uint8_t kCommandReadClock = 0x3A;
constexpr uint8_t kCommandCheckMode = 0x4D;
constexpr uint8_t kCommandStatus = 0x4F;
constexpr uint8_t kCommandSetPort = 0x54;
constexpr uint8_t kCommandGetPort = 0x55;

// Counts the three header bytes and the check as well as the data. reader_simulator.cpp has its
// own copy of this limit, so both must change together.
constexpr size_t kMaxReplyBody = 159;
constexpr size_t kReplyHeader = 3;
constexpr size_t kFourDigitDisplayData = 3;
constexpr size_t kEightPositionDisplayData = 8;
constexpr uint8_t kPoint = 0x80;

const char kFourDigitStatus[] = "QXRF-SIM V1.0";
const char kEightPositionStatus[] = "RFSIM-8 V1.0";
const char kSerialNumber[] = "SIM-RF-000000001";

ReaderReply status(uint8_t code) {
  return ReaderReply{code, {}};
}

bool valid_check_mode(uint8_t mode) {
  return mode == kCheckXor || mode == kCheckCrc16 || mode == kCheckCrc8;
}

// Memory commands address offset low, offset high, count.
bool memory_span(const std::vector<uint8_t>& data, size_t& offset, size_t& count) {
  // Only a minimum, because a write carries its bytes after these three; each caller checks the
  // exact length.
  if (data.size() < 3) return false;
  offset = data[0] | (data[1] << 8);
  count = data[2];
  // The sum is at most 65535 + 255, so it cannot wrap. A count of zero is accepted even at offset
  // kMemorySize.
  return offset + count <= kMemorySize;
}

}  // namespace

ReaderModel::ReaderModel(DisplayModel display)
    : display_model(display),
      status_text(display == DisplayModel::four_digit ? kFourDigitStatus : kEightPositionStatus) {
  // The serial number lies in ordinary memory, so a memory write can replace it.
  std::memcpy(memory.data() + kSerialNumberOffset, kSerialNumber, kSerialNumberSize);
}

ReaderReply ReaderModel::execute(uint8_t command, const std::vector<uint8_t>& data,
                                 std::optional<uint8_t>& switch_to) {
  ReaderReply reply = carry_out(command, data, switch_to);
  // A reply body holds at most 159 bytes with its check: a reader does not
  // send more data than that (a memory read of 255 bytes, a long APDU
  // response), it refuses the command.
  const size_t most = kMaxReplyBody - kReplyHeader - (check_mode == kCheckCrc16 ? 2 : 1);
  // The command has already run by now, so a refusal here does not undo what it did to a card or
  // device.
  if (reply.data.size() > most) return status(kStatusBadParameter);
  return reply;
}

ReaderReply ReaderModel::carry_out(uint8_t command, const std::vector<uint8_t>& data,
                                   std::optional<uint8_t>& switch_to) {
  switch (command) {
    case kCommandStatus:
      return ReaderReply{kStatusOk, std::vector<uint8_t>(status_text.begin(), status_text.end())};
    case kCommandCheckMode:
      if (data.size() != 1 || !valid_check_mode(data[0])) return status(kStatusBadParameter);
      // check_mode stays unchanged here because this reply is still measured and checked in the
      // old mode.
      switch_to = data[0];
      return status(kStatusOk);
    case kCommandDisplay:
      return show(data);
    case kCommandBeep:
      if (data.size() != 2) return status(kStatusBadParameter);
      // Low byte first: 2C 01 is recorded as 300. The call does not wait for the beep to end.
      beeps.push_back(static_cast<uint16_t>(data[0] | (data[1] << 8)));
      return status(kStatusOk);
    case kCommandMemoryRead:
      return read_memory(data);
    case kCommandMemoryWrite:
      return write_memory(data);
    case kCommandSetClock:
      if (data.size() != kClockSize) return status(kStatusBadParameter);
      std::copy(data.begin(), data.end(), clock.begin());
      return status(kStatusOk);
    case kCommandReadClock:
      // The clock does not advance by itself; this returns the bytes last set, or zeros before
      // that.
      return ReaderReply{kStatusOk, std::vector<uint8_t>(clock.begin(), clock.end())};
    case kCommandSetPort:
      if (data.size() != 1) return status(kStatusBadParameter);
      port_byte = data[0];
      return status(kStatusOk);
    case kCommandGetPort:
      return ReaderReply{kStatusOk, {port_byte}};
    default:
      break;
  }
  if (card) {
    // A command this model declines is reported as unknown and is not offered to card_side.
    if (auto reply = card->handle(command, data)) return *reply;
    return status(kStatusUnknownCommand);
  }
  if (auto reply = card_side.execute(command, data)) return *reply;
  return status(kStatusUnknownCommand);
}

ReaderReply ReaderModel::show(const std::vector<uint8_t>& data) {
  const size_t expected =
      display_model == DisplayModel::four_digit ? kFourDigitDisplayData : kEightPositionDisplayData;
  if (data.size() != expected) return status(kStatusBadParameter);
  // Stored undecoded, so digit values are not checked; a refused command leaves the previous
  // display in place.
  display_data = data;
  return status(kStatusOk);
}

ReaderReply ReaderModel::read_memory(const std::vector<uint8_t>& data) const {
  size_t offset = 0, count = 0;
  if (data.size() != 3 || !memory_span(data, offset, count)) return status(kStatusBadParameter);
  return ReaderReply{kStatusOk,
                     std::vector<uint8_t>(memory.begin() + static_cast<long>(offset),
                                          memory.begin() + static_cast<long>(offset + count))};
}

ReaderReply ReaderModel::write_memory(const std::vector<uint8_t>& data) {
  size_t offset = 0, count = 0;
  // memory_span must run first, since it fills in count. For example, 10 00 02 AA BB has 3 + 2
  // bytes and puts AA at offset 16 and BB at 17.
  if (!memory_span(data, offset, count) || data.size() != 3 + count) {
    return status(kStatusBadParameter);
  }
  std::copy(data.begin() + 3, data.end(), memory.begin() + static_cast<long>(offset));
  return status(kStatusOk);
}

std::string ReaderModel::display_text() const {
  return render_display(display_model, display_data);
}

std::string render_display(DisplayModel model, const std::vector<uint8_t>& data) {
  std::string text;
  auto put = [&text](uint8_t digit, bool point) {
    text += digit <= 9 ? static_cast<char>('0' + digit) : ' ';
    if (point) text += '.';
  };
  // Four-digit data of another length, such as the empty data before the first display command,
  // gives an empty string.
  if (model == DisplayModel::four_digit && data.size() == kFourDigitDisplayData) {
    const uint8_t mask = data[0];
    // For example, 04 12 3F gives digits 1, 2, 3 and F; mask bit 2 puts the point after the 2 and
    // F shows as a blank, so the text is "12.3 ".
    const uint8_t digits[4] = {
        static_cast<uint8_t>(data[1] >> 4), static_cast<uint8_t>(data[1] & 0x0F),
        static_cast<uint8_t>(data[2] >> 4), static_cast<uint8_t>(data[2] & 0x0F)};
    // Bit 0 of the mask is the units digit's point.
    for (int i = 0; i < 4; ++i) put(digits[i], mask & (1 << (3 - i)));
  } else if (model == DisplayModel::eight_position) {
    // The top bit is the point and the rest the digit: 81 gives "1." and 7F a blank.
    for (uint8_t position : data) put(position & 0x7F, position & kPoint);
  }
  return text;
}

}  // namespace contactless_sim
