// Exports of the terminal commands.
#include <algorithm>
#include <cstring>
#include <string>

#include "codec.h"
#include "commands.h"
#include "link.h"
#include "link_state.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Codes for too many bad frames: 3 under map A, 6 under map B.
constexpr int32_t kMapA = QUILLON_NAK;
constexpr int32_t kMapB = QUILLON_BAD_FRAMES;
constexpr int32_t kUnexpected = QUILLON_UNEXPECTED_REPLY;
constexpr Wrap kWrapped = Wrap::wake_and_sleep;
// The position in the list is the result byte of the reply: byte 1 gives QUILLON_RESULT_1, and
// byte 3 lies outside the table, so run_simple answers QUILLON_UNEXPECTED_REPLY.
constexpr ResultCodes kProgramResults = results(QUILLON_OK, QUILLON_RESULT_1, QUILLON_RESULT_2);
constexpr ResultCodes kSettingResults = results(QUILLON_OK, QUILLON_REFUSED);

// Rows of the commands that are one exchange with a table-driven result.
constexpr SimpleCommand kWarmStart{.command = 'A',
                                   .wrap = kWrapped,
                                   .on_ack = QUILLON_OK,
                                   .on_bad_frames = kMapA,
                                   .pause_after_ms = 10};
constexpr SimpleCommand kKermit{.command = 'k',
                                .wrap = kWrapped,
                                .on_ack = QUILLON_OK,
                                .on_bad_frames = kMapA,
                                .pause_after_ms = 10};
// A bare ACK is not enough here: the outcome must come as a frame whose result byte is looked up
// in kProgramResults.
constexpr SimpleCommand kExec{.command = 'X',
                              .wrap = kWrapped,
                              .on_ack = kUnexpected,
                              .on_bad_frames = kMapA,
                              .frame_results = kProgramResults};
// Sends the same letter as kExec and differs only in taking a plain ACK as success. A frame is
// still judged by its result byte.
constexpr SimpleCommand kRun{.command = 'X',
                             .wrap = kWrapped,
                             .on_ack = QUILLON_OK,
                             .on_bad_frames = kMapA,
                             .frame_results = kProgramResults};
// Like kExec, success needs a frame with result byte 0; an ACK alone is an unexpected reply.
constexpr SimpleCommand kDelete{.command = 'E',
                                .wrap = kWrapped,
                                .on_ack = kUnexpected,
                                .on_bad_frames = kMapA,
                                .frame_results = kProgramResults};
// The pause of 5 ms follows the exchange whatever its outcome, since run_simple waits before it
// looks at the result.
constexpr SimpleCommand kSendData{.command = '0',
                                  .wrap = kWrapped,
                                  .on_ack = QUILLON_OK,
                                  .on_bad_frames = kMapA,
                                  .pause_after_ms = 5};
// Only result bytes 0 and 1 are known; a frame with any other byte is an unexpected reply.
constexpr SimpleCommand kUploadMode{
    .command = 'Q',
    .wrap = kWrapped,
    .on_ack = kUnexpected,
    .on_bad_frames = kMapA,
    .frame_results = results(QUILLON_OK, QUILLON_UPLOAD_MODE_REFUSED)};
// Both reply forms can mean success: an ACK, or a frame with result byte 0. Too many bad frames
// report QUILLON_BAD_FRAMES here, unlike in the program commands above.
constexpr SimpleCommand kAutoboot{.command = 'O',
                                  .wrap = kWrapped,
                                  .on_ack = QUILLON_OK,
                                  .on_bad_frames = kMapB,
                                  .frame_results = kProgramResults};
// Shares the letter 'F' with kExeSize. The two differ on the wire by their data: HM_ups sends
// none, HM_exe_size sends digits.
constexpr SimpleCommand kUps{
    .command = 'F', .wrap = Wrap::none, .on_ack = QUILLON_OK, .on_bad_frames = kMapB};
// The answer must be a frame, while kUps with the same letter accepts an ACK, so the two rows
// cannot be merged.
constexpr SimpleCommand kExeSize{
    .command = 'F',
    .wrap = kWrapped,
    .on_ack = kUnexpected,
    .on_bad_frames = kMapB,
    .frame_results = results(QUILLON_OK, QUILLON_EXE_SIZE_1, QUILLON_EXE_SIZE_2)};
