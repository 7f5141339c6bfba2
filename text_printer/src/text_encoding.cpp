#include "text_encoding.h"

#include <cctype>

#include "code_point_decoder.h"
#include "iconv_handle.h"
#include "utf8_sequence.h"

namespace tessaly {
namespace {

constexpr uint32_t kByteOrderMark = 0xFEFF;
constexpr char kBlank = ' ';
constexpr char kWideBlank[] = "\xA1\xA1";  // the ideographic space, glyph 0 of HZK16

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// East Asian wide characters take a 16-column blank, as their glyph would.
bool is_wide(uint32_t code) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
  };
  for (const Range& range : kWide) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

// Marks that take no room of their own (variation selectors, joiners):
// dropped without a blank and without a count.
bool takes_no_room(uint32_t code) {
  return (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0x200B && code <= 0x200D) ||
         code == kByteOrderMark;
}

// Turns the code points of the file into lines of GB2312. The line ends are
// taken from the code points as decoded, before a mark that takes no room is
// dropped: dropped first, a mark between a CR and an LF would join them into
// one line end and a line would vanish.
class Encoder {
 public:
  explicit Encoder(ConvertedText& result) : result_(result), to_gb2312_("GB2312", kCodePoints) {}
  bool ok() const { return to_gb2312_.ok(); }

  void add(uint32_t code) {
    const bool second_half_of_cr_lf = code == '\n' && after_carriage_return_;
    after_carriage_return_ = code == '\r';
    if (second_half_of_cr_lf) return;
    if (code == '\n' || code == '\r') {
      end_line();
      return;
    }
    line_started_ = true;
    if (code < 0x80) {
      line_ += static_cast<char>(code);
      return;
    }
    if (takes_no_room(code)) return;
    wchar_t character = static_cast<wchar_t>(code);
    char* in = reinterpret_cast<char*>(&character);
    size_t in_left = sizeof character;
    char encoded[8];
    char* out = encoded;
    size_t out_left = sizeof encoded;
    if (iconv(to_gb2312_.get(), &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) {
      line_.append(encoded, static_cast<size_t>(out - encoded));
      return;
    }
    iconv(to_gb2312_.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (result_.without_glyph++ == 0) result_.first_without_glyph = {line_number(), code};
    line_ += is_wide(code) ? std::string(kWideBlank) : std::string(1, kBlank);
  }

  // `sequences` of bytes not valid in the encoding, one blank each.
  void add_invalid(size_t sequences) {
    if (result_.invalid_sequences == 0) result_.first_invalid = {line_number(), 0};
    result_.invalid_sequences += sequences;
    after_carriage_return_ = false;
    line_started_ = true;
    line_.append(sequences, kBlank);
  }

  // The text after the last line end is a line when anything stood there.
  void finish() {
    if (line_started_) end_line();
  }

 private:
  size_t line_number() const { return result_.lines.size() + 1; }

  void end_line() {
    result_.lines.push_back(std::move(line_));
    line_.clear();
    line_started_ = false;
  }

  ConvertedText& result_;
  Iconv to_gb2312_;
  std::string line_;  // the line being built
  bool line_started_ = false;
  bool after_carriage_return_ = false;
};

}  // namespace

bool is_gb2312_name(std::string_view encoding) {
  const std::string name = upper(encoding);
  return name == "GB2312" || name == "EUC-CN" || name == "EUCCN";
}

bool encoding_known(const std::string& encoding) {
  return !encoding.empty() && Iconv(kCodePoints, encoding.c_str()).ok();
}

namespace {

// The characters of the Chinese, Japanese and Korean scripts and their
// punctuation and full-width forms: what a Chinese text saved as UTF-8 holds.
bool is_cjk(uint32_t code) {
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kCjk[] = {
      {0x1100, 0x11FF}, {0x2E80, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF},
      {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x3FFFF},
  };
  for (const Range& range : kCjk) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

struct Utf8Reading {
  size_t characters = 0;  // well-formed sequences beyond ASCII
  size_t bad = 0;         // bad sequences
  bool beyond_ascii = false;
  bool cjk = false;
};

Utf8Reading read_as_utf8(std::string_view text) {
  Utf8Reading reading;
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    reading.beyond_ascii = true;
    const Utf8Step step = utf8_step(text.substr(i));
    if (step.valid) {
      ++reading.characters;
      reading.cjk = reading.cjk || is_cjk(step.code);
    } else {
      ++reading.bad;
    }
    i += step.length;
  }
  return reading;
}

// Bytes above 0x7F that are not part of a GB2312 pair.
size_t bytes_outside_gb2312_pairs(std::string_view text) {
  size_t outside = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) continue;
    if (lead >= 0xA1 && lead <= 0xF7 && i + 1 < text.size()) {
      const auto trail = static_cast<uint8_t>(text[i + 1]);
      if (trail >= 0xA1 && trail <= 0xFE) {
        ++i;
        continue;
      }
    }
    ++outside;
  }
  return outside;
}

}  // namespace

bool looks_like_utf8_text(std::string_view text) {
  const Utf8Reading reading = read_as_utf8(text);
  return reading.bad == 0 && reading.beyond_ascii;
}

bool well_formed_gb2312(std::string_view text) {
  return bytes_outside_gb2312_pairs(text) == 0;
}

bool utf8_meant(std::string_view text) {
  const Utf8Reading reading = read_as_utf8(text);
  if (!reading.beyond_ascii) return false;
  if (text.starts_with("\xEF\xBB\xBF")) return true;
  // A UTF-8 text with a damaged character or a stray byte is still mostly
  // good sequences; GB2312 read as UTF-8 gives a few good ones by chance
  // among many bad ones (about nine in ten of its characters are bad).
  if (reading.bad > 0 && reading.bad >= reading.characters) return false;
  // Many GB2312 characters are also UTF-8 pairs (谢 D0 BB reads as л): a text
  // that reads as GB2312 at least as well is taken as GB2312, unless UTF-8
  // gives it Chinese (or other CJK) characters.
  return reading.cjk || reading.bad < bytes_outside_gb2312_pairs(text);
}

std::optional<ConvertedText> convert_to_gb2312(std::string_view text, const std::string& encoding) {
  CodePointDecoder decoder(text, encoding);
  if (!decoder.ok()) return std::nullopt;
  ConvertedText result;
  Encoder encoder(result);
  if (!encoder.ok()) return std::nullopt;

  CodePointDecoder::Piece piece;
  bool first = true;
  while (decoder.next(piece)) {
    if (piece.invalid_bytes > 0) {
      encoder.add_invalid(piece.invalid_sequences);
      first = false;
    }
    for (size_t k = 0; k < piece.count; ++k) {
      if (!(first && piece.codes[k] == kByteOrderMark)) encoder.add(piece.codes[k]);
      first = false;
    }
  }
  encoder.finish();
  return result;
}

}  // namespace tessaly
