// Fuzz target for compressed bodies: LZO1X streams under a header whose
// lengths may lie. The decompressed size announced can be smaller than what
// the stream produces (a decompression bomb) or larger; the compressed size
// announced can be shorter than the stream (the rest is read as the next
// header) or longer (the next message's bytes are taken into the body).
//
// Input: bytes 0-3 the announced decompressed length (up to 64 KiB, far
// more than the short streams a campaign tries can honestly hold, so that
// understated and overstated lengths both occur without every input paying
// for a megabyte buffer), byte 4 how the announced compressed length relates to
// the stream (0: exact, 1: short by byte 5, 2: long by byte 5), the rest is
// the compressed stream. The stream is decompressed directly, then sent
// through the receive assembler followed by a known message.
#include "fuzz_support.h"

namespace {

using parleto::Bytes;
using parleto::ReceiveAssembler;
using parleto_fuzz::Guarded;
using parleto_fuzz::require;

Bytes wire(const parleto::MessageHeader& header, const uint8_t* body, size_t size) {
  auto h = parleto::encode_header(header);
  Bytes out(h.size() + size);
  std::copy(h.begin(), h.end(), out.begin());
  if (size) std::memcpy(out.data() + h.size(), body, size);
  return out;
}

Bytes sentinel_message() {
  Bytes body = parleto::encode_keep_alive(0xC0FFEE);
  Bytes packed = parleto::compress_body(body.data(), body.size()).value();
  parleto::MessageHeader header{parleto::command::kKeepAlive, true, 1,
                                static_cast<uint32_t>(body.size()),
                                static_cast<uint32_t>(packed.size())};
  return wire(header, packed.data(), packed.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  constexpr uint32_t kLargestAnnounced = 64 * 1024;
  static_assert(kLargestAnnounced <= parleto::kMaxReceivedBodySize);
  const uint32_t announced = parleto::get_u32(data) % (kLargestAnnounced + 1);
  const uint8_t mode = data[4] % 3;
  const uint8_t shift = data[5];
  const uint8_t* stream = data + 6;
  const size_t stream_size = size - 6;

  // Directly: never more than the announced length + 512 bytes, and what
  // it gives back is what the stream holds (compressing it again and
  // decompressing gives the same bytes).
  auto plain = parleto::decompress_body(stream, stream_size, announced);
  if (plain) {
    require(plain->size() <= size_t{announced} + parleto::kDecompressSlack);
    auto again = parleto::compress_body(plain->data(), plain->size());
    require(again.has_value());
    auto round = parleto::decompress_body(again->data(), again->size(),
                                          static_cast<uint32_t>(plain->size()));
    require(round && *round == *plain);
  }

  // Through the assembler, with the announced compressed length as chosen.
  size_t declared = stream_size;
  if (mode == 1) declared = stream_size > shift ? stream_size - shift : 0;
  if (mode == 2) declared = stream_size + shift;
  parleto::MessageHeader header{parleto::command::kLogin, true, 0, announced,
                                static_cast<uint32_t>(declared)};
  Bytes bytes = wire(header, stream, stream_size);
  const Bytes sentinel = sentinel_message();
  bytes.insert(bytes.end(), sentinel.begin(), sentinel.end());

  auto& client = parleto_fuzz::fuzz_client();
  parleto_fuzz::reset_client(client.get());
  Guarded<ReceiveAssembler> assembler;
  size_t delivered = 0, dropped = 0;
  bool sentinel_seen = false;
  for (size_t at = 0; at < bytes.size();) {
    size_t count = std::min(assembler->wanted(), bytes.size() - at);
    std::memcpy(assembler->destination(), bytes.data() + at, count);
    at += count;
    ReceiveAssembler::Step step = assembler->commit(count);
    assembler.check();
    if (step.outcome == ReceiveAssembler::Outcome::kDropped) ++dropped;
    if (step.outcome != ReceiveAssembler::Outcome::kDelivered) continue;
    ++delivered;
    const parleto::ReceivedMessage& message = step.message;
    if (message.header.compressed)
      require(message.body.size() <=
              size_t{message.header.body_length} + parleto::kDecompressSlack);
    if (message.header.command == parleto::command::kKeepAlive &&
        message.body == parleto::encode_keep_alive(0xC0FFEE))
      sentinel_seen = true;
    parleto_fuzz::deliver(message);
  }
  // An honest compressed length keeps the stream in step: the compressed
  // message is delivered exactly when it decompresses, and the next one
  // arrives whole.
  if (mode == 0 && stream_size > 0) {
    require(sentinel_seen);
    require(delivered == (plain ? 2u : 1u));
    require(dropped == (plain ? 0u : 1u));
  }
  client.check();
  return 0;
}
