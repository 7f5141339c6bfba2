// Fuzz target for what the commands read out of a terminal's replies: texts
// (poll records, listings and their continuations, the texts of sendback,
// exec_file and terminal_id), memory reports, result bytes, and the replies
// to waking and sleeping in power saving.
//
// Input: a command selector byte, a settings byte (power saving on or off,
// the text buffer size, which memory report outputs are given), then the
// terminal's replies, one per reception (a NAK from the host gets the next
// one, as a resend):
//   kind byte, length byte, that many bytes
// kind 0 a data frame of the bytes (escaped and checked as a terminal
// does), 1 the same with a wrong check, 2 ACK, 3 NAK, 4 EOT, 5 the bytes
// raw, 6 nothing, 7 a data frame whose bytes are already escaped (so any
// escape sequence can arrive). Replies run out into silence (time-outs).
//
// Every caller buffer has the size quillon.h gives it, or the text buffer
// size when that is smaller, with guard bytes after it; every result code
// must be one the function documents; and a clean first frame must reach
// the caller unchanged.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "fuzz_support.h"
#include "reply_script.h"

namespace {

using namespace quillon_fuzz;

constexpr size_t kPollTextSize = 255;
constexpr size_t kTextSize = 254;
constexpr int32_t kDefaultListingSize = 1024;
constexpr int32_t kTextBufferSizes[8] = {0, 1, 2, 3, 16, 253, 255, 2048};

struct Run {
  const Parsed& replies;
  bool power_saving;
  int32_t text_buffer_size;
  uint8_t output_mask;

  // The room the library may use in a buffer quillon.h sizes at `documented`.
  size_t buffer_size(size_t documented) const {
    return text_buffer_size > 0 ? std::min(documented, static_cast<size_t>(text_buffer_size))
                                : documented;
  }
  // Whether the exchange is the first reception (no wake-up before it).
  bool first_reply_answers() const { return !power_saving; }
};

// The text a text command delivers from a clean first frame: from byte 2 up
// to its first zero, cut to the text buffer size.
void check_delivered_text(const Run& run, int32_t code, const GuardedBuffer& out,
                          bool whole_frame) {
  if (!run.first_reply_answers() || !run.replies.first_is_clean_frame) return;
  std::string text = run.replies.first_data;
  if (!whole_frame) {
    text = text.size() > 2 ? text.substr(2) : std::string();
    text = text.substr(0, text.find('\0'));
  }
  const size_t room = out.size() - 1;
  const bool cut = run.text_buffer_size > 0 && text.size() > room;
  require(code == (cut ? QUILLON_TEXT_TOO_LONG : QUILLON_OK));
  if (cut) text.resize(room);
  require(std::memcmp(out.area(), text.data(), text.size()) == 0);
  require(out.area()[text.size()] == 0);
}

void text_result(int32_t code, const GuardedBuffer& out) {
  if (code == QUILLON_OK || code == QUILLON_TEXT_TOO_LONG) {
    const size_t length = out.check_text();
    require(static_cast<size_t>(HM_get_return_string_length(kPort)) >= length);
    require(HM_get_return_string_length(kPort) < static_cast<int32_t>(out.size()));
  }
}

int32_t poll(Run& run) {
  GuardedBuffer out(run.buffer_size(kPollTextSize));
  GuardedBuffer length(sizeof(int32_t));
  const int32_t code = HM_poll(kPort, kTerminal, out.text(), length.number());
  out.check();
  length.check();
  require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                        QUILLON_NOTHING_TO_SEND, QUILLON_TEXT_TOO_LONG}));
  if (code == QUILLON_OK || code == QUILLON_TEXT_TOO_LONG) {
    int32_t got = 0;
    std::memcpy(&got, length.area(), sizeof got);
    require(got >= 0 && static_cast<size_t>(got) < out.size() && out.area()[got] == 0);
    // Poll is never wrapped: the first reply always answers it.
    Run unwrapped = run;
    unwrapped.power_saving = false;
    check_delivered_text(unwrapped, code, out, true);
  }
  return code;
}

int32_t dir(Run& run) {
  // A listing has no natural bound: the buffer is always the text buffer size.
  const int32_t size = run.text_buffer_size > 0 ? run.text_buffer_size : kDefaultListingSize;
  HM_set_text_buffer_size(size);
  GuardedBuffer out(static_cast<size_t>(size));
  const int32_t code = HM_dir(kPort, kTerminal, out.text());
  out.check();
  require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                        QUILLON_NOT_WOKEN, QUILLON_TEXT_TOO_LONG}));
  // Whatever arrived stays in the buffer, zero-terminated, whatever the code.
  if (!out.untouched()) out.check_text();
  return code;
}

