// Terminal commands against simulated terminals: the result map of every
// command, the data each sends, listings, memory reports and returned texts.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "terminal_line.h"

// The keymap export under its placeholder name in the static build of the
// library (the shared library's name for it is tested in shared_library_test).
extern "C" int32_t keymap_export(int32_t port, int32_t address,
                                 int32_t value) __asm__("_HM_keymap_12");

namespace quillon_test {
namespace {

using namespace std::string_literals;

using quillon_sim::Reply;
using Commands = TerminalLine;

// A terminal's reply data: header byte, reply letter, then the result byte
// or text.
std::string reply_data(char letter, const std::string& body) {
  // The braces build a two-character string from the header byte and the letter. The body is a
  // std::string so that zero bytes in it reach the simulated terminal.
  return std::string{static_cast<char>(kTerminal), letter} + body;
}
// Built by count and character, because a result byte of 0 would end a C string and leave the
// reply without its result.
std::string result_frame(char letter, int result_byte) {
  return reply_data(letter, std::string(1, static_cast<char>(result_byte)));
}

// Shared targets for the commands in the table below that return text or numbers. The table checks
// return codes alone, so what one case leaves here does not matter to the next.
char out_text[4096];
int32_t numbers[5];

// One command with the letter it must send and the code it must return for six different replies.
// The codes are written as plain numbers, so a constant whose value changes shows up as a failure
// here.
struct CommandCase {
  const char* name;
  char letter;
  std::function<int32_t()> run;
  // Codes for the replies ACK, EOT, and frames with result byte 0, 1, 2, 3.
  int32_t ack, eot, frame0, frame1, frame2, frame3;
};

// Builds the table that the reply test walks through and the link failure test searches by name.
// Commands differ in what they accept: warm_start wants an ACK and takes a frame as an unexpected
// reply (5), exec wants a frame and takes an ACK as unexpected, and run accepts either. Where the
// frame carries text, as for dir, the bytes 0 to 3 are ordinary text and give 0. exec_file is
// mixed: a lone byte 1 means no program (53), while 0, 2 and 3 pass as text.
std::vector<CommandCase> command_cases() {
  const int32_t p = kPort, t = kTerminal;
  // Wraps a command that takes one text argument and always passes "x". It captures the function
  // pointer by value, so the returned callable outlives this helper.
  auto text = [](int32_t (*f)(int32_t, int32_t, const char*)) {
    return [f] { return f(kPort, kTerminal, "x"); };
  };
  return {
      {"warm_start", 'A', [=] { return HM_warm_start(p, t); }, 0, 5, 5, 5, 5, 5},
      {"cold_start", 'H', [=] { return HM_cold_start(p, t); }, 0, 5, 5, 5, 5, 5},
      {"kermit", 'k', [=] { return HM_kermit(p, t); }, 0, 5, 5, 5, 5, 5},
      {"exec", 'X', text(HM_exec), 5, 5, 0, 48, 49, 5},
      {"run", 'X', text(HM_run), 0, 5, 0, 48, 49, 5},
      {"delete", 'E', text(HM_delete), 5, 5, 0, 48, 49, 5},
      {"dir", 'D', [=] { return HM_dir(p, t, out_text); }, 5, 5, 0, 0, 0, 0},
      {"send_data", '0', text(HM_send_data), 0, 5, 5, 5, 5, 5},
      {"upload_mode", 'Q', [=] { return HM_upload_mode(p, t); }, 5, 5, 0, 80, 5, 5},
      {"sendback", '9', [=] { return HM_sendback(p, t, "x", out_text); }, 5, 5, 0, 0, 0, 0},
      {"autoboot", 'O', text(HM_autoboot), 0, 5, 0, 48, 49, 5},
      {"set_address", '5', [=] { return HM_set_address(p, t, t); }, 5, 5, 0, 2, 5, 5},
      {"exec_file", 'I', [=] { return HM_exec_file(p, t, out_text); }, 5, 5, 0, 53, 0, 0},
      {"terminal_id", 'R', [=] { return HM_terminal_id(p, t, out_text); }, 5, 5, 0, 0, 0, 0},
      {"file_exist", 'J', text(HM_file_exist), 5, 5, 0, 48, 48, 48},
      {"ups", 'F', [=] { return HM_ups(p, t); }, 0, 5, 5, 5, 5, 5},
      {"exe_size", 'F', [=] { return HM_exe_size(p, t, 1); }, 5, 5, 0, 64, 65, 5},
      {"keypad", 'K', [=] { return HM_keypad(p, t, 1); }, 0, 5, 5, 5, 5, 5},
      {"keymap", 'K', [=] { return keymap_export(p, t, 'a'); }, 0, 5, 5, 5, 5, 5},
      {"buzzer", 'N', [=] { return HM_buzzer(p, t, 1); }, 0, 5, 5, 5, 5, 5},
      {"system_font", 'f', [=] { return HM_system_font(p, t, 1); }, 5, 5, 0, 2, 5, 5},
      {"term_tab", 'T', text(HM_term_tab), 5, 5, 0, 2, 5, 5},
      {"comm_tab", 'C', text(HM_comm_tab), 5, 5, 0, 2, 5, 5},
      {"dev_tab", 'V', text(HM_dev_tab), 5, 5, 0, 2, 5, 5},
      {"bar_tab", 'B', text(HM_bar_tab), 5, 5, 0, 2, 5, 5},
      {"date_time", 'M', text(HM_date_time), 5, 5, 0, 2, 5, 5},
      {"password", 'P', text(HM_password), 5, 5, 0, 2, 5, 5},
      {"320_record", '?', text(HM_320_record), 0, 5, 5, 5, 5, 5},
      {"320_min_len", '@', text(HM_320_min_len), 0, 5, 0, 2, 5, 5},
      {"320_field_port", '>', text(HM_320_field_port), 0, 5, 0, 2, 5, 5},
      {"ram_size", 'G',
       [=] {
         return HM_ram_size(p, t, &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4]);
       },
       5, 5, 5, 5, 5, 5},  // a three-byte report is too short to read
  };
}

// Gives each command the six replies one at a time. Besides the code, it checks that a single
// packet with the right letter went out, so a command that repeats itself after an EOT or an
// unwelcome frame fails even if its final code is right.
TEST_F(Commands, EachReplyKindMapsToTheCommandsCode) {
  for (const auto& c : command_cases()) {
    const std::pair<Reply, int32_t> replies[] = {
        {Reply::ack(), c.ack},
        {Reply::eot(), c.eot},
        {Reply::frame(result_frame(c.letter, 0)), c.frame0},
        {Reply::frame(result_frame(c.letter, 1)), c.frame1},
        {Reply::frame(result_frame(c.letter, 2)), c.frame2},
        {Reply::frame(result_frame(c.letter, 3)), c.frame3},
    };
    for (const auto& [reply, code] : replies) {
      // The log is emptied for each reply, otherwise the packets of earlier replies would be
      // counted with this one's.
      clear_log();
      sim.script(kTerminal, c.letter, reply);
      EXPECT_EQ(c.run(), code) << c.name << " reply " << static_cast<int>(reply.kind) << " "
                               << reply.bytes.size();
      EXPECT_EQ(commands_received(), std::string(1, c.letter)) << c.name;
    }
  }
}

// Runs three kinds of link failure for a sample of commands. NAKs give 3 and silence gives 4
// throughout, but damaged frames split the commands: warm_start, cold_start, exec and dir report
// them like a NAK (3), the others with a code of their own (6).
TEST_F(Commands, LinkFailuresMapPerCommand) {
  // {name, NAK on ten sends, eleven bad frames, silence}
  struct Case {
    const char* name;
    char letter;
    int32_t nak, bad_frames, silence;
  } cases[] = {
      {"warm_start", 'A', 3, 3, 4}, {"cold_start", 'H', 3, 3, 4}, {"exec", 'X', 3, 3, 4},
      {"dir", 'D', 3, 3, 4},        {"autoboot", 'O', 3, 6, 4},   {"sendback", '9', 3, 6, 4},
      {"ram_size", 'G', 3, 6, 4},   {"file_exist", 'J', 3, 6, 4}, {"320_min_len", '@', 3, 6, 4},
  };
  for (const auto& c : cases) {
    // The table is kept in a local because the reference below points into it. A name in the cases
    // must match one in the table, as the search result is dereferenced at once.
    const auto all = command_cases();
    const auto& command = *std::find_if(all.begin(), all.end(), [&](const CommandCase& k) {
      return std::string(k.name) == c.name;
    });
    // Ten NAKs use up the ten sends of one exchange, so the command gives up instead of getting
    // through on a later send.
    sim.nak_next_packets(10);
    EXPECT_EQ(command.run(), c.nak) << c.name;
    // Clears any NAKs still pending, so that the next step meets damaged frames and nothing else.
    sim.nak_next_packets(0);
    // The scripted frame is a good one that would give success if it arrived whole; the code
    // therefore comes from the damage. The host answers each of the eleven damaged frames with a
    // NAK, which is the count awaited below.
    sim.script(kTerminal, c.letter, Reply::frame(result_frame(c.letter, 0)));
    sim.corrupt_next_frames(11);
    clear_log();
    EXPECT_EQ(command.run(), c.bad_frames) << c.name;
    // The terminal repeats its frame after the last NAK; let that land
    // before the next exchange purges the line.
    EXPECT_TRUE(eventually([&] { return sim.host_naks() == 11; })) << c.name;
    sim.script(kTerminal, c.letter, Reply::silence());
    // Silence costs the full waiting time, so it is cut for this step alone. It is put back at the
    // end of the pass because the next command's first two steps need replies to arrive in time on
    // a slow machine.
    HM_set_time_out(kShortTimeOutMs);
    EXPECT_EQ(command.run(), c.silence) << c.name;
    HM_set_time_out(kGenerousTimeOutMs);
  }
}

// Checks the bytes on the wire for commands whose argument is a number. exe_size sends three
// digits padded with zeros, so 45 becomes "045"; for -4800 the hundreds digit is -48, which added
// to '0' (48) gives the zero byte that ends the text. keypad sends 5 as the digit "5" but 65 as
// the character "A", while keymap sends 5 as the raw byte 0x05.
TEST_F(Commands, DataBytesOfNumberAndKeyCommands) {
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    char command;
    std::string data;
  } cases[] = {
      {"exe_size 45", [] { return HM_exe_size(kPort, kTerminal, 45); }, 'F', "045"},
      {"exe_size 999", [] { return HM_exe_size(kPort, kTerminal, 999); }, 'F', "999"},
      // Out of range: a digit that comes out as a zero byte ends the text.
      {"exe_size -4800", [] { return HM_exe_size(kPort, kTerminal, -4800); }, 'F', ""},
      {"buzzer 3", [] { return HM_buzzer(kPort, kTerminal, 3); }, 'N', "3"},
      {"keypad 5", [] { return HM_keypad(kPort, kTerminal, 5); }, 'K', "5"},
      {"keypad 65", [] { return HM_keypad(kPort, kTerminal, 65); }, 'K', "A"},
      {"keymap 5", [] { return keymap_export(kPort, kTerminal, 5); }, 'K', "\x05"},
      {"keymap 0 is empty", [] { return keymap_export(kPort, kTerminal, 0); }, 'K', ""},
      {"font 0 is empty", [] { return HM_system_font(kPort, kTerminal, 0); }, 'f', ""},
      {"set_address", [] { return HM_set_address(kPort, kTerminal, '2'); }, '5', "2"},
  };
  for (const auto& c : cases) {
    clear_log();
    // The return code is ignored on purpose: how replies map to codes is tested above, and here
    // just the packet sent counts.
    c.run();
    const quillon_sim::Packet packet = last_packet();
    EXPECT_EQ(packet.command, c.command) << c.name;
    EXPECT_EQ(packet.data, c.data) << c.name;
  }
}