// Used by both HM_keypad and keymap_export, which differ only in how they turn their argument into
// the data byte.
constexpr SimpleCommand kKey{
    .command = 'K', .wrap = kWrapped, .on_ack = QUILLON_OK, .on_bad_frames = kMapB};
constexpr SimpleCommand kBuzzer{
    .command = 'N', .wrap = kWrapped, .on_ack = QUILLON_OK, .on_bad_frames = kMapB};
constexpr SimpleCommand k320Record{
    .command = '?', .wrap = Wrap::none, .on_ack = QUILLON_OK, .on_bad_frames = kMapB};
// Accepts an ACK as well as a frame with result byte 0, which is why setting_text, where an ACK is
// an error, does not fit.
constexpr SimpleCommand k320MinLen{.command = '@',
                                   .wrap = Wrap::none,
                                   .on_ack = QUILLON_OK,
                                   .on_bad_frames = kMapB,
                                   .frame_results = kSettingResults};
constexpr SimpleCommand k320FieldPort{.command = '>',
                                      .wrap = Wrap::none,
                                      .on_ack = QUILLON_OK,
                                      .on_bad_frames = kMapB,
                                      .frame_results = kSettingResults};

// Setting texts and tables: result byte 0/1 -> 0/2, otherwise map B with ACK 5.
constexpr SimpleCommand setting_text(uint8_t command) {
  // The rows built here differ only in their letter. An ACK without a result byte does not confirm
  // a setting and is reported as unexpected.
  return {.command = command,
          .wrap = kWrapped,
          .on_ack = kUnexpected,
          .on_bad_frames = kMapB,
          .frame_results = kSettingResults};
}

// The first byte of a poll, which is just this byte and the wire address, with no ESC, command or
// check characters.
constexpr uint8_t kPollStart = kStx;
constexpr uint8_t kSetAddress = '5';
constexpr uint8_t kColdStart = 'H';
constexpr uint8_t kDirectory = 'D';
constexpr uint8_t kSendback = '9';
constexpr uint8_t kExecFile = 'I';
constexpr uint8_t kTerminalId = 'R';
constexpr uint8_t kFileExist = 'J';
constexpr uint8_t kRamSize = 'G';
constexpr uint8_t kSystemFont = 'f';
constexpr uint32_t kColdStartOddReplyPauseMs = 100;
// In the reply to kExecFile this value in the body byte means that there is no program name to
// fetch; fetch_text tests it for that command alone.
constexpr int kExecFileNoProgram = 1;
constexpr char kMoreFollows = '\\';
constexpr char kDirectorySeparator = ',';
// Replies one listing may take; a terminal that still marks more after these
// is cut off there (see HM_dir in quillon.h).
constexpr int kMaxDirectoryReplies = QUILLON_DIR_MAX_REPLIES;

// Keeps the low eight bits without a range check, so 257 addresses terminal 1 and -1 addresses
// terminal 255.
uint8_t address_byte(int32_t address) {
  return static_cast<uint8_t>(address);
}

// A one-byte data text; the byte 0 makes it empty on the wire.
std::string one_byte(int32_t value) {
  // The cast comes before the zero test, so a value such as 256, whose low byte is 0, also gives
  // the empty text.
  const char byte = static_cast<char>(value);
  return byte == 0 ? std::string() : std::string(1, byte);
}

int32_t run_text_command(int32_t port, int32_t address, const SimpleCommand& command,
                         const char* text) {
  // command_data turns a null text into empty data and cuts a longer one at 256 bytes, so neither
  // is reported as an error.
  return run_simple(port, address_byte(address), command, command_data(text));
}

// Commands whose frame carries a text from byte 2 for the host.
int32_t fetch_text(int32_t port, int32_t address, uint8_t command, Wrap wrap, std::string_view data,
                   char* out) {
  // The whole exchange runs inside the power-saving wrapper, and the text is copied to the caller
  // before the local reply goes out of scope.
  return with_power_saving(port, address_byte(address), wrap, [&](platform::SerialPort& serial) {
    Reply reply;
    const LinkResult result = transact(serial, address_byte(address), command, data, reply);
    // Here an ACK counts as unexpected, because it carries no text to return. The caller's buffer
    // stays untouched on this path.
    if (result != kLinkFrame) return map_link(result, kUnexpected, kMapB);
    // Checked before the text is taken, since the same byte would otherwise be delivered as its
    // first character.
    if (command == kExecFile && reply.byte_at(kReplyBodyByte) == kExecFileNoProgram)
      return QUILLON_NO_PROGRAM;
    const std::string_view text = reply_text(reply);
    // A text longer than the configured buffer is still delivered, cut to fit, and the code
    // becomes QUILLON_TEXT_TOO_LONG.
    return deliver_text(port, reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
  });
}

}  // namespace

