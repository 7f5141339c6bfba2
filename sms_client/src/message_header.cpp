#include "message_header.h"

namespace parleto {
namespace {
constexpr size_t kCommandOffset = 0;
constexpr size_t kSignatureOffset = 4;
constexpr size_t kVersionOffset = 8;
constexpr size_t kLoginIdOffset = 12;
constexpr size_t kBodyLengthOffset = 16;
constexpr size_t kCompressedLengthOffset = 20;
}  // namespace

bool service_sends(uint8_t code) {
  switch (code) {
    case command::kLogin:
    case command::kPasswordChange:
    case command::kAvailableMessages:
    case command::kFilterWordList:
    case command::kStatusQuery:
    case command::kInboundFetch:
    case command::kCancel:
    case command::kInboundLongForm:
    case command::kKeepAlive:
    case command::kSubmit:
    case command::kCmRecordUpdate:
    case command::kBlockedNumberList:
      return true;
    default:
      return false;
  }
}

HeaderBytes encode_header(const MessageHeader& header) {
  // Zeroed first, so the bytes no field covers (2, 3, 9 to 11 and 24 to 27) go out as 0.
  HeaderBytes bytes{};
  bytes[kCommandOffset] = header.command;
  bytes[kCompressedFlagOffset] = header.compressed ? 1 : 0;
  put_u32(&bytes[kSignatureOffset], kHeaderSignature);
  bytes[kVersionOffset] = kHeaderVersion;
  put_u32(&bytes[kLoginIdOffset], header.login_id);
  put_u32(&bytes[kBodyLengthOffset], header.body_length);
  put_u32(&bytes[kCompressedLengthOffset], header.compressed ? header.compressed_length : 0);
  return bytes;
}

MessageHeader decode_header(const uint8_t* bytes) {
  MessageHeader header;
  header.command = bytes[kCommandOffset];
  // Only the value 1 means compressed; a 2 reads as uncompressed, and wire_body_length() then
  // returns body_length.
  header.compressed = bytes[kCompressedFlagOffset] == 1;
  header.login_id = get_u32(bytes + kLoginIdOffset);
  header.body_length = get_u32(bytes + kBodyLengthOffset);
  header.compressed_length = get_u32(bytes + kCompressedLengthOffset);
  return header;
}

}  // namespace parleto
