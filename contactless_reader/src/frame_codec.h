// The contactless reader's frame format: the three check modes, the command
// body, DLE stuffing and the verification of a received reply body. Pure
// functions; the serial exchange around them is in link.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrund {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kNak = 0x15;
// The go-ahead and the receipt the host sends are both DLE.
constexpr uint8_t kGoAhead = kDle;
constexpr uint8_t kReceipt = kDle;

constexpr uint8_t kCheckXor = 0x00;
constexpr uint8_t kCheckCrc16 = 0x01;
constexpr uint8_t kCheckCrc8 = 0x81;

// Body bytes before the data: sequence byte, command (or status), length.
constexpr size_t kBodyHeaderSize = 3;
// A reply body is refused when it would reach this many bytes.
constexpr size_t kMaxReplyBody = 159;

bool is_check_mode(uint8_t mode);
// 2 for CRC-16, else 1.
size_t check_size(uint8_t mode);

uint8_t xor_check(const uint8_t* bytes, size_t count);
// CRC-8, MSB first, polynomial 0x1D, initial 0xC7, no reflection or final XOR.
uint8_t crc8(const uint8_t* bytes, size_t count);
// CRC-16, MSB first, polynomial 0x1021, initial 0xC78C, no reflection or final XOR.
uint16_t crc16(const uint8_t* bytes, size_t count);

// The reader's frame_check: with both bits of 0x81 set in `mode` the CRC-8
// (one byte to `out`), otherwise the CRC-16 (high byte, then low byte).
// Returns 1 when the resulting register is non-zero, else 0: run over a body
// together with its correct check it returns 0.
int frame_check(uint8_t mode, size_t count, const uint8_t* bytes, uint8_t* out);

// The command body: sequence byte, command, length, data, check in `mode`.
std::vector<uint8_t> build_command_body(uint8_t sequence, uint8_t command, uint8_t length,
                                        const uint8_t* data, uint8_t mode);

// The body as it goes on the line after the go-ahead: every 0x10 doubled,
// then DLE ETX.
std::vector<uint8_t> stuff_body(const std::vector<uint8_t>& body);

// True when a received reply body (check bytes included) is long enough to
// hold its header and check, and its check verifies in `mode`.
bool reply_body_valid(const uint8_t* body, size_t count, uint8_t mode);

}  // namespace ferrund