TEST_F(Commands, DirectoryListingFollowsContinuations) {
  // Two replies: header bytes, A.DAT and a backslash; then header bytes and B.DAT.
  sim.script(kTerminal, 'D', Reply::frame(reply_data('D', "A.DAT\\")));
  // Scripted replies are used in the order they were queued. The first ends with a backslash,
  // which asks for another 'D' command; this one does not, so the listing stops after it.
  sim.script(kTerminal, 'D', Reply::frame(reply_data('D', "B.DAT")));
  char out[64] = "stale";
  // The buffer starts with old text to show that the listing replaces it and is not appended. The
  // backslash turns into a comma between the two replies, which makes 5 + 1 + 5 = 11 characters.
  EXPECT_EQ(HM_dir(kPort, kTerminal, out), QUILLON_OK);
  EXPECT_STREQ(out, "A.DAT,B.DAT");
  EXPECT_EQ(HM_get_return_string_length(kPort), 11);

  // The model terminal, three names per reply.
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) {
    // Seven names at three per reply arrive as 3, 3 and 1, which is why three 'D' commands are
    // expected below.
    for (const char* name : {"A.DAT", "B.DAT", "C.EXE", "D.DAT", "E.TXT", "F.TXT", "G.DAT"}) {
      t.files[name] = "content";
    }
  });
  clear_log();
  EXPECT_EQ(HM_dir(kPort, kTerminal, out), QUILLON_OK);
  EXPECT_STREQ(out, "A.DAT,B.DAT,C.EXE,D.DAT,E.TXT,F.TXT,G.DAT");
  EXPECT_EQ(commands_received(), "DDD");
}

