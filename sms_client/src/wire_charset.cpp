#include "wire_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace parleto {
namespace {

std::optional<std::string> convert(const std::string& text, const std::string& from,
                                   const std::string& to) {
  if (text.empty()) return std::string();
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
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

}  // namespace

std::string host_charset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
    return "UTF-8";
  return codeset;
}

std::string wire_charset() {
  const char* value = std::getenv(kWireCharsetVariable);
  return value && *value ? value : kDefaultWireCharset;
}

std::optional<std::string> host_to_wire(const std::string& host_text) {
  return convert(host_text, host_charset(), wire_charset());
}

std::optional<std::string> wire_to_host(const std::string& wire_text) {
  return convert(wire_text, wire_charset(), host_charset());
}

}  // namespace parleto
