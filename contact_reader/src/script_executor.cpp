// exp_dis: runs a script of card commands block by block.
//
// Each block's text and the bytes of its data part stay in memory: no file
// other than the script, its includes and the output files it names is
// created, opened or removed, so a user's files in the current directory
// are safe and two hosts may run scripts in one directory at once.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvil.h"
#include "script_commands.h"
#include "script_dispatch.h"
#include "script_parser.h"

namespace {

using namespace corvil::script;

// Scripts are texts a person writes; anything this large is no script.
constexpr long kMaxScript = 16L << 20;

bool read_script(const char* path, std::string& text) {
  // Opened for update, so a write-protected script is not run.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "r+b"), std::fclose);
  if (!f) return false;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f.get());
  if (size < 0 || size > kMaxScript || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  text.resize(static_cast<size_t>(size));
  return std::fread(text.data(), 1, text.size(), f.get()) == text.size();
}

int16_t run(int32_t handle, const char* path, int16_t* errpos) {
  std::string script;
  if (path == nullptr || !read_script(path, script)) return kScriptError;
  const long blocks = count_blocks(script);
  if (blocks < 0) return kScriptError;
  std::string_view rest = script;
  CommandPart part;
  std::vector<uint8_t> data;
  for (long i = 0; i < blocks; ++i) {
    // The block's text: up to and including the next '}'.
    const size_t close = rest.find('}');
    if (close == std::string_view::npos) return kScriptError;
    const std::string_view block = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
    if (!parse_data_part(block, data)) return kScriptError;
    if (!parse_command_part(block, part)) return kScriptError;
    const Command* command = find_command(part.name);
    const int16_t status =
        command == nullptr ? kScriptError : dispatch(handle, *command, part, data);
    if (status != 0) {
      if (errpos != nullptr) *errpos = static_cast<int16_t>(i);
      return status;
    }
  }
  return 0;
}

}  // namespace

CORVIL_API int16_t CORVIL_CALL exp_dis(int32_t handle, const char* path, int16_t* errpos) {
  if (errpos != nullptr) *errpos = 0;
  try {
    return run(handle, path, errpos);
  } catch (...) {  // out of memory: nothing thrown leaves the library
    return kScriptError;
  }
}
