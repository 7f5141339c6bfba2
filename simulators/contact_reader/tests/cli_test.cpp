// The standalone corvil-sim program: options, the path on its first line,
// serving a host, and stopping on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/reader.h"
#include "platform/serial_port.h"

// POSIX leaves this declaration to the program; posix_spawn hands the child this process's
// environment through it.
extern char** environ;

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A running child and the read end of its standard output; wait_exit reaps the one and closes the
// other, so it is called once for each start.
struct Simulator {
  pid_t pid = -1;
  int stdout_fd = -1;
};

Simulator start(std::vector<std::string> args) {
  args.insert(args.begin(), CORVIL_SIM_EXE);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are taken after the insert, which may move
  // the strings, and args must outlive the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Simulator sim;
  EXPECT_EQ(posix_spawn(&sim.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, reading the pipe would never reach end of file, even after
  // the child had exited.
  close(pipe_fds[1]);
  sim.stdout_fd = pipe_fds[0];
  return sim;
}

// Blocks until a newline or end of file. Reading one byte at a time leaves anything after the
// newline in the pipe, and a program that exits without printing gives an empty string.
std::string first_line(const Simulator& sim) {
  std::string line;
  char c;
  while (read(sim.stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// Blocks until the child ends. A child killed by a signal gives -1, which no exit status can
// equal.
int wait_exit(Simulator& sim) {
  int status = 0;
  waitpid(sim.pid, &status, 0);
  close(sim.stdout_fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CorvilSimProgram, ServesTheConfiguredReaderUntilSigterm) {
  Simulator sim = start({"--link", "pty", "--version", "RDSPC-TEST", "--baud", "19200",
                         "--card-state", "2", "--card", "at24c02"});
  const std::string path = first_line(sim);
  ASSERT_FALSE(path.empty());

  platform::OpenResult result;
  auto port = platform::open_serial_port(path, result);
  ASSERT_TRUE(port);
  platform::LineSettings settings;
  settings.baud = 19200;
  ASSERT_TRUE(port->set_settings(settings));
  platform::SerialTimeouts timeouts;
  timeouts.read_total_constant_ms = 3000;
  port->set_timeouts(timeouts);

  // The request is 4 header bytes, 7 of payload and a check byte, 12 in all. It asks for 18
  // characters, but the configured text has 11, so the reply frame is 11 + 5 = 16 bytes.
  const Bytes version_request = testing::read_version(18);
  ASSERT_EQ(port->write(version_request.data(), version_request.size()), 12);
  const Bytes expected =
      testing::reply_frame(0, Bytes{'R', 'D', 'S', 'P', 'C', '-', 'T', 'E', 'S', 'T'});
  Bytes reply(expected.size());
  EXPECT_EQ(port->read(reply.data(), reply.size()), static_cast<long>(expected.size()));
  EXPECT_EQ(reply, expected);

  const Bytes status_request = testing::read_status();
  ASSERT_EQ(port->write(status_request.data(), status_request.size()), 10);
  reply.assign(6, 0);
  EXPECT_EQ(port->read(reply.data(), reply.size()), 6);
  // --card-state 2 gives 0x02 and the inserted card adds 0x01, hence 3.
  EXPECT_EQ(reply, testing::reply_frame(0, {3}));  // and the main slot's bit for the card

  // The catalogue's card answers; its memory folds at 256 bytes.
  const Bytes write = testing::command_frame(0x62, {0x61, 0, 0, 0x01, 0x05, 0xC3});
  ASSERT_EQ(port->write(write.data(), write.size()), static_cast<long>(write.size()));
  reply.assign(5, 0);
  EXPECT_EQ(port->read(reply.data(), reply.size()), 5);
  EXPECT_EQ(reply, testing::reply_frame(0));
  // The write went to 0x0105 on channel 0x61. As 0x0105 mod 256 is 5, reading address 0x0005 on
  // channel 0x66 must find the same byte.
  const Bytes read = testing::command_frame(0x61, {0x66, 0, 0, 0x00, 0x05, 0x00, 0x01});
  ASSERT_EQ(port->write(read.data(), read.size()), static_cast<long>(read.size()));
  reply.assign(6, 0);
  EXPECT_EQ(port->read(reply.data(), reply.size()), 6);
  EXPECT_EQ(reply, testing::reply_frame(0, {0xC3}));

  port.reset();
  // SIGTERM's default action would end the child by signal and make wait_exit return -1, so 0
  // shows that the program handled it.
  kill(sim.pid, SIGTERM);
  EXPECT_EQ(wait_exit(sim), 0);
}

// --help lists every card of the catalogue, and --card takes each of the
// security-code cards: the card in the slot answers with its
// identification bytes.
TEST(CorvilSimProgram, ListsAndInsertsTheCatalogueCards) {
  Simulator help = start({"--help"});
  std::string usage;
  // The text is read to end of file before the wait, because a child blocked on a full pipe would
  // never exit.
  char c;
  while (read(help.stdout_fd, &c, 1) == 1) usage.push_back(c);
  EXPECT_EQ(wait_exit(help), 0);
  // The spaces around the name make it match whole: "card1604" is not found inside "card1604b".
  for (const CardEntry& card : card_catalogue())
    EXPECT_NE(usage.find("  " + card.name + " "), std::string::npos) << card.name;

  struct Case {
    const char* card;
    uint8_t channel, variant;
    Bytes identification;
  };
  // card1604b and card1604c share channel, variant and bytes, so these rows show that both names
  // are accepted but don't tell the two apart.
  const Case cases[] = {
      {"sle4404", 0x7A, 0, {0xB7, 0xA0}},      {"sle4406", 0x7B, 0, {0x98, 0x20}},
      {"card101", 0x71, 0, {0x0F, 0x0F}},      {"card102", 0x72, 0, {0x0F, 0x0F}},
      {"card1604", 0x73, 0, {0x31, 0x3A}},     {"card1604b", 0x73, 0x0B, {0x72, 0x55}},
      {"card1604c", 0x73, 0x0B, {0x72, 0x55}},
  };
  for (const Case& k : cases) {
    Simulator sim = start({"--link", "usb", "--card", k.card});
    const std::string path = first_line(sim);
    ASSERT_FALSE(path.empty()) << k.card;
    platform::OpenResult result;
    auto port = platform::open_serial_port(path, result);
    ASSERT_TRUE(port) << k.card;
    platform::SerialTimeouts timeouts;
    timeouts.read_total_constant_ms = 3000;
    port->set_timeouts(timeouts);
    // Reads two bytes from address 0; the variant travels in the first selector byte, so 0x0B
    // gives the selector 0x0B00.
    const Bytes request = testing::command_frame(0x61, {k.channel, k.variant, 0, 0, 0, 0, 2});
    ASSERT_EQ(port->write(request.data(), request.size()), static_cast<long>(request.size()));
    const Bytes expected = testing::reply_frame(0, k.identification);
    Bytes reply(expected.size());
    EXPECT_EQ(port->read(reply.data(), reply.size()), static_cast<long>(expected.size()));
    EXPECT_EQ(reply, expected) << k.card;
    port.reset();
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(wait_exit(sim), 0) << k.card;
  }
}

// Exchanges one frame with a simulator on a pseudo-terminal.
Bytes exchange(platform::SerialPort& port, const Bytes& frame, size_t reply_length) {
  // reply_length counts the whole frame, the five bytes around the data included. A short reply
  // comes back shortened and a failed or empty read as an empty vector, so the caller's comparison
  // shows what arrived.
  EXPECT_EQ(port.write(frame.data(), frame.size()), static_cast<long>(frame.size()));
  Bytes reply(reply_length);
  const long n = port.read(reply.data(), reply.size());
  reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return reply;
}

// --extended makes the extended reader, which takes a whole flash page in
// one request; --erase-time slows the flash card's erase-all.
TEST(CorvilSimProgram, ExtendedReaderAndSlowErase) {
  struct Case {
    const char* card;
    uint8_t channel;
    uint8_t status_byte;
  };
  const Case cases[] = {{"at45d041", 0x6E, 0x9C}, {"ssf1101", 0x6F, 0x0F}};
  for (const Case& k : cases) {
    Simulator sim = start({"--link", "usb", "--extended", "--card", k.card, "--erase-time", "300"});
    const std::string path = first_line(sim);
    ASSERT_FALSE(path.empty()) << k.card;
    platform::OpenResult result;
    auto port = platform::open_serial_port(path, result);
    ASSERT_TRUE(port) << k.card;
    platform::SerialTimeouts timeouts;
    timeouts.read_total_constant_ms = 3000;
    port->set_timeouts(timeouts);

    const std::string text = kExtendedVersion;
    // 23 is 18 characters of version text plus 5 framing bytes.
    EXPECT_EQ(exchange(*port, testing::read_version(18), 23),
              testing::reply_frame(0, Bytes(text.begin(), text.end())));
    EXPECT_EQ(exchange(*port, testing::command_frame(0x77, {k.channel, 0, 0, 0, 0}), 6),
              testing::reply_frame(0, {k.status_byte}))
        << k.card;
    if (k.channel == 0x6E) {
      // The page number 2047 goes into the selector bytes as 07 FF. The payload is 5 + 264 = 269
      // bytes, or 0x010D, so this request also uses the high length byte; the read below returns
      // 264 + 5 bytes.
      EXPECT_EQ(exchange(*port, testing::card_write(0x60, 0x6E, 2047, 0, Bytes(264, 0x5A)), 5),
                testing::reply_frame(0));
      EXPECT_EQ(exchange(*port, testing::card_read(0x61, 0x6E, 2047, 0, 264), 269),
                testing::reply_frame(0, Bytes(264, 0x5A)));
    } else {
      // The clock starts before the request is written, so a slow machine can only lengthen the
      // measured time and the lower bound still holds. The erase time must stay below the 3000 ms
      // read timeout set above.
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(exchange(*port, testing::command_frame(0x78, {0x6F, 0, 0, 0, 0}), 5),
                testing::reply_frame(0));
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    }
    port.reset();
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(wait_exit(sim), 0) << k.card;
  }
}

// Each bad command line must end the program with status 2 and nothing on standard output.
// first_line returns at end of file here, and has to run before wait_exit closes the descriptor.
TEST(CorvilSimProgram, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--link", "lpt"},
      {"--link", "pty", "--baud", "14400"},
      {"--link", "pty", "--card-state", "256"},
      {"--link", "pty", "--card", "sle9999"},
      {"--link", "pty", "--card"},
      {"--link", "pty", "--version"},
      {"--link", "pty", "--colour", "red"},
      {"--link", "pty", "--erase-time", "60001"},
      {"--link", "pty", "--erase-time", "-5"},
  };
  for (const auto& args : bad) {
    Simulator sim = start(args);
    EXPECT_TRUE(first_line(sim).empty());
    // The first row has no arguments, and back() on an empty vector is undefined, so it gets a
    // label of its own.
    EXPECT_EQ(wait_exit(sim), 2) << (args.empty() ? "(no options)" : args.back());
  }
}

}  // namespace
}  // namespace corvil_sim
