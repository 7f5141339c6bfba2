#include "wire/lzo_body.h"

#include <lzo/lzo1x.h>

#include <stdexcept>

namespace sms_sim::wire {

namespace {

// Room the decompressor may use beyond the announced length, so that a body
// that is longer than announced is seen as such rather than cut short.
constexpr size_t kDecompressSlack = 512;

void initialise_once() {
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) throw std::runtime_error("lzo_init failed");
}

}  // namespace

Bytes compress_body(const Bytes& body) {
  initialise_once();
  // LZO1X's worst case: the input plus a sixteenth, 64 bytes and 3.
  Bytes out(body.size() + body.size() / 16 + 64 + 3);
  Bytes work(LZO1X_1_MEM_COMPRESS);
  lzo_uint out_length = out.size();
  int result = lzo1x_1_compress(body.data(), body.size(), out.data(), &out_length, work.data());
  if (result != LZO_E_OK) throw std::runtime_error("lzo1x_1_compress failed");
  out.resize(out_length);
  return out;
}

std::optional<Bytes> decompress_body(const Bytes& wire_body, uint32_t body_length) {
  initialise_once();
  if (wire_body.empty()) return std::nullopt;
  Bytes out(static_cast<size_t>(body_length) + kDecompressSlack);
  lzo_uint out_length = out.size();
  int result =
      lzo1x_decompress_safe(wire_body.data(), wire_body.size(), out.data(), &out_length, nullptr);
  if (result != LZO_E_OK || out_length != body_length) return std::nullopt;
  out.resize(out_length);
  return out;
}

}  // namespace sms_sim::wire
