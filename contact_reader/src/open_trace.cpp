#include "open_trace.h"

#include <cstdio>
#include <string>

#include "corvil.h"
#include "link_state.h"

namespace corvil {

std::string parallel_port_name(uint16_t io_base) {
  char name[32];
  std::snprintf(name, sizeof name, "parallel port 0x%X", io_base);
  return name;
}

void trace_open_failure(std::string_view what, const platform::OpenFailure& failure) {
  if (!wire_log().enabled()) return;
  wire_log().note(platform::failed_open_line(what, failure.path, failure.reason).c_str());
}

void trace_step_failure(std::string_view what, std::string_view path, std::string_view step,
                        int32_t result) {
  if (!wire_log().enabled()) return;
  std::string line(what);
  if (!path.empty()) {
    line += " (";
    line += path;
    line += ')';
  }
  line += ": ";
  line += step;
  line += " failed: ";
  line += std::to_string(result);
  line += ", ";
  line += corvil_strerror(result);
  wire_log().note(line.c_str());
}

}  // namespace corvil
