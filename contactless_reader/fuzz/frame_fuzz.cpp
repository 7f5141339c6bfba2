// Fuzz target for the frame codec on its own, checked against the simulated
// reader's framing, which is written apart from the library's (table-driven
// CRCs, the check compared instead of run to zero):
//  - any received body is valid for the library exactly when the simulated
//    reader's check verifies it, in each of the three check modes;
//  - a command body the library builds verifies on the reader's side, and
//    its stuffed line unstuffs to the same body, with DLE ETX only at its end
//    and the reader's stuffing giving the same bytes.
//
// Input: byte 0 picks the check mode (low two bits: XOR, CRC-16, CRC-8,
// CRC-8), byte 1 the command, the rest is the received body and the command
// data (at most 255 bytes of it).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame_codec.h"
#include "sim_framing.h"

namespace {

constexpr uint8_t kModes[4] = {ferrund::kCheckXor, ferrund::kCheckCrc16, ferrund::kCheckCrc8,
                               ferrund::kCheckCrc8};

// The body from a stuffed line (without STX); aborts unless DLE ETX closes
// it and appears nowhere else.
std::vector<uint8_t> unstuff(const std::vector<uint8_t>& line) {
  std::vector<uint8_t> body;
  size_t i = 0;
  for (;;) {
    if (i >= line.size()) std::abort();
    const uint8_t byte = line[i++];
    if (byte == ferrund::kDle) {
      if (i >= line.size()) std::abort();
      const uint8_t next = line[i++];
      if (next == ferrund::kEtx) break;
      if (next != ferrund::kDle) std::abort();
    }
    body.push_back(byte);
  }
  if (i != line.size()) std::abort();
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = kModes[data[0] & 3];
  const uint8_t command = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);

  // Received bodies: both sides agree on what verifies.
  const bool library = ferrund::reply_body_valid(bytes.data(), bytes.size(), mode);
  if (library != contactless_sim::check_verifies(bytes, mode)) std::abort();

  // Command bodies: what the library sends, the reader accepts.
  const uint8_t length = static_cast<uint8_t>(bytes.size() > 255 ? 255 : bytes.size());
  const std::vector<uint8_t> body =
      ferrund::build_command_body(data[0], command, length, bytes.data(), mode);
  if (body.size() != ferrund::kBodyHeaderSize + length + ferrund::check_size(mode)) std::abort();
  if (!contactless_sim::check_verifies(body, mode)) std::abort();
  if (!ferrund::reply_body_valid(body.data(), body.size(), mode)) std::abort();
  const std::vector<uint8_t> line = ferrund::stuff_body(body);
  if (line != contactless_sim::stuffed(body)) std::abort();
  if (unstuff(line) != body) std::abort();
  return 0;
}
