// The ferrund command-line tool run as a user runs it, against the simulated
// reader and card on a pseudo-terminal ("COM3", --port 2): output formats
// (the --json objects parsed), exit statuses, messages, keys kept out of
// sight, the trailer guard, and the same key files and images as
// ferrund-dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "card_blocks.h"
#include "card_fixture.h"
#include "card_format.h"
#include "key_load_codes.h"

namespace ferrund_test {
namespace {

using contactless_sim::AccessConditions;
using contactless_sim::kTransportKey;

// The first five bytes of this key also stand as text in the faulty key file of
// FailuresNameTheDeviceAndTheResult, which searches the messages for them; both have to change
// together.
const Key kKeyA1 = {0xA1, 0x5E, 0xC4, 0x3A, 0x77, 0x19};
const Key kKeyB1 = {0xB1, 0x6D, 0xE2, 0x4F, 0x88, 0x2C};

// A missing file reads as an empty string, so a run that left no output looks like one that
// printed nothing.
std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The separator goes between bytes, not before the first. Without one the result has the form of
// key files and --json data; with a space it has the form of the dump lines and the library's
// trace.
std::string hex_of(const uint8_t* bytes, size_t count, const char* separator = "") {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += separator;
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}
std::string key_hex(const Key& key, const char* separator = "") {
  return hex_of(key.data(), key.size(), separator);
}

using Leaves = std::map<std::string, std::string>;

// What one run left behind, copied out of the files so that it outlives the next run. A status of
// -1 means the process did not exit by itself, for example because a signal ended it.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Fixture that runs either tool as a process of its own, at once with tool() and dump_tool() or in
// the background with start() and wait_for(). All of these send output to the same two files, so a
// background run must be finished before another is started. json() turns --json output into a
// flat map that can be compared whole.
class ToolTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    rf_exit(handle_);  // the tool opens the reader itself
    // The reader was just closed, so its old handle number is dropped.
    handle_ = 0;
  }

  void TearDown() override {
    // Each file a test creates under dir_ needs its name here to be cleaned up; a name the test
    // did not use is simply not found.
    for (const char* name : {"keys", "out", "err", "json", "card.bin", "copy.bin", "lock.bin",
                             "bad", "dump_out", "dump_err"}) {
      std::remove((dir_ + name).c_str());
    }
    CardTest::TearDown();
  }

  // Key A of every sector the transport key, and `extra` lines.
  std::string key_file(const std::string& extra = "", int sectors = 16) {
    std::string text = "# keys\n";
    for (int sector = 0; sector < sectors; ++sector) {
      // Leaves out the transport line where extra gives key A itself, as a key given twice is
      // refused. The line break put in front lets the first line of extra match too, and keeps
      // sector 1 from matching inside "11 A". Lines with "b" or "B" do not count, so such a sector
      // keeps its transport key A.
      if (("\n" + extra).find("\n" + std::to_string(sector) + " A") != std::string::npos) continue;
      text += std::to_string(sector) + " A " + key_hex(kTransportKey) + "\n";
    }
    std::ofstream(dir_ + "keys") << text << extra;
    return dir_ + "keys";
  }

  // With exec the shell turns into the tool instead of starting it as a child. The process id
  // start() returns is therefore the tool's own: a signal sent to it reaches the tool, and the
  // wait status is the tool's. An assignment such as FERRUND_DEBUG=1 goes in front and is passed
  // on to it.
  std::string command(const std::string& program, const std::string& arguments,
                      const std::string& environment = "") {
    return environment + " exec " + program + " --port 2 " + arguments + " >" + dir_ + "out 2>" +
           dir_ + "err";
  }

  // Takes a wait status, which std::system and waitpid report in the same form, and picks up the
  // output. It must be called after the process has ended and before the next one opens the files
  // again.
  ToolRun finish(int status) {
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_text(dir_ + "out");
    run.err = read_text(dir_ + "err");
    return run;
  }

  ToolRun tool(const std::string& arguments, const std::string& environment = "") {
    return finish(std::system(command(FERRUND_TOOL_PATH, arguments, environment).c_str()));
  }
  ToolRun dump_tool(const std::string& arguments) {
    return finish(std::system(command(FERRUND_DUMP_PATH, arguments).c_str()));
  }

