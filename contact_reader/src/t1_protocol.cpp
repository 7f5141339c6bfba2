// The block exchange with the response-length dialogue: a card answer with
// SW1 = 0x61 is followed by GET RESPONSE commands whose data are gathered,
// a card answer with SW1 = 0x6C is answered by re-sending the command with
// the Le the card asked for.
#include <algorithm>
#include <array>
#include <cstring>

#include "card_channel.h"
#include "corvil.h"
#include "reader_open.h"

namespace corvil {
namespace {

constexpr int kMaxFailures = 3;
constexpr int16_t kMinBlockLength = 4;  // NAD, PCB, LEN, EDC
// The result block: NAD, PCB, LEN, up to 255 INF bytes and the EDC. A
// dialogue whose gathered answer would not fit ends with -139.
constexpr size_t kResultAreaSize = 3 + 255 + 1;
// A card that keeps answering 61 00 or 6C xx never ends its dialogue: after
// this many exchanges the call gives up with -139.
constexpr int kMaxExchanges = 64;
constexpr uint8_t kMoreData = 0x61;
constexpr uint8_t kWrongLength = 0x6C;

struct Dialogue {
  int32_t handle;
  uint8_t channel;
  CheckOver first_check;
  std::array<uint8_t, kMaxBlockLength> caller{};  // a copy: the output may be the same buffer
  size_t n = 0;
};

// The PCB of every block the library builds: the caller's N(S) inverted.
uint8_t built_pcb(const Dialogue& d) {
  return d.caller[1] == 0 ? 0x40 : 0x00;
}

BlockFrame resend_with_le(const Dialogue& d, uint8_t le) {
  std::array<uint8_t, kMaxBlockLength> block = d.caller;
  block[1] = built_pcb(d);
  block[d.n - 2] = le;
  block[d.n - 1] = xor_of(block.data(), d.n - 1);
  return BlockFrame(kExchangeBlock, d.channel, std::span<const uint8_t>(block.data(), d.n),
                    CheckOver::header_only);
}

BlockFrame get_response(const Dialogue& d, uint8_t le) {
  uint8_t block[9] = {d.caller[0], built_pcb(d), 5, 0x00, 0xC0, 0x00, 0x00, le, 0};
  block[8] = xor_of(block, 8);
  return BlockFrame(kExchangeBlock, d.channel, block, CheckOver::header_only);
}

// NAD, PCB, LEN, LEN INF bytes and the EDC must all have come in the reply
// data: a shorter reply (its check byte may still be right) is as damaged
// as one with a bad check byte, and counts as a failed exchange.
bool holds_whole_block(const ReplyArea& reply) {
  constexpr size_t kBlockOverhead = 4;  // NAD, PCB, LEN, EDC
  const size_t data = reply.data_length();
  return data >= kBlockOverhead && data >= kBlockOverhead + reply.data()[2];
}

Status run(Dialogue& d, uint8_t* out, int16_t* inf_length) {
  BlockFrame frame(kExchangeBlock, d.channel, std::span<const uint8_t>(d.caller.data(), d.n),
                   d.first_check);
  size_t p = 3;
  int failures = 0;
  for (int exchanges = 0; exchanges < kMaxExchanges; ++exchanges) {
    CardReply reply;
    Status s = exchange(d.handle, frame.bytes(), frame.size(), reply);
    if (s == kOk && !holds_whole_block(reply)) s = kBadBcc;
    if (s != kOk) {
      if (++failures >= kMaxFailures) return s;
      continue;  // the same frame again
    }
    const uint8_t* r = reply.bytes();
    const uint8_t len = r[6];
    const uint8_t sw1 = r[5 + len];
    const uint8_t sw2 = r[6 + len];
    if (sw1 == kWrongLength) {
      frame = resend_with_le(d, sw2);
      continue;
    }
    if (sw1 == kMoreData) {
      if (len > 2) {
        const size_t data = len - 2u;
        if (p + data > kResultAreaSize) return kReplyTooLong;
        std::memcpy(out + p, r + 7, data);
        p += data;
      }
      frame = get_response(d, sw2);
      continue;
    }
    if (p + len + 1 > kResultAreaSize) return kReplyTooLong;
    std::memcpy(out + p, r + 7, len + 1u);
    out[0] = r[4];
    out[1] = r[5];
    out[2] = static_cast<uint8_t>(p - 3 + len);
    if (inf_length) *inf_length = out[2];
    return kOk;
  }
  return kReplyTooLong;
}

Status protocol(int32_t handle, uint8_t channel, CheckOver first_check, int16_t n,
                const uint8_t* block, uint8_t* out, int16_t* inf_length) {
  if (n < kMinBlockLength || n > kMaxBlockLength) return kBadLength;
  Dialogue d{handle, channel, first_check};
  d.n = static_cast<size_t>(n);
  std::memcpy(d.caller.data(), block, d.n);
  return run(d, out, inf_length);
}

}  // namespace
}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL cpu_protocol(int32_t handle, int16_t n, const unsigned char* block,
                                            unsigned char* result) {
  if (!reader_open()) return kNoReader;
  return protocol(handle, kUserCardChannel, CheckOver::header_only, n, block, result, nullptr);
}

CORVIL_API int16_t CORVIL_CALL sam_protocol(int32_t handle, int16_t n, const unsigned char* block,
                                            unsigned char* result) {
  if (!reader_open()) return kNoReader;
  return protocol(handle, kSamChannel, CheckOver::whole_frame, n, block, result, nullptr);
}

CORVIL_API int16_t CORVIL_CALL sam_slt_protocol(int32_t handle, unsigned char slot, int16_t n,
                                                const unsigned char* block, int16_t* inf_length,
                                                unsigned char* result) {
  if (!reader_open()) return kNoReader;
  if (slot > kHighestSlot) return kBadSlot;
  return protocol(handle, static_cast<uint8_t>(kUserCardChannel + slot), CheckOver::whole_frame, n,
                  block, result, inf_length);
}

}  // extern "C"
