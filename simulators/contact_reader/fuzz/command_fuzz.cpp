// The simulated reader's handling of whatever a host sends: the first byte
// picks the card in the slot (any of the catalogue) and the reader model;
// the rest is the host's byte stream, cut into frames and the raw data
// messages a card asks for by the links' own assembler. Every reply must be
// a well-formed frame, and a raw message may only be expected right after
// the reply that asked for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/frame.h"
#include "corvil_sim/reader.h"

using namespace corvil_sim;

namespace {

void check_reply(const std::vector<uint8_t>& reply) {
  if (reply.empty()) return;
  if (reply.size() < kFrameOverhead || reply[0] != kReplyStart) std::abort();
  const size_t length = size_t{reply[2]} << 8 | reply[3];
  if (reply.size() != length + kFrameOverhead) std::abort();
  if (bcc(reply.data(), reply.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  static const std::vector<CardEntry> cards = card_catalogue();
  const uint8_t choice = bytes[0];
  Reader reader((choice & 0x80) ? kExtendedVersion : kBasicVersion);
  const size_t pick = choice & 0x7F;
  if (pick < cards.size()) reader.insert_card(make_card_model(cards[pick].name));

  FrameAssembler assembler;
  for (size_t i = 1; i < size; ++i) {
    auto unit = assembler.push(bytes[i]);
    if (!unit) continue;
    if (unit->empty()) std::abort();
    const Answer answer = reader.answer_frame(*unit);
    check_reply(answer.frame);
    if (answer.raw_message_length > 0) {
      if (answer.frame.empty()) std::abort();
      assembler.expect_raw(answer.raw_message_length, answer.raw_message_lead);
    }
    reader.complete_reply();
  }
  return 0;
}
