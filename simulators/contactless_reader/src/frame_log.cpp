// Log lines of command frames, with key bytes masked.
#include <cstdio>

#include "contactless_reader_sim/reader_simulator.h"
#include "sim_framing.h"

namespace contactless_sim {
namespace {

constexpr uint8_t kWrite = 0x47;
constexpr uint8_t kLoadKey = 0x4C;
constexpr size_t kHeaderSize = 3;
// Within the data of a key load: the sector's key-load code, two reserved
// bytes, the key and two reserved bytes. The code is as secret as the key:
// together with it, it is what the reader takes a key with.
constexpr size_t kLoadKeyCodeAt = 2;
constexpr size_t kLoadKeySecretBytes = 16;
constexpr size_t kKeyBAt = 10;  // within a block

// Which body bytes hold key material.
std::vector<bool> secret_bytes(const ReceivedFrame& frame) {
  std::vector<bool> secret(frame.body.size(), false);
  const auto mark = [&](size_t data_offset, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const size_t at = kHeaderSize + data_offset + i;
      if (at < secret.size()) secret[at] = true;
    }
  };
  const std::vector<uint8_t> data = frame.data();
  bool masked = false;
  if (frame.command() == kLoadKey) {
    mark(kLoadKeyCodeAt, kLoadKeySecretBytes);
    masked = true;
  } else if (frame.command() == kWrite && !data.empty() &&
             ClassicLayout{ClassicSize::k4k}.is_trailer(data[0])) {
    mark(1, kKeySize);
    mark(1 + kKeyBAt, kKeySize);
    masked = true;
  }
  // A frame whose layout does not hold together is masked whole: its keys
  // could be anywhere.
  if ((frame.command() == kLoadKey || frame.command() == kWrite) && data.empty()) {
    for (size_t i = kHeaderSize; i < secret.size(); ++i) secret[i] = true;
    masked = true;
  }
  // The check is computed over the keys and would give bits of them away.
  if (masked) {
    const size_t check = check_length(frame.check_mode);
    for (size_t i = secret.size() >= check ? secret.size() - check : 0; i < secret.size(); ++i) {
      secret[i] = true;
    }
  }
  return secret;
}

}  // namespace

std::string describe_frame(const ReceivedFrame& frame) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X:", frame.command());
  std::string line = std::string("command ") + text;
  const std::vector<bool> secret = secret_bytes(frame);
  for (size_t i = 0; i < frame.body.size(); ++i) {
    if (secret[i]) {
      line += " **";
    } else {
      std::snprintf(text, sizeof text, " %02X", frame.body[i]);
      line += text;
    }
  }
  if (!frame.check_ok) line += " (bad check)";
  return line;
}

}  // namespace contactless_sim
