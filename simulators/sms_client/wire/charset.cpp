/*
 * Converts a whole string between two character sets with one iconv call, then a second call with
 * no input that flushes any pending shift state. A failure in opening, converting or flushing
 * yields nothing, never partial text.
 */
#include "wire/charset.h"

#include <iconv.h>

#include <cerrno>

namespace sms_sim::wire {

std::optional<std::string> convert_text(const std::string& text, const std::string& from,
                                        const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  // Four output bytes per input byte plus 16, so 3 bytes get room for 28.
  std::string out(text.size() * 4 + 16, '\0');
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  size_t result = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  bool ok = result != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &out_at, &out_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace sms_sim::wire