  // The tool started in the background; its exit status and output once done.
  pid_t start(const std::string& arguments) {
    // Built before the fork, so that the child has nothing left to do but replace itself.
    const std::string line = command(FERRUND_TOOL_PATH, arguments);
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      // Reached only when the shell could not be started. _exit leaves at once, without running
      // the test program's exit handlers or flushing its buffers a second time.
      _exit(127);
    }
    return pid;
  }
  ToolRun wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return finish(status);
  }

  // Standard error of the tool when it is a terminal (standard output goes
  // nowhere).
  std::string stderr_on_terminal(const std::string& arguments) {
    // A terminal of its own, apart from the one that stands for the reader. Nothing reads it while
    // the tool runs, so the tool's messages have to fit in the terminal's buffer.
    platform::PseudoTerminal terminal;
    const std::string line =
        std::string("exec ") + FERRUND_TOOL_PATH + " --port 2 " + arguments + " >/dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
      // Just standard error is moved to the terminal; the command line has already sent standard
      // output to /dev/null.
      const int fd = open(terminal.slave_path().c_str(), O_WRONLY);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The tool has ended, so all it wrote is waiting here. Without O_NONBLOCK the loop below could
    // hang on the read after the last byte; now that read returns at once with an error or 0 and
    // the loop ends.
    fcntl(terminal.master_fd(), F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(terminal.master_fd(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  // The leaves of a JSON text, as Python's json module reads it, by their
  // paths ("blocks/1/data" = "..."); {"unparsed": ...} when it is not JSON.
  Leaves json(const std::string& text) {
    // The text goes through a file rather than the command line, so its quotes need no escaping
    // for the shell.
    std::ofstream(dir_ + "json") << text;
    // The Python program stands between double quotes for the shell, so it must itself use single
    // quotes and hold no dollar sign or backquote.
    const std::string line = std::string(PYTHON_PATH) + " -c \"" +
                             "import json,sys\n"
                             "def walk(path, v):\n"
                             "  items = v.items() if isinstance(v, dict) else enumerate(v) if "
                             "isinstance(v, list) else None\n"
                             "  if items is None: print(path[1:] + '=' + str(v)); return\n"
                             "  for k, x in items: walk(path + '/' + str(k), x)\n"
                             "try: walk('', json.loads(open(sys.argv[1]).read()))\n"
                             "except ValueError as e: print('unparsed=' + str(e))\" " +
                             dir_ + "json";
    // If the pipe cannot be opened the map stays empty, and the comparison in the test fails.
    FILE* pipe = popen(line.c_str(), "r");
    Leaves leaves;
    char buffer[512];
    // One leaf per line. A line of more than 511 characters would arrive in pieces and be taken
    // for several leaves.
    while (pipe && fgets(buffer, sizeof buffer, pipe)) {
      std::string entry = buffer;
      if (!entry.empty() && entry.back() == '\n') entry.pop_back();
      // Split at the first equals sign, so a value may contain more of them: "blocks/1/data=4865"
      // gives the path "blocks/1/data" and the value "4865".
      const size_t equals = entry.find('=');
      leaves[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
    }
    if (pipe) pclose(pipe);
    return leaves;
  }

  // Text past 16 bytes is cut off and a shorter one is filled up with zeros: "block 200" takes 9
  // bytes and leaves 7 zeros.
  void set_text(MifareClassicCard& card, int block, const std::string& text) {
    contactless_sim::Block data{};
    std::copy(text.begin(), text.begin() + std::min(text.size(), data.size()), data.begin());
    card.set_block(block, data);
  }

  // Not a directory but the beginning of each file name. The process id in it keeps tests running
  // in parallel out of each other's files.
  std::string dir_ = ::testing::TempDir() + "ferrund_tool_" + std::to_string(getpid()) + "_";
};

TEST_F(ToolTest, InfoScanAndVersionInTextAndJson) {
  ToolRun run = tool("info");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("library: RF###DUVIRA-V4.01"), std::string::npos) << run.out;
  run = tool("--json info");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto info = json(run.out);
  EXPECT_EQ(info.size(), 2u);
  EXPECT_EQ(info.at("library"), "RF###DUVIRA-V4.01");
  // What the reader reports about itself is not fixed here, only that there is something.
  EXPECT_FALSE(info.at("reader").empty());
  // The length up to the first line break plus one equals the whole length only when that break is
  // the last character. Output with no line break at all fails as well.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')).size() + 1, run.out.size()) << "one line";

  run = tool("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "ferrund RF###DUVIRA-V4.01\n");

  struct Case {
    contactless_sim::ClassicSize size;
    uint32_t serial;
    const char* text;
    const char* size_byte;
  };
  const Case cases[] = {
      {contactless_sim::ClassicSize::k1k, 0x0BADCAFE,
       "card 0BADCAFE type 0004 size 08 (Mifare Classic 1K)\n", "08"},
      {contactless_sim::ClassicSize::k4k, 0x12345678,
       "card 12345678 type 0002 size 18 (Mifare Classic 4K)\n", "18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim_->insert_card(std::make_shared<MifareClassicCard>(c.size, c.serial));
    run = tool("scan");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.text);
    run = tool("scan --json");
    ASSERT_EQ(run.status, 0) << run.err;
    char serial[12];
    std::snprintf(serial, sizeof serial, "%08X", c.serial);
    // The expected leaves are cut out of the text line. "card ", 8 serial digits and " type " make
    // 19 characters, so the type starts at 19; the name of the card starts at 33, after the size
    // and an opening bracket, and is 17 long.
    const Leaves expected = {{"serial", serial},
                             {"type", std::string(c.text).substr(19, 4)},
                             {"size", c.size_byte},
                             {"kind", std::string(c.text).substr(33, 17)}};
    EXPECT_EQ(json(run.out), expected);
  }

  sim_->remove_card();
  run = tool("scan --json");
  // Status 4 stands for no card in the field. Even with --json nothing goes to standard output, so
  // a script never parses half a result.
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("COM3, " + pty_.slave_path() + "): no card in the field"),
            std::string::npos)
      << run.err;
}

TEST_F(ToolTest, ScanWaitsForACardUntilTheTimeLimitOrAStop) {
  sim_->remove_card();
  auto began = std::chrono::steady_clock::now();
  ToolRun run = tool("scan --wait --timeout 0.3");
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(run.status, 4) << run.err;
  // The lower bound shows that the tool used up its time limit; the upper one leaves room for
  // starting the process on a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  // A card comes while the tool waits.
  pid_t pid = start("scan --wait --timeout 10");
  // Gives the tool time to begin its wait. Should it start more slowly, it finds the card at its
  // first look and the checks still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim_->insert_card(
      std::make_shared<MifareClassicCard>(contactless_sim::ClassicSize::k1k, 0x600DF00D));
  run = wait_for(pid);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 13), "card 600DF00D");

  // Ctrl-C ends the wait at once, between two library calls.
  sim_->remove_card();
  // No time limit this time, so the signal is the one thing that ends this wait.
  pid = start("scan --wait");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  began = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  run = wait_for(pid);
  // 130 is 128 plus 2, the number of SIGINT, and it has to be returned by the tool itself: a
  // process killed by the signal would show as -1 here.
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
}

