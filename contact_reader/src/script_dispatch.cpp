// The forms of the command table: what each passes to its export and what
// it writes to the block's output file.
#include "script_dispatch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace corvil::script {
namespace {

constexpr int32_t kPageSize = 264;
constexpr int32_t kFlashCap = 540672;
constexpr size_t kResetFill = 48;
constexpr size_t kAnswerSize = 255;

bool fits_short(int64_t v) {
  return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}
int16_t as_short(int32_t v) {
  return static_cast<int16_t>(v);
}

// The output file of a read: opened before the card is touched, removed
// again when the card command or a write to it fails.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  bool open(const CommandPart& part) {
    // Only a file the block (or an earlier one) named, and only with a mode
    // the C library knows.
    if (!part.has_file || part.file_name.empty() || !valid_open_mode(part.mode)) return false;
    name_ = part.file_name;
    file_ = std::fopen(name_.c_str(), part.mode.c_str());
    return file_ != nullptr;
  }
  bool write(const uint8_t* bytes, size_t count) {
    if (count != 0 && std::fwrite(bytes, 1, count, file_) != count) {
      discard();
      return false;
    }
    return true;
  }
  int16_t close() {
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) {
      std::remove(name_.c_str());
      return kScriptError;
    }
    return 0;
  }
  void discard() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(name_.c_str());
  }

 private:
  FILE* file_ = nullptr;
  std::string name_;
};

class Block {
 public:
  Block(int32_t handle, const Command& command, const CommandPart& part,
        const std::vector<uint8_t>& data)
      : h_(handle), c_(command), part_(part), data_(data), d_(data_length(data)) {}

  int16_t run() {
    const int32_t a0 = part_.slots[0];
    const int32_t a1 = part_.slots[1];
    const int32_t a2 = part_.slots[2];
    switch (c_.form) {
      case Form::kAddressWrite:
        return address_write(a0, a1);
      case Form::kAddressRead:
        return address_read(a0, a1);
      case Form::kZoneWrite:
        return zone_write(a0, a1, a2);
      case Form::kZoneRead:
        return zone_read(a0, a1, a2);
      case Form::kZoneErase: {
        const int64_t n = zone_count(a0, a1, a2);
        if (!fits_short(n)) return kScriptError;
        return c_.zone_erase(h_, as_short(a0), as_short(a1), static_cast<int16_t>(n));
      }
      case Form::kAddressErase: {
        const int64_t n = counted(a1, a0, d_, c_.cap);
        if (!fits_short(n)) return kScriptError;
        return c_.address_erase(h_, as_short(a0), static_cast<int16_t>(n));
      }
      case Form::kCodeIn:
        if (!take(a0)) return kScriptError;
        return c_.code_in(h_, as_short(a0), buffer_.data());
      case Form::kCodeInSelected:
        if (!take(a1)) return kScriptError;
        return c_.code_in_selected(h_, as_short(a0), as_short(a1), buffer_.data());
      case Form::kCodeOut:
        if (a0 > kBufferSize) return kScriptError;
        return read_out([&] { return c_.code_out(h_, as_short(a0), buffer_.data()); }, a0);
      case Form::kCodeOutSelected:
        if (a1 > kBufferSize) return kScriptError;
        return read_out(
            [&] { return c_.code_out_selected(h_, as_short(a0), as_short(a1), buffer_.data()); },
            a1);
      case Form::kCounterOut:
        return counter_out([&](int16_t* v) { return c_.counter_out(h_, v); });
      case Form::kCounterOutSelected:
        return counter_out(
            [&](int16_t* v) { return c_.counter_out_selected(h_, as_short(a0), v); });
      case Form::kByteOut:
        return read_out([&] { return c_.byte_out(h_, buffer_.data()); }, 1);
      case Form::kOneNumber:
        return c_.one_number(h_, a0);
      case Form::kNoArgument:
        return c_.no_argument(h_);
      case Form::kPageWrite:
        return page_write(a0, a1, a2);
      case Form::kPageRead:
        return page_read(a0, a1, a2);
      case Form::kCpuReset:
        return cpu_reset();
      case Form::kCpuProtocol:
        return cpu_protocol(a0);
    }
    return kScriptError;
  }

