#include "code_point_decoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>

#include "utf8_sequence.h"

namespace tessaly {
namespace {

constexpr size_t kFailed = static_cast<size_t>(-1);

// "UTF-8" in the spellings iconv takes, any letter case.
bool is_utf8_name(std::string_view name) {
  if (name.size() != 4 && name.size() != 5) return false;
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "UTF-8" || upper == "UTF8";
}

bool is_unicode_scalar(uint32_t code) {
  return code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// The code points `bytes` decode to from `encoding`, all of them or nothing.
std::u32string decoded(const std::string& encoding, std::string_view bytes) {
  Iconv decode(kCodePoints, encoding.c_str());
  if (!decode.ok()) return {};
  wchar_t codes[8];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out = reinterpret_cast<char*>(codes);
  size_t out_left = sizeof codes;
  if (iconv(decode.get(), &in, &in_left, &out, &out_left) == kFailed) return {};
  std::u32string result;
  for (wchar_t* c = codes; reinterpret_cast<char*>(c) < out; ++c)
    result += static_cast<char32_t>(*c);
  return result;
}

// The bytes of the smallest unit of `encoding` (1 for UTF-8 and the GB and
// Big5 sets, 2 for UTF-16, 4 for UTF-32): what decoding steps over after a
// unit that is no character, so that the rest of the file stays aligned.
// Found as how much longer "AA" is than "A" in it, so that a byte-order mark
// the encoder writes first cancels out.
size_t code_unit_bytes(const std::string& encoding) {
  const auto encoded_size = [&encoding](size_t letters) -> size_t {
    Iconv encode(encoding.c_str(), kCodePoints);
    if (!encode.ok()) return 0;
    wchar_t letters_in[2] = {L'A', L'A'};
    char* in = reinterpret_cast<char*>(letters_in);
    size_t in_left = letters * sizeof(wchar_t);
    char bytes[32];
    char* out = bytes;
    size_t out_left = sizeof bytes;
    if (iconv(encode.get(), &in, &in_left, &out, &out_left) == kFailed) return 0;
    return static_cast<size_t>(out - bytes);
  };
  const size_t one = encoded_size(1);
  const size_t two = encoded_size(2);
  return two > one && two - one <= sizeof(uint32_t) ? two - one : 1;
}

// What the decoding of a file needs to know of its encoding, found by trying
// iconv on a few bytes. Those tries open iconv several times, so the answers
// are kept per encoding name.
struct EncodingTraits {
  size_t unit = 1;            // bytes of its smallest unit
  bool takes_a_mark = false;  // its decoder chooses the byte order from a leading mark
  bool little_endian = true;  // the order that decoder reads without a mark
};

const std::string& mark(size_t unit, bool big_endian) {
  static const std::string marks[] = {"\xFE\xFF", "\xFF\xFE", std::string("\0\0\xFE\xFF", 4),
                                      std::string("\xFF\xFE\0\0", 4)};
  return marks[(unit == 4 ? 2 : 0) + (big_endian ? 0 : 1)];
}

const std::string& letter_a(size_t unit, bool big_endian) {
  static const std::string letters[] = {std::string("\0A", 2), std::string("A\0", 2),
                                        std::string("\0\0\0A", 4), std::string("A\0\0\0", 4)};
  return letters[(unit == 4 ? 2 : 0) + (big_endian ? 0 : 1)];
}

EncodingTraits find_traits(const std::string& encoding) {
  EncodingTraits traits;
  traits.unit = code_unit_bytes(encoding);
  if (traits.unit != 2 && traits.unit != 4) return traits;
  traits.takes_a_mark =
      decoded(encoding, mark(traits.unit, true) + letter_a(traits.unit, true)) == U"A" &&
      decoded(encoding, mark(traits.unit, false) + letter_a(traits.unit, false)) == U"A";
  traits.little_endian = decoded(encoding, letter_a(traits.unit, false)) == U"A";
  return traits;
}

EncodingTraits traits_of(const std::string& encoding) {
  static std::mutex lock;
  static std::map<std::string, EncodingTraits> known;
  const std::lock_guard<std::mutex> hold(lock);
  const auto found = known.find(encoding);
  if (found != known.end()) return found->second;
  return known.emplace(encoding, find_traits(encoding)).first->second;
}

// The decoder to read `text` with: for an encoding whose decoder takes a
// leading mark to choose the byte order, the decoder of the order the start
// of the file chooses (the mark itself then comes through as U+FEFF, as in
// UTF-8); any other encoding as it is.
std::string decoder_name(std::string_view text, const std::string& encoding,
                         const EncodingTraits& traits) {
  if (!traits.takes_a_mark) return encoding;
  bool little = traits.little_endian;
  if (text.starts_with(mark(traits.unit, true))) little = false;
  if (text.starts_with(mark(traits.unit, false))) little = true;
  if (traits.unit == 2) return little ? "UTF-16LE" : "UTF-16BE";
  return little ? "UTF-32LE" : "UTF-32BE";
}

}  // namespace

CodePointDecoder::CodePointDecoder(std::string_view text, const std::string& encoding)
    : in_(const_cast<char*>(text.data())), in_left_(text.size()) {
  if (is_utf8_name(encoding)) {
    utf8_ = true;
    return;
  }
  const EncodingTraits traits = traits_of(encoding);
  unit_ = traits.unit;
  decode_ = std::make_unique<Iconv>(kCodePoints, decoder_name(text, encoding, traits).c_str());
}

bool CodePointDecoder::next_utf8(Piece& piece) {
  if (in_left_ == 0) return false;
  const Utf8Step step = utf8_step({in_, in_left_});
  in_ += step.length;
  in_left_ -= step.length;
  if (step.valid) {
    piece.codes[piece.count++] = step.code;
  } else {
    piece.invalid_bytes = step.length;
    piece.invalid_sequences = 1;
  }
  return true;
}

bool CodePointDecoder::next(Piece& piece) {
  piece = Piece{};
  if (utf8_) return next_utf8(piece);
  if (!ok() || flushed_) return false;
  wchar_t codes[Piece::kMostCodePoints];
  char* out = reinterpret_cast<char*>(codes);
  size_t out_left = sizeof codes;
  size_t used = 0;
  int error = 0;
  if (in_left_ == 0) {
    // The end of the file: a decoder that holds a character back, to see
    // whether a combining one follows, gives it now.
    flushed_ = true;
    if (iconv(decode_->get(), nullptr, nullptr, &out, &out_left) == kFailed) return false;
  } else {
    const size_t in_before = in_left_;
    out_left = sizeof(wchar_t);
    error = iconv(decode_->get(), &in_, &in_left_, &out, &out_left) == kFailed ? errno : 0;
    if (error == E2BIG && in_left_ == in_before && out_left == sizeof(wchar_t)) {
      // A decoder that gives more than one code point for some bytes.
      out_left = sizeof codes;
      error = iconv(decode_->get(), &in_, &in_left_, &out, &out_left) == kFailed ? errno : 0;
    }
    used = in_before - in_left_;
  }
  const auto count = static_cast<size_t>(out - reinterpret_cast<char*>(codes)) / sizeof(wchar_t);
  if (count == 1 && !is_unicode_scalar(static_cast<uint32_t>(codes[0]))) {
    piece.invalid_bytes = used;
    piece.invalid_sequences = std::max<size_t>(1, used / unit_);
    return true;
  }
  for (size_t k = 0; k < count; ++k) {
    const auto code = static_cast<uint32_t>(codes[k]);
    // Past Unicode among others: dropped, its bytes are theirs as well.
    if (is_unicode_scalar(code)) piece.codes[piece.count++] = code;
  }
  if (count > 0) return true;
  if (error == EILSEQ || error == EINVAL) {
    // A unit that starts no character here (or a character cut off at the
    // end): decoding goes on after it. The decoder's state is kept as it
    // stands, and its byte order with it.
    const size_t skipped = std::min(unit_, in_left_);
    in_ += skipped;
    in_left_ -= skipped;
    piece.invalid_bytes = skipped;
    piece.invalid_sequences = 1;
    return true;
  }
  // Nothing came of bytes that were read (a shift sequence, a mark the
  // decoder takes itself): go on. Stuck, or iconv failed: nothing more.
  return error == 0 || (error == E2BIG && used > 0);
}

}  // namespace tessaly
