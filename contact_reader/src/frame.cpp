/*
 * Builds command frames closed by an XOR byte and offers the same XOR to hosts through cr_bcc,
 * which computes it, and ck_bcc, which verifies it.
 */
#include "frame.h"

#include <algorithm>

#include "corvil.h"

namespace corvil {

uint8_t xor_of(const uint8_t* data, size_t count) {
  uint8_t x = 0;
  for (size_t i = 0; i < count; ++i) x ^= data[i];
  return x;
}

CommandFrame::CommandFrame(uint8_t code, std::span<const uint8_t> payload) {
  bytes_[1] = code;
  // Leaving before size_ is set is what makes fits() false; an empty payload still gives a valid
  // five-byte frame.
  if (payload.size() > kMaxPayload) return;  // size_ 0: refused by every sender
  const size_t n = payload.size();
  bytes_[0] = kCommandStart;
  bytes_[2] = static_cast<uint8_t>(n >> 8);
  bytes_[3] = static_cast<uint8_t>(n);
  std::copy_n(payload.begin(), n, bytes_.begin() + 4);
  size_ = n + kFrameOverhead;
  bytes_[size_ - 1] = xor_of(bytes_.data(), size_ - 1);
}

CommandFrame CommandFrame::too_long(uint8_t code) {
  CommandFrame frame(code, {});
  frame.size_ = 0;
  return frame;
}

}  // namespace corvil

extern "C" {

CORVIL_API unsigned char CORVIL_CALL cr_bcc(int16_t length, const unsigned char* data) {
  return length <= 0 ? 0 : corvil::xor_of(data, static_cast<size_t>(length));
}

CORVIL_API unsigned char CORVIL_CALL ck_bcc(int16_t length, const unsigned char* data) {
  constexpr unsigned char kBccMismatch = 0x76;
  if (length <= 0) return 0;
  // XORing a frame together with its own BCC gives zero, so no separate comparison is needed.
  return corvil::xor_of(data, static_cast<size_t>(length)) == 0 ? 0 : kBccMismatch;
}

}  // extern "C"