// A listing that fails part way leaves the names already received in the caller's buffer. The
// comma after A.DAT stays, as the first reply announced more; a listing that ends normally on a
// reply without names drops it.
TEST_F(Commands, DirectoryFailureKeepsWhatArrived) {
  // The first reply must still make it in time on a loaded machine.
  HM_set_time_out(kGenerousTimeOutMs / 4);
  sim.script(kTerminal, 'D', Reply::frame(reply_data('D', "A.DAT\\")));
  sim.script(kTerminal, 'D', Reply::silence());
  char out[64] = {};
  EXPECT_EQ(HM_dir(kPort, kTerminal, out), QUILLON_TIMEOUT);
  EXPECT_STREQ(out, "A.DAT,");
}

// Reply bytes count from 0: byte 0 a header byte, byte 1 the letter, and the
// result byte or text from byte 2. Each row is one terminal's reply data and
// what the command makes of it.
TEST_F(Commands, ReplyBytesCountFromTheHeaderByte) {
  // Runs the command; returns its code and what it hands the host as text.
  using Run = std::function<int32_t(std::string & shown)>;
  // The runners below share one signature so that commands with and without a text result fit the
  // same table. Those without text leave `shown` untouched, and their rows expect it empty.
  const Run exec = [](std::string&) { return HM_exec(kPort, kTerminal, "MENU.EXE"); };
  const Run file_exist = [](std::string&) { return HM_file_exist(kPort, kTerminal, "A.DAT"); };
  const Run upload_mode = [](std::string&) { return HM_upload_mode(kPort, kTerminal); };
  const Run exe_size = [](std::string&) { return HM_exe_size(kPort, kTerminal, 45); };
  const Run set_address = [](std::string&) { return HM_set_address(kPort, kTerminal, kTerminal); };
  const Run date_time = [](std::string&) {
    return HM_date_time(kPort, kTerminal, "20261215093000");
  };
  // Adapts a command that takes port, address and a text buffer. The buffer starts zeroed, so a
  // command that writes nothing, such as exec_file without a program, shows as an empty string.
  auto into_text = [](auto command) {
    return Run([command](std::string& shown) {
      char out[256] = {};
      const int32_t code = command(kPort, kTerminal, out);
      shown = out;
      return code;
    });
  };
  const Run sendback = [](std::string& shown) {
    char out[256] = {};
    const int32_t code = HM_sendback(kPort, kTerminal, "hello", out);
    shown = out;
    return code;
  };
  // Turns the five numbers into one string with a space after each, the last included; the
  // expected texts in the table therefore end with a space.
  const Run ram_size = [](std::string& shown) {
    int32_t r[5] = {};
    const int32_t code = HM_ram_size(kPort, kTerminal, &r[0], &r[1], &r[2], &r[3], &r[4]);
    for (int32_t value : r) shown += std::to_string(value) + " ";
    return code;
  };
  // Each reply is written out byte by byte as the terminal sends it, starting with the header byte
  // '1'. Rows whose result byte is 0 need the s suffix, or the literal would end before that byte.
  // In the 14-character memory report the digits split by fours, 0128 0064 0032; in the
  // 19-character one they split 128 064 032 1024 2048.
  struct Case {
    const char* name;
    char command;
    std::vector<std::string> replies;
    Run run;
    int32_t code;
    std::string shown;
  } cases[] = {
      {"exec result 0", 'X', {"1X\x00"s}, exec, QUILLON_OK, ""},
      {"exec result 1", 'X', {"1X\x01"}, exec, QUILLON_RESULT_1, ""},
      {"exec result 2", 'X', {"1X\x02"}, exec, QUILLON_RESULT_2, ""},
      {"exec result 3", 'X', {"1X\x03"}, exec, QUILLON_UNEXPECTED_REPLY, ""},
      {"file_exist result 1", 'J', {"1J\x01"}, file_exist, QUILLON_RESULT_1, ""},
      {"upload_mode result 1", 'Q', {"1Q\x01"}, upload_mode, QUILLON_UPLOAD_MODE_REFUSED, ""},
      {"exe_size result 2", 'F', {"1F\x02"}, exe_size, QUILLON_EXE_SIZE_2, ""},
      {"set_address result 1", '5', {"15\x01"}, set_address, QUILLON_REFUSED, ""},
      {"date_time result 0", 'M', {"1M\x00"s}, date_time, QUILLON_OK, ""},
      {"sendback text", '9', {"19hello"}, sendback, QUILLON_OK, "hello"},
      {"terminal_id text", 'R', {"1RQT-2 2.1"}, into_text(HM_terminal_id), QUILLON_OK, "QT-2 2.1"},
      {"exec_file result 1", 'I', {"1I\x01"}, into_text(HM_exec_file), QUILLON_NO_PROGRAM, ""},
      {"exec_file text", 'I', {"1IMENU.EXE"}, into_text(HM_exec_file), QUILLON_OK, "MENU.EXE"},
      {"dir: two header bytes, then names",
       'D',
       {"1DA.DAT\\", "1DB.DAT"},
       into_text(HM_dir),
       QUILLON_OK,
       "A.DAT,B.DAT"},
      {"dir: a backslash at byte 2 is skipped",
       'D',
       {"1D\\A.DAT"},
       into_text(HM_dir),
       QUILLON_OK,
       "A.DAT"},
      {"ram_size: 14 characters, digits to byte 13",
       'G',
       {"1G012800640032"},
       ram_size,
       QUILLON_OK,
       "128 64 32 0 0 "},
      {"ram_size: 19 characters, digits to byte 18",
       'G',
       {"1G12806403210242048"},
       ram_size,
       QUILLON_OK,
       "128 64 32 1024 2048 "},
  };
  for (const auto& c : cases) {
    // All replies of a row are queued before the command runs, since a listing fetches its second
    // reply within the same call.
    for (const auto& reply : c.replies) sim.script(kTerminal, c.command, Reply::frame(reply));
    std::string shown;
    EXPECT_EQ(c.run(shown), c.code) << c.name;
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

// A listing ends at a reply that holds nothing after its header but
// backslashes. The terminal's own store then holds one file, Z.DAT, so a
// listing that asks once too often shows it.
TEST_F(Commands, DirectoryEndsAtAReplyWithoutNames) {
  // The expected commands matter as much as the listing: a reply of backslashes alone must end it,
  // although a final backslash after names asks for more. After "A.DAT\" and then "\" the result
  // is "A.DAT", without the comma that would have joined a further name.
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // scripted; empty: the model with no files
    std::string listing;
    std::string commands;
  } cases[] = {
      {"header only", {"1D"}, "", "D"},
      {"only the final backslash", {"1D\\"}, "", "D"},
      {"two backslashes", {"1D\\\\"}, "", "D"},
      {"names, then a reply without names", {"1DA.DAT\\", "1D\\"}, "A.DAT", "DD"},
      {"a terminal with no files", {}, "", "D"},
  };
  // Bounds the listing, so that a listing that never ends shows as a wrong
  // result rather than a test that never ends.
  HM_set_text_buffer_size(64);
  for (const auto& c : cases) {
    // The store is emptied first because the previous case may have left Z.DAT in it. The last
    // case has no scripted replies and relies on the model's own answer for an empty store, so it
    // gets no file.
    sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) {
      t.files.clear();
      if (!c.replies.empty()) t.files["Z.DAT"] = "z";
    });
    for (const auto& reply : c.replies) sim.script(kTerminal, 'D', Reply::frame(reply));
    clear_log();
    // Old text in the buffer shows that an empty listing still writes its closing zero; an
    // untouched buffer would read "stale".
    char out[64] = "stale";
    EXPECT_EQ(HM_dir(kPort, kTerminal, out), QUILLON_OK) << c.name;
    EXPECT_EQ(std::string(out), c.listing) << c.name;
    EXPECT_EQ(commands_received(), c.commands) << c.name;
    // The recorded length follows the listing down to 0, so an empty result also replaces the
    // length left by the case before.
    EXPECT_EQ(HM_get_return_string_length(kPort), static_cast<int32_t>(c.listing.size()));
  }
}