extern "C" {

int32_t QUILLON_CALL HM_poll(int32_t port, int32_t address, char* out, int32_t* out_length) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) return kNoPortResult;
  // Stands in for the caller's length when out_length is null, so that the code below can write
  // and read *length without further tests.
  int32_t own_length = 0;
  int32_t* length = out_length ? out_length : &own_length;
  // Only stale received bytes: what the host sent before must still go out
  // (see transact).
  serial->purge(true, false);
  // A poll bypasses transact, so its bytes are built, logged and written here by hand.
  const uint8_t poll[] = {kPollStart, wire_address(address_byte(address))};
  state().wire_log.bytes(">>", poll, sizeof poll);
  // A short or failed write does not end the call. It waits for the configured time-out and then
  // still tries to receive, so the reply decides the result.
  if (serial->write(poll, sizeof poll) != static_cast<long>(sizeof poll)) {
    pumping_delay(state().settings.time_out_ms);
  }
  Reply reply;
  // Every outcome other than a frame leaves the caller's text buffer unwritten.
  const LinkResult result = receive_packet(*serial, reply);
  int32_t code;
  switch (result) {
    case kLinkFrame:
      // Only a frame changes the caller's length.
      code = deliver_text(port, reply.data, reply.length, out);
      *length = static_cast<int32_t>(std::min(reply.length, text_room()));
      break;
    // For a poll, EOT is the regular answer of a terminal that has no data, so it gets a code of
    // its own instead of the unexpected-reply code map_link would give.
    case kLinkEot:
      code = QUILLON_NOTHING_TO_SEND;
      break;
    // A refusal and too many bad frames share one code here, as under map A.
    case kLinkNak:
    case kLinkBadFrames:
      code = QUILLON_NAK;
      break;
    case kLinkTimeout:
      code = QUILLON_TIMEOUT;
      break;
    // An ACK ends up here too, because a poll asks for data and has nothing to acknowledge.
    default:
      code = kUnexpected;
      break;
  }
  // Without a frame this records the value *length had on entry, or 0 when out_length was null. A
  // caller that passes a pointer must therefore initialise it. After a frame it repeats the length
  // that deliver_text has recorded.
  record_returned_text_length(port, *length);
  return code;
}

int32_t QUILLON_CALL HM_warm_start(int32_t port, int32_t address) {
  return run_simple(port, address_byte(address), kWarmStart, {});
}

int32_t QUILLON_CALL HM_cold_start(int32_t port, int32_t address) {
  // Runs transact itself instead of run_simple because the pause depends on the mapped result,
  // while a SimpleCommand row pauses after every exchange.
  return with_power_saving(
      port, address_byte(address), Wrap::wake_only, [&](platform::SerialPort& serial) {
        Reply reply;
        const LinkResult result = transact(serial, address_byte(address), kColdStart, {}, reply);
        const int32_t code = map_a(result);
        // The wait applies only to an unexpected reply; all other codes return at once.
        if (code == kUnexpected) pumping_delay(kColdStartOddReplyPauseMs);
        return code;
      });
}

int32_t QUILLON_CALL HM_kermit(int32_t port, int32_t address) {
  return run_simple(port, address_byte(address), kKermit, {});
}
// Differs from HM_run in one case: a terminal that answers with a bare ACK gives
// QUILLON_UNEXPECTED_REPLY here and QUILLON_OK there.
int32_t QUILLON_CALL HM_exec(int32_t port, int32_t address, const char* program) {
  return run_text_command(port, address, kExec, program);
}
int32_t QUILLON_CALL HM_run(int32_t port, int32_t address, const char* program) {
  return run_text_command(port, address, kRun, program);
}
int32_t QUILLON_CALL HM_delete(int32_t port, int32_t address, const char* file) {
  return run_text_command(port, address, kDelete, file);
}

