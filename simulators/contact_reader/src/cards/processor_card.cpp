/*
 * Simulates a processor card that exchanges APDUs wrapped in T=1 style blocks. handle answers
 * reset, rate and selection itself and passes block exchanges to exchange, which checks the block,
 * records its APDU, picks a response and wraps it again. The response comes from the script first,
 * then from the responder, then defaults to 90 00. The recorded values and counts can be read back
 * through the accessors, under the same mutex_.
 */
#include "corvil_sim/cards/processor_card.h"

namespace corvil_sim {
namespace {

enum : uint8_t { kReset = 0x20, kExchange = 0x21, kRate = 0x22, kSelect = 0x23 };
constexpr size_t kBlockStart = 5;  // after channel byte and 00 00 00 00

// XOR of the bytes: run over a block that includes its own check byte, it gives 0.
uint8_t lrc(const std::vector<uint8_t>& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

}  // namespace

ProcessorCard::ProcessorCard(std::vector<uint8_t> answer_to_reset)
    : atr_(std::move(answer_to_reset)) {}

Reply ProcessorCard::handle(const Command& c) {
  std::lock_guard lock(mutex_);
  switch (c.code) {
    case kReset:
      ++resets_;
      // The block sequence starts again at 0, while the script and the recorded commands are kept.
      ns_ = false;
      return {kStatusOk, atr_};
    case kExchange:
      return exchange(c);
    case kRate:
      // -1 records that the command came without a rate byte.
      last_rate_ = c.payload.size() > kBlockStart ? c.payload[kBlockStart] : -1;
      return {kStatusOk, {}};
    case kSelect:
      last_selector_ = c.payload.size() > kBlockStart ? c.payload[kBlockStart] : -1;
      return {kStatusOk, {}};
    default:
      return {kStatusUnknownCommand, {}};
  }
}

void ProcessorCard::power_off() {
  std::lock_guard lock(mutex_);
  ++power_offs_;
  ns_ = false;
}

Reply ProcessorCard::exchange(const Command& c) {
  // Four bytes is the smallest block: NAD, PCB, LEN and EDC with no APDU.
  if (c.payload.size() < kBlockStart + 4) return {kStatusBlockError, {}};
  const std::vector<uint8_t> block(c.payload.begin() + kBlockStart, c.payload.end());
  const size_t len = block[2];
  // LEN must match the block exactly, which also keeps the copy below in bounds.
  if (block.size() != len + 4 || lrc(block) != 0) return {kStatusBlockError, {}};
  Apdu command(block.begin() + 3, block.begin() + 3 + static_cast<long>(len));
  received_.push_back(command);

  Apdu response;
  if (!scripted_.empty()) {
    response = scripted_.front();
    scripted_.pop_front();
  } else if (responder_) {
    // Runs with mutex_ held, so a slow responder holds up other users of this card.
    response = responder_(command);
  } else {
    response = {0x90, 0x00};
  }
  // The whole block (NAD, PCB, LEN, INF, EDC) must fit the 255 data bytes of a reply.
  if (response.size() > 251) response.resize(251);

  // Swaps source and destination for the way back: 0x21 becomes 0x12.
  const uint8_t nad = static_cast<uint8_t>(block[0] << 4 | block[0] >> 4);
  // Bit 0x40 alternates between answers, starting clear after a reset or power-off.
  std::vector<uint8_t> answer = {nad, static_cast<uint8_t>(ns_ ? 0x40 : 0x00),
                                 static_cast<uint8_t>(response.size())};
  ns_ = !ns_;
  answer.insert(answer.end(), response.begin(), response.end());
  answer.push_back(lrc(answer));
  return {kStatusOk, answer};
}

// Replaces whatever was left of an earlier script.
void ProcessorCard::script(std::vector<Apdu> responses) {
  std::lock_guard lock(mutex_);
  scripted_.assign(responses.begin(), responses.end());
}

void ProcessorCard::set_responder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<ProcessorCard::Apdu> ProcessorCard::received_commands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

int ProcessorCard::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

int ProcessorCard::power_offs() const {
  std::lock_guard lock(mutex_);
  return power_offs_;
}

int ProcessorCard::last_rate() const {
  std::lock_guard lock(mutex_);
  return last_rate_;
}

int ProcessorCard::last_selector() const {
  std::lock_guard lock(mutex_);
  return last_selector_;
}

}  // namespace corvil_sim
