// Fuzz target for the files parleto reads: the settings file (its text and
// permission bits), a batch file with the part-length check after it, and
// the lines of the local inbox. Input: byte 0 chooses the file (0, 1, 2 as
// its remainder by 3), byte 1 the settings file's permission bits or the
// service's part length, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch_file.h"
#include "inbox.h"
#include "settings.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void settings_file(const std::string& text, unsigned mode) {
  std::string error;
  const auto settings = parleto_tool::parse_settings("settings", text, mode, error);
  if (!settings) {
    // Every error names the file.
    check(error.rfind("settings:", 0) == 0);
    return;
  }
  check(!settings->server.empty() && settings->server.size() <= 63);
  check(settings->account >= 0);
  check(settings->timeout_seconds <= 24u * 24 * 3600);
  if (settings->proxy != parleto_tool::ProxyType::kNone)
    check(!settings->proxy_host.empty() && settings->proxy_port != 0);
  check(settings->proxy_host.size() <= 63 && settings->proxy_user.size() <= 63);
  // A file others may read or write never gives a password.
  if (mode & 066) check(!settings->password && !settings->proxy_password);
}

void batch_file(const std::string& text, int32_t part_length) {
  std::string error;
  const auto entries = parleto_tool::parse_batch("batch", text, error);
  if (!entries) {
    check(error.rfind("batch:", 0) == 0);
    return;
  }
  check(!entries->empty());
  size_t last_line = 0;
  for (const parleto_tool::BatchEntry& entry : *entries) {
    check(entry.line > last_line);
    last_line = entry.line;
    check(!entry.number.empty() && entry.number.size() <= 24);
    check(entry.number.find_first_of(" \t\n") == std::string::npos && entry.number[0] != '#');
    check(!entry.text.empty() && entry.text.size() <= 168);
    check(entry.text.find('\n') == std::string::npos);
  }
  size_t units = 0;
  if (const auto* long_one =
          parleto_tool::first_entry_longer_than_a_part(*entries, part_length, units)) {
    check(units > 0 && units <= long_one->text.size());
  }
}

// A line that reads as a message is written back the same (escapes are
// unique), and every message written reads back the same.
void inbox_file(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    parleto_tool::Inbound message;
    if (!parleto_tool::parse_inbox_line(line, message)) continue;
    check(parleto_tool::inbox_line(message) == line + "\n");
    const parleto_tool::Inbound as_text{line, "\t", "\\n", "", line};
    parleto_tool::Inbound back;
    std::string written = parleto_tool::inbox_line(as_text);
    written.pop_back();
    check(parleto_tool::parse_inbox_line(written, back));
    check(back.time == line && back.sender == "\t" && back.second == "\\n" && back.third.empty() &&
          back.text == line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[0] % 3) {
    case 0:
      settings_file(text, data[1] | 0400u);
      break;
    case 1:
      batch_file(text, static_cast<int32_t>(data[1] % 80) - 5);
      break;
    default:
      inbox_file(text);
  }
  return 0;
}
