#include "receive_assembler.h"

#include "lzo_codec.h"

namespace parleto {

size_t ReceiveAssembler::wanted() const {
  switch (phase_) {
    case Phase::kHeader:
      return kHeaderSize - header_received_;
    case Phase::kBody:
      return body_.size() - body_received_;
    case Phase::kSkip:
      // With 10000 bytes to skip, the reads ask for 4096, 4096 and then 1808.
      return skip_left_ < kSkipChunk ? static_cast<size_t>(skip_left_) : kSkipChunk;
  }
  return 1;
}

uint8_t* ReceiveAssembler::destination() {
  switch (phase_) {
    case Phase::kHeader:
      return header_bytes_.data() + header_received_;
    case Phase::kBody:
      return body_.data() + body_received_;
    case Phase::kSkip:
      return skip_buffer_;
  }
  return skip_buffer_;
}

ReceiveAssembler::Step ReceiveAssembler::commit(size_t count) {
  switch (phase_) {
    case Phase::kHeader:
      header_received_ += count;
      if (header_received_ == kHeaderSize) return finish_header();
      break;
    case Phase::kBody:
      body_received_ += count;
      if (body_received_ == body_.size()) return finish_body();
      break;
    case Phase::kSkip:
      skip_left_ -= count;
      if (skip_left_ == 0) {
        reset();
        return {Outcome::kDropped, {}};
      }
      break;
  }
  return {};
}

ReceiveAssembler::Step ReceiveAssembler::finish_header() {
  header_ = decode_header(header_bytes_.data());
  if (header_bytes_[kCompressedFlagOffset] > 1 || !service_sends(header_.command)) {
    reset();
    Step step{Outcome::kDropped, {}};
    step.stream_broken = true;
    return step;
  }
  uint32_t wire_length = header_.wire_body_length();
  if (header_.body_length > kMaxReceivedBodySize || wire_length > kMaxReceivedBodySize) {
    phase_ = Phase::kSkip;
    skip_left_ = wire_length;
    if (skip_left_ == 0) {
      reset();
      return {Outcome::kDropped, {}};
    }
    return {};
  }
  body_.assign(wire_length, 0);
  body_received_ = 0;
  phase_ = Phase::kBody;
  if (wire_length == 0) return finish_body();
  return {};
}

ReceiveAssembler::Step ReceiveAssembler::finish_body() {
  Step step;
  step.message.header = header_;
  step.message.header_bytes = header_bytes_;
  if (header_.compressed) {
    auto plain = decompress_body(body_.data(), body_.size(), header_.body_length);
    if (plain) {
      step.outcome = Outcome::kDelivered;
      step.message.body = std::move(*plain);
    } else {
      step.outcome = Outcome::kDropped;
      step.stream_broken = true;
    }
  } else {
    step.outcome = Outcome::kDelivered;
    step.message.body = std::move(body_);
  }
  reset();
  return step;
}

void ReceiveAssembler::reset() {
  phase_ = Phase::kHeader;
  header_received_ = 0;
  body_.clear();
  body_received_ = 0;
  skip_left_ = 0;
}

}  // namespace parleto
