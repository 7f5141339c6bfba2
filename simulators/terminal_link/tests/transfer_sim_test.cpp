// The terminal simulator's file transfers and tester stream, driven by raw
// packets on its pseudo-terminal: blocks as the host sees them on the wire,
// the file store afterwards, and the faults armed at the k-th block.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "raw_host.h"
#include "terminal_simulator.h"

namespace quillon_sim_test {
namespace {

using quillon_sim::BlockFault;
using quillon_sim::Terminal;
using quillon_sim::TransferRecord;
using Kind = WireReply::Kind;

constexpr uint8_t kTerminal = '1';
constexpr size_t kBlock = 120;

std::string every_byte_value(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}

struct Content {
  const char* name;
  std::string bytes;
  std::vector<size_t> block_sizes;
};
const Content kContents[] = {
    {"empty", "", {}},
    {"250 bytes: 120 + 120 + 10", std::string(250, 'q'), {120, 120, 10}},
    {"every byte value four times",
     every_byte_value(1024),
     {120, 120, 120, 120, 120, 120, 120, 120, 64}},
    {"exactly two blocks", every_byte_value(240), {120, 120}},
};

class TerminalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.add_terminal(kTerminal);
    sim.start();
  }
  void TearDown() override { sim.stop(); }

  WireReply exchange(uint8_t command, const std::string& data = "", uint8_t address = kTerminal,
                     int wait_ms = RawHost::kReplyWaitMs) {
    host.send(command_packet(address, command, data));
    return host.read_reply(wait_ms);
  }
  // A transfer step may be met with silence, so it waits less: long enough
  // for a loaded machine, short enough for a quick test.
  WireReply step(uint8_t command, const std::string& data = "") {
    return exchange(command, data, kTerminal, kStepWaitMs);
  }
  static constexpr int kStepWaitMs = 500;
  Terminal terminal(uint8_t address = kTerminal) {
    return sim.with_terminal(address, [](Terminal& t) { return t; });
  }
  TransferRecord last_transfer() {
    const Terminal t = terminal();
    return t.transfers.empty() ? TransferRecord{} : t.transfers.back();
  }

  // Drives a transfer the way a careful host does and returns what it saw,
  // one letter per reply: A ACK, N NAK, E EOT, - silence, B a block frame,
  // Z the end frame (lower case: with a bad check, which the host answers
  // with NAK). A NAK or silence makes the host send the packet again; EOT
  // ends the transfer. An upload's file data land in `received`.
  std::string upload(const std::string& name, std::string& received) {
    std::string trace = letter(exchange('U', name));
    if (trace != "A") return trace;
    for (int sends = 0; sends < 40; ++sends) {
      WireReply reply = step('Y');
      while (reply.kind == Kind::frame && !reply.check_ok) {
        trace += static_cast<char>(std::tolower(letter(reply)[0]));
        host.send_byte(kNak);
        reply = host.read_reply();
      }
      trace += letter(reply);
      if (reply.kind == Kind::eot || reply.kind == Kind::other) return trace;
      if (reply.kind != Kind::frame) continue;  // NAK or silence: ask again
      host.send_byte(kAck);
      std::string data;
      EXPECT_TRUE(quillon_sim::unescape_bytes(reply.data, data)) << "frame escaping";
      if (data.size() < 2 || data[0] != static_cast<char>(kTerminal)) {
        ADD_FAILURE() << "a frame without the terminal's header byte";
        return trace;
      }
      if (data[1] == 'Z') return trace;
      received += data.substr(2);
    }
    ADD_FAILURE() << "the upload does not end";
    return trace;
  }
  std::string download(const std::string& name, const std::string& content) {
    std::string trace = letter(exchange('L', name));
    if (trace != "A") return trace;
    std::vector<std::string> packets;
    for (size_t at = 0; at < content.size(); at += kBlock) {
      packets.push_back(quillon_sim::escape_bytes(content.substr(at, kBlock)));
    }
    for (size_t i = 0; i <= packets.size(); ++i) {
      const bool end = i == packets.size();
      for (int sends = 0;; ++sends) {
        const WireReply reply = step(end ? 'Z' : 'Y', end ? "" : packets[i]);
        trace += letter(reply);
        if (reply.kind == Kind::ack) break;
        if (reply.kind != Kind::nak && reply.kind != Kind::none) return trace;
        if (sends == 10) return trace;
      }
    }
    return trace;
  }
  static std::string letter(const WireReply& reply) {
    switch (reply.kind) {
      case Kind::none:
        return "-";
      case Kind::ack:
        return "A";
      case Kind::nak:
        return "N";
      case Kind::eot:
        return "E";
      case Kind::frame: {
        std::string data;
        quillon_sim::unescape_bytes(reply.data, data);
        const bool end = data.size() >= 2 && data[1] == 'Z';
        return reply.check_ok ? (end ? "Z" : "B") : (end ? "z" : "b");
      }
      case Kind::other:
        break;
    }
    return "?";
  }

  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  platform::PseudoTerminal pty;
  quillon_sim::TerminalSimulator sim{pty.master_fd()};
  RawHost host{pty.slave_path()};
};

