// Conversion of host strings to and from the service's character set.
//
// Host strings are in the character set of the process's locale (LC_CTYPE;
// the plain "C" locale is taken as UTF-8, of which its ASCII is a subset).
// Texts on the wire are in the service's code page, GBK (code page 936)
// unless the environment variable PARLETO_WIRE_CHARSET names another iconv
// character set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace parleto {

constexpr const char* kWireCharsetVariable = "PARLETO_WIRE_CHARSET";
constexpr const char* kDefaultWireCharset = "GBK";

// Host text to wire bytes; nothing when a character has no wire form or the
// text is not valid in the host character set.
std::optional<std::string> host_to_wire(const std::string& host_text);
// Wire bytes to host text; nothing when the bytes are not valid.
std::optional<std::string> wire_to_host(const std::string& wire_text);

// Text between two iconv character sets; nothing when a character has no
// form in `to` or the text is not valid in `from`.
std::optional<std::string> convert_text(const std::string& text, const std::string& from,
                                        const std::string& to);

// Host text as UTF-16 code units (the unit in which message parts are
// counted), and UTF-16 code units to wire bytes.
std::optional<std::u16string> host_to_utf16(const std::string& host_text);
std::optional<std::string> utf16_to_wire(const std::u16string& units);

// The characters of a wire text, each as its wire bytes and its host form.
// Texts from the service are taken as they come: a byte that does not begin
// a valid wire character is one character of its own shown as '?', and a
// character the host's character set lacks is shown as '?' too.
struct WireCharacter {
  std::string wire;
  std::string host;
};
std::vector<WireCharacter> wire_characters(const std::string& wire_text);

// The longest run of whole characters of `wire_text`, in the host's
// character set, that takes at most `max_bytes` bytes: what is cut is cut
// between characters, never inside one.
std::string wire_to_host_cut(const std::string& wire_text, size_t max_bytes);
// The longest run of whole characters of `wire_text` that takes at most
// `max_bytes` wire bytes.
std::string wire_cut(const std::string& wire_text, size_t max_bytes);

// The character sets in use (read at every call: the host may change its
// locale).
std::string host_charset();
std::string wire_charset();

}  // namespace parleto
