#include "terminal_commands.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "interruption.h"
#include "json_text.h"
#include "quillon.h"

namespace quillon_tool {
namespace {

// Room for the longest listing the library gathers: QUILLON_DIR_MAX_REPLIES
// replies of at most 254 bytes each.
constexpr size_t kListingBytes = QUILLON_DIR_MAX_REPLIES * 256 + 1;
// Texts a terminal returns hold at most 254 bytes (255 for a poll record).
constexpr size_t kTextBytes = 255;
constexpr size_t kMemoryFigures = 5;

std::vector<std::string> split_names(const char* listing) {
  std::vector<std::string> names;
  std::string name;
  for (const char* c = listing;; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!name.empty()) names.push_back(name);
      name.clear();
      if (*c == '\0') break;
    } else {
      name += *c;
    }
  }
  return names;
}

std::string address_json(const Invocation& invocation) {
  return json_string(std::string(1, invocation.address));
}

}  // namespace

ExitStatus list_files(TerminalSession& session, const Invocation& invocation) {
  std::vector<char> listing(kListingBytes);
  HM_set_text_buffer_size(static_cast<int32_t>(listing.size()));
  const int32_t code = HM_dir(session.port(), session.address(), listing.data());
  if (code != QUILLON_OK) return session.fail("listing the files", code);
  const std::vector<std::string> names = split_names(listing.data());
  if (invocation.json) {
    std::string text = "{\"address\": " + address_json(invocation) + ", \"files\": [";
    for (size_t i = 0; i < names.size(); ++i) {
      text += (i ? ", " : "") + json_string(names[i]);
    }
    std::printf("%s]}\n", text.c_str());
  } else {
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
  }
  return kExitOk;
}

ExitStatus remove_files(TerminalSession& session, const Invocation& invocation) {
  for (const std::string& name : invocation.operands) {
    const int32_t code = HM_delete(session.port(), session.address(), name.c_str());
    if (code != QUILLON_OK) return session.fail("deleting " + name, code);
    if (interrupted()) return kExitInterrupted;
  }
  return kExitOk;
}

ExitStatus file_exists(TerminalSession& session, const Invocation& invocation) {
  const std::string& name = invocation.operands[0];
  const int32_t code = HM_file_exist(session.port(), session.address(), name.c_str());
  if (code == QUILLON_OK) {
    std::printf("%s exists\n", name.c_str());
    return kExitOk;
  }
  if (code == QUILLON_RESULT_1) {
    std::printf("%s does not exist\n", name.c_str());
    return kExitAbsent;
  }
  return session.fail("asking for " + name, code);
}

ExitStatus run_program(TerminalSession& session, const Invocation& invocation) {
  const std::string& program = invocation.operands[0];
  const int32_t code = HM_run(session.port(), session.address(), program.c_str());
  if (code != QUILLON_OK) return session.fail("running " + program, code);
  return kExitOk;
}

ExitStatus set_clock(TerminalSession& session, const Invocation& invocation) {
  std::string clock;
  if (!invocation.operands.empty()) {
    clock = invocation.operands[0];
  } else {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    clock = text;
  }
  const int32_t code = HM_date_time(session.port(), session.address(), clock.c_str());
  if (code != QUILLON_OK) return session.fail("setting the clock to " + clock, code);
  std::printf("clock set to %s\n", clock.c_str());
  return kExitOk;
}

ExitStatus show_info(TerminalSession& session, const Invocation& invocation) {
  char id[kTextBytes] = {};
  int32_t code = HM_terminal_id(session.port(), session.address(), id);
  if (code != QUILLON_OK) return session.fail("asking for its identification", code);
  int32_t memory[kMemoryFigures] = {};
  code = HM_ram_size(session.port(), session.address(), &memory[0], &memory[1], &memory[2],
                     &memory[3], &memory[4]);
  if (code != QUILLON_OK) return session.fail("asking for its memory report", code);
  char program[kTextBytes] = {};
  code = HM_exec_file(session.port(), session.address(), program);
  // 53: the terminal names no program.
  if (code != QUILLON_OK && code != QUILLON_NO_PROGRAM) {
    return session.fail("asking for its program", code);
  }
  const bool has_program = code == QUILLON_OK;
  if (invocation.json) {
    std::string figures;
    for (size_t i = 0; i < kMemoryFigures; ++i) {
      figures += (i ? ", " : "") + std::to_string(memory[i]);
    }
    std::printf(
        "{\"address\": %s, \"identification\": %s, \"memory\": [%s], \"program\": %s, "
        "\"library_version\": %d}\n",
        address_json(invocation).c_str(), json_string(id).c_str(), figures.c_str(),
        has_program ? json_string(program).c_str() : "null", static_cast<int>(HM_version()));
  } else {
    std::printf("terminal:        %c\n", invocation.address);
    std::printf("identification:  %s\n", id);
    std::printf("memory report:   %d %d %d %d %d\n", memory[0], memory[1], memory[2], memory[3],
                memory[4]);
    std::printf("program:         %s\n", has_program ? program : "(none)");
    std::printf("library version: %d\n", static_cast<int>(HM_version()));
  }
  return kExitOk;
}

ExitStatus poll_records(TerminalSession& session, const Invocation& invocation) {
  for (;;) {
    if (interrupted()) return kExitInterrupted;
    char record[kTextBytes] = {};
    int32_t length = 0;
    const int32_t code = HM_poll(session.port(), session.address(), record, &length);
    if (code == QUILLON_OK) {
      const size_t shown = static_cast<size_t>(std::clamp<int32_t>(length, 0, kTextBytes - 1));
      std::fwrite(record, 1, shown, stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      continue;
    }
    if (code != QUILLON_NOTHING_TO_SEND) return session.fail("polling", code);
    if (invocation.once) return kExitOk;
    if (!pause_unless_interrupted(invocation.interval_ms)) return kExitInterrupted;
  }
}

}  // namespace quillon_tool
