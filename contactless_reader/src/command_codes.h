// The reader's command codes.
#pragma once

#include <cstdint>

namespace ferrund::command {

// Two data layouts share this code: three bytes for a four-digit display, one byte per position
// for the eight-position display. The caller must know the display kind before sending.
constexpr uint8_t kDisplay = 0x35;
constexpr uint8_t kBeep = 0x36;
// Data is the offset, low byte first, then the byte count.
constexpr uint8_t kMemoryRead = 0x37;
// Same three leading bytes as kMemoryRead, followed by the bytes to store.
constexpr uint8_t kMemoryWrite = 0x38;
constexpr uint8_t kSetClock = 0x39;
constexpr uint8_t kReadClock = 0x3A;
constexpr uint8_t kSamReset = 0x3C;
constexpr uint8_t kSamExchange = 0x3D;
constexpr uint8_t kSamOff = 0x3E;
constexpr uint8_t kRequest = 0x41;
constexpr uint8_t kAnticollision = 0x42;
constexpr uint8_t kSelect = 0x43;
constexpr uint8_t kAuthentication = 0x44;
constexpr uint8_t kHalt = 0x45;
constexpr uint8_t kRead = 0x46;
constexpr uint8_t kWrite = 0x47;
constexpr uint8_t kIncrement = 0x48;
constexpr uint8_t kDecrement = 0x49;
constexpr uint8_t kRestore = 0x4A;
constexpr uint8_t kTransfer = 0x4B;
// Data has a fixed length of 18 bytes, whatever the mode or sector.
constexpr uint8_t kLoadKey = 0x4C;
constexpr uint8_t kCheckMode = 0x4D;
constexpr uint8_t kRfReset = 0x4E;
constexpr uint8_t kStatus = 0x4F;
constexpr uint8_t kSetControlBit = 0x50;
constexpr uint8_t kClearControlBit = 0x51;
// Sent with separate send and receive calls, unlike the other card commands.
constexpr uint8_t kConfiguration = 0x52;
constexpr uint8_t kSetPort = 0x54;
constexpr uint8_t kGetPort = 0x55;
constexpr uint8_t kSecondAuthentication = 0x56;
constexpr uint8_t kDecrementTransfer = 0x57;
constexpr uint8_t kPassThrough = 0x58;
constexpr uint8_t kProReset = 0x5A;
constexpr uint8_t kProExchange = 0x5B;
constexpr uint8_t kProHalt = 0x5C;
constexpr uint8_t kCpuReset = 0x5D;
constexpr uint8_t kCpuExchange = 0x5E;

}  // namespace ferrund::command
