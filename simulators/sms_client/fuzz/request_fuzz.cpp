// Fuzz target: the bytes a client sends to the simulated service. They are
// cut into messages (headers, LZO1X bodies under lying lengths), each
// message is checked as the simulator checks a host's, and answered by the
// service model, which decodes every request layout (login with its
// password check, password change with the decipherment, submit batches
// with their item count) and encodes the replies.
//
// Every reply is decoded again by a decoder of this file, written from the
// message tables and sharing nothing with the simulator's wire code (its
// LZO1X comes straight from liblzo2): the header's constants, flag and
// lengths, the command answering the request, each body's length and
// fields, and what the service state implies (the ids it gave out, the
// cancelled ones, the queued inbound message handed out once).
//
// The first byte chooses how the stream is split into reads and whether a
// password is set.
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host_checks.h"
#include "message_stream.h"
#include "service_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A failed check names its line.
void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "request_fuzz.cpp:%d: reply check failed\n", line);
  std::abort();
}

uint32_t le32(const Bytes& b, size_t at) {
  require(at + 4 <= b.size());
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const Bytes& b, size_t at) {
  require(at + 2 <= b.size());
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Reads beyond a request body's end as zero, as the service does.
uint32_t request32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(at + i < b.size() ? b[at + i] : 0) << (8 * i);
  return v;
}

// The text of a field, up to its terminator; a reply's own field must
// hold one unless `full_allowed`.
std::string field(const Bytes& b, size_t at, size_t width, bool full_allowed = false) {
  std::string out;
  size_t i = 0;
  for (; i < width && at + i < b.size() && b[at + i] != 0; ++i) out.push_back(char(b[at + i]));
  if (!full_allowed) require(i < width);
  return out;
}

bool zero(const Bytes& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (b[i] != 0) return false;
  return true;
}

struct Reply {
  uint8_t command = 0;
  uint32_t login_id = 0;
  Bytes body;
};

// One message as the service puts it on the wire: the 28-byte header, then
// the LZO1X body of the compressed length.
Reply decode_reply(const Bytes& wire) {
  require(wire.size() >= 28);
  Bytes h(wire.begin(), wire.begin() + 28);
  require(h[1] == 1);  // the service compresses every reply
  require(h[2] == 0 && h[3] == 0);
  require(le32(h, 4) == 0x0B55AFFF);
  require(h[8] == 2 && h[9] == 0 && h[10] == 0 && h[11] == 0);
  require(le32(h, 24) == 0);
  uint32_t body_length = le32(h, 16);
  uint32_t compressed_length = le32(h, 20);
  require(wire.size() == 28 + size_t{compressed_length});
  Bytes body(body_length + 64);
  lzo_uint out_length = body.size();
  require(lzo1x_decompress_safe(wire.data() + 28, compressed_length, body.data(), &out_length,
                                nullptr) == LZO_E_OK);
  require(out_length == body_length);
  body.resize(out_length);
  return {h[0], le32(h, 12), std::move(body)};
}

// What the oracle knows of the service from the replies it has seen.
struct Oracle {
  uint32_t next_id = sms_sim::ServiceModel::kFirstMessageId;
  std::set<uint32_t> assigned, cancelled;
  size_t queued_inbound = 1;
  bool password_set = false;

  void check_submit(const Bytes& request, const Bytes& reply) {
    size_t count = le32(reply, 0);
    require(reply.size() == 4 + count * 332 && request.size() == reply.size());
    require(request32(request, 0) == count);
    for (size_t i = 0; i < count; ++i) {
      size_t at = 4 + i * 332;
      require(le32(reply, at) == 0);  // accepted
      for (size_t offset : {4, 8, 16, 20})
        require(le32(reply, at + offset) == le32(request, at + offset));
      uint32_t id = le32(reply, at + 12);
      require(id == next_id++);
      assigned.insert(id);
      for (auto [offset, width] : {std::pair{24, 32}, {56, 32}, {88, 32}, {120, 180}}) {
        // A request's field of the full width comes back as it was.
        require(field(reply, at + offset, width, true) == field(request, at + offset, width, true));
      }
      for (size_t t = 300; t < 316; t += 2) require(le16(reply, at + t) == le16(request, at + t));
      require(zero(reply, at + 316, at + 332));
    }
  }

