// Decoding the bytes of a file into Unicode code points through iconv, one
// character at a time, so that the bytes each came from are known.
//
// The system's decoders are not taken as they are on two points:
//   - UTF-8 is decoded by this program's own walk (utf8_sequence.h): the
//     system's decoder gives code points past U+10FFFF for four-byte forms
//     beyond Unicode and for the old five- and six-byte forms, and steps over
//     a cut-off character a byte at a time;
//   - its UTF-16 and UTF-32 decoders choose their byte order from a leading
//     mark but look for one again after every error, so bytes FE FF after a
//     bad unit would turn the order round mid-file; the order is chosen here,
//     once, from the start of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "iconv_handle.h"

namespace tessaly {

class CodePointDecoder {
 public:
  // Decodes `text` (kept by reference) from `encoding`.
  CodePointDecoder(std::string_view text, const std::string& encoding);
  bool ok() const { return utf8_ || (decode_ && decode_->ok()); }

  // What one step read from the file: one character's code points (a few
  // decoders give a base letter and a combining mark together), or bytes
  // that are not valid in the encoding.
  struct Piece {
    static constexpr size_t kMostCodePoints = 16;
    uint32_t codes[kMostCodePoints] = {};
    size_t count = 0;  // code points in `codes`
    size_t invalid_bytes = 0;
    // Bad sequences the invalid bytes make: in UTF-8 the stray bytes and cut
    // characters, in other encodings the units of the encoding they fill.
    size_t invalid_sequences = 0;
  };

  // The next piece of the file; false at its end (or when iconv itself
  // fails, when nothing more is to be had).
  bool next(Piece& piece);

 private:
  bool next_utf8(Piece& piece);

  // UTF-8 is read here, not by the system's decoder, which takes forms past
  // Unicode and cuts a bad sequence into single bytes.
  bool utf8_ = false;
  std::unique_ptr<Iconv> decode_;
  size_t unit_ = 1;  // bytes of the encoding's smallest unit
  // iconv does not write through its input pointer; its interface is just old.
  char* in_ = nullptr;
  size_t in_left_ = 0;
  bool flushed_ = false;  // the decoder's held-back output taken at the end
};

}  // namespace tessaly