TEST_F(Commands, DirectoryListingThatNeverEndsIsCutAfterItsReplyLimit) {
  HM_set_ESC_delay(0);
  // Queues ten replies more than the limit, each promising another. The cut must then come from
  // the library's own count and not from the script running out, after which Z.DAT would end the
  // listing normally.
  for (int i = 0; i < QUILLON_DIR_MAX_REPLIES + 10; ++i) {
    sim.script(kTerminal, 'D', Reply::frame("1DX\\"));
  }
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.files["Z.DAT"] = "z"; });
  // Needs room for two characters per reply and the closing zero, so raising
  // QUILLON_DIR_MAX_REPLIES may call for a larger buffer.
  static char out[4096];
  EXPECT_EQ(HM_dir(kPort, kTerminal, out), QUILLON_TEXT_TOO_LONG);
  EXPECT_EQ(commands_received(), std::string(QUILLON_DIR_MAX_REPLIES, 'D'));
  std::string expected;
  // The last accepted reply also promised more, so its comma is kept and the text ends with one.
  for (int i = 0; i < QUILLON_DIR_MAX_REPLIES; ++i) expected += "X,";
  EXPECT_EQ(std::string(out), expected);
}

// The size set by the host includes the closing zero: with 8, seven characters fit and the zero
// goes to index 7. The buffer is larger than that and filled with '#', so a write past the limit
// shows at index 8.
TEST_F(Commands, TextBufferSizeBoundsWhatIsWritten) {
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) {
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT"}) t.files[name] = "x";
    // One name per reply puts the cut inside the second reply: "A.DAT," takes six of the seven
    // characters, leaving one for the B.
    t.names_per_listing_reply = 1;
  });
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(HM_set_text_buffer_size(8), 8);
  EXPECT_EQ(HM_dir(kPort, kTerminal, out), QUILLON_TEXT_TOO_LONG);
  EXPECT_STREQ(out, "A.DAT,B");
  EXPECT_EQ(out[8], '#') << "written past the buffer size";
  // The recorded length is that of the shortened text, not of the listing the terminal could have
  // sent.
  EXPECT_EQ(HM_get_return_string_length(kPort), 7);

  // The same limit holds for a text that comes in a single reply: ten characters are cut to the
  // first seven. The refill removes the traces of the listing, so index 8 is tested afresh.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(HM_sendback(kPort, kTerminal, "0123456789", out), QUILLON_TEXT_TOO_LONG);
  EXPECT_STREQ(out, "0123456");
  EXPECT_EQ(out[8], '#');
}

