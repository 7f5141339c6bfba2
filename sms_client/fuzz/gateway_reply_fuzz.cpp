// Fuzz target for the content of a gateway reply: the marker, the hex text
// of the records, each a header and its wire body (compressed or plain,
// announced lengths that may lie, a last record cut short), walked and
// every delivered record handed to the dispatcher and the body layouts.
//
// Input: byte 0 chooses the form. Bit 0 set: the rest is the content as the
// gateway sends it (marker or not, any characters). Otherwise the rest is
// the records' bytes, written as hex by the target (bit 1: in lower case)
// behind the marker, so that campaigns explore the records rather than the
// hex. The content sits in a buffer of its exact size, which AddressSanitizer
// guards: a read past its end is reported.
#include <algorithm>
#include <cctype>
#include <memory>

#include "fuzz_support.h"
#include "gateway_reply.h"
#include "gateway_request.h"
#include "text_rules.h"

namespace {

using parleto::Bytes;
using parleto_fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t form = data[0];
  const uint8_t* rest = data + 1;
  const size_t rest_size = size - 1;
  const bool raw = (form & 1) != 0;
  std::string text;
  if (raw) {
    text.assign(reinterpret_cast<const char*>(rest), rest_size);
  } else {
    text = std::string(parleto::kGatewayMarker) + parleto::hex_encode(rest, rest_size);
    if (form & 2)
      std::transform(text.begin() + parleto::kGatewayMarker.size(), text.end(),
                     text.begin() + parleto::kGatewayMarker.size(),
                     [](char c) { return static_cast<char>(std::tolower(c)); });
  }
  auto content = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), content.get());

  auto& client = parleto_fuzz::fuzz_client();
  parleto_fuzz::reset_client(client.get());
  size_t at = 0;  // where the next record begins among the records' bytes
  size_t delivered = 0;
  int result = parleto::walk_gateway_reply(
      std::string_view(content.get(), text.size()), [&](const parleto::ReceivedMessage& message) {
        const parleto::MessageHeader& header = message.header;
        if (header.compressed) {
          require(header.body_length <= parleto::kMaxReceivedBodySize);
          require(message.body.size() <= size_t{header.body_length} + parleto::kDecompressSlack);
        } else {
          require(message.body.size() == header.body_length);
        }
        // Records are taken whole and back to back, in the order sent.
        if (!raw) {
          require(at + parleto::kHeaderSize + header.wire_body_length() <= rest_size);
          require(std::equal(message.header_bytes.begin(), message.header_bytes.end(), rest + at));
          if (!header.compressed)
            require(std::equal(message.body.begin(), message.body.end(),
                               rest + at + parleto::kHeaderSize));
        }
        at += parleto::kHeaderSize + header.wire_body_length();
        ++delivered;
        parleto_fuzz::deliver(message);
      });
  require(result == parleto::kGatewayExchangeDone || result == parleto::kGatewayRecordBroken);
  if (!raw) {
    if (result == parleto::kGatewayExchangeDone) {
      // The walk stopped at the end or at a record cut short.
      if (at < rest_size) {
        const size_t left = rest_size - at;
        bool cut = left < parleto::kHeaderSize;
        if (!cut) {
          parleto::MessageHeader next = parleto::decode_header(rest + at);
          cut = next.wire_body_length() > left - parleto::kHeaderSize;
        }
        require(cut);
      }
    } else {
      // Only a compressed record can break the walk.
      require(rest_size - at >= parleto::kHeaderSize);
      require(parleto::decode_header(rest + at).compressed);
    }
  }
  client.check();
  return 0;
}