  void check(const sms_sim::Received& request, const std::vector<Reply>& replies,
             uint32_t granted) {
    const uint8_t code = request.header.command;
    const Bytes& in = request.body;
    const bool submit_malformed =
        code == 101 && (in.size() < 4 || in.size() != 4 + uint64_t{request32(in, 0)} * 332);
    const bool answered = code == 1 || code == 2 || code == 37 || code == 39 || code == 51 ||
                          code == 53 || code == 98 || code == 100 || code == 239 ||
                          (code == 101 && !submit_malformed);
    require(replies.size() == (answered ? 1u : 0u));
    if (!answered) return;
    const Reply& r = replies[0];
    require(r.command == code);
    require(r.login_id == granted);
    const Bytes& b = r.body;
    switch (code) {
      case 1:
        if (b.at(0) == 0) {
          require(b.size() == 360 && le32(b, 12) == 0x1234 && r.login_id == 0x1234);
          require(field(b, 252, 32) == "[sim]" && le32(b, 252 + 36) == 70);
        } else {
          require(password_set && b.at(0) == 1 && b.size() == 252);
        }
        require(zero(b, 1, 4));
        break;
      case 2:
        require(b.size() == 4 && b[0] <= 1 && zero(b, 1, 4));
        if (b[0] == 0) password_set = true;  // later logins are checked against it
        break;
      case 37:
        require(b.size() == 140 && le32(b, 76) == 100 && le32(b, 136) == uint32_t(-100));
        break;
      case 39:
      case 239:
        require(b.size() == 4 && le32(b, 0) == 0);  // the model's lists are empty
        break;
      case 51: {
        require(b.size() == 16 && zero(b, 4, 12));
        bool known = assigned.count(request32(in, 8)) != 0;
        require(le32(b, 0) == (known ? 1u : 0u) && le32(b, 12) == (known ? 1u : 0u));
        break;
      }
      case 53: {
        require(b.size() == 4 + queued_inbound * 232 && le32(b, 0) == queued_inbound);
        if (queued_inbound) require(field(b, 4 + 4, 16) == "13900139000");
        queued_inbound = 0;
        break;
      }
      case 98: {
        require(b.size() == 8);
        uint32_t id = request32(in, 12);
        bool cancellable = assigned.count(id) && !cancelled.count(id);
        if (cancellable) cancelled.insert(id);
        require(le32(b, 0) == (cancellable ? 1u : 0u) && le32(b, 4) == (cancellable ? 1001u : 0u));
        break;
      }
      case 100:
        require(b == in);
        break;
      case 101:
        check_submit(in, b);
        break;
      default:
        require(false);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  sms_sim::ServiceModel model;
  Oracle oracle;
  if (data[0] & 0x80) {
    model.expected_password = "secret";
    oracle.password_set = true;
  }
  model.queued_inbound.push_back({"13900139000", "1", "", "queued"});
  sms_sim::MessageStream stream;
  for (size_t at = 1; at < size; at += chunk) {
    std::vector<sms_sim::Received> messages;
    bool intact = stream.feed(data + at, std::min(chunk, size - at), messages);
    for (const sms_sim::Received& message : messages) {
      (void)sms_sim::check_client_message(message);
      if (!message.decoded) continue;
      std::vector<Reply> replies;
      for (const sms_sim::Outgoing& reply : model.answer(message))
        replies.push_back(decode_reply(sms_sim::encode_message(reply, model.granted_login_id())));
      oracle.check(message, replies, model.granted_login_id());
    }
    if (!intact) break;
  }
  return 0;
}