// The length of the report decides how its digits are split. Twelve digits are three groups of
// four; nine are three groups of three; seventeen add two groups of four to those three. With ten
// digits the last is left over and ignored, and five are too few for three numbers. The character
// counts beside the rows include the header byte and the letter.
TEST_F(Commands, MemoryReportForms) {
  struct Case {
    std::string digits;  // after the header byte and the letter
    int32_t code;
    int32_t values[5];
  } cases[] = {
      {"012800640032", QUILLON_OK, {128, 64, 32, 0, 0}},             // 14 characters
      {"12806403210242048", QUILLON_OK, {128, 64, 32, 1024, 2048}},  // 19 characters
      {"128064032", QUILLON_OK, {128, 64, 32, 0, 0}},                // 11 characters
      {"1280640321", QUILLON_OK, {128, 64, 32, 0, 0}},               // 12: no fourth number
      {"12806", QUILLON_UNEXPECTED_REPLY, {0, 0, 0, 0, 0}},          // too short
  };
  for (const auto& c : cases) {
    sim.with_terminal(kTerminal, [&](quillon_sim::Terminal& t) { t.ram_report = c.digits; });
    // Starts at -1 so that a number left unwritten can be told from one set to 0. Numbers missing
    // from the report come back as 0, and so do all five when the report is too short.
    int32_t r[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(HM_ram_size(kPort, kTerminal, &r[0], &r[1], &r[2], &r[3], &r[4]), c.code) << c.digits;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i], c.values[i]) << c.digits << " number " << i + 1;
  }
}

