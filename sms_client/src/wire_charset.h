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

namespace parleto {

constexpr const char* kWireCharsetVariable = "PARLETO_WIRE_CHARSET";
constexpr const char* kDefaultWireCharset = "GBK";

// Host text to wire bytes; nothing when a character has no wire form or the
// text is not valid in the host character set.
std::optional<std::string> host_to_wire(const std::string& host_text);
// Wire bytes to host text; nothing when the bytes are not valid.
std::optional<std::string> wire_to_host(const std::string& wire_text);

// The character sets in use (read at every call: the host may change its
// locale).
std::string host_charset();
std::string wire_charset();

}  // namespace parleto