int32_t QUILLON_CALL HM_dir(int32_t port, int32_t address, char* out) {
  const uint8_t terminal = address_byte(address);
  // The loop over all replies sits inside one power-saving wrapper, so the wrapper is entered once
  // for a listing and not once for each part.
  return with_power_saving(port, terminal, Wrap::wake_and_sleep, [&](platform::SerialPort& serial) {
    std::string listing;
    int32_t code = QUILLON_OK;
    // Counts from 1, so the test against kMaxDirectoryReplies lets exactly that many replies in.
    // Each pass sends the same request without data.
    for (int replies = 1;; ++replies) {
      Reply reply;
      const LinkResult result = transact(serial, terminal, kDirectory, {}, reply);
      if (result != kLinkFrame) {
        // Ends the loop but not the call: names gathered from earlier replies are still delivered
        // below, along with this error code.
        code = map_link(result, kUnexpected, kMapA);
        break;
      }
      std::string_view names = reply_text(reply);
      // A backslash at the end marks that more follows; one at the start is only dropped. With
      // replies "\A,B\" and "\C" the listing grows to "A,B," and then to "A,B,C".
      const bool more = !names.empty() && names.back() == kMoreFollows;
      // The end goes first, so a reply that is a single backslash counts as marking more and then
      // turns out empty, which ends the listing.
      if (more) names.remove_suffix(1);
      if (!names.empty() && names.front() == kMoreFollows) names.remove_prefix(1);
      if (names.empty()) {
        // A terminal with nothing (more) to list answers with its header and
        // at most the backslashes; asking again would get the same answer.
        if (!listing.empty() && listing.back() == kDirectorySeparator) listing.pop_back();
        // Leaves code at QUILLON_OK, so an empty directory is a success with an empty text.
        break;
      }
      listing.append(names);
      if (!more) break;
      listing += kDirectorySeparator;
      // Once the listing exceeds the room, further replies could not reach the caller. The code
      // stays QUILLON_OK here because deliver_text itself then finds the text too long.
      if (listing.size() > text_room()) break;
      // Tested after the check for more, so a listing that ends exactly at the last permitted
      // reply is complete and not an error.
      if (replies == kMaxDirectoryReplies) {
        code = QUILLON_TEXT_TOO_LONG;
        break;
      }
    }
    const int32_t delivered =
        deliver_text(port, reinterpret_cast<const uint8_t*>(listing.data()), listing.size(), out);
    // An error from the loop takes precedence; only a clean loop lets the delivery decide between
    // QUILLON_OK and QUILLON_TEXT_TOO_LONG.
    return code == QUILLON_OK ? delivered : code;
  });
}

int32_t QUILLON_CALL HM_send_data(int32_t port, int32_t address, const char* text) {
  return run_text_command(port, address, kSendData, text);
}
int32_t QUILLON_CALL HM_upload_mode(int32_t port, int32_t address) {
  return run_simple(port, address_byte(address), kUploadMode, {});
}
int32_t QUILLON_CALL HM_sendback(int32_t port, int32_t address, const char* text, char* out) {
  // The text is sent as data and the reply text comes back in out, which must have room for the
  // configured text buffer size.
  return fetch_text(port, address, kSendback, Wrap::wake_and_sleep, command_data(text), out);
}
int32_t QUILLON_CALL HM_autoboot(int32_t port, int32_t address, const char* text) {
  return run_text_command(port, address, kAutoboot, text);
}

int32_t QUILLON_CALL HM_set_address(int32_t port, int32_t address, int32_t new_address) {
  // Woken at the old address, sent to sleep at the new one.
  const uint8_t old_terminal = address_byte(address);
  // Reduced to a byte just as the old address is, so the later sleep command and the value sent to
  // the terminal agree modulo 256.
  const uint8_t new_terminal = address_byte(new_address);
  int32_t code =
      with_power_saving(port, old_terminal, Wrap::wake_only, [&](platform::SerialPort& serial) {
        Reply reply;
        const LinkResult result =
            transact(serial, old_terminal, kSetAddress, one_byte(new_address), reply);
        // An ACK carries no result byte and so does not confirm the new address.
        if (result != kLinkFrame) {
          return map_link(result, kUnexpected, kMapB);
        }
        // Decides on the same values as kSettingResults, but by hand, because this command needs
        // its own wake and sleep handling around the exchange.
        switch (reply.byte_at(kReplyBodyByte)) {
          case 0:
            return QUILLON_OK;
          case 1:
            return QUILLON_REFUSED;
          default:
            return kUnexpected;
        }
      });
  // The port is looked up again because the one given to the lambda is not available after the
  // wrapper returns.
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  // A terminal that could not be woken is not sent to sleep, and with power saving off no sleep
  // command goes out. The outcome of the sleep shows in last_return and does not change the code
  // returned here.
  if (serial && code != QUILLON_NOT_WOKEN && state().power_saving.status != 0) {
    sleep_terminal(*serial, new_terminal);
  }
  return code;
}

