#include "json_line.h"

#include <cstdio>

namespace parleto_tool {

std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void JsonLine::key(const char* name) {
  if (!fields_.empty()) fields_ += ",";
  fields_ += json_quoted(name) + ":";
}

JsonLine& JsonLine::text(const char* name, const std::string& value) {
  key(name);
  fields_ += json_quoted(value);
  return *this;
}

JsonLine& JsonLine::number(const char* name, int64_t value) {
  key(name);
  fields_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::flag(const char* name, bool value) {
  key(name);
  fields_ += value ? "true" : "false";
  return *this;
}

}  // namespace parleto_tool
