// The corvil tool run as a user runs it, against the simulated reader on a
// pseudo-terminal ("COM3", --port COM3): output formats (the hex dump line
// by line, --json parsed), exit statuses, the write's confirmation and code
// file, a failing script block, the progress bar on a terminal, and the
// bash completion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the test, not as an error here.
std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Byte i is (i * 7 + salt) mod 256. As 7 is odd, 256 bytes in a row all differ, so data read from
// a wrong offset does not match. With salt 1, byte 14 is 14 * 7 + 1 = 99, or 0x63.
Bytes pattern(size_t n, uint8_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + salt);
  return b;
}

// The members of a flat JSON object: strings unquoted, other values as text.
std::map<std::string, std::string> json_members(const std::string& text) {
  std::map<std::string, std::string> members;
  // Group 1 is the member's name, group 2 the whole value, group 3 the inside of a quoted string.
  // No space is accepted around the colon, and escapes inside a string stay as written.
  const std::regex member(R"re("([a-z_]+)":("((?:[^"\\]|\\.)*)"|[-0-9a-z]+))re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), member);
       it != std::sregex_iterator(); ++it) {
    // Group 3 also matches for "", so an empty string gives empty text while a bare null gives
    // "null". Of two members with one name the later wins.
    members[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
  }
  return members;
}

// What one run left behind: the exit status, or -1 if the tool did not exit by itself, and the
// text of its two output files.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Gives each test a scratch directory and runs the real executable in it through the shell, while
// the simulated reader answers on the port. Tests put files with put(), insert a card, call
// tool(), then look at the ToolRun, the files and the card's memory.
class Tool : public SimulatedReader {
 protected:
  Tool() { open_on_setup_ = false; }  // the tool opens the reader itself
  void SetUp() override {
    SimulatedReader::SetUp();
    // mkdtemp replaces the X's in place, so the name has to be a writable array.
    char name[] = "/tmp/corvil_tool_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = std::string(name) + "/";
  }
  void TearDown() override {
    ASSERT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
    SimulatedReader::TearDown();
  }
  std::string path(const char* name) const { return dir_ + name; }
  void put(const char* name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  void put(const char* name, const Bytes& bytes) const {
    put(name, std::string(bytes.begin(), bytes.end()));
  }
  // Runs corvil --port COM3 ARGUMENTS in the test's directory, standard
  // input from `input` (a pipe's worth of text), output in files.
  ToolRun tool(const std::string& arguments, const std::string& stderr_to = "",
               const std::string& stdin_from = "") {
    // With this empty file as its input the tool meets end of file at once and sees no terminal,
    // unless stdin_from names another source.
    put("in", "");
    // The cd comes before the redirections, so "out", "err" and file names in the arguments are
    // relative to the test's directory, while a terminal's absolute name still works. exec
    // replaces the shell, so the status is the tool's own. As --port COM3 stands first, a --port
    // in the arguments comes after it.
    const std::string line = "cd " + dir_ + " && exec " + CORVIL_TOOL_PATH + " --port COM3 " +
                             arguments + " <" + (stdin_from.empty() ? "in" : stdin_from) +
                             " >out 2>" + (stderr_to.empty() ? "err" : stderr_to);
    const int status = std::system(line.c_str());
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_text(path("out"));
    // When stderr_to sends the errors elsewhere, this reads whatever an earlier run left in "err",
    // or nothing.
    run.err = read_text(path("err"));
    return run;
  }
  // The reader and the test share the card, so a test can set memory before a run and check it
  // afterwards. It serves the MemoryCard kinds; other models go through make_card_model.
  std::shared_ptr<corvil_sim::MemoryCard> insert(const char* name) {
    auto card = corvil_sim::make_card(name);
    reader_.insert_card(card);
    return card;
  }
  std::string dir_;
};

TEST_F(Tool, InfoShowsTheReaderAndWhetherACardIsIn) {
  ToolRun run = tool("info");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("reader:  SIM-RDR-V1.0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("card:    none"), std::string::npos) << run.out;

  insert("sle4442");
  run = tool("--json info");
  EXPECT_EQ(run.status, 0) << run.err;
  auto info = json_members(run.out);
  EXPECT_EQ(info["reader"], "SIM-RDR-V1.0");
  EXPECT_EQ(info["card_present"], "true");
  EXPECT_NE(info["card_state"], "0");
  EXPECT_NE(info["library"].find("RDP"), std::string::npos);
}

TEST_F(Tool, DetectNamesTheCardOrFailsWithNoCard) {
  const struct {
    const char* card;  // null: the slot is empty
    int status;
    const char* type;
    const char* name;
  } cases[] = {
      {"sle4442", 0, "21", "4442"}, {"card1604b", 0, "53", "1604b"},
      {"at24c64", 0, "7", "24c64"}, {"at93c46a", 0, "60", "93c46a"},
      {nullptr, 4, "0", "null"},
  };
  // Each card is taken out at the end of its round, which the last row relies on: it expects
  // status 4 from an empty slot.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card ? c.card : "no card");
    if (c.card) reader_.insert_card(corvil_sim::make_card_model(c.card));
    ToolRun run = tool("--json detect");
    EXPECT_EQ(run.status, c.status) << run.err;
    auto detected = json_members(run.out);
    EXPECT_EQ(detected["type"], c.type);
    EXPECT_EQ(detected["name"], c.name);
    if (c.card) {
      run = tool("detect");
      // rfind with position 0 tests for a prefix, such as "4442 (type 21, ", and leaves the rest
      // of the line open.
      EXPECT_EQ(run.out.rfind(std::string(c.name) + " (type " + c.type + ", ", 0), 0u) << run.out;
      reader_.remove_card();
    }
  }
}

TEST_F(Tool, ReadPrintsAHexDumpWithOffsetsAndText) {
  auto card = insert("sle4442");
  Bytes bytes = pattern(256, 1);
  const std::string text = "Corvil card\n";
  // The text fills bytes 16 to 27, so the read from 14 shows two pattern bytes (63 6A), the twelve
  // of text with the line end as a dot, then the pattern again from byte 28 (28 * 7 + 1 = 197,
  // C5). Twenty bytes make one full line and one of four, which checks the padding.
  std::copy(text.begin(), text.end(), bytes.begin() + 16);
  card->set_memory(0, bytes);
  const ToolRun run = tool("read 4442 14 20");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "0000000E  63 6A 43 6F 72 76 69 6C  20 63 61 72 64 0A C5 CC  |cjCorvil card...|\n"
            "0000001E  D3 DA E1 E8                                       |....|\n");
}