int32_t QUILLON_CALL HM_exec_file(int32_t port, int32_t address, char* out) {
  // The only command for which fetch_text gives the body byte 1 a special meaning.
  return fetch_text(port, address, kExecFile, Wrap::wake_only, {}, out);
}
int32_t QUILLON_CALL HM_terminal_id(int32_t port, int32_t address, char* out) {
  return fetch_text(port, address, kTerminalId, Wrap::wake_only, {}, out);
}

int32_t QUILLON_CALL HM_file_exist(int32_t port, int32_t address, const char* file) {
  const uint8_t terminal = address_byte(address);
  return with_power_saving(port, terminal, Wrap::wake_and_sleep, [&](platform::SerialPort& serial) {
    Reply reply;
    const LinkResult result = transact(serial, terminal, kFileExist, command_data(file), reply);
    if (result != kLinkFrame) return map_link(result, kUnexpected, kMapB);
    // Unlike the table-driven commands there is no unexpected value here: any result other than 0
    // gives QUILLON_RESULT_1.
    return reply.byte_at(kReplyBodyByte) == 0 ? QUILLON_OK : QUILLON_RESULT_1;
  });
}

int32_t QUILLON_CALL HM_ram_size(int32_t port, int32_t address, int32_t* r1, int32_t* r2,
                                 int32_t* r3, int32_t* r4, int32_t* r5) {
  // Comes before the outputs are cleared, so a port that is not open leaves the caller's numbers
  // as they were.
  if (!open_port(port)) return kNoPortResult;
  int32_t* outputs[] = {r1, r2, r3, r4, r5};
  for (int32_t* output : outputs) {
    // Cleared before the exchange, so a failed one leaves zeros and not old numbers. Null pointers
    // are allowed and skipped, here and when the results are stored.
    if (output) *output = 0;
  }
  const uint8_t terminal = address_byte(address);
  return with_power_saving(port, terminal, Wrap::wake_and_sleep, [&](platform::SerialPort& serial) {
    Reply reply;
    const LinkResult result = transact(serial, terminal, kRamSize, {}, reply);
    if (result != kLinkFrame) return map_link(result, kUnexpected, kMapB);
    RamReport report;
    // Fails for a reply too short to hold three numbers; the outputs then keep their zeros.
    if (!parse_ram_report(reply, report)) return kUnexpected;
    // A report with only three numbers leaves the last two entries as parse_ram_report reset them,
    // and they are copied out like the others.
    for (size_t i = 0; i < 5; ++i) {
      if (outputs[i]) *outputs[i] = report.values[i];
    }
    return QUILLON_OK;
  });
}

int32_t QUILLON_CALL HM_ups(int32_t port, int32_t address) {
  return run_simple(port, address_byte(address), kUps, {});
}

int32_t QUILLON_CALL HM_exe_size(int32_t port, int32_t address, int32_t number) {
  // Pads to three digits, so 7 gives "007". There is no range check: 1234 gives "<34", because '0'
  // + 12 is '<'.
  const char digits[] = {static_cast<char>('0' + number / 100),
                         static_cast<char>('0' + number % 100 / 10),
                         static_cast<char>('0' + number % 10)};
  // Like every command text, the data ends at a zero byte (a number out of
  // range can produce one).
  return run_simple(port, address_byte(address), kExeSize,
                    std::string_view(digits, strnlen(digits, sizeof digits)));
}