// Checks that each text command records the length of what it returned, for its port and for port
// 0. The steps build on one another: exec_file finds no program until exec has started one, so its
// two calls must stay on either side of the exec.
TEST_F(Commands, TextsFromTheTerminalAndTheirLengths) {
  char out[256];
  EXPECT_EQ(HM_sendback(kPort, kTerminal, "hello", out), QUILLON_OK);
  EXPECT_STREQ(out, "hello");
  EXPECT_EQ(HM_get_return_string_length(kPort), 5);

  EXPECT_EQ(HM_terminal_id(kPort, kTerminal, out), QUILLON_OK);
  EXPECT_STREQ(out, "QT-SIM 1.0");
  EXPECT_EQ(HM_get_return_string_length(kPort), 10);
  EXPECT_EQ(HM_get_return_string_length(0), 10) << "port 0 reads the last length on any port";

  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.files["SALES.EXE"] = "prog"; });
  EXPECT_EQ(HM_exec_file(kPort, kTerminal, out), QUILLON_NO_PROGRAM);
  EXPECT_EQ(HM_exec(kPort, kTerminal, "SALES.EXE"), QUILLON_OK);
  EXPECT_EQ(HM_exec_file(kPort, kTerminal, out), QUILLON_OK);
  EXPECT_STREQ(out, "SALES.EXE");
}

