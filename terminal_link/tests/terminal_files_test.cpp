// Transfers through the exports against the terminal simulator's own file
// store, as a host uses them: a binary file goes up and comes back byte for
// byte, faults at a chosen block of a transfer, the tester stream heard by
// the terminals told of it, and the same link reached through the modem
// simulator.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link_state.h"
#include "modem_line.h"
#include "temp_dir.h"
#include "terminal_line.h"

namespace quillon_test {
namespace {

using quillon_sim::BlockFault;
using quillon_sim::Terminal;

constexpr size_t kBlock = QUILLON_TRANSFER_BLOCK_SIZE;

class TerminalStore : public TerminalLine {
 protected:
  void SetUp() override {
    TerminalLine::SetUp();
    HM_set_NAK_delay(1);
  }
  void TearDown() override {
    HM_set_Tester_delay(300);
    TerminalLine::TearDown();
  }
  std::string terminal_file(const std::string& name) {
    return sim.with_terminal(kTerminal, [&](Terminal& t) {
      auto it = t.files.find(name);
      return it == t.files.end() ? std::string("<none>") : it->second;
    });
  }
  void put_terminal_file(const std::string& name, const std::string& content) {
    sim.with_terminal(kTerminal, [&](Terminal& t) { t.files[name] = content; });
  }
  TempDir dir;
};

// Up from the terminal and back down under another name, in one call and
// stepwise: zero bytes, 0x80-0xFF and every escaped byte survive whole.
TEST_F(TerminalStore, BinaryFileRoundTripsByteForByte) {
  // No ESC delay: the host's ACK of a block may still be on its way when the
  // next exchange begins, and must not be lost there (the terminal would
  // send the block again).
  HM_set_ESC_delay(0);
  const std::string content = binary_bytes(5000);
  put_terminal_file("BIN.DAT", content);
  for (bool stepwise : {false, true}) {
    SCOPED_TRACE(stepwise ? "stepwise" : "one call");
    const std::string path = dir.path(stepwise ? "STEP.DAT" : "ONE.DAT");
    std::string buffer = path;
    const std::string copy = stepwise ? "COPY2.DAT" : "COPY1.DAT";
    if (stepwise) {
      ASSERT_EQ(HM_upload1(kPort, kTerminal, "BIN.DAT", buffer.data()), QUILLON_OK);
      int32_t total = 0, count = 0, code;
      while ((code = HM_upload2(&total, &count)) == QUILLON_MORE_BLOCKS) {
      }
      EXPECT_EQ(code, QUILLON_OK);
      EXPECT_EQ(total, 5000);
      EXPECT_EQ(count, 42);
      int32_t size = 0;
      ASSERT_EQ(HM_download1(kPort, kTerminal, path.c_str(), copy.c_str(), &size), QUILLON_OK);
      EXPECT_EQ(size, 5000);
      while ((code = HM_download2(&total, &count)) == QUILLON_MORE_BLOCKS) {
      }
      EXPECT_EQ(code, QUILLON_OK);
      EXPECT_EQ(total, 5000);
      EXPECT_EQ(count, 42);
    } else {
      ASSERT_EQ(HM_upload(kPort, kTerminal, "BIN.DAT", buffer.data()), QUILLON_OK);
      EXPECT_EQ(HM_download(kPort, kTerminal, path.c_str(), copy.c_str()), QUILLON_OK);
    }
    EXPECT_TRUE(read_file(path) == content) << "the host file differs";
    EXPECT_TRUE(terminal_file(copy) == content) << "the terminal's copy differs";
  }
  sim.with_terminal(kTerminal, [](Terminal& t) {
    for (const auto& record : t.transfers) {
      EXPECT_TRUE(record.completed);
      EXPECT_EQ(record.block_sizes.size(), 42u);
      EXPECT_EQ(record.block_sizes.front(), kBlock);
      EXPECT_EQ(record.block_sizes.back(), 5000 % kBlock);
    }
  });
}

TEST_F(TerminalStore, UploadOfAFileTheTerminalDoesNotHaveCreatesNothing) {
  const std::string path = dir.path("NONE.DAT");
  std::string buffer = path;
  EXPECT_EQ(HM_upload(kPort, kTerminal, "NONE.DAT", buffer.data()), QUILLON_NO_FILE);
  EXPECT_FALSE(file_exists(path));
  EXPECT_EQ(HM_upload1(kPort, kTerminal, "NONE.DAT", buffer.data()), QUILLON_NO_FILE);
  EXPECT_EQ(HM_upload2(nullptr, nullptr), QUILLON_NO_TRANSFER);
  EXPECT_FALSE(file_exists(path));
}

// A fault at the k-th block (the end counts as the last block): recovered
// where the protocol resends, else the transfer's code, with what came so
// far kept in the host file.
TEST_F(TerminalStore, FaultsAtABlockOfATransfer) {
  const std::string content = binary_bytes(250);
  struct Case {
    const char* name;
    bool upload;
    int block;
    BlockFault fault;
    int times;
    int32_t code;
    size_t kept;  // upload: bytes in the host file afterwards
  } cases[] = {
      {"upload, NAK at block 2", true, 2, BlockFault::nak, 3, QUILLON_OK, 250},
      {"upload, bad check at block 2, resent", true, 2, BlockFault::corrupt, 3, QUILLON_OK, 250},
      {"upload, bad check on the end frame", true, 4, BlockFault::corrupt, 2, QUILLON_OK, 250},
      {"upload, eleven bad checks at block 2", true, 2, BlockFault::corrupt, 11, QUILLON_NAK, 120},
      {"upload, EOT at block 3", true, 3, BlockFault::eot, 1, QUILLON_NO_FILE, 240},
      {"upload, silent at block 2", true, 2, BlockFault::silence, 1, QUILLON_TIMEOUT, 120},
      {"download, NAK at block 2", false, 2, BlockFault::nak, 3, QUILLON_OK, 0},
      {"download, NAK ten times at block 2", false, 2, BlockFault::nak, 10, QUILLON_NAK, 0},
      {"download, silent at block 3", false, 3, BlockFault::silence, 1, QUILLON_TIMEOUT, 0},
      {"download, EOT at the end", false, 4, BlockFault::eot, 1, QUILLON_UNEXPECTED_REPLY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HM_set_time_out(c.fault == BlockFault::silence ? kSilenceTimeOutMs : kGenerousTimeOutMs);
    sim.with_terminal(kTerminal, [&](Terminal& t) {
      t.files.clear();
      t.transfer = {};
      t.files["F.BIN"] = content;
    });
    sim.fault_block(c.block, c.fault, c.times);
    const std::string path = dir.path("F.BIN");
    ::unlink(path.c_str());
    if (c.upload) {
      std::string buffer = path;
      EXPECT_EQ(HM_upload(kPort, kTerminal, "F.BIN", buffer.data()), c.code);
      if (c.fault == BlockFault::corrupt) drain_line();
      EXPECT_EQ(read_file(path), content.substr(0, c.kept));
    } else {
      write_file(path, content);
      EXPECT_EQ(HM_download(kPort, kTerminal, path.c_str(), "G.BIN"), c.code);
      EXPECT_EQ(terminal_file("G.BIN"), c.code == QUILLON_OK ? content : "<none>");
    }
    sim.clear_block_faults();
  }
}

TEST_F(TerminalStore, TesterStreamReachesTheTerminalToldOfIt) {
  constexpr int32_t kTesterDelayMs = 200;
  HM_set_Tester_delay(kTesterDelayMs);
  const std::string content = binary_bytes(250);
  const std::string path = dir.path("TEST.PRG");
  write_file(path, content);
  EXPECT_EQ(HM_Tester_Download_Initial(kPort, kTerminal, "TEST.PRG"), QUILLON_OK);
  EXPECT_EQ(HM_Tester_Downloading(kPort, path.c_str()), QUILLON_TESTER_STREAMED);
  EXPECT_EQ(HM_Tester_Download_Finish(kPort, kTerminal), QUILLON_OK);
  const quillon_sim::TesterStream stream = sim.tester_stream();
  EXPECT_EQ(stream.image, content);
  EXPECT_EQ(stream.block_sizes, (std::vector<size_t>{120, 120, 10}));
  EXPECT_TRUE(stream.finished);
  EXPECT_EQ(stream.bad_blocks, 0);
  // The pauses are checked where the host writes (transfer_test.cpp): the
  // simulator's thread may read a loaded machine's packets together.
  EXPECT_EQ(terminal_file("TEST.PRG"), content);
}

// The modem simulator with a line of terminals behind it: commands and
// their results, a dial, a transfer through the call, the escape back to
// command mode and a hang-up; and an answer line longer than the library
// keeps.
TEST(ModemToTerminals, DialTransferEscapeAndHangUp) {
  // Slower than the other tests' clock: the modem thread must see the
  // guard times around the escape on a loaded machine.
  platform::ScaledClock fast_clock{5};
  platform::ScopedClock use_fast_clock{fast_clock};
  quillon_sim::ModemLine line;
  line.terminals().add_terminal('1');
  const std::string content = binary_bytes(1000);
  line.terminals().with_terminal('1', [&](Terminal& t) { t.files["VIA.DAT"] = content; });
  line.start();
  line.modem().set_escape_timing({.guard_ms = 50, .max_plus_gap_ms = 1000});
  constexpr int32_t kModemPort = 12;
  setenv("COM12", line.host_path().c_str(), 1);
  ASSERT_EQ(HM_OpenCommPort(kModemPort, 6, 8, 0, 1), 1);
  HM_set_time_out(kGenerousTimeOutMs);
  constexpr int32_t kWait = kGenerousTimeOutMs;

  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATZ", kWait), QUILLON_MODEM_OK);  // echo on
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATE7", kWait), QUILLON_MODEM_ERROR);
  line.modem().script("ATI", quillon_sim::ModemReply::line("CONNECT" + std::string(150, '9')));
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATI", kWait), QUILLON_MODEM_CONNECT);
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATE0", kWait), QUILLON_MODEM_OK);
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATD5551234", kWait), QUILLON_MODEM_CONNECT);

  TempDir dir;
  std::string path = dir.path("VIA.DAT");
  EXPECT_EQ(HM_upload(kModemPort, '1', "VIA.DAT", path.data()), QUILLON_OK);
  EXPECT_TRUE(read_file(path) == content) << "the host file differs";

  EXPECT_EQ(HC_modem_cmd_mode(kModemPort, kWait), QUILLON_MODEM_OK);
  EXPECT_EQ(line.modem().escapes(), 1);
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATH", kWait), QUILLON_MODEM_OK);
  EXPECT_FALSE(line.modem().connected());
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATO", kWait), QUILLON_MODEM_NO_CARRIER);
  HM_CloseCommPort(kModemPort);
  HM_set_time_out(400);
  line.stop();
  // The three '+' of the escape reach the terminals, as a modem in data
  // mode passes them on before it knows them for an escape; every other
  // byte kept to the terminals' protocol.
  EXPECT_EQ(line.terminals().violations(), 3) << line.terminals().violation_log();
}

// Answers of several lines: the library returns the first line's code and
// the rest (the modem's final OK) arrives after it. The next command must
// be answered by its own line, not by that OK.
TEST(ModemToTerminals, ALeftoverLineIsNotTheNextCommandsAnswer) {
  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  quillon_sim::ModemLine line;
  line.terminals().add_terminal('1');
  line.start();
  constexpr int32_t kModemPort = 12;
  setenv("COM12", line.host_path().c_str(), 1);
  ASSERT_EQ(HM_OpenCommPort(kModemPort, 6, 8, 0, 1), 1);
  constexpr int32_t kWait = kGenerousTimeOutMs;
  EXPECT_EQ(HC_modem_cmd(kModemPort, "ATE0", kWait), QUILLON_MODEM_OK);
  struct Case {
    const char* command;
    const char* first_line;
  } cases[] = {{"ATI", "QSIM MODEM 1.0"}, {"ATS12?", "050"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The first line fits no keyword.
    EXPECT_EQ(HC_modem_cmd(kModemPort, c.command, kWait), QUILLON_MODEM_NO_RESULT);
    // The final "\r\nOK\r\n" is on the host's side before the next command.
    const auto port = quillon::open_port(kModemPort);
    ASSERT_TRUE(port);
    for (int i = 0; i < 400 && port->bytes_waiting() < 6; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(port->bytes_waiting(), 6u);
    EXPECT_EQ(HC_modem_cmd(kModemPort, "ATE7", kWait), QUILLON_MODEM_ERROR);
  }
  HM_CloseCommPort(kModemPort);
  line.stop();
  EXPECT_EQ(line.terminals().violations(), 0) << line.terminals().violation_log();
}

}  // namespace
}  // namespace quillon_test
