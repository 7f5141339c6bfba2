// The corvil tool's text readers and writers from arbitrary bytes: the
// security code file, a script's block text for a failing block's index,
// and hex dump lines. The first byte picks the code length and block index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t length = data[0] % 8;
  const int index = data[0] >> 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto code = corvil_tool::parse_code(text, length);
  if (code && code->size() != length) std::abort();

  const std::string block = corvil_tool::script_block(text, index);
  if (!block.empty() && (block.back() != '}' || text.find(block) == std::string::npos))
    std::abort();

  // The dump reads exactly the bytes it is given (a copy of their own, so a
  // read past them shows).
  const size_t count = std::min<size_t>(size - 1, 16);
  std::vector<uint8_t> bytes(data + 1, data + 1 + count);
  const std::string line = corvil_tool::dump_line(static_cast<uint32_t>(size), bytes.data(), count);
  if (line.size() != 62 + count) std::abort();
  return 0;
}
