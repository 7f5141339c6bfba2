// The 28-byte header that opens every message between the library and the
// SMS service, and the command numbers it carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_order.h"

namespace parleto {

namespace command {
constexpr uint8_t kLogin = 1;
constexpr uint8_t kPasswordChange = 2;
constexpr uint8_t kAvailableMessages = 37;
constexpr uint8_t kFilterWordList = 39;
constexpr uint8_t kStatusQuery = 51;
constexpr uint8_t kInboundFetch = 53;  // reply: short-form inbound messages
constexpr uint8_t kCancel = 98;
constexpr uint8_t kInboundLongForm = 99;
constexpr uint8_t kKeepAlive = 100;
constexpr uint8_t kSubmit = 101;
constexpr uint8_t kCmRecordUpdate = 125;
constexpr uint8_t kBlockedNumberList = 239;
}  // namespace command

// True for the commands the service sends: those the library asks with,
// the keep-alive echo and the messages the service pushes (99, 125).
bool service_sends(uint8_t command);

constexpr size_t kHeaderSize = 28;
// Constants the service expects in every header the library sends; their
// meaning is the service's.
constexpr uint32_t kHeaderSignature = 0x0B55AFFF;
constexpr uint8_t kHeaderVersion = 2;

// Largest batch a host may send in one call, and the size of one of its
// items on the wire.
constexpr uint32_t kLargestBatch = 10000;
constexpr uint32_t kSubmitItemBytes = 332;
// Largest body, before or after compression, that a received header may
// announce: the service's echo of the largest batch (about 3.2 MiB), which
// is larger than a full inbound batch (1024 long-form records, about
// 330 KiB). Anything beyond this bound is treated as a corrupt stream and
// its bytes are skipped without being stored.
constexpr uint32_t kMaxReceivedBodySize = 4 + kLargestBatch * kSubmitItemBytes;

constexpr size_t kCompressedFlagOffset = 1;

struct MessageHeader {
  uint8_t command = 0;
  bool compressed = false;
  uint32_t login_id = 0;
  uint32_t body_length = 0;        // before compression
  uint32_t compressed_length = 0;  // 0 when not compressed

  // Bytes of body that follow the header on the wire.
  uint32_t wire_body_length() const { return compressed ? compressed_length : body_length; }
};

using HeaderBytes = std::array<uint8_t, kHeaderSize>;

HeaderBytes encode_header(const MessageHeader& header);
// Reads the fields the library interprets; the signature and version bytes
// are ignored on receipt.
MessageHeader decode_header(const uint8_t* bytes);

}  // namespace parleto
