#include "lzo_codec.h"

#include <lzo/lzo1x.h>

#include <memory>
#include <mutex>

namespace parleto {
namespace {

bool lzo_ready() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

// Worst-case LZO1X output for incompressible input. The service's own
// sizing (input + 256) is too small for bodies of about 3 KiB and more, such
// as a full submit batch, so the larger, documented bound is used; the
// compressed bytes are the same either way.
size_t compress_bound(size_t length) {
  return length + length / 16 + 64 + 3;
}

// One compressor work area (16384 dictionary entries, 128 KiB) kept for the
// life of the library: allocating and clearing it for every message cost
// more than the compression itself. The host thread and the receive thread
// may both send, so it is taken under a lock.
class CompressorWorkArea {
 public:
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  unsigned char* memory() {
    if (!memory_) memory_ = std::make_unique_for_overwrite<unsigned char[]>(LZO1X_1_MEM_COMPRESS);
    return memory_.get();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<unsigned char[]> memory_;
};

CompressorWorkArea work_area;

}  // namespace

std::optional<Bytes> compress_body(const uint8_t* body, size_t length) {
  if (!lzo_ready()) return std::nullopt;
  static const uint8_t kEmpty = 0;
  if (body == nullptr) body = &kEmpty;
  Bytes out(compress_bound(length));
  lzo_uint out_length = out.size();
  int rc;
  {
    auto guard = work_area.lock();
    rc = lzo1x_1_compress(body, length, out.data(), &out_length, work_area.memory());
  }
  if (rc != LZO_E_OK || out_length == 0) return std::nullopt;
  out.resize(out_length);
  return out;
}

std::optional<Bytes> decompress_body(const uint8_t* compressed, size_t compressed_length,
                                     uint32_t body_length) {
  if (!lzo_ready() || compressed_length == 0) return std::nullopt;
  Bytes out(static_cast<size_t>(body_length) + kDecompressSlack, 0);
  lzo_uint out_length = out.size();
  int rc = lzo1x_decompress_safe(compressed, compressed_length, out.data(), &out_length, nullptr);
  if (rc != LZO_E_OK) return std::nullopt;
  out.resize(out_length);
  return out;
}

}  // namespace parleto
