/*
 * Collects the fields of one JSON object in a string: key() writes the comma and the quoted name,
 * its caller adds the value, and str() puts on the braces.
 */
#include "json_line.h"

namespace parleto_tool {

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