 private:
  // The next `count` bytes of the data part into the buffer; false when the
  // data part has fewer or the buffer is too small. Nothing is taken for a
  // count of 0 or below (the export judges such a count itself).
  bool take(int64_t count) {
    if (count <= 0) return true;
    if (count > kBufferSize) return false;
    const size_t n = static_cast<size_t>(count);
    if (data_.size() - taken_ < n) return false;
    std::memcpy(buffer_.data(), data_.data() + taken_, n);
    taken_ += n;
    return true;
  }

  template <typename Call>
  int16_t read_out(Call call, int64_t out_bytes) {
    OutputFile out;
    if (!out.open(part_)) return kScriptError;
    const int16_t status = call();
    if (status != 0) return status;
    if (out_bytes > 0 && !out.write(buffer_.data(), static_cast<size_t>(out_bytes))) {
      return kScriptError;
    }
    return out.close();
  }

  template <typename Call>
  int16_t counter_out(Call call) {
    OutputFile out;
    if (!out.open(part_)) return kScriptError;
    int16_t value = 0;
    const int16_t status = call(&value);
    if (status != 0) return status;
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);  // as the value lies in memory
    if (!out.write(bytes, sizeof bytes)) return kScriptError;
    return out.close();
  }

  int16_t address_write(int32_t a0, int32_t a1) {
    // Word-organised cards count the data part in words.
    const int64_t d = c_.words ? d_ / 2 : d_;
    const int64_t n = counted(a1, a0, d, c_.cap);
    const int64_t unit = c_.words ? 2 : 1;
    if (c_.pieces && n > 0) {
      for (int64_t moved = 0; moved < n;) {
        const int64_t piece = std::min<int64_t>(kBufferSize, n - moved);
        if (!take(piece) || !fits_short(a0 + moved)) return kScriptError;
        const int16_t status = c_.address_write(h_, static_cast<int16_t>(a0 + moved),
                                                static_cast<int16_t>(piece), buffer_.data());
        if (status != 0) return status;
        moved += piece;
      }
      return 0;
    }
    if (!fits_short(n) || !take(n * unit)) return kScriptError;
    return c_.address_write(h_, as_short(a0), static_cast<int16_t>(n), buffer_.data());
  }

  int16_t address_read(int32_t a0, int32_t a1) {
    const int64_t n = counted(a1, a0, d_, c_.cap);
    if (!c_.pieces || n <= 0) {
      if (!fits_short(n) || n * c_.out_per_unit > kBufferSize) return kScriptError;
      return read_out(
          [&] {
            return c_.address_read(h_, as_short(a0), static_cast<int16_t>(n), buffer_.data());
          },
          n * c_.out_per_unit);
    }
    OutputFile out;
    if (!out.open(part_)) return kScriptError;
    for (int64_t moved = 0; moved < n;) {
      const int64_t piece = std::min<int64_t>(kBufferSize, n - moved);
      if (!fits_short(a0 + moved)) return kScriptError;
      const int16_t status = c_.address_read(h_, static_cast<int16_t>(a0 + moved),
                                             static_cast<int16_t>(piece), buffer_.data());
      if (status != 0) return status;
      if (!out.write(buffer_.data(), static_cast<size_t>(piece))) return kScriptError;
      moved += piece;
    }
    return out.close();
  }

  // The count of a zone form; a zone without a cap fails the block.
  int64_t zone_count(int32_t zone, int32_t a1, int32_t a2) const {
    if (c_.zones == nullptr || zone < 0 || zone >= c_.zones->count) {
      return std::numeric_limits<int64_t>::max();
    }
    return counted(a2, a1, d_, c_.zones->cap[zone]);
  }

  int16_t zone_write(int32_t a0, int32_t a1, int32_t a2) {
    const int64_t n = zone_count(a0, a1, a2);
    if (!fits_short(n) || !take(n)) return kScriptError;
    return c_.zone_write(h_, as_short(a0), as_short(a1), static_cast<int16_t>(n), buffer_.data());
  }

  int16_t zone_read(int32_t a0, int32_t a1, int32_t a2) {
    const int64_t n = zone_count(a0, a1, a2);
    if (!fits_short(n) || n > kBufferSize) return kScriptError;
    return read_out(
        [&] {
          return c_.zone_read(h_, as_short(a0), as_short(a1), static_cast<int16_t>(n),
                              buffer_.data());
        },
        n);
  }

  // Paged flash: pieces of the buffer's size, each starting where the page
  // and byte of the previous one plus a whole buffer lead.
  template <typename Piece>
  int16_t pages(int32_t page, int32_t byte, int64_t n, Piece piece_call) {
    if (n <= 0) {
      if (!fits_short(n)) return kScriptError;
      return piece_call(page, byte, static_cast<int32_t>(n));
    }
    for (int64_t moved = 0; moved < n;) {
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(kBufferSize, n - moved));
      const int16_t status = piece_call(page, byte, piece);
      if (status != 0) return status;
      moved += piece;
      const int64_t next = int64_t{page} * kPageSize + byte + kBufferSize;
      page = static_cast<int32_t>(next / kPageSize);
      byte = static_cast<int32_t>(next % kPageSize);
    }
    return 0;
  }

  int16_t page_write(int32_t a0, int32_t a1, int32_t a2) {
    const int64_t n = counted(a2, a1, d_, kFlashCap);
    return pages(a0, a1, n, [&](int32_t page, int32_t byte, int32_t piece) -> int16_t {
      if (!take(piece)) return kScriptError;
      return c_.page_write(h_, as_short(page), as_short(byte), piece, buffer_.data());
    });
  }

  int16_t page_read(int32_t a0, int32_t a1, int32_t a2) {
    const int64_t n = counted(a2, a1, d_, kFlashCap);
    OutputFile out;
    if (!out.open(part_)) return kScriptError;
    const int16_t status =
        pages(a0, a1, n, [&](int32_t page, int32_t byte, int32_t piece) -> int16_t {
          const int16_t s = c_.page_read(h_, as_short(page), as_short(byte), piece, buffer_.data());
          if (s != 0) return s;
          if (piece > 0 && !out.write(buffer_.data(), static_cast<size_t>(piece))) {
            return kScriptError;
          }
          return 0;
        });
    if (status != 0) return status;
    return out.close();
  }

  int16_t cpu_reset() {
    OutputFile out;
    if (!out.open(part_)) return kScriptError;
    std::fill_n(buffer_.begin(), kResetFill, uint8_t{0xEE});
    const int16_t status = c_.cpu_reset(h_, buffer_.data());
    if (status != 0) return status;
    // The answer ends where three 0xEE bytes of the fill follow one another.
    size_t length = kAnswerSize;
    for (size_t i = 0; i + 2 < kAnswerSize; ++i) {
      if (buffer_[i] == 0xEE && buffer_[i + 1] == 0xEE && buffer_[i + 2] == 0xEE) {
        length = i;
        break;
      }
    }
    if (!out.write(buffer_.data(), length)) return kScriptError;
    return out.close();
  }

  int16_t cpu_protocol(int32_t a0) {
    OutputFile out;
    if (!out.open(part_)) return kScriptError;
    const int64_t n = counted(a0, 0, d_, c_.cap);
    if (!fits_short(n) || !take(n)) return kScriptError;
    const int16_t status =
        c_.cpu_protocol(h_, static_cast<int16_t>(n), buffer_.data(), buffer_.data());
    if (status != 0) return status;
    // NAD, PCB, LEN, the LEN INF bytes and the EDC.
    if (!out.write(buffer_.data(), size_t{3} + buffer_[2] + 1)) return kScriptError;
    return out.close();
  }

  int32_t h_;
  const Command& c_;
  const CommandPart& part_;
  const std::vector<uint8_t>& data_;
  const int64_t d_;
  size_t taken_ = 0;
  std::array<uint8_t, kBufferSize> buffer_{};
};

}  // namespace

int64_t counted(int64_t c, int64_t a, int64_t d, int64_t cap) {
  const int64_t r = cap - a;
  if (d == -1) d = r;
  if (c == 0) return d != 0 ? d : r;
  if (c != -1) return c;
  return std::min(r, d);
}

int16_t dispatch(int32_t handle, const Command& command, const CommandPart& part,
                 const std::vector<uint8_t>& data) {
  return Block(handle, command, part, data).run();
}

}  // namespace corvil::script
