// Fuzz target for the processor card and SAM channel: answers to reset,
// single block exchanges (comres), and the T=1 block dialogues with their
// 61 xx (GET RESPONSE, data gathered) and 6C xx (re-send with Le) turns.
//
// The input is a list of records, each turned into what the reader sends
// back, so that a campaign spends its time in the block logic rather than
// in finding a frame's BCC (the reply target covers the framing):
//   h n data...   h bit 7 clear: a reply frame 0x55, status, length, data,
//                 BCC around n data bytes (n + 256 when h bit 5 is set;
//                 zeros pad what the input lacks). Bits 0-3 pick the reader
//                 status (mostly 0), bit 6 spoils the BCC, bit 4 shapes the
//                 data as a T=1 block: LEN = n - 4 and a correct EDC.
//   h n bytes...  h bit 7 set: n raw bytes as they are (cut frames, noise).
// Every export plays the records from the first one, after a well-formed
// version reply for ic_init.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {

using corvil_fuzz::check_all;
using corvil_fuzz::Guarded;

// Sizes corvil.h promises for the card channel's caller buffers.
constexpr size_t kAnswerSize = 255;  // answers to reset, comres replies
constexpr size_t kResultSize = 259;  // protocol results

// SELECT of the master file as a T=1 I-block with a correct EDC.
constexpr uint8_t kSelect[] = {0x00, 0x00, 0x08, 0x00, 0xA4, 0x04,
                               0x00, 0x02, 0x3F, 0x00, 0x20, 0xB5};
constexpr int16_t kSelectLength = sizeof kSelect;

constexpr uint8_t kStatuses[16] = {0,    0,    0,    0,    0,    0,    0,    0,
                                   0x83, 0x84, 0x89, 0x8B, 0x95, 0x82, 0x91, 0xFF};

void append_frame(std::vector<uint8_t>& stream, uint8_t status, const std::vector<uint8_t>& data,
                  bool spoil_bcc) {
  const size_t start = stream.size();
  stream.push_back(0x55);
  stream.push_back(status);
  stream.push_back(static_cast<uint8_t>(data.size() >> 8));
  stream.push_back(static_cast<uint8_t>(data.size()));
  stream.insert(stream.end(), data.begin(), data.end());
  uint8_t bcc = 0;
  for (size_t i = start; i < stream.size(); ++i) bcc ^= stream[i];
  stream.push_back(spoil_bcc ? static_cast<uint8_t>(bcc ^ 0x01) : bcc);
}

std::vector<uint8_t> build_stream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream;
  static constexpr char kVersion[] = "SIM-RDR-V1";
  append_frame(stream, 0, std::vector<uint8_t>(kVersion, kVersion + 10), false);
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t h = data[at];
    size_t n = data[at + 1];
    at += 2;
    if (h & 0x80) {
      const size_t take = std::min(n, size - at);
      stream.insert(stream.end(), data + at, data + at + take);
      at += take;
      continue;
    }
    if (h & 0x20) n += 256;
    std::vector<uint8_t> body(n, 0);
    const size_t take = std::min(n, size - at);
    if (take > 0) std::memcpy(body.data(), data + at, take);
    at += take;
    if ((h & 0x10) && n >= 4) {
      body[2] = static_cast<uint8_t>(n - 4);
      uint8_t edc = 0;
      for (size_t i = 0; i + 1 < n; ++i) edc ^= body[i];
      body[n - 1] = edc;
    }
    append_frame(stream, kStatuses[h & 0x0F], body, (h & 0x40) != 0);
  }
  return stream;
}

void reset_user_card(int32_t reader) {
  Guarded<kAnswerSize> answer;
  cpu_reset(reader, answer.area);
  check_all(answer);
}

void reset_sams(int32_t reader) {
  Guarded<kAnswerSize> answer;
  Guarded<2> length;
  sam_reset(reader, length.as_short(), answer.area);
  sam_slt_reset(reader, 2, length.as_short(), answer.area);
  check_all(answer, length);
}

void comres(int32_t reader) {
  Guarded<kAnswerSize> reply;
  cpu_comres(reader, kSelectLength, kSelect, reply.area);
  sam_comres(reader, kSelectLength, kSelect, reply.area);
  check_all(reply);
}

void user_card_dialogue(int32_t reader) {
  Guarded<kResultSize> result;
  cpu_protocol(reader, kSelectLength, kSelect, result.area);
  check_all(result);
}

void slot_dialogue(int32_t reader) {
  Guarded<kResultSize> result;
  Guarded<2> inf_length;
  sam_slt_protocol(reader, 3, kSelectLength, kSelect, inf_length.as_short(), result.area);
  check_all(result, inf_length);
}

// Block and result in one buffer: the dialogue must not read the caller's
// block after it started writing the result.
void shared_buffer_dialogue(int32_t reader) {
  Guarded<kResultSize> shared;
  std::memcpy(shared.area, kSelect, sizeof kSelect);
  sam_protocol(reader, kSelectLength, shared.area, shared.area);
  check_all(shared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream = build_stream(data, size);
  for (auto scenario : {reset_user_card, reset_sams, comres, user_card_dialogue, slot_dialogue,
                        shared_buffer_dialogue}) {
    corvil_fuzz::play(stream.data(), stream.size(), false, scenario);
  }
  return 0;
}