int32_t QUILLON_CALL HM_keypad(int32_t port, int32_t address, int32_t key) {
  constexpr int32_t kFirstPlainKey = 32;
  // Keys below 32 are shifted by '0', so key 5 sends '5' and key 10 sends ':'. From 32 on the key
  // is sent as its own character code, so 65 sends 'A'.
  return run_simple(port, address_byte(address), kKey,
                    one_byte(key < kFirstPlainKey ? key + '0' : key));
}

int32_t QUILLON_CALL HM_buzzer(int32_t port, int32_t address, int32_t count) {
  // A count of 3 travels as the character '3'. Counts above 9 run on through the character codes,
  // so 10 becomes ':'.
  return run_simple(port, address_byte(address), kBuzzer, one_byte(count + '0'));
}

int32_t QUILLON_CALL HM_system_font(int32_t port, int32_t address, int32_t value) {
  // The value travels as a raw byte, not as a digit, so 0 sends no data at all.
  return run_simple(port, address_byte(address), setting_text(kSystemFont), one_byte(value));
}

int32_t QUILLON_CALL HM_term_tab(int32_t port, int32_t address, const char* table) {
  return run_text_command(port, address, setting_text('T'), table);
}
int32_t QUILLON_CALL HM_comm_tab(int32_t port, int32_t address, const char* table) {
  return run_text_command(port, address, setting_text('C'), table);
}
int32_t QUILLON_CALL HM_dev_tab(int32_t port, int32_t address, const char* table) {
  return run_text_command(port, address, setting_text('V'), table);
}
int32_t QUILLON_CALL HM_bar_tab(int32_t port, int32_t address, const char* table) {
  return run_text_command(port, address, setting_text('B'), table);
}
int32_t QUILLON_CALL HM_date_time(int32_t port, int32_t address, const char* date_time) {
  return run_text_command(port, address, setting_text('M'), date_time);
}
int32_t QUILLON_CALL HM_password(int32_t port, int32_t address, const char* password) {
  return run_text_command(port, address, setting_text('P'), password);
}
int32_t QUILLON_CALL HM_320_record(int32_t port, int32_t address, const char* text) {
  // Runs without waking the terminal or sending it to sleep, as the rows of the two 320 commands
  // below do.
  return run_text_command(port, address, k320Record, text);
}
int32_t QUILLON_CALL HM_320_min_len(int32_t port, int32_t address, const char* text) {
  return run_text_command(port, address, k320MinLen, text);
}
int32_t QUILLON_CALL HM_320_field_port(int32_t port, int32_t address, const char* text) {
  return run_text_command(port, address, k320FieldPort, text);
}

// The keymap export is named "_HM_keymap@12", which every linker reads as a
// symbol version and refuses. It is built under a placeholder name of the
// same length, and the build renames it in the dynamic symbol table after
// linking (tools/rename_dynamic_symbol.py). Hosts bind it with dlsym.
QUILLON_API int32_t QUILLON_CALL keymap_export(int32_t port, int32_t address,
                                               int32_t value) __asm__("_HM_keymap_12");
// Sends the same command as HM_keypad but leaves small values unshifted: 5 goes out as byte 0x05
// here and as '5' there.
int32_t QUILLON_CALL keymap_export(int32_t port, int32_t address, int32_t value) {
  return run_simple(port, address_byte(address), kKey, one_byte(value));
}

}  // extern "C"

extern "C" {

int32_t QUILLON_CALL HM_power_saving_off(int32_t port, int32_t address) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  // Sends the wake command at once, whatever the power-saving status is, and leaves that status
  // unchanged. The local shared pointer keeps the port object alive during the attempts.
  return serial ? wake_terminal(*serial, address_byte(address)) : kNoPortResult;
}

int32_t QUILLON_CALL HM_power_saving_on(int32_t port, int32_t address) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  return serial ? sleep_terminal(*serial, address_byte(address)) : kNoPortResult;
}

int32_t QUILLON_CALL HM_set_power_saving_status(int32_t status) {
  // Stores the status unchecked and returns it. No command is sent; HM_set_address, for one,
  // treats any value other than 0 as on.
  return state().power_saving.status = status;
}
int32_t QUILLON_CALL HM_get_power_saving_status(void) {
  return state().power_saving.status;
}
int32_t QUILLON_CALL HM_get_power_saving_return(void) {
  // The code of the latest wake or sleep command, kept apart because a command that is followed by
  // a sleep can return its own result instead.
  return state().power_saving.last_return;
}

}  // extern "C"