TEST_F(TerminalFiles, UploadSendsTheFileInBlocksAndThenTheEnd) {
  for (const Content& c : kContents) {
    SCOPED_TRACE(c.name);
    sim.with_terminal(kTerminal, [&](Terminal& t) { t.files["DATA.BIN"] = c.bytes; });
    std::string received;
    EXPECT_EQ(upload("DATA.BIN", received), "A" + std::string(c.block_sizes.size(), 'B') + "Z");
    EXPECT_EQ(received, c.bytes);
    EXPECT_EQ(exchange('Y').kind, Kind::eot) << "no more data after the end";
    const TransferRecord record = last_transfer();
    EXPECT_EQ(record.kind, quillon_sim::TransferKind::upload);
    EXPECT_EQ(record.file, "DATA.BIN");
    EXPECT_EQ(record.block_sizes, c.block_sizes);
    EXPECT_TRUE(record.completed) << "the host acknowledged the end frame";
  }
}

TEST_F(TerminalFiles, DownloadStoresTheFileBlockByBlock) {
  for (const Content& c : kContents) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(download("NEW.BIN", c.bytes), "A" + std::string(c.block_sizes.size(), 'A') + "A");
    const Terminal t = terminal();
    ASSERT_EQ(t.files.count("NEW.BIN"), 1u);
    EXPECT_EQ(t.files.at("NEW.BIN"), c.bytes);
    EXPECT_EQ(t.transfers.back().block_sizes, c.block_sizes);
    EXPECT_TRUE(t.transfers.back().completed);
  }
  const WireReply listing = exchange('D');
  std::string names;
  quillon_sim::unescape_bytes(listing.data, names);
  EXPECT_NE(names.find("NEW.BIN"), std::string::npos) << "the listing shows the new file";
}

TEST_F(TerminalFiles, RefusesWhatNoTerminalCouldTake) {
  struct Case {
    const char* name;
    uint8_t command;
    std::string data;
    Kind reply;
  } cases[] = {
      {"upload of a missing file", 'U', "NONE.DAT", Kind::eot},
      {"upload without a name", 'U', "", Kind::eot},
      {"block with no transfer", 'Y', "", Kind::eot},
      {"end with no transfer", 'Z', "", Kind::eot},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exchange(c.command, c.data).kind, c.reply) << c.name;
  }
  EXPECT_TRUE(terminal().transfers.empty());

  // Download blocks that a host escaping correctly never sends: each is
  // refused with NAK and leaves the file as it was.
  const std::string bad_blocks[] = {
      std::string("ab\xFF", 3),  // 0xFF unescaped
      "ab\\",                    // backslash at the end
      std::string("\\\x10", 2),  // backslash before a control byte
      std::string(121, 'x'),     // more than 120 bytes
      std::string("\\\xDC", 2),  // 0xDC goes raw, not escaped
  };
  ASSERT_EQ(exchange('L', "B.DAT").kind, Kind::ack);
  ASSERT_EQ(exchange('Y', "good").kind, Kind::ack);
  for (const std::string& block : bad_blocks) {
    EXPECT_EQ(exchange('Y', block).kind, Kind::nak) << testing::PrintToString(block);
  }
  ASSERT_EQ(exchange('Z').kind, Kind::ack);
  const Terminal t = terminal();
  EXPECT_EQ(t.files.at("B.DAT"), "good");
  EXPECT_EQ(t.refused_blocks, static_cast<int>(std::size(bad_blocks)));
}

// A block frame the host does not acknowledge is sent again, whether the
// host asks again or answers NAK; only an acknowledged block counts.
TEST_F(TerminalFiles, UploadBlockCountsOnlyOnceAcknowledged) {
  const std::string content = every_byte_value(250);
  sim.with_terminal(kTerminal, [&](Terminal& t) { t.files["A.BIN"] = content; });
  ASSERT_EQ(exchange('U', "A.BIN").kind, Kind::ack);
  const WireReply first = exchange('Y');
  ASSERT_EQ(first.kind, Kind::frame);
  EXPECT_EQ(exchange('Y').data, first.data) << "asked again without an ACK";
  host.send_byte(kNak);
  EXPECT_EQ(host.read_reply().data, first.data) << "NAK";
  host.send_byte(kAck);
  const WireReply second = exchange('Y');
  std::string data;
  ASSERT_TRUE(quillon_sim::unescape_bytes(second.data, data));
  EXPECT_EQ(data, "1Y" + content.substr(120, 120));
  EXPECT_EQ(last_transfer().block_sizes, std::vector<size_t>{120});
}