std::function<int32_t(Run&)> fetch(int32_t (*f)(int32_t, int32_t, char*), bool no_program) {
  return [f, no_program](Run& run) {
    GuardedBuffer out(run.buffer_size(kTextSize));
    const int32_t code = f(kPort, kTerminal, out.text());
    out.check();
    require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                          QUILLON_BAD_FRAMES, QUILLON_NOT_WOKEN, QUILLON_TEXT_TOO_LONG}) ||
            (no_program && code == QUILLON_NO_PROGRAM));
    text_result(code, out);
    const bool refused =
        no_program && run.replies.first_data.size() > 2 && run.replies.first_data[2] == 1;
    if (!refused) check_delivered_text(run, code, out, false);
    return code;
  };
}

int32_t sendback(Run& run) {
  GuardedBuffer out(run.buffer_size(kTextSize));
  const int32_t code = HM_sendback(kPort, kTerminal, "text", out.text());
  out.check();
  require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                        QUILLON_BAD_FRAMES, QUILLON_NOT_WOKEN, QUILLON_TEXT_TOO_LONG}));
  text_result(code, out);
  check_delivered_text(run, code, out, false);
  return code;
}

int32_t ram_size(Run& run) {
  GuardedBuffer numbers[5] = {GuardedBuffer(4), GuardedBuffer(4), GuardedBuffer(4),
                              GuardedBuffer(4), GuardedBuffer(4)};
  int32_t* outputs[5];
  for (int i = 0; i < 5; ++i) {
    outputs[i] = (run.output_mask >> i) & 1 ? numbers[i].number() : nullptr;
  }
  const int32_t code =
      HM_ram_size(kPort, kTerminal, outputs[0], outputs[1], outputs[2], outputs[3], outputs[4]);
  for (const GuardedBuffer& n : numbers) n.check();
  require(one_of(code, {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY,
                        QUILLON_BAD_FRAMES, QUILLON_NOT_WOKEN}));
  return code;
}

// A command that gives only a code: NAK, time-out, other reply, not woken
// (when wrapped) or one of `more`.
std::function<int32_t(Run&)> code_only(std::function<int32_t()> call, std::vector<int32_t> more) {
  return [call, more](Run&) {
    const int32_t code = call();
    bool known =
        one_of(code, {QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY, QUILLON_NOT_WOKEN});
    for (int32_t m : more) known = known || code == m;
    require(known);
    return code;
  };
}

const std::vector<std::function<int32_t(Run&)>>& commands() {
  constexpr int32_t p = kPort, t = kTerminal;
  constexpr int32_t ok = QUILLON_OK, bad = QUILLON_BAD_FRAMES, refused = QUILLON_REFUSED;
  static const std::vector<std::function<int32_t(Run&)>> all = {
      poll,
      dir,
      sendback,
      fetch(HM_exec_file, true),
      fetch(HM_terminal_id, false),
      ram_size,
      code_only([] { return HM_file_exist(p, t, "A.DAT"); }, {ok, bad, QUILLON_RESULT_1}),
      code_only([] { return HM_set_address(p, t, '2'); }, {ok, bad, refused}),
      code_only([] { return HM_cold_start(p, t); }, {ok}),
      code_only([] { return HM_warm_start(p, t); }, {ok}),
      code_only([] { return HM_exec(p, t, "P.EXE"); }, {ok, QUILLON_RESULT_1, QUILLON_RESULT_2}),
      code_only([] { return HM_run(p, t, "P.EXE"); }, {ok, QUILLON_RESULT_1, QUILLON_RESULT_2}),
      code_only([] { return HM_upload_mode(p, t); }, {ok, QUILLON_UPLOAD_MODE_REFUSED}),
      code_only([] { return HM_exe_size(p, t, 120); },
                {ok, bad, QUILLON_EXE_SIZE_1, QUILLON_EXE_SIZE_2}),
      code_only([] { return HM_system_font(p, t, 2); }, {ok, bad, refused}),
      code_only([] { return HM_date_time(p, t, "20261215093000"); }, {ok, bad, refused}),
      code_only([] { return HM_320_min_len(p, t, "4"); }, {ok, bad, refused}),
      code_only([] { return HM_keypad(p, t, 13); }, {ok, bad}),
      code_only([] { return HM_ups(p, t); }, {ok, bad}),
      code_only([] { return HM_power_saving_off(p, t); }, {ok}),
      code_only([] { return HM_power_saving_on(p, t); }, {ok}),
  };
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto& all = commands();
  const auto& command = all[data[0] % all.size()];
  const uint8_t settings = data[1];
  const Parsed replies = parse_replies(data + 2, size - 2);
  auto port = std::make_shared<ScriptedPort>(replies.wire);
  OpenPort open(port);
  Run run{replies, (settings & 1) != 0, kTextBufferSizes[(settings >> 1) & 7],
          static_cast<uint8_t>(~(settings >> 3))};
  HM_set_power_saving_status(run.power_saving ? 1 : 0);
  HM_set_text_buffer_size(run.text_buffer_size);
  command(run);
  require(one_of(HM_get_power_saving_return(),
                 {QUILLON_OK, QUILLON_NAK, QUILLON_TIMEOUT, QUILLON_UNEXPECTED_REPLY}));
  return 0;
}
