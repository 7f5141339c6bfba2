// The transparent channel to contactless processor cards and to the SAM:
// the host's bytes go out as one reader command each and the reader's reply
// data come back unchanged; the library builds and parses no card command.
#include <cstring>

#include "command_codes.h"
#include "ferrund.h"
#include "link.h"
#include "result_codes.h"

namespace ferrund {
namespace {

// A send block is its header bytes for the reader, a count n and n bytes;
// the whole block must fit the frame's 8-bit data length.
constexpr size_t kMaxCommandData = 0xFF;
constexpr size_t kShortHeader = 2;  // rf_cpu_trn, rf_sam_trn
constexpr size_t kLongHeader = 3;   // rf_pro_trn

// The pass-through's parameter (two bytes) and count ahead of its bytes, all
// within the 20-byte command the reader takes.
constexpr size_t kPassThroughHead = 3;
constexpr size_t kMaxPassThroughBytes = 17;

StatusCode exchange_block(ReaderHandle handle, uint8_t command, size_t header,
                          const unsigned char* block, unsigned char* reply) {
  const size_t length = header + 1 + block[header];
  if (length > kMaxCommandData) return kBadArgument;
  return exchange(handle, command, static_cast<uint8_t>(length), block, reply, kMaxReplyData);
}

StatusCode reset_with_baud(ReaderHandle handle, uint8_t command, uint8_t baud_code,
                           unsigned char* reply) {
  return exchange(handle, command, 1, &baud_code, reply, kMaxReplyData);
}

}  // namespace
}  // namespace ferrund

using namespace ferrund;

extern "C" {

StatusCode rf_pro_rst(ReaderHandle handle, unsigned char* reply) {
  return exchange(handle, command::kProReset, 0, nullptr, reply, kMaxReplyData);
}

StatusCode rf_pro_trn(ReaderHandle handle, const unsigned char* send, unsigned char* reply) {
  return exchange_block(handle, command::kProExchange, kLongHeader, send, reply);
}

StatusCode rf_pro_halt(ReaderHandle handle) {
  return exchange(handle, command::kProHalt, 0, nullptr);
}

StatusCode rf_cpu_rst(ReaderHandle handle, uint8_t baud_code, unsigned char* reply) {
  return reset_with_baud(handle, command::kCpuReset, baud_code, reply);
}

StatusCode rf_cpu_trn(ReaderHandle handle, const unsigned char* send, unsigned char* reply) {
  return exchange_block(handle, command::kCpuExchange, kShortHeader, send, reply);
}

StatusCode rf_sam_rst(ReaderHandle handle, uint8_t baud_code, unsigned char* reply) {
  return reset_with_baud(handle, command::kSamReset, baud_code, reply);
}

StatusCode rf_sam_trn(ReaderHandle handle, const unsigned char* send, unsigned char* reply) {
  return exchange_block(handle, command::kSamExchange, kShortHeader, send, reply);
}

StatusCode rf_sam_off(ReaderHandle handle) {
  return exchange(handle, command::kSamOff, 0, nullptr);
}

StatusCode mf2_protocol(ReaderHandle handle, uint16_t parameter, uint8_t count,
                        const unsigned char* bytes) {
  if (count > kMaxPassThroughBytes) return kBadArgument;
  uint8_t data[kPassThroughHead + kMaxPassThroughBytes] = {
      static_cast<uint8_t>(parameter), static_cast<uint8_t>(parameter >> 8), count};
  if (count > 0) std::memcpy(data + kPassThroughHead, bytes, count);
  return exchange(handle, command::kPassThrough, static_cast<uint8_t>(kPassThroughHead + count),
                  data);
}

}  // extern "C"