// Keys never show: not in the dump lines, not in --json, not in the
// library's trace, though the card shows key B (trailer condition 1).
TEST_F(ToolTest, ReadsBlocksAndSectorsWithTrailerKeysMasked) {
  set_text(*card_, 5, "Hello, world!");
  card_->set_trailer(1, kKeyA1, AccessConditions{0, 0, 0, 1}, kKeyB1);
  const std::string keys = key_file("1 A " + key_hex(kKeyA1) + "\n");

  ToolRun run = tool("--keys " + keys + " read s1");
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole text is compared, so column widths and the gap after eight bytes count too. In the
  // trailer both keys are masked in the hex and in the character column, while the access bytes
  // stay: 69 is the letter i, and FF, 07 and 80 print as dots.
  EXPECT_EQ(run.out,
            "   4  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "   5  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 21 00 00 00  |Hello, world!...|\n"
            "   6  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "   7  ** ** ** ** ** ** FF 07  80 69 ** ** ** ** ** **  |******...i******|\n");

  run = tool("--keys " + keys + " --json read s1", "FERRUND_DEBUG=1");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string zeros(32, '0');
  // The number in a path is the position in the list, not the block number: block 4 is at
  // blocks/0. Python prints the JSON value true as "True".
  const Leaves sector = {
      {"serial", "4D3C2B1A"},       {"sector", "1"},
      {"blocks/0/block", "4"},      {"blocks/0/data", zeros},
      {"blocks/1/block", "5"},      {"blocks/1/data", "48656C6C6F2C20776F726C6421000000"},
      {"blocks/2/block", "6"},      {"blocks/2/data", zeros},
      {"blocks/3/block", "7"},      {"blocks/3/data", "************FF078069************"},
      {"blocks/3/trailer", "True"}, {"blocks/3/access", "FF078069"}};
  EXPECT_EQ(json(run.out), sector);
  // Without this check the search for keys in standard error would also pass when no trace was
  // written.
  EXPECT_NE(run.err.find(">>"), std::string::npos) << "the library's trace is on";
  for (const Key& key : {kKeyA1, kKeyB1}) {
    // Both spellings are searched for, since --json writes the bytes together and the dump lines
    // and the trace write them apart.
    for (const char* separator : {"", " "}) {
      SCOPED_TRACE(key_hex(key, separator));
      EXPECT_EQ(run.out.find(key_hex(key, separator)), std::string::npos) << run.out;
      EXPECT_EQ(run.err.find(key_hex(key, separator)), std::string::npos) << run.err;
    }
  }

  run = tool("--keys " + keys + " --json read 5");
  ASSERT_EQ(run.status, 0) << run.err;
  // A single block carries no sector leaf, and a data block has neither trailer nor access.
  const Leaves block = {{"serial", "4D3C2B1A"},
                        {"blocks/0/block", "5"},
                        {"blocks/0/data", "48656C6C6F2C20776F726C6421000000"}};
  EXPECT_EQ(json(run.out), block);

  // A 4K card's sectors past 31 hold 16 blocks, the last its trailer.
  auto large = std::make_shared<MifareClassicCard>(contactless_sim::ClassicSize::k4k);
  set_text(*large, 200, "block 200");
  sim_->insert_card(large);
  run = tool("--keys " + key_file("", 40) + " read s36");
  ASSERT_EQ(run.status, 0) << run.err;
  // One line for each block of the sector, from 192 (128 + 4 * 16) to the trailer at 207.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 16);
  EXPECT_EQ(run.out.find(" 192  00"), 0u) << run.out;
  EXPECT_NE(run.out.find(" 200  62 6C 6F 63 6B 20 32 30  30 00"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" 207  ** ** ** ** ** ** FF 07  80 69 **"), std::string::npos) << run.out;
}

TEST_F(ToolTest, WritesBlocksAndRefusesTrailersWithoutForce) {
  // Sector 3: its data blocks take writes under key B only.
  const Key key_a3 = {0xA3, 0x10, 0xA3, 0xA3, 0xA3, 0xA3};
  // The two keys differ, so the tool must really choose between them: block 13 below is in sector
  // 3 and takes a write under key B, while block 5 is in sector 1 and has only the transport key
  // A.
  const Key key_b3 = {0xB3, 0xB3, 0x10, 0xB3, 0xB3, 0xB3};
  card_->set_trailer(3, key_a3, AccessConditions{4, 4, 4, 3}, key_b3);
  const std::string keys = key_file("3 A " + key_hex(key_a3) + "\n3 B " + key_hex(key_b3) + "\n");
  const std::string data = "48656C6C6F2C20776F726C6421000000";
  for (int block : {5, 13}) {
    SCOPED_TRACE(block);
    ToolRun run = tool("--keys " + keys + " write " + std::to_string(block) + " " + data);
    ASSERT_EQ(run.status, 0) << run.err;
    // Looked up in the simulated card, not in what the tool reported.
    EXPECT_EQ(hex_of(card_->block(block).data(), 16), data);
  }

  // A write the card acknowledges but does not keep.
  card_->drop_next_writes(1);
  ToolRun run = tool("--keys " + keys + " write 6 " + data);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("write of block 6 with key A gave -82 (" +
                         std::string(ferrund_strerror(FERRUND_E_VERIFY)) + ")"),
            std::string::npos)
      << run.err;

  // A trailer: refused before the reader is opened, its data (keys) not
  // repeated; written with --force.
  const std::string trailer = key_hex(kKeyA1) + "7F0788" + "69" + key_hex(kKeyB1);
  // Forgets the frames of the writes above, so that the check for no frames is about this run
  // alone.
  sim_->clear_frames();
  run = tool("--keys " + keys + " write 7 " + trailer);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(key_hex(kKeyA1)), std::string::npos) << run.err;
  EXPECT_TRUE(frames().empty());
  run = tool("--keys " + keys + " --force write 7 " + trailer, "FERRUND_DEBUG=1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(hex_of(card_->block(7).data(), 16), trailer);
  EXPECT_NE(run.err.find(">>"), std::string::npos) << "the library's trace is on";
  for (const Key& key : {kKeyA1, kKeyB1}) {
    // The trace goes to standard error with spaces between the bytes, so the key is searched for
    // there in that form.
    EXPECT_EQ(run.out.find(key_hex(key)), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(key_hex(key, " ")), std::string::npos) << run.err;
  }
}