TEST_F(Tool, ReadToAFileMovesTheRawBytesOfEveryLayout) {
  const struct {
    const char* card;
    const char* arguments;
    // It differs from the offset in the arguments where zones are used: offset 4 in zone 1 of the
    // card102 is byte 22 + 4 = 26 of its memory.
    size_t card_offset;  // where the bytes lie in the simulated card's memory
    size_t count;
  } cases[] = {
      {"sle4442", "read 4442", 0, 256},
      {"at24c64", "read 24c64 8000 192", 8000, 192},
      {"card102", "--zone 1 read 102 4 60", 22 + 4, 60},
      {"at93c46a", "read 93c46a 10 100", 10, 100},
      {"at45d041", "read 45d041 200 4000", 200, 4000},  // pieces across page ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto model = corvil_sim::make_card_model(c.card);
    Bytes expected;
    // The two card classes are reached by separate casts, though both offer set_memory and memory.
    // The expected bytes are read back from the model, so the file is compared with what the card
    // really holds.
    if (auto m = std::dynamic_pointer_cast<corvil_sim::MemoryCard>(model)) {
      m->set_memory(c.card_offset, pattern(c.count, 3));
      expected = m->memory(c.card_offset, c.count);
    } else if (auto f = std::dynamic_pointer_cast<corvil_sim::PagedFlashCard>(model)) {
      f->set_memory(c.card_offset, pattern(c.count, 3));
      expected = f->memory(c.card_offset, c.count);
    }
    reader_.insert_card(model);
    // Every round writes the same dump.bin. The 192 bytes after the first round's 256 would not
    // compare equal if the old file's tail were left in place.
    const ToolRun run = tool(std::string(c.arguments) + " -o dump.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    const std::string dump = read_text(path("dump.bin"));
    EXPECT_EQ(Bytes(dump.begin(), dump.end()), expected);
    reader_.remove_card();
  }
}

TEST_F(Tool, WriteAsksOrTakesYesAndPresentsTheCodeFromAFile) {
  auto card = insert("sle4442");
  // The refused writes and the "n" answer below are all measured against this copy.
  const Bytes before = card->memory();
  put("data.bin", std::string("PERSONAL"));
  put("code", "# the transport code\nFF FF FF\n");
  put("wrong", "12 34 56\n");

  // A pipe cannot answer the question: nothing is written.
  ToolRun run = tool("--code-file code write 4442 64 data.bin");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--yes"), std::string::npos) << run.err;
  // Without the code the card refuses; a wrong code is refused too, and
  // never shown.
  run = tool("--yes write 4442 64 data.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("COM3 ("), std::string::npos) << run.err;
  // The refusal is recognised by the library's own text for the result -0x94, so a change of
  // wording there does not break the test.
  EXPECT_NE(run.err.find(corvil_strerror(-0x94)), std::string::npos) << run.err;
  run = tool("--yes --code-file wrong write 4442 64 data.bin");
  EXPECT_EQ(run.status, 1);
  // The wrong code is looked for both as spaced in the file and run together.
  EXPECT_EQ(run.err.find("12 34"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("1234"), std::string::npos) << run.err;
  EXPECT_EQ(card->memory(), before);

  // On a terminal the tool asks: "n" writes nothing, "y" writes.
  for (const char* answer : {"n\n", "y\n"}) {
    int master = -1, slave = -1;
    char slave_name[128];
    ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
    // The answer is queued before the tool starts and waits in the terminal until it is read; its
    // line end completes the line. Both ends stay open until the run is over, or the queued answer
    // could be lost.
    ASSERT_EQ(write(master, answer, 2), 2);
    // Only the input is the terminal here. Errors still go to the "err" file, where the question
    // is then looked up.
    run = tool("--code-file code write 4442 64 data.bin", "", slave_name);
    close(slave);
    close(master);
    EXPECT_NE(run.err.find("Write 8 bytes to the 4442 card at offset 64 on COM3 ("),
              std::string::npos)
        << run.err;
    if (answer[0] == 'n') {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(card->memory(), before);
    }
  }
  // run still holds the last round, the one answered "y".
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(card->memory(64, 8), Bytes({'P', 'E', 'R', 'S', 'O', 'N', 'A', 'L'}));
  // Overwrites the bytes from the "y" round, so the next check cannot pass on what that round
  // wrote.
  card->set_memory(64, Bytes(8, 0xFF));
  run = tool("--yes --code-file code write 4442 64 data.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(card->memory(64, 8), Bytes({'P', 'E', 'R', 'S', 'O', 'N', 'A', 'L'}));

  // These two bytes are valid hexadecimal but too few for the three-byte code, which counts as a
  // file error.
  put("short", "FF FF\n");
  EXPECT_EQ(tool("--yes --code-file short write 4442 64 data.bin").status, 5);
  // 250 + 8 = 258, beyond the card's 256 bytes.
  EXPECT_EQ(tool("--yes write 4442 250 data.bin").status, 2);  // past the end
  EXPECT_EQ(tool("--yes write 4442 0 missing.bin").status, 5);
}

TEST_F(Tool, RunShowsTheFailingBlockAndWhatItSaid) {
  auto card = insert("sle4442");
  card->set_memory(0, pattern(256, 9));
  // Block 0 reads without a code and succeeds; block 1 writes with no code presented, so the card
  // refuses it. Blocks count from 0, hence "block 1" for the second.
  put("card.scr",
      "srd_4442(h, 0, 16, \"head.bin/wb\") {}\n"
      "swr_4442(h, 32, 0) { 0x12, 0x34 }\n");
  ToolRun run = tool("run card.scr");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("block 1 failed: " + std::string(corvil_strerror(-0x94))),
            std::string::npos)
      << run.err;
  // The block is shown without the line end that separates it from block 0, indented by two
  // spaces.
  EXPECT_NE(run.err.find("\n  swr_4442(h, 32, 0) { 0x12, 0x34 }\n"), std::string::npos) << run.err;
  // The work of the block before the failure is kept.
  EXPECT_EQ(read_text(path("head.bin")).size(), 16u);

  // The missing ')' makes this a script error, status 6, unlike the card's refusal above, status
  // 1.
  put("bad.scr", "srd_4442(h, 0, 16 {}\n");
  EXPECT_EQ(tool("run bad.scr").status, 6);
  // The same write as in card.scr, now after the code, so the missing code alone explains the
  // earlier failure.
  put("good.scr",
      "csc_4442(h, 3) { 0xFF, 0xFF, 0xFF }\n"
      "swr_4442(h, 32, 0) { 0x12, 0x34 }\n");
  EXPECT_EQ(tool("run good.scr").status, 0);
  EXPECT_EQ(card->memory(32, 2), Bytes({0x12, 0x34}));
}

TEST_F(Tool, ProgressBarOnATerminalOnlyWhenItIsOne) {
  auto card = insert("at24c64");
  // Standard error on a pseudo-terminal, the bar forced on (this read is
  // shorter than the second after which it shows by itself).
  int master = -1, slave = -1;
  char slave_name[128];
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  // Nobody reads the master while the tool runs, so all that it draws has to fit in the terminal's
  // buffer or the tool would block.
  ToolRun run = tool("--progress read 24c64 0 2048 -o dump.bin", slave_name);
  EXPECT_EQ(run.status, 0);
  // With the last slave end closed, read on the master fails once the buffer is drained, which
  // ends the loop below; the 100 ms poll limit covers the case where nothing more comes.
  close(slave);
  std::string screen;
  char buffer[4096];
  pollfd pending{master, POLLIN, 0};
  while (poll(&pending, 1, 100) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  // Each redraw starts with a carriage return and the bar's opening bracket.
  EXPECT_NE(screen.find("\r["), std::string::npos) << screen;
  EXPECT_NE(screen.find("100%  2048 of 2048 bytes"), std::string::npos) << screen;
  EXPECT_EQ(read_text(path("dump.bin")).size(), 2048u);

  // A pipe gets no bar unless it is forced.
  run = tool("read 24c64 0 2048 -o dump.bin");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.err.empty()) << run.err;
  (void)card;
}

TEST_F(Tool, ExitStatusesTellTheKindOfFailure) {
  // The tool takes the device path for a port name from the environment, as the expected "COM9
  // (/nonexistent/corvil-tool)" shows. The child inherits it, and it stays set for later tests in
  // this process.
  setenv("COM9", "/nonexistent/corvil-tool", 1);
  // Status 2 is a fault in the command line, 3 a reader that cannot be opened, 4 no card, 5 a
  // file. No card is inserted, so the rows with 2 also show that arguments are checked before the
  // card is missed.
  const struct {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"frobnicate", 2, "unknown command"},
      {"read 9999", 2, "unknown card type 9999"},
      {"read 1604 0 4", 2, "needs --zone"},
      {"read 4442 300 1", 2, "OFFSET COUNT"},
      {"--bogus info", 2, "unknown option --bogus"},
      {"--port COM9 info", 3, "COM9 (/nonexistent/corvil-tool): cannot open the reader"},
      {"read 4442", 4, "no card"},
      {"run missing.scr", 5, "cannot read missing.scr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = tool(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  ToolRun run = tool("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
  run = tool("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("corvil RDP", 0), 0u) << run.out;
}

TEST(ToolCompletion, OffersCommandsTypesOptionsAndFiles) {
  const struct {
    const char* words;
    // Index into the words of the one being completed, with the command itself as 0. An empty word
    // is written '' so that bash still counts it.
    int current;
    const char* expected;
  } cases[] = {
      {"corvil ''", 1, "info detect read write run types"},
      {"corvil --port COM3 de", 3, "detect"},
      {"corvil read 24c", 2, "24c01a 24c02 24c04 24c08 24c16 24c32 24c64"},
      {"corvil --zone 1 write 1604", 4, "1604 1604b 1604c"},
      {"corvil read 4442 ''", 3, ""},
      {"corvil --co", 1, "--code-file"},
      {"corvil --baud 96", 2, "9600"},
      {"corvil --port CO", 2, "COM1 COM2 COM3 COM4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    // Sourced in a bash of its own, as an interactive shell sources it.
    const std::string script =
        ::testing::TempDir() + "corvil_completion_" + std::to_string(getpid()) + ".sh";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before bash starts. "${COMPREPLY[*]}" joins the offers with spaces; with none, echo prints
    // an empty line.
    std::ofstream(script) << ". " << CORVIL_COMPLETION_PATH << "\nCOMP_WORDS=(" << c.words
                          << ")\nCOMP_CWORD=" << c.current
                          << "\n_corvil\necho \"${COMPREPLY[*]}\"\n";
    FILE* pipe = popen(("bash " + script).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string reply;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) reply += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    // Removed after pclose has waited for bash, which may read its script piece by piece.
    std::remove(script.c_str());
    EXPECT_EQ(reply, std::string(c.expected) + "\n");
  }
}

}  // namespace
}  // namespace corvil_test
