/*
 * Converts text between the host's character set, the service's and UTF-16, all through iconv.
 * There are two ways through: convert_text takes a whole text and gives nothing if any part fails,
 * while wire_characters goes character by character and puts '?' where a conversion fails. The two
 * cut functions build on the second way, so they can stop between characters. The character set
 * names are looked up anew for each conversion, and every descriptor is closed before its function
 * returns.
 */
#include "wire_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace parleto {
namespace {

// One iconv conversion descriptor, closed on every way out.
class Converter {
 public:
  Converter(const std::string& from, const std::string& to)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure with the value -1 cast to its handle type, not with a null pointer.
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts exactly `count` bytes at `data` into `out` (appended); false
  // when they are not one or more whole valid characters or `to` lacks one.
  bool whole(const char* data, size_t count, std::string& out) {
    // Puts the descriptor back into its initial state, so that an earlier failed attempt cannot
    // influence this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* in_ptr = const_cast<char*>(data);
    size_t in_left = count;
    while (in_left > 0) {
      char* out_ptr = buffer;
      size_t out_left = sizeof buffer;
      size_t done = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      out.append(buffer, sizeof buffer - out_left);
      // E2BIG only means that the 64-byte buffer is full; the loop goes on with an emptied one.
      // Any other error, including a character cut short at the end of the input, is a failure.
      if (done == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// Longest byte sequence of one character in the character sets in use
// (GB18030 and UTF-8 take four).
constexpr size_t kLongestCharacter = 8;
constexpr char kUnknownCharacter = '?';

}  // namespace

std::optional<std::string> convert_text(const std::string& text, const std::string& from,
                                        const std::string& to) {
  if (text.empty()) return std::string();
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A first guess at the size; the loop doubles it when it proves too small.
  std::string out(text.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  bool ok = true;
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) continue;
    if (errno != E2BIG) {
      ok = false;
      break;
    }
    // Growing the string may move its storage, so the output pointer is worked out again from the
    // number of bytes already written.
    size_t used = out.size() - out_left;
    out.resize(out.size() * 2);
    out_ptr = out.data() + used;
    out_left = out.size() - used;
  }
  // Flush any shift state of stateful encodings.
  if (ok && iconv(cd, nullptr, nullptr, &out_ptr, &out_left) == static_cast<size_t>(-1)) ok = false;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// A character outside the basic plane becomes two units, so the result can be longer than the
// number of characters. Naming the byte order in "UTF-16LE" keeps a byte order mark out of the
// output.
std::optional<std::u16string> host_to_utf16(const std::string& host_text) {
  auto bytes = convert_text(host_text, host_charset(), "UTF-16LE");
  if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>((*bytes)[2 * i]) |
                                     static_cast<uint8_t>((*bytes)[2 * i + 1]) << 8);
  return units;
}

std::optional<std::string> utf16_to_wire(const std::u16string& units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return convert_text(bytes, "UTF-16LE", wire_charset());
}

std::vector<WireCharacter> wire_characters(const std::string& wire_text) {
  std::vector<WireCharacter> characters;
  // Character boundaries come from a conversion that every character
  // survives (to UTF-32); the host form is made from that code point.
  Converter to_code_point(wire_charset(), "UTF-32LE");
  Converter to_host("UTF-32LE", host_charset());
  size_t at = 0;
  while (at < wire_text.size()) {
    WireCharacter character;
    size_t length = 0;
    std::string code_point;
    if (to_code_point.valid()) {
      // Tries 1, 2, 3... bytes until they form a whole character. For the GBK bytes D5 C5, one
      // byte is incomplete and fails, two succeed, so the length is 2.
      for (size_t count = 1; count <= kLongestCharacter && at + count <= wire_text.size();
           ++count) {
        code_point.clear();
        if (to_code_point.whole(wire_text.data() + at, count, code_point)) {
          length = count;
          break;
        }
      }
    }
    // Two failures meet here. Bytes that form no character have length 0, raised to 1 so that the
    // outer loop moves on; a valid character without a host form keeps its full length, so its two
    // GBK bytes give one '?', not two.
    if (length == 0 || !to_host.valid() ||
        !to_host.whole(code_point.data(), code_point.size(), character.host) ||
        character.host.empty()) {
      length = std::max<size_t>(length, 1);
      character.host.assign(1, kUnknownCharacter);
    }
    character.wire = wire_text.substr(at, length);
    at += length;
    characters.push_back(std::move(character));
  }
  return characters;
}

std::string wire_to_host_cut(const std::string& wire_text, size_t max_bytes) {
  std::string out;
  for (const WireCharacter& character : wire_characters(wire_text)) {
    // Stops at the first character that does not fit, even if a shorter one follows, so the result
    // is a true beginning of the text.
    if (out.size() + character.host.size() > max_bytes) break;
    out += character.host;
  }
  return out;
}

std::string wire_cut(const std::string& wire_text, size_t max_bytes) {
  // A text that fits is returned untouched, without any conversion.
  if (wire_text.size() <= max_bytes) return wire_text;
  std::string out;
  for (const WireCharacter& character : wire_characters(wire_text)) {
    if (out.size() + character.wire.size() > max_bytes) break;
    out += character.wire;
  }
  return out;
}

std::string host_charset() {
  const char* codeset = nl_langinfo(CODESET);
  // This is the name glibc gives the character set of the plain "C" locale.
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
    return "UTF-8";
  return codeset;
}

std::string wire_charset() {
  const char* value = std::getenv(kWireCharsetVariable);
  return value && *value ? value : kDefaultWireCharset;
}

std::optional<std::string> host_to_wire(const std::string& host_text) {
  return convert_text(host_text, host_charset(), wire_charset());
}

std::optional<std::string> wire_to_host(const std::string& wire_text) {
  return convert_text(wire_text, wire_charset(), host_charset());
}

}  // namespace parleto