TEST_F(TerminalFiles, FaultsStrikeAtTheArmedBlock) {
  struct Case {
    const char* name;
    bool upload;
    int block;
    BlockFault fault;
    int times;
    const char* trace;
    bool completed;
  } cases[] = {
      {"upload, NAK at block 2", true, 2, BlockFault::nak, 1, "ABNBBZ", true},
      {"upload, NAK twice at block 1", true, 1, BlockFault::nak, 2, "ANNBBBZ", true},
      {"upload, bad check at block 2", true, 2, BlockFault::corrupt, 1, "ABbBBZ", true},
      {"upload, bad check on the end frame", true, 4, BlockFault::corrupt, 1, "ABBBzZ", true},
      {"upload, silent at block 3", true, 3, BlockFault::silence, 1, "ABB-BZ", true},
      {"upload, EOT at block 2", true, 2, BlockFault::eot, 1, "ABE", false},
      {"download, NAK at block 2", false, 2, BlockFault::nak, 1, "AANAAA", true},
      {"download, silent at block 3", false, 3, BlockFault::silence, 1, "AAA-AA", true},
      {"download, EOT at the end", false, 4, BlockFault::eot, 1, "AAAAE", false},
  };
  const std::string content = every_byte_value(250);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.with_terminal(kTerminal, [&](Terminal& t) {
      t.files.clear();
      if (c.upload) t.files["F.BIN"] = content;
    });
    sim.fault_block(c.block, c.fault, c.times);
    std::string received;
    EXPECT_EQ(c.upload ? upload("F.BIN", received) : download("F.BIN", content), c.trace);
    const Terminal t = terminal();
    const std::vector<size_t> all_blocks{120, 120, 10};
    if (c.completed) {
      // However often a block went over the line, it counts once.
      EXPECT_EQ(t.transfers.back().block_sizes, all_blocks);
      EXPECT_EQ(c.upload ? received : t.files.at("F.BIN"), content);
    } else {
      EXPECT_FALSE(t.transfers.back().completed);
      EXPECT_EQ(t.transfer.kind, quillon_sim::TransferKind::none) << "dropped";
      if (!c.upload) {
        EXPECT_EQ(t.files.count("F.BIN"), 0u);
      }
    }
    sim.clear_block_faults();
  }
}

// The tester stream: unacknowledged packets to 'Z', heard by the terminals
// that were told of the download, recorded with the pauses between them.
TEST_F(TerminalFiles, TesterStreamIsHeardByListeningTerminals) {
  sim.stop();
  sim.add_terminal('2');
  sim.start();
  struct Case {
    const char* name;
    std::string content;
    std::vector<size_t> block_sizes;
  } cases[] = {
      {"250 bytes", every_byte_value(250), {120, 120, 10}},
      {"empty file: only the end packet", "", {}},
  };
  constexpr uint32_t kPauseTicks = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exchange('l', "TEST.PRG").kind, Kind::ack);
    for (size_t at = 0; at < c.content.size(); at += kBlock) {
      host.send(command_packet('Z', 'y', quillon_sim::escape_bytes(c.content.substr(at, kBlock))));
      platform::sleep_ms(kPauseTicks);
    }
    host.send(command_packet('Z', 'z', ""));
    EXPECT_EQ(host.read_for(RawHost::kSilenceWaitMs), "") << "the stream is not answered";
    EXPECT_EQ(exchange('Z').kind, Kind::ack) << "finish";

    const quillon_sim::TesterStream stream = sim.tester_stream();
    EXPECT_EQ(stream.image, c.content);
    EXPECT_EQ(stream.block_sizes, c.block_sizes);
    EXPECT_TRUE(stream.finished);
    EXPECT_EQ(stream.bad_blocks, 0);
    ASSERT_EQ(stream.pauses_ms.size(), c.block_sizes.size());
    // A packet read late shortens the pause measured after it: a stream
    // without pauses is what this catches.
    for (uint32_t pause : stream.pauses_ms) EXPECT_GE(pause, kPauseTicks / 2);
    const Terminal told = terminal();
    EXPECT_EQ(told.files.at("TEST.PRG"), c.content);
    EXPECT_TRUE(told.transfers.back().completed);
    EXPECT_EQ(terminal('2').files.count("TEST.PRG"), 0u) << "not told of the download";
  }
  // A block escaped wrongly is counted and kept out of the image.
  ASSERT_EQ(exchange('l', "BAD.PRG").kind, Kind::ack);
  host.send(command_packet('Z', 'y', "ok"));
  host.send(command_packet('Z', 'y', std::string("\xFF", 1)));
  host.send(command_packet('Z', 'z', ""));
  ASSERT_EQ(exchange('Z').kind, Kind::ack);
  const quillon_sim::TesterStream stream = sim.tester_stream();
  EXPECT_EQ(stream.image, "ok");
  EXPECT_EQ(stream.bad_blocks, 1);
  EXPECT_EQ(terminal().files.at("BAD.PRG"), "ok");
  EXPECT_EQ(terminal().refused_blocks, 1);
}

}  // namespace
}  // namespace quillon_sim_test