// A reply that ends right after its letter carries an empty text: the host
// gets an empty string (the sanitizer build also checks that no copy is made
// from the missing text).
TEST_F(Commands, RepliesWithNothingAfterTheLetterGiveEmptyTexts) {
  // These three commands hand the text after the letter straight to the host, so an empty one must
  // come out as a success with an empty string, not as a failed reply.
  struct Case {
    const char* name;
    char letter;
    std::function<int32_t(char*)> run;
  };
  const Case cases[] = {
      {"sendback", '9', [](char* out) { return HM_sendback(kPort, kTerminal, "x", out); }},
      {"exec_file", 'I', [](char* out) { return HM_exec_file(kPort, kTerminal, out); }},
      {"terminal_id", 'R', [](char* out) { return HM_terminal_id(kPort, kTerminal, out); }},
  };
  for (const Case& c : cases) {
    // Size 0 sets no limit here, 1 leaves room for the closing zero alone, and 254 is the full
    // size of the buffer. An empty text fits in each.
    for (int32_t text_buffer_size : {0, 1, 254}) {
      char out[254];
      // Lifts the limit before the preparing call: with the size of 1 from the pass before, the
      // terminal's identity would be cut and the assertion would fail. That call records a length
      // above 0, so the 0 checked at the end must come from the command under test.
      HM_set_text_buffer_size(0);
      ASSERT_EQ(HM_terminal_id(kPort, kTerminal, out), QUILLON_OK);  // a length to replace
      HM_set_text_buffer_size(text_buffer_size);
      sim.script(kTerminal, static_cast<uint8_t>(c.letter), Reply::frame(reply_data(c.letter, "")));
      // Filled with a visible character so that a zero at the start proves the command wrote it.
      std::memset(out, 'x', sizeof out);
      EXPECT_EQ(c.run(out), QUILLON_OK) << c.name << " " << text_buffer_size;
      EXPECT_EQ(out[0], '\0') << c.name << " " << text_buffer_size;
      EXPECT_EQ(HM_get_return_string_length(kPort), 0) << c.name << " " << text_buffer_size;
    }
  }
}

