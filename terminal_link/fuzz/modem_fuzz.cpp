// Fuzz target for the modem's answer: the input is every byte the modem
// sends after the command line. The result of HC_modem_cmd must be the one a
// small model gives (the line between the first and second line feed, or
// all of it before any line feed, without CR and 0xFF, its first 99 bytes,
// matched against the keywords in table order), and the line collector must
// keep within its buffer.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "modem.h"

namespace {

using namespace quillon_fuzz;

std::string model_line(const uint8_t* data, size_t size) {
  std::string line;
  int line_feeds = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (byte == '\r' || byte == 0xFF) continue;
    if (byte == '\n') {
      if (++line_feeds == 2) break;
      line.clear();
      continue;
    }
    line += static_cast<char>(byte);
  }
  return line.substr(0, QUILLON_MODEM_LINE_SIZE - 1);
}

int32_t model_result(std::string_view line) {
  struct Row {
    std::string_view word;
    int32_t result;
  };
  static constexpr Row kRows[] = {
      {"OK", 0},          {"CONNECT", 1}, {"RING", 2},      {"NO CARRIER", 3}, {"ERROR", 4},
      {"NO DIALTONE", 6}, {"BUSY", 7},    {"NO ANSWER", 8}, {"DELAYED", 24},   {"BLACKLISTED", 32},
      {"FAX", 33},        {"DATA", 35},   {"CARRIER", 40},
  };
  for (const Row& row : kRows) {
    if (line.substr(0, row.word.size()) == row.word) return row.result;
  }
  return 200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string expected_line = model_line(data, size);

  quillon::ModemLine line;
  for (size_t i = 0; i < size && !line.take(data[i]); ++i) {
  }
  require(line.text() == expected_line);

  // Bytes waiting before the command are dropped by it: the answer comes
  // once the command line has gone out.
  auto port = ScriptedPort::answering_writes(
      {"\r\nstale\r\n", std::string(reinterpret_cast<const char*>(data), size)});
  port->flush();  // the stale line is waiting when the command starts
  OpenPort open(port);
  require(HC_modem_cmd(kPort, "AT", 1000) == model_result(expected_line));
  return 0;
}
