// Fuzz target for the bytes a service sends down the TCP connection: the
// receive assembler that cuts the stream into messages (28-byte headers,
// announced and compressed lengths, the skip phase for oversized bodies,
// LZO1X bodies) and the dispatcher the receive thread hands every message
// to, with the body layouts of each reply.
//
// Input: the first byte is the largest piece one read delivers (0: as much
// as the assembler asks for), the rest is the stream. The pieces are stored
// where the assembler says and never more than it asks for, as
// Connection::receive_step does with the socket.
#include <algorithm>

#include "fuzz_support.h"

namespace {

using parleto::Bytes;
using parleto::ReceiveAssembler;
using parleto_fuzz::Guarded;
using parleto_fuzz::require;

Bytes keep_alive_message(uint32_t tick) {
  Bytes body = parleto::encode_keep_alive(tick);
  Bytes packed = parleto::compress_body(body.data(), body.size()).value();
  parleto::MessageHeader header{parleto::command::kKeepAlive, true, 7,
                                static_cast<uint32_t>(body.size()),
                                static_cast<uint32_t>(packed.size())};
  auto h = parleto::encode_header(header);
  Bytes out(h.size() + packed.size());
  std::copy(h.begin(), h.end(), out.begin());
  std::copy(packed.begin(), packed.end(), out.begin() + static_cast<std::ptrdiff_t>(h.size()));
  return out;
}

struct FeedResult {
  size_t delivered = 0;
  Bytes last_body;
};

FeedResult feed(Guarded<ReceiveAssembler>& assembler, const uint8_t* data, size_t size,
                size_t piece) {
  FeedResult result;
  size_t at = 0;
  while (at < size) {
    size_t wanted = assembler->wanted();
    require(wanted >= 1);
    size_t count = std::min({wanted, piece, size - at});
    std::memcpy(assembler->destination(), data + at, count);
    at += count;
    ReceiveAssembler::Step step = assembler->commit(count);
    assembler.check();
    if (step.outcome == ReceiveAssembler::Outcome::kNeedMore) continue;
    require(!assembler->in_message());
    if (step.outcome == ReceiveAssembler::Outcome::kDropped) continue;
    const parleto::ReceivedMessage& message = step.message;
    const parleto::MessageHeader& header = message.header;
    require(header.body_length <= parleto::kMaxReceivedBodySize);
    require(header.wire_body_length() <= parleto::kMaxReceivedBodySize);
    if (header.compressed)
      require(message.body.size() <= size_t{header.body_length} + parleto::kDecompressSlack);
    else
      require(message.body.size() == header.body_length);
    parleto_fuzz::deliver(message);
    ++result.delivered;
    result.last_body = message.body;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] == 0 ? SIZE_MAX : data[0];
  auto& client = parleto_fuzz::fuzz_client();
  parleto_fuzz::reset_client(client.get());

  Guarded<ReceiveAssembler> assembler;
  feed(assembler, data + 1, size - 1, piece);

  // After a rebuilt link the assembler starts over: the next message is
  // read whole whatever the previous stream left behind.
  assembler->reset();
  Bytes sentinel = keep_alive_message(0x5EA1ED);
  FeedResult after = feed(assembler, sentinel.data(), sentinel.size(), piece);
  require(after.delivered == 1 && after.last_body == parleto::encode_keep_alive(0x5EA1ED));
  client.check();
  return 0;
}
