// Text conversions between the terminal's character set and the service's
// (the simulator program reads commands and prints messages in UTF-8; the
// wire carries GBK or the character set chosen with --charset).
#pragma once

#include <optional>
#include <string>

namespace sms_sim::wire {

constexpr const char* kDefaultWireCharset = "GBK";

// Nothing when iconv knows neither character set or a character has no form
// in the target.
std::optional<std::string> convert_text(const std::string& text, const std::string& from,
                                        const std::string& to);

}  // namespace sms_sim::wire
