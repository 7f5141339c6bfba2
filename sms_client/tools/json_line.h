// One JSON object on one line (JSON Lines), built field by field.
#pragma once

#include <cstdint>
#include <string>

#include "tool_text/json_string.h"

namespace parleto_tool {

class JsonLine {
 public:
  JsonLine& text(const char* key, const std::string& value);
  JsonLine& number(const char* key, int64_t value);
  JsonLine& flag(const char* key, bool value);
  // The object and its newline.
  std::string str() const { return "{" + fields_ + "}\n"; }

 private:
  void key(const char* name);
  std::string fields_;
};

// `text` as a JSON string with its quotes. Bytes of 0x80 and above pass as
// they are (the text is in the locale's character set, UTF-8 as a rule).
inline std::string json_quoted(const std::string& text) {
  return tool_text::json_string(text, tool_text::JsonBytes::kLocale);
}

}  // namespace parleto_tool