TEST_F(ToolTest, ValueBlocks) {
  const std::string keys = key_file();
  set_text(*card_, 5, "no value here");
  struct Case {
    const char* arguments;
    int status;
    const char* output;  // standard output, or a part of standard error
  };
  // The cases run in this order on one card and build on each other: block 6 goes 100, 105, 100.
  // The decrement by 101 would go below 0. The increment by 4294967195 would give 4294967295, one
  // more than the largest value allowed. Reading 100 again afterwards shows that neither refused
  // change was kept.
  const Case cases[] = {
      {"value set 6 100", 0, "block 6: 100\n"},
      {"value inc 6 5", 0, "block 6: 105\n"},
      {"value dec 6 5", 0, "block 6: 100\n"},
      {"value dec 6 101", 1, "decrement of block 6 with key A gave -80"},
      {"value inc 6 4294967195", 1, "increment of block 6 with key A gave -81"},
      {"value get 6", 0, "block 6: 100\n"},
      {"value get 5", 1, "value read of block 5 with key A gave -49"},
      {"value get 7", 2, "the trailer of sector 1"},
      {"value set 6 4294967295", 2, "0 to 4294967294"},
      {"value add 6 1", 2, "get, set, inc or dec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = tool("--keys " + keys + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A run that succeeds has to print exactly the expected line; for one that fails a part of the
    // message is enough.
    if (c.status == 0) {
      EXPECT_EQ(run.out, c.output);
    } else {
      EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
    }
  }
  // A value block stores its value lowest byte first, so 100 stands in byte 0.
  EXPECT_EQ(card_->block(6)[0], 100) << "the refused changes changed nothing";
  const ToolRun run = tool("--keys " + keys + " --json value get 6");
  ASSERT_EQ(run.status, 0) << run.err;
  const Leaves value = {{"serial", "4D3C2B1A"}, {"block", "6"}, {"value", "100"}};
  EXPECT_EQ(json(run.out), value);
}

TEST_F(ToolTest, FailuresNameTheDeviceAndTheResult) {
  // The first line is good and the second has a key of 10 digits, so the message must give the
  // line number as 2 but not repeat the digits.
  std::ofstream(dir_ + "bad") << "0 A FFFFFFFFFFFF\n1 A A15EC43A77\n";
  // Sector 2 gets a key the card does not have; block 8, which a case below reads, is its first
  // block.
  const std::string keys = key_file("2 A " + key_hex(kKeyA1) + "\n");
  const std::string strerror_4 = ferrund_strerror(4);
  struct Case {
    const char* what;
    std::string arguments;
    // 1 when the work with the card fails or a key is missing from the file, 2 for a faulty
    // command line, 3 when the reader cannot be opened, 5 for a file that cannot be read or used.
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"no reader", "--port /nonexistent/tty info", 3,
       "cannot open the reader on /nonexistent/tty: -32 (" +
           std::string(ferrund_strerror(FERRUND_E_OPEN)) + ")"},
      {"wrong key", "--keys " + keys + " read 8", 1,
       "(COM3, " + pty_.slave_path() + "): sector 2: authentication with key A gave 4 (" +
           strerror_4 + ")"},
      {"no key", "--keys " + keys + " read s20", 1, "no key for sector 20 in the key file"},
      {"bad key file", "--keys " + dir_ + "bad read 1", 5, "key file line 2: a key is 12 hex"},
      {"no key file", "--keys " + dir_ + "none read 1", 5, "cannot read the key file"},
      {"no command", "", 2, "a command is needed"},
      {"unknown command", "erase", 2, "unknown command erase"},
      {"read without keys", "read 1", 2, "--keys FILE is needed"},
      {"block past 255", "--keys " + keys + " read 256", 2, "a block is 0 to 255"},
      {"sector past 39", "--keys " + keys + " read s40", 2, "s0 to s39"},
      {"short data", "--keys " + keys + " write 4 0011", 2, "32 hex digits"},
      {"--wait with read", "--keys " + keys + " --wait read 4", 2, "--wait is for scan"},
      {"unknown option", "--frob info", 2, "unknown option --frob"},
      {"time limit past 11 days", "--wait --timeout 1000001 scan", 2, "--timeout is a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // tool() puts --port 2 in front, so in the first case the later --port has to win for the open
    // to fail.
    const ToolRun run = tool(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("A15EC43A77"), std::string::npos) << "no key in a message";
  }
  const ToolRun help = tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--force"), std::string::npos);
  EXPECT_NE(help.out.find("locks the sector for good"), std::string::npos);
}

TEST_F(ToolTest, DumpAndRestoreAsFerrundDumpDoes) {
  for (int block = 1; block < 64; ++block) {
    if (block % 4 != 3) set_text(*card_, block, "block " + std::to_string(block));
  }
  // Trailer condition 3 shows neither key, so both have to come from the key file for the trailer
  // to be complete in the image.
  card_->set_trailer(1, kKeyA1, AccessConditions{0, 0, 0, 3}, kKeyB1);
  const std::string dump_keys =
      key_file("1 A " + key_hex(kKeyA1) + "\n1 b " + key_hex(kKeyB1) + "\n");
  ToolRun run = tool("--keys " + dump_keys + " dump " + dir_ + "card.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress bar where standard error is no terminal";
  // The same dump again with standard error on a terminal, because the progress bar is drawn there
  // alone.
  const std::string progress =
      stderr_on_terminal("--keys " + dump_keys + " dump " + dir_ + "card.bin");
  // The carriage return takes each new state back to the start of the line, over the one before.
  EXPECT_NE(progress.find("\rreading sector  1 of 16 ["), std::string::npos) << progress;
  EXPECT_NE(progress.find("\rreading sector 16 of 16 [" + std::string(28, '#')), std::string::npos)
      << progress;
  run = dump_tool("--keys " + dump_keys + " read " + dir_ + "copy.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string image = read_text(dir_ + "card.bin");
  ASSERT_EQ(image.size(), 1024u);
  // Both tools read the same card with the same key file, so the images must agree byte for byte,
  // including the keys filled into the trailers.
  EXPECT_EQ(image, read_text(dir_ + "copy.bin"));

  auto blank = std::make_shared<MifareClassicCard>();
  sim_->insert_card(blank);
  // The blank card opens with the transport keys. This call overwrites the file dump_keys names,
  // which is no longer needed by now.
  run = tool("--keys " + key_file() + " restore " + dir_ + "card.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(blank->block(5), card_->block(5));
  EXPECT_EQ(blank->block(7), card_->block(7)) << "the trailer with its keys";

  // A trailer that locks its sector: refused without --force, as
  // ferrund-dump refuses it without --allow-lock.
  auto fresh = std::make_shared<MifareClassicCard>();
  sim_->insert_card(fresh);
  std::vector<uint8_t> locking = fresh->image();
  const auto trailer =
      contactless_sim::trailer(kTransportKey, AccessConditions{0, 0, 0, 2}, kTransportKey);
  // Block 11, the trailer of sector 2, gets condition 2, after which no key can write the trailer
  // again.
  std::copy(trailer.begin(), trailer.end(), locking.begin() + 11 * 16);
  std::ofstream(dir_ + "lock.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(locking.data()), static_cast<long>(locking.size()));
  const std::string keys = key_file();
  sim_->clear_frames();
  run = tool("--keys " + keys + " restore " + dir_ + "lock.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("refusing sector 2 trailer (block 11)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
  EXPECT_TRUE(frames().empty());
  // No key file is given: the listing needs neither keys nor reader, but still ends with status 1
  // because of the locking trailer.
  run = tool("--dry-run restore " + dir_ + "lock.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("sector  2 block  11  trailer: key A ************"), std::string::npos)
      << run.out;
  run = tool("--keys " + keys + " --force restore " + dir_ + "lock.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole trailer is compared, so keys and access bytes both arrived.
  EXPECT_EQ(fresh->block(11), trailer);

  // A 4K image is not written to a 1K card; a file of no card size is a
  // file error.
  std::ofstream(dir_ + "copy.bin", std::ios::binary) << std::string(4096, '\0');
  EXPECT_EQ(tool("--keys " + keys + " restore " + dir_ + "copy.bin").status, 1);
  std::ofstream(dir_ + "copy.bin", std::ios::binary) << "abc";
  // The same three bytes make ferrund-dump end with status 1; this tool has a status of its own
  // for file errors.
  EXPECT_EQ(tool("--keys " + keys + " restore " + dir_ + "copy.bin").status, 5);
}

// Both tools read a key file the same way: each file accepted by both or
// refused by both with the same reason.
TEST_F(ToolTest, KeyFilesReadAsFerrundDumpReadsThem) {
  // Among these are a comment after a key, an empty line, a tab in front, lower-case digits and a
  // line ending in carriage return and line feed, then faults in the type, number, length, digits
  // and count of fields. What counts is that both tools judge each one alike.
  const char* files[] = {
      "0 A FFFFFFFFFFFF  # transport\n\n\t1 b ffffffffffff\r\n",
      "0 C FFFFFFFFFFFF\n",
      "0 A FFFFFFFFFFFF\n0 a 000000000000\n",
      "40 A FFFFFFFFFFFF\n",
      "1 A FFFFFFFFFFF\n",
      "1 A FFFFFFFFFFFG\n",
      "1 A FFFFFFFFFFFF extra\n",
      "01 A FFFFFFFFFFFF\n",
      "#0 A zz\n",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    std::ofstream(dir_ + "bad") << text;
    // With --size 4k and a 1K card in the field, an accepted key file still leads to a failure,
    // but a later one with its own message, so accepted and refused can be told apart without a
    // full dump.
    const ToolRun ours = tool("--keys " + dir_ + "bad --size 4k dump " + dir_ + "card.bin");
    const ToolRun theirs = dump_tool("--keys " + dir_ + "bad --size 4k read " + dir_ + "copy.bin");
    // Keeps what follows the last colon and space, since the beginnings of the two messages may
    // differ.
    const auto reason = [](const std::string& err) { return err.substr(err.rfind(": ") + 2); };
    // Accepted: both go on to find a 1K card where --size asks for 4K.
    const bool accepted = theirs.err.find("--size says") != std::string::npos;
    EXPECT_EQ(ours.err.find("--size says") != std::string::npos, accepted) << ours.err;
    // A refused key file is status 5 in this tool; an accepted one ends with 1 because the card
    // size does not fit.
    EXPECT_EQ(ours.status, accepted ? 1 : 5) << ours.err;
    if (!accepted) {
      EXPECT_EQ(reason(ours.err), reason(theirs.err));
    }
  }
}

// The shared layouts of the tools hold to the library's own: the key file's
// line reader is the key-load code file's, and every access-byte triple
// decodes alike.
TEST(ToolCardFormatTest, MatchesTheLibrary) {
  const char* texts[] = {"",
                         "\n\n",
                         "0 A FFFFFFFFFFFF\n",
                         "  a\tb  c # d e\n#x\n\nf",
                         "x#y z\r\nw \t\n",
                         "# only\n  # also\n1 2 3 4 5 6 7\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto ours = ferrund_dump::key_file_lines(text);
    const auto library = ferrund::key_file_lines(text);
    // Stops the test on a mismatch, so the loop below cannot run past the end of the shorter list.
    ASSERT_EQ(ours.size(), library.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].number, library[i].number);
      EXPECT_EQ(ours[i].fields, library[i].fields);
    }
  }
  // Two good keys, then one digit short, a letter that is no hex digit, one digit too many, a
  // leading space, and a 0x prefix that brings the length to 12.
  for (const char* digits : {"FFFFFFFFFFFF", "a0B1c2D3e4F5", "FFFFFFFFFFF", "FFFFFFFFFFFG",
                             "FFFFFFFFFFFFF", " FFFFFFFFFFF", "0x0000000000"}) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(ferrund_dump::parse_six_bytes(digits), ferrund::parse_six_bytes(digits));
  }
  for (const char* number : {"0", "15", "39", "40", "007", "", "1a", "-1", "99"}) {
    // 39 and 40 stand on either side of the limit; the others try leading zeros, an empty text, a
    // letter after a digit and a minus sign.
    SCOPED_TRACE(number);
    EXPECT_EQ(ferrund_dump::parse_small_number(number, 40),
              ferrund::parse_small_number(number, 40));
  }
  int valid = 0;
  // Runs through all 16777216 values of three bytes, the lowest eight bits being the first access
  // byte.
  for (uint32_t bits = 0; bits < (1u << 24); ++bits) {
    const uint8_t access[3] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                               static_cast<uint8_t>(bits >> 16)};
    const auto ours = ferrund_dump::access_conditions(access);
    const auto library = ferrund::access_conditions(access);
    // ASSERT rather than EXPECT, so that a fault in the decoding stops at the first triple instead
    // of filling the log with millions of lines.
    ASSERT_EQ(ours.has_value(), library.has_value()) << bits;
    if (!ours) continue;
    ++valid;
    ASSERT_TRUE(std::equal(ours->begin(), ours->end(), library->begin())) << bits;
  }
  // Four conditions of 3 bits make 12 bits, or 4096 choices. The other 12 bits are their inverted
  // copies and are fixed by the choice, so each one has a single valid triple.
  EXPECT_EQ(valid, 4096) << "every choice of the four conditions, once";
}

TEST(ToolCompletionTest, OffersCommandsOptionsAndTheirValues) {
  struct Case {
    const char* words;
    // Position of the word being completed, counted from 0 with the command itself: in "ferrund
    // --port 2 --keys k sc" the word "sc" is number 5.
    int current;
    const char* expected;
  };
  const Case cases[] = {
      {"ferrund ''", 1, "info scan read write value dump restore"},
      {"ferrund --port 2 --keys k sc", 5, "scan"},
      {"ferrund --keys k value ''", 4, "get set inc dec"},
      {"ferrund value get ''", 3, ""},
      {"ferrund --si", 1, "--size"},
      {"ferrund --size ''", 2, "1k 4k"},
      {"ferrund --baud 1", 2, "1200 14400 19200 115200"},
      {"ferrund read --js", 2, "--json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // Sourced in a bash of its own, as an interactive shell sources it.
    const std::string script =
        ::testing::TempDir() + "ferrund_completion_" + std::to_string(getpid()) + ".sh";
    // Sets the variables bash fills in when Tab is pressed, calls the completion function directly
    // and prints its replies on one line. The words go in unquoted, so bash splits them and ''
    // becomes an empty word.
    std::ofstream(script) << ". " << FERRUND_COMPLETION_PATH << "\nCOMP_WORDS=(" << c.words
                          << ")\nCOMP_CWORD=" << c.current
                          << "\n_ferrund\necho \"${COMPREPLY[*]}\"\n";
    FILE* pipe = popen(("bash " + script).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string reply;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) reply += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(script.c_str());
    // The order of the replies counts as well. With nothing to offer, echo still prints a line
    // break, so the expected text is never quite empty.
    EXPECT_EQ(reply, std::string(c.expected) + "\n");
  }
}

}  // namespace
}  // namespace ferrund_test