// The first poll takes the terminal's single record and sets the length to its 6 characters. The
// second finds nothing: the caller's length stays as it was and is also recorded as the returned
// text length, so a host must look at the code before it trusts the length.
TEST_F(Commands, PollCopiesRecordsOrKeepsTheCallersLength) {
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.poll_records = {"0042,3"}; });
  char out[256] = {};
  int32_t length = 0;
  EXPECT_EQ(HM_poll(kPort, kTerminal, out, &length), QUILLON_OK);
  EXPECT_STREQ(out, "0042,3");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(HM_get_return_string_length(kPort), 6);

  // A value that differs from the 6 of the first poll, so a leftover length cannot pass for the
  // caller's.
  length = 31;
  EXPECT_EQ(HM_poll(kPort, kTerminal, out, &length), QUILLON_NOTHING_TO_SEND);
  EXPECT_EQ(length, 31);
  EXPECT_EQ(HM_get_return_string_length(kPort), 31);
  // A poll is marked as such in the packet log, which tells it from a command packet.
  EXPECT_EQ(packets().back().poll, true);
}

// Checks the simulated terminal itself, on whose behaviour the other tests lean. The order
// matters: the same file is found, deleted, then missing, and a second delete of it reports result
// 1.
TEST_F(Commands, TerminalModelCarriesOutCommands) {
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.files["OLD.DAT"] = "x"; });
  EXPECT_EQ(HM_file_exist(kPort, kTerminal, "OLD.DAT"), QUILLON_OK);
  EXPECT_EQ(HM_delete(kPort, kTerminal, "OLD.DAT"), QUILLON_OK);
  EXPECT_EQ(HM_file_exist(kPort, kTerminal, "OLD.DAT"), QUILLON_RESULT_1);
  EXPECT_EQ(HM_delete(kPort, kTerminal, "OLD.DAT"), QUILLON_RESULT_1);
  EXPECT_EQ(HM_date_time(kPort, kTerminal, "20261215063000"), QUILLON_OK);
  // A date that is not made of digits is refused. The clock read below must still hold the earlier
  // value, which shows that the refused one was not stored.
  EXPECT_EQ(HM_date_time(kPort, kTerminal, "soon"), QUILLON_REFUSED);
  EXPECT_EQ(HM_buzzer(kPort, kTerminal, 2), QUILLON_OK);
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) {
    EXPECT_EQ(t.clock, "20261215063000");
    EXPECT_EQ(t.buzzes, std::vector<int>{2});
  });
}

}  // namespace
}  // namespace quillon_test
