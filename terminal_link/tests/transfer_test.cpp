// File transfers through the exports, against the terminal simulator over a
// pseudo-terminal, with host files in a temporary directory per test. The
// terminal's side of each transfer is scripted reply by reply, so every
// reply the protocol knows (blocks, the end, EOT, NAK, silence, odd frames)
// can be put at any point.
#include "transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "terminal_line.h"

namespace quillon_test {
namespace {

using quillon_sim::Reply;

// Block counts below come from this by rounding up: 250 bytes make (250 + 119) / 120 = 3 blocks,
// 240 make exactly 2 and an empty file makes none.
constexpr size_t kBlock = QUILLON_TRANSFER_BLOCK_SIZE;
constexpr int32_t kSaveFreeName = 0;
constexpr int32_t kSaveOverwrite = 1;
constexpr int32_t kSaveAppend = 2;

// The terminal's reply frames: header byte (its address), letter, data.
Reply block_frame(const std::string& data) {
  // '1' is the terminal's address and 'Y' the letter of a block. The data is appended as a
  // std::string, so zero bytes in it are kept.
  return Reply::frame(std::string("1Y") + data);
}
Reply end_frame() {
  return Reply::frame("1Z");
}

// The tests queue the terminal's replies per command letter, call an export, then compare the
// return code, the packets the simulator logged and the host file. A reply queue and the log both
// outlast a call, so tests that loop over cases have to empty whatever the next case would
// otherwise meet.
class Transfers : public TerminalLine {
 protected:
  void SetUp() override {
    TerminalLine::SetUp();
    // A delay of 1 keeps the retry cases short: the sixteen-NAK upload case alone draws 310 NAKs.
    HM_set_NAK_delay(1);
  }
  void TearDown() override {
    // The save mode and the tester delay are settings of the library, not of the fixture. Tests
    // change them, and without this the next test would inherit the change.
    HM_set_upload_file_save_mode(kSaveFreeName);
    HM_set_Tester_delay(300);
    int32_t total, count;
    // Whatever a failed test left in progress.
    HM_upload2(&total, &count);
    HM_download2(&total, &count);
    TerminalLine::TearDown();
  }

  // The terminal hands out `content` when asked for an upload: ACK to the
  // start, one 'Y' frame per block of up to 120 bytes, then the end frame.
  void script_upload(const std::string& content) {
    // For 250 bytes this queues four 'Y' replies: blocks of 120, 120 and 10 bytes and the end
    // frame. For empty content the end frame is the only one, so the first block request already
    // ends the upload.
    sim.script(kTerminal, 'U', Reply::ack());
    for (size_t at = 0; at < content.size(); at += kBlock) {
      sim.script(kTerminal, 'Y', block_frame(content.substr(at, kBlock)));
    }
    sim.script(kTerminal, 'Y', end_frame());
  }
  // The terminal acknowledges a download of `blocks` blocks and its end.
  void script_download(size_t blocks) {
    // A download's end has a command letter of its own, 'Z', whereas an upload's end arrives as
    // one more answer to 'Y'. Hence `blocks` replies are queued for 'Y' here and not one more.
    sim.script(kTerminal, 'L', Reply::ack());
    for (size_t i = 0; i < blocks; ++i) sim.script(kTerminal, 'Y', Reply::ack());
    sim.script(kTerminal, 'Z', Reply::ack());
  }
  // The data of each packet received with command `command`.
  std::vector<std::string> data_of(uint8_t command) {
    // Polls are passed over and the rest keeps its order of arrival. The data is as it came over
    // the line, still escaped, and a packet that was sent again is listed again.
    std::vector<std::string> data;
    for (const auto& packet : packets()) {
      if (!packet.poll && packet.command == command) data.push_back(packet.data);
    }
    return data;
  }
  // The bytes the download's 'Y' packets carried, unescaped by the
  // simulator's own encoder: each packet must be the escaped form of its
  // block of up to 120 bytes of `content`.
  void expect_download_packets(const std::string& content, const std::string& name) {
    // 250 bytes give "LYYYZ" and an empty file "LZ". The one comparison covers the number of
    // packets as well as their order, which leaves only the data to the loop below.
    std::string expected = "L";
    for (size_t at = 0; at < content.size(); at += kBlock) expected += 'Y';
    expected += 'Z';
    EXPECT_EQ(commands_received(), expected) << name;
    const std::vector<std::string> blocks = data_of('Y');
    for (size_t i = 0; i < blocks.size(); ++i) {
      // The content is cut into blocks first and escaped afterwards, so the 120-byte limit applies
      // to file bytes; a packet whose bytes need escaping is longer than that on the line.
      EXPECT_EQ(blocks[i], quillon_sim::escape_bytes(content.substr(i * kBlock, kBlock)))
          << name << ", block " << i;
    }
    EXPECT_EQ(data_of('L'), std::vector<std::string>{"SALES.DAT"}) << name;
    EXPECT_EQ(data_of('Z'), std::vector<std::string>{""}) << name;
  }

  // GoogleTest builds a new fixture for each test, so the directory starts empty there, but it is
  // shared by all cases of one test. Tests whose cases must not see each other's files make a
  // further TempDir in their loop.
  TempDir dir;
};

struct Content {
  const char* name;
  std::string bytes;
};
// The sizes sit at the edges of the block arithmetic: no block at all, a short last block (10
// bytes), 1000 bytes as eight full blocks and one of 40, and 240 bytes, after which no empty third
// block may follow.
const Content kContents[] = {
    {"empty", ""},
    {"250 text bytes: 120 + 120 + 10", std::string(250, 'q')},
    {"binary, every byte value", binary_bytes(1000)},
    {"exactly two blocks", binary_bytes(240)},
};

// The same script is served to HM_upload and to the HM_upload1 and HM_upload2 pair, and both must
// leave the same file and the same requests. A stepwise upload returns QUILLON_MORE_BLOCKS for
// each block, QUILLON_OK for the end frame and QUILLON_NO_TRANSFER from then on.
TEST_F(Transfers, UploadCarriesEveryByteInOneCallAndStepwise) {
  for (const Content& c : kContents) {
    for (bool stepwise : {false, true}) {
      const std::string name = std::string(c.name) + (stepwise ? ", stepwise" : ", one call");
      SCOPED_TRACE(name);
      // The checks at the end of the loop read the whole log, so packets of the case before would
      // be counted with this one's.
      clear_log();
      // The file of the previous content has to go first: in the free-name mode an existing
      // STEP.DAT would send the upload to STE0.DAT, and the check below would read the old file.
      const std::string path = dir.path(stepwise ? "STEP.DAT" : "ONE.DAT");
      ::unlink(path.c_str());
      script_upload(c.bytes);
      // The export takes a writable buffer because it puts the path it used there. `path` stays
      // apart as the name to check against.
      std::string buffer = path;
      if (stepwise) {
        ASSERT_EQ(HM_upload1(kPort, kTerminal, "SALES.DAT", buffer.data()), QUILLON_OK);
        int32_t total = -1, count = -1, code;
        int32_t calls = 0;
        while ((code = HM_upload2(&total, &count)) == QUILLON_MORE_BLOCKS) {
          ++calls;
          EXPECT_EQ(count, calls);
          // `total` counts the bytes so far, not those of the last block: 250 bytes show 120, 240
          // and 250. The minimum stops the product at the file's size for a short last block.
          EXPECT_EQ(total, static_cast<int32_t>(std::min(c.bytes.size(), calls * kBlock)));
        }
        EXPECT_EQ(code, QUILLON_OK);
        EXPECT_EQ(static_cast<size_t>(calls), (c.bytes.size() + kBlock - 1) / kBlock);
        EXPECT_EQ(HM_upload2(&total, &count), QUILLON_NO_TRANSFER);
      } else {
        EXPECT_EQ(HM_upload(kPort, kTerminal, "SALES.DAT", buffer.data()), QUILLON_OK);
      }
      EXPECT_EQ(read_file(path), c.bytes);
      EXPECT_EQ(data_of('U'), std::vector<std::string>{"SALES.DAT"});
      // A block request names no block and carries no data; the terminal hands out its blocks in
      // order.
      for (const std::string& data : data_of('Y')) EXPECT_EQ(data, "");
    }
  }
}

// The download counterpart of the upload test: one call and single steps must put the same packets
// on the line. The start reports the file's size, so a caller can show progress before any block
// has gone.
TEST_F(Transfers, DownloadSendsEscapedBlocksInOneCallAndStepwise) {
  for (const Content& c : kContents) {
    for (bool stepwise : {false, true}) {
      const std::string name = std::string(c.name) + (stepwise ? ", stepwise" : ", one call");
      SCOPED_TRACE(name);
      clear_log();
      const std::string path = dir.path("OUT.DAT");
      write_file(path, c.bytes);
      const size_t blocks = (c.bytes.size() + kBlock - 1) / kBlock;
      script_download(blocks);
      if (stepwise) {
        int32_t size = -1;
        ASSERT_EQ(HM_download1(kPort, kTerminal, path.c_str(), "SALES.DAT", &size), QUILLON_OK);
        EXPECT_EQ(size, static_cast<int32_t>(c.bytes.size()));
        int32_t total = -1, count = -1, code;
        size_t calls = 0;
        // Each pass sends one block. The step after the last block returns QUILLON_OK and leaves
        // the totals at their final values, 250 and 3 for the 250-byte file, which the checks
        // after the loop rely on.
        while ((code = HM_download2(&total, &count)) == QUILLON_MORE_BLOCKS) {
          ++calls;
          EXPECT_EQ(count, static_cast<int32_t>(calls));
          EXPECT_EQ(total, static_cast<int32_t>(std::min(c.bytes.size(), calls * kBlock)));
        }
        EXPECT_EQ(code, QUILLON_OK);
        EXPECT_EQ(calls, blocks);
        EXPECT_EQ(total, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(count, static_cast<int32_t>(blocks));
        // Every further step finds no download.
        EXPECT_EQ(HM_download2(&total, &count), QUILLON_NO_TRANSFER);
        // Both output pointers may be null, for a caller that wants no progress.
        EXPECT_EQ(HM_download2(nullptr, nullptr), QUILLON_NO_TRANSFER);
      } else {
        EXPECT_EQ(HM_download(kPort, kTerminal, path.c_str(), "SALES.DAT"), QUILLON_OK);
      }
      expect_download_packets(c.bytes, name);
    }
  }
}

TEST_F(Transfers, DownloadBlockBytesGoOutEscaped) {
  const std::string path = dir.path("ESC.DAT");
  write_file(path, std::string("\x02\x5C", 2));
  script_download(1);
  ASSERT_EQ(HM_download(kPort, kTerminal, path.c_str(), "E.DAT"), QUILLON_OK);
  // 0x02 goes out as 5C 82, the escape byte and then the value with its top bit set, and 5C itself
  // is doubled. The expected bytes are written out because the other download checks take theirs
  // from escape_bytes and so cannot notice an error in it.
  EXPECT_EQ(data_of('Y'), std::vector<std::string>{"\x5C\x82\x5C\x5C"});
}

TEST_F(Transfers, UploadSaveModesChooseTheHostFile) {
  // `given` is the path handed to the export and `used` the one it must report and fill. The
  // free-name mode varies the last character before the name's first full stop, so DATA.TXT
  // becomes DAT0.TXT, then DAT1.TXT. The stop in "v1.2/DATA" belongs to the directory and must not
  // be taken for the name's.
  struct Case {
    const char* name;
    int32_t save_mode;
    std::vector<std::string> existing;  // each holds "old"
    std::string given;
    std::string used;
    std::string used_content;
  } cases[] = {
      {"free name, none there", kSaveFreeName, {}, "DATA.TXT", "DATA.TXT", "new"},
      {"free name, DATA.TXT there", kSaveFreeName, {"DATA.TXT"}, "DATA.TXT", "DAT0.TXT", "new"},
      {"free name, DAT0.TXT there too",
       kSaveFreeName,
       {"DATA.TXT", "DAT0.TXT"},
       "DATA.TXT",
       "DAT1.TXT",
       "new"},
      {"free name, no extension", kSaveFreeName, {"DATA"}, "DATA", "DAT0", "new"},
      {"free name, full stop in a directory name",
       kSaveFreeName,
       {"v1.2/DATA"},
       "v1.2/DATA",
       "v1.2/DAT0",
       "new"},
      {"append to an existing file", kSaveAppend, {"DATA.TXT"}, "DATA.TXT", "DATA.TXT", "oldnew"},
      {"append creates a missing file", kSaveAppend, {}, "DATA.TXT", "DATA.TXT", "new"},
      {"overwrite", kSaveOverwrite, {"DATA.TXT"}, "DATA.TXT", "DATA.TXT", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case, because a file left by an earlier case would count as existing and
    // shift the free name.
    TempDir case_dir;
    ::mkdir(case_dir.path("v1.2").c_str(), 0700);
    for (const std::string& name : c.existing) write_file(case_dir.path(name), "old");
    HM_set_upload_file_save_mode(c.save_mode);
    EXPECT_EQ(HM_get_upload_file_save_mode(), c.save_mode);
    script_upload("new");
    const std::string given = case_dir.path(c.given);
    std::string buffer = given;
    ASSERT_EQ(HM_upload(kPort, kTerminal, "T.DAT", buffer.data()), QUILLON_OK);
    // The buffer is read up to its first zero byte, as a C caller would read it; the std::string
    // keeps its own length whatever the export writes into it.
    EXPECT_EQ(std::string(buffer.c_str()), case_dir.path(c.used));
    EXPECT_EQ(read_file(case_dir.path(c.used)), c.used_content);
    for (const std::string& name : c.existing) {
      // Existing files that were not chosen must be untouched: where DAT1.TXT is used, both
      // DATA.TXT and DAT0.TXT still hold "old".
      if (name != c.used) {
        EXPECT_EQ(read_file(case_dir.path(name)), "old") << name;
      }
    }
    // The length of the given path also fits the used one, since a free name replaces one
    // character and adds none.
    EXPECT_EQ(HM_get_return_string_length(kPort), static_cast<int32_t>(given.size()));
  }
}

// Failures of an upload: the code, whether the terminal heard anything, and
// what the host file holds afterwards (nullptr: it does not exist).
TEST_F(Transfers, UploadFailuresReturnTheirCodes) {
  const std::string first_block = binary_bytes(kBlock);
  struct Case {
    const char* name;
    // Called inside the loop, once the log is cleared and the time-out set, and not while the
    // table is built; otherwise the replies of all cases would pile up in the same queues.
    std::function<void()> arrange;
    std::string path;
    int32_t code;
    std::optional<std::string> file;  // content, or none for no file
  } cases[] = {
      {"start answered EOT: no such terminal file",
       [this] { sim.script(kTerminal, 'U', Reply::eot()); }, "A.DAT", QUILLON_NO_FILE,
       std::nullopt},
      {"start answered NAK ten times", [this] { sim.nak_next_packets(10); }, "A.DAT", QUILLON_NAK,
       std::nullopt},
      {"start answered by a frame", [this] { sim.script(kTerminal, 'U', Reply::frame("1U")); },
       "A.DAT", QUILLON_UNEXPECTED_REPLY, std::nullopt},
      {"start not answered", [this] { sim.script(kTerminal, 'U', Reply::silence()); }, "A.DAT",
       QUILLON_TIMEOUT, std::nullopt},
      {"host file cannot be created", [this] { script_upload("x"); }, "missing/A.DAT",
       QUILLON_HOST_FILE_ERROR, std::nullopt},
      {"EOT after a block keeps the block",
       [&] {
         // The block is already in the host file when the EOT comes. The upload reports
         // QUILLON_NO_FILE, but what was received stays on disk.
         sim.script(kTerminal, 'U', Reply::ack());
         sim.script(kTerminal, 'Y', block_frame(first_block));
         sim.script(kTerminal, 'Y', Reply::eot());
       },
       "A.DAT", QUILLON_NO_FILE, first_block},
      {"ACK to a block request",
       [this] {
         // The host file is created once the start has been acknowledged. From here on a failure
         // before the first block leaves an empty file, while the failures at the start above
         // leave none.
         sim.script(kTerminal, 'U', Reply::ack());
         sim.script(kTerminal, 'Y', Reply::ack());
       },
       "A.DAT", QUILLON_UNEXPECTED_REPLY, ""},
      {"block requests not answered",
       [this] {
         sim.script(kTerminal, 'U', Reply::ack());
         sim.script(kTerminal, 'Y', Reply::silence());
       },
       "A.DAT", QUILLON_TIMEOUT, ""},
      {"sixteen NAK results in a row",
       [this] {
         // Ten NAKs to one packet make one NAK result. The first 150 are therefore fifteen
         // results, which the upload survives, so "cd" still arrives; the 160 after it are sixteen
         // in a row and end the upload with both blocks on disk.
         sim.script(kTerminal, 'U', Reply::ack());
         sim.script(kTerminal, 'Y', block_frame("ab"));
         for (int i = 0; i < 15 * 10; ++i) sim.script(kTerminal, 'Y', Reply::nak());
         sim.script(kTerminal, 'Y', block_frame("cd"));  // resets the count
         for (int i = 0; i < 16 * 10; ++i) sim.script(kTerminal, 'Y', Reply::nak());
       },
       "A.DAT", QUILLON_NAK, "abcd"},
      {"frames of another letter, asked again up to sixteen",
       [this] {
         // A frame of another letter completes its exchange at once, so each counts as one result,
         // without the factor of ten that NAKs need. Fifteen are passed over, and sixteen after
         // the block end the upload.
         sim.script(kTerminal, 'U', Reply::ack());
         for (int i = 0; i < 15; ++i) sim.script(kTerminal, 'Y', Reply::frame("1Q"));
         sim.script(kTerminal, 'Y', block_frame("ab"));
         for (int i = 0; i < 16; ++i) sim.script(kTerminal, 'Y', Reply::frame("1Q"));
       },
       "A.DAT", QUILLON_UNEXPECTED_REPLY, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    clear_log();
    // Short only where the terminal is meant to fall silent.
    HM_set_time_out(c.code == QUILLON_TIMEOUT ? kSilenceTimeOutMs : kGenerousTimeOutMs);
    c.arrange();
    const std::string path = case_dir.path(c.path);
    std::string buffer = path;
    EXPECT_EQ(HM_upload(kPort, kTerminal, "A.DAT", buffer.data()), c.code);
    EXPECT_EQ(buffer, path) << "the buffer keeps the given path";
    // Each of these cases gets as far as sending the start, even the one whose host file cannot be
    // created. The simulator logs packets on its own time, hence the wait.
    EXPECT_TRUE(eventually([&] { return !packets().empty(); }));
    if (c.file) {
      EXPECT_EQ(read_file(path), *c.file);
    } else {
      EXPECT_FALSE(file_exists(path));
    }
    // Some cases end with replies unused: "missing/A.DAT" never asks for its block or the end
    // frame. Left in the queue, they would answer the next case's requests.
    sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.scripted.clear(); });
  }
}

TEST_F(Transfers, UploadPathBoundsAndFreeNameExhaustion) {
  // 119 characters fit the path field; 120 do not, and nothing is sent.
  std::string fits = dir.path("");
  // The padding brings the full path, directory included, to 119 characters. The subtraction is
  // unsigned, so the temporary directory's own path must be shorter than that.
  fits += std::string(119 - fits.size(), 'F');
  script_upload("ok");
  std::string buffer = fits;
  EXPECT_EQ(HM_upload(kPort, kTerminal, "A.DAT", buffer.data()), QUILLON_OK);
  EXPECT_EQ(read_file(fits), "ok");
  clear_log();
  std::string too_long = fits + "G";
  buffer = too_long;
  // The one-call upload and the stepwise start apply the same limit, and neither may alter the
  // buffer when it refuses.
  EXPECT_EQ(HM_upload(kPort, kTerminal, "A.DAT", buffer.data()), QUILLON_TEXT_TOO_LONG);
  EXPECT_EQ(HM_upload1(kPort, kTerminal, "A.DAT", buffer.data()), QUILLON_TEXT_TOO_LONG);
  EXPECT_EQ(buffer, too_long);

  // Every one of the 37 variants taken: nothing is sent.
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.scripted.clear(); });
  write_file(dir.path("DATA.TXT"), "old");
  // 36 variants and DATA.TXT itself make the 37 names; a single one left out would give the upload
  // a free name. Looping over a std::string and not the bare literal keeps the literal's closing
  // zero out of the names.
  for (char v : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    write_file(dir.path(std::string("DAT") + v + ".TXT"), "old");
  }
  buffer = dir.path("DATA.TXT");
  EXPECT_EQ(HM_upload(kPort, kTerminal, "A.DAT", buffer.data()), QUILLON_NO_FREE_NAME);
  // A name with nothing before its full stop has no character to vary.
  write_file(dir.path(".TXT"), "old");
  buffer = dir.path(".TXT");
  EXPECT_EQ(HM_upload(kPort, kTerminal, "A.DAT", buffer.data()), QUILLON_NO_FREE_NAME);
  // The log was last cleared before the path of 120 characters was tried, so this covers all four
  // refused uploads at once.
  EXPECT_TRUE(packets().empty());
}

TEST_F(Transfers, StepwiseUploadEndsAndNeverTouchesAFileWithoutAStart) {
  // 77 is a marker: a step without a transfer must leave the caller's variables as they were.
  int32_t total = 77, count = 77;
  EXPECT_EQ(HM_upload2(&total, &count), QUILLON_NO_TRANSFER);
  EXPECT_EQ(total, 77);
  EXPECT_EQ(count, 77);
  EXPECT_TRUE(packets().empty());

  // Steps are stricter than HM_upload, which asks again after a NAK result or a frame of another
  // letter. Here the first NAK result is returned to the caller, and a frame of another letter
  // counts as the end.
  struct Case {
    const char* name;
    Reply reply;
    int32_t code;
  } cases[] = {
      {"end frame", end_frame(), QUILLON_OK},
      {"frame of another letter ends it", Reply::frame("1Q"), QUILLON_OK},
      {"EOT", Reply::eot(), QUILLON_NO_FILE},
      {"NAK, not retried", Reply::nak(), QUILLON_NAK},
      {"ACK", Reply::ack(), QUILLON_UNEXPECTED_REPLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("S.DAT");
    ::unlink(path.c_str());
    sim.script(kTerminal, 'U', Reply::ack());
    // The explicit length keeps the zero byte and the 'b' after it; built from the bare literal,
    // the string would stop at "a". The same holds for the comparison with the file below.
    sim.script(kTerminal, 'Y', block_frame(std::string("a\0b", 3)));
    // NAK results need ten NAKs: the last nine sends are scripted too.
    for (int i = 0; i < (c.reply.kind == Reply::Kind::nak ? 10 : 1); ++i) {
      sim.script(kTerminal, 'Y', c.reply);
    }
    std::string buffer = path;
    ASSERT_EQ(HM_upload1(kPort, kTerminal, "S.DAT", buffer.data()), QUILLON_OK);
    EXPECT_EQ(HM_upload2(&total, &count), QUILLON_MORE_BLOCKS);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(HM_upload2(&total, &count), c.code);
    // Whatever code the last step returned, it has also ended the transfer, and the block received
    // before it stays in the file.
    EXPECT_EQ(HM_upload2(&total, &count), QUILLON_NO_TRANSFER);
    EXPECT_EQ(read_file(path), std::string("a\0b", 3));
  }
}

TEST_F(Transfers, DownloadFailuresReturnTheirCodes) {
  const std::string text = std::string(250, 'd');
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t code;
    // Repeated sends count too, so a start that draws ten NAKs shows as ten 'L's. 250 bytes are
    // three blocks, and a whole download would read "LYYYZ".
    std::string commands;  // the commands the terminal received
  } cases[] = {
      {"start answered NAK ten times", [this] { sim.nak_next_packets(10); }, QUILLON_NAK,
       "LLLLLLLLLL"},
      {"start not answered", [this] { sim.script(kTerminal, 'L', Reply::silence()); },
       QUILLON_TIMEOUT, "L"},
      {"start answered EOT", [this] { sim.script(kTerminal, 'L', Reply::eot()); },
       QUILLON_UNEXPECTED_REPLY, "L"},
      {"block answered with bad frames",
       [this] {
         sim.script(kTerminal, 'L', Reply::ack());
         // The reply to 'L' is a bare ACK, so the corruption first strikes this frame. The
         // expected "LY" also says that the block is not sent again because its reply was
         // unreadable.
         sim.script(kTerminal, 'Y', Reply::frame("1Y"));
         sim.corrupt_next_frames(11);
       },
       QUILLON_BAD_FRAMES, "LY"},
      {"second block not answered",
       [this] {
         sim.script(kTerminal, 'L', Reply::ack());
         sim.script(kTerminal, 'Y', Reply::ack());
         sim.script(kTerminal, 'Y', Reply::silence());
       },
       QUILLON_TIMEOUT, "LYY"},
      {"end answered by a frame",
       [this] {
         script_download(3);
         sim.with_terminal(kTerminal, [](quillon_sim::Terminal& term) {
           // script_download has already queued an ACK for 'Z'. Assigning the whole queue replaces
           // it; a frame added with script would stand behind the ACK and the download would
           // succeed.
           term.scripted['Z'] = {Reply::frame("1Z")};
         });
       },
       QUILLON_UNEXPECTED_REPLY, "LYYYZ"},
  };
  const std::string path = dir.path("D.DAT");
  write_file(path, text);
  for (const Case& c : cases) {
    for (bool stepwise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stepwise ? ", stepwise" : ", one call"));
      sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.scripted.clear(); });
      clear_log();
      HM_set_time_out(c.code == QUILLON_TIMEOUT ? kSilenceTimeOutMs : kGenerousTimeOutMs);
      c.arrange();
      int32_t code;
      if (stepwise) {
        code = HM_download1(kPort, kTerminal, path.c_str(), "D.DAT", nullptr);
        while (code == QUILLON_OK || code == QUILLON_MORE_BLOCKS) {
          code = HM_download2(nullptr, nullptr);
          // QUILLON_OK has two meanings here: from HM_download1 it says the download has started,
          // from HM_download2 that it is complete. The loop condition lets the first through, and
          // this break catches the second.
          if (code == QUILLON_OK) break;
        }
      } else {
        code = HM_download(kPort, kTerminal, path.c_str(), "D.DAT");
      }
      EXPECT_EQ(code, c.code);
      // Replies to a frame rejected so often may still be on the line, and the next case would
      // read them as its own.
      if (code == QUILLON_BAD_FRAMES) drain_line();
      EXPECT_TRUE(eventually([&] { return commands_received().size() >= c.commands.size(); }));
      EXPECT_EQ(commands_received(), c.commands);
      // A failed download, in one call or in steps, must leave nothing in progress for a later
      // step to continue.
      EXPECT_EQ(HM_download2(nullptr, nullptr), QUILLON_NO_TRANSFER);
    }
  }
}

TEST_F(Transfers, DownloadHostFileProblemsAreRefused) {
  // A host file that cannot be read (a directory opens, and its reads
  // fail): the download stops with an error and never sends the end, so
  // the terminal does not take a cut file as whole.
  const std::string directory = dir.path("DIR.DAT");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  sim.script(kTerminal, 'L', Reply::ack());
  // Only the start has a scripted reply and only "L" may be logged; a 'Z' after it would tell the
  // terminal that an empty file is complete.
  EXPECT_EQ(HM_download(kPort, kTerminal, directory.c_str(), "D.DAT"), QUILLON_HOST_FILE_ERROR);
  EXPECT_TRUE(eventually([&] { return !commands_received().empty(); }));
  EXPECT_EQ(commands_received(), "L");

  clear_log();
  sim.script(kTerminal, 'L', Reply::ack());
  // The start succeeds because the directory opens; the error shows only when the first step reads
  // from it, and that step also ends the download.
  ASSERT_EQ(HM_download1(kPort, kTerminal, directory.c_str(), "D.DAT", nullptr), QUILLON_OK);
  EXPECT_EQ(HM_download2(nullptr, nullptr), QUILLON_HOST_FILE_ERROR);
  EXPECT_EQ(HM_download2(nullptr, nullptr), QUILLON_NO_TRANSFER);

  // A missing file, and one too long for the 32-bit counts: nothing sent.
  clear_log();
  const std::string missing = dir.path("NONE.DAT");
  EXPECT_EQ(HM_download(kPort, kTerminal, missing.c_str(), "D.DAT"), QUILLON_NO_FILE);
  EXPECT_EQ(HM_download1(kPort, kTerminal, missing.c_str(), "D.DAT", nullptr), QUILLON_NO_FILE);
  const std::string huge = dir.path("HUGE.DAT");
  write_file(huge, "");
  // 2^31 bytes is one more than an int32_t can hold. Extending an empty file by truncate sets the
  // size without writing the data.
  ASSERT_EQ(::truncate(huge.c_str(), int64_t{1} << 31), 0);
  int32_t size = -1;
  EXPECT_EQ(HM_download1(kPort, kTerminal, huge.c_str(), "D.DAT", &size), QUILLON_TEXT_TOO_LONG);
  // The refused start must not store a size; -1 is the value set before the call.
  EXPECT_EQ(size, -1);
  EXPECT_EQ(HM_download2(nullptr, nullptr), QUILLON_NO_TRANSFER);
  EXPECT_TRUE(packets().empty());
}

TEST_F(Transfers, TransfersWakeATerminalInPowerSaving) {
  HM_set_power_saving_status(1);
  // Awake after the wake byte and '7': the transfer runs and the terminal is
  // sent back to sleep after it.
  sim.with_terminal(kTerminal,
                    [](quillon_sim::Terminal& t) { t.power = quillon_sim::Power::asleep; });
  const std::string path = dir.path("W.DAT");
  script_upload("woken");
  std::string buffer = path;
  EXPECT_EQ(HM_upload(kPort, kTerminal, "W.DAT", buffer.data()), QUILLON_OK);
  EXPECT_EQ(read_file(path), "woken");
  // '7' wakes the terminal, 'U' starts, the first 'Y' fetches the block, the second receives the
  // end frame, and '8' sends the terminal back to sleep.
  EXPECT_EQ(commands_received(), "7UYY8");

  // A terminal that never wakes: 9, and neither transfer is started.
  clear_log();
  HM_set_time_out(kShortTimeOutMs);
  sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) {
    t.power = quillon_sim::Power::asleep;
    t.never_wakes = true;
    t.scripted.clear();
  });
  buffer = dir.path("N.DAT");
  EXPECT_EQ(HM_upload(kPort, kTerminal, "W.DAT", buffer.data()), QUILLON_NOT_WOKEN);
  EXPECT_FALSE(file_exists(buffer));
  EXPECT_EQ(HM_download(kPort, kTerminal, path.c_str(), "W.DAT"), QUILLON_NOT_WOKEN);
  EXPECT_TRUE(eventually([&] { return !commands_received().empty(); }));
  // The number of wake attempts is left open; what counts is that no 'U', 'L' or other command
  // follows them. The wait above makes sure the log is not empty, as an empty one would pass here
  // too.
  EXPECT_EQ(commands_received().find_first_not_of('7'), std::string::npos) << commands_received();
}

// The host window may be re-entered while a transfer waits: a transfer
// started from the message pump ends the running one (its host file is
// closed). The running call must notice when its wait returns and stop with
// QUILLON_NO_TRANSFER, touching neither the closed file nor the line, even
// when the nested start itself failed and left no file at all.
TEST_F(Transfers, ATransferStartedFromThePumpEndsTheRunningOne) {
  // Three blocks, so that after the first has moved there is a second exchange to interrupt and a
  // third that must not happen.
  const std::string three_blocks = binary_bytes(3 * kBlock);
  const std::string download_path = dir.path("DOWN.DAT");
  write_file(download_path, three_blocks);
  const std::string upload_path = dir.path("UP.DAT");
  const std::string too_long_path(QUILLON_UPLOAD_PATH_SIZE, 'P');
  const std::string missing_path = dir.path("MISSING.DAT");

  struct Outer {
    const char* name;
    bool upload;
    bool stepwise;
  } outers[] = {
      {"HM_upload", true, false},
      {"HM_upload2", true, true},
      {"HM_download", false, false},
      {"HM_download2", false, true},
  };
  struct Nested {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and receive the path as an
    // argument. `path` is a reference to one of the strings above, which must outlive the table.
    int32_t (*start)(const std::string& path);
    const std::string& path;
    int32_t code;
  } nesteds[] = {
      {"HM_upload1 refused (path too long)",
       [](const std::string& path) {
         std::string buffer = path;
         return HM_upload1(kPort, kTerminal, "N.DAT", buffer.data());
       },
       too_long_path, QUILLON_TEXT_TOO_LONG},
      {"HM_download1 refused (no host file)",
       [](const std::string& path) {
         return HM_download1(kPort, kTerminal, path.c_str(), "N.DAT", nullptr);
       },
       missing_path, QUILLON_NO_FILE},
  };
  // Fires once: in the first wait of the running transfer (its start), or
  // in the first wait after it moved a block.
  struct Probe {
    // `code` is both the nested start's result and the mark that the probe has fired. Both nested
    // starts are refused without sending anything.
    const Nested* nested = nullptr;
    bool during_start = false;
    std::optional<int32_t> code;
  };
  for (const Outer& outer : outers) {
    for (const Nested& nested : nesteds) {
      for (bool during_start : {false, true}) {
        SCOPED_TRACE(std::string(outer.name) + ", nested " + nested.name +
                     (during_start ? ", during the start" : ", during a block"));
        sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.scripted.clear(); });
        clear_log();
        ::unlink(upload_path.c_str());
        if (outer.upload) {
          script_upload(three_blocks);
        } else {
          script_download(3);
        }
        Probe probe{&nested, during_start, std::nullopt};
        HM_set_message_pump(
            [](void* context) {
              auto* p = static_cast<Probe*>(context);
              // The running transfer's block count is still 0 in the waits of the start and of the
              // first block. When it reaches 1 the next wait belongs to the second block, and the
              // nested start happens there.
              if (p->code || (!p->during_start && quillon::transfer().block_count < 1)) return;
              p->code = p->nested->start(p->nested->path);
            },
            &probe);
        int32_t code;
        std::string buffer = upload_path;
        if (outer.upload && !outer.stepwise) {
          code = HM_upload(kPort, kTerminal, "UP.DAT", buffer.data());
        } else if (!outer.upload && !outer.stepwise) {
          code = HM_download(kPort, kTerminal, download_path.c_str(), "DOWN.DAT");
        } else {
          code = outer.upload
                     ? HM_upload1(kPort, kTerminal, "UP.DAT", buffer.data())
                     : HM_download1(kPort, kTerminal, download_path.c_str(), "DOWN.DAT", nullptr);
          int32_t total = 0, count = 0;
          while (code == QUILLON_OK || code == QUILLON_MORE_BLOCKS) {
            code = outer.upload ? HM_upload2(&total, &count) : HM_download2(&total, &count);
          }
        }
        // The pump holds a pointer to `probe`, a local of this loop pass, so it is removed before
        // the pass ends and before the further calls below.
        HM_set_message_pump(nullptr, nullptr);
        ASSERT_TRUE(probe.code.has_value()) << "the pump never started the nested transfer";
        EXPECT_EQ(*probe.code, nested.code);
        EXPECT_EQ(code, QUILLON_NO_TRANSFER);
        EXPECT_EQ(HM_upload2(nullptr, nullptr), QUILLON_NO_TRANSFER);
        EXPECT_EQ(HM_download2(nullptr, nullptr), QUILLON_NO_TRANSFER);
        // The running transfer stopped at the exchange whose wait ran the
        // pump: the start, or the second block, and nothing after it.
        std::string expected = outer.upload ? "U" : "L";
        // The first 'Y' is the block that was completed, the second the request or block whose
        // wait ran the pump. The comparison below is exact, so a third 'Y' or a 'Z' would fail it.
        if (!during_start) expected += "YY";
        EXPECT_TRUE(eventually([&] { return commands_received().size() >= expected.size(); }));
        drain_line();
        EXPECT_EQ(commands_received(), expected);
        // An upload interrupted in its start has not created its file yet. One interrupted at the
        // second block keeps the first 120 bytes, and nothing may be added after the nested start
        // has closed the file.
        if (outer.upload && during_start) {
          EXPECT_FALSE(file_exists(upload_path));
        } else if (outer.upload) {
          EXPECT_EQ(read_file(upload_path), three_blocks.substr(0, kBlock));
        }
      }
    }
  }
}

TEST_F(Transfers, PortNotOpen) {
  const std::string path = dir.path("P.DAT");
  write_file(path, "x");
  std::string buffer = dir.path("Q.DAT");
  // A port that is not open gives the same code as a terminal that stays silent, and the upload
  // must not create its host file on the way.
  EXPECT_EQ(HM_upload(kPort + 1, kTerminal, "A", buffer.data()), QUILLON_TIMEOUT);
  EXPECT_EQ(HM_download(kPort + 1, kTerminal, path.c_str(), "A"), QUILLON_TIMEOUT);
  EXPECT_EQ(HM_Tester_Downloading(kPort + 1, path.c_str()), QUILLON_TIMEOUT);
  EXPECT_EQ(HM_Tester_Download_Initial(kPort + 1, kTerminal, "A"), QUILLON_TIMEOUT);
  EXPECT_FALSE(file_exists(buffer));
}

TEST(FreeNameSearch, VaryingPositionIsBeforeTheNamesFirstFullStop) {
  // The result is an index into the whole path, not into the name: in "/data/DATA.TXT" the name
  // starts at 6 and its last 'A' is at 9. Both slashes separate directories, a name without a full
  // stop varies its last character, and npos means there is no character to vary.
  struct Case {
    const char* path;
    size_t position;
  } cases[] = {
      {"DATA.TXT", 3},
      {"C:\\DATA\\DATA.TXT", 11},
      {"/data/DATA.TXT", 9},
      {"/a.b/DATA", 8},
      {"a.b\\DATA", 7},
      {"/data/ARCHIVE.TAR.GZ", 12},
      {"DATA", 3},
      {"/data/.TXT", std::string::npos},
      {"/data/", std::string::npos},
      {"", std::string::npos},
  };
  for (const Case& c : cases) EXPECT_EQ(quillon::varying_position(c.path), c.position) << c.path;
}

// The tester's stream: packets 'y' with each escaped block and a final 'z',
// all to address 'Z' and unanswered, each followed by the tester delay.
TEST_F(Transfers, TesterDownloadStreamsTheFileToTheTestersAddress) {
  // Long enough for the pauses to show in the elapsed time checked below; TearDown puts 300 back.
  constexpr int32_t kTesterDelayMs = 200;
  HM_set_Tester_delay(kTesterDelayMs);
  struct Case {
    const char* name;
    std::string content;
    std::string commands;
  } cases[] = {
      {"250 bytes: 120 + 120 + 10", binary_bytes(250), "yyyz"},
      {"empty file: the end packet only", "", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_log();
    const std::string path = dir.path("T.DAT");
    write_file(path, c.content);
    // Only the opening 'l' and the closing 'Z' go to the terminal and are answered. The packets
    // between them expect no reply, so none is scripted.
    sim.script(kTerminal, 'l', Reply::ack());
    sim.script(kTerminal, 'Z', Reply::ack());
    EXPECT_EQ(HM_Tester_Download_Initial(kPort, kTerminal, "T.DAT"), QUILLON_OK);
    const uint32_t start = platform::tick_ms();
    // Success has a code of its own here, not QUILLON_OK, since nobody has acknowledged the
    // stream.
    EXPECT_EQ(HM_Tester_Downloading(kPort, path.c_str()), QUILLON_TESTER_STREAMED);
    const uint32_t elapsed = platform::ticks_since(start);
    // The pause also follows the end packet: "yyyz" takes more than 4 * 200 = 800 ms, and the lone
    // 'z' of the empty file more than 200 ms.
    EXPECT_GT(elapsed, c.commands.size() * kTesterDelayMs);
    EXPECT_EQ(HM_Tester_Download_Finish(kPort, kTerminal), QUILLON_OK);
    // For 250 bytes this is "lyyyzZ". The capital 'Z' is the finishing command to the terminal and
    // is distinct from the address 'Z' that the streamed packets carry.
    const std::string expected = "l" + c.commands + "Z";
    EXPECT_TRUE(eventually([&] { return commands_received().size() >= expected.size(); }));
    EXPECT_EQ(commands_received(), expected);
    const auto& all = packets();
    EXPECT_EQ(all.front().data, "T.DAT");
    EXPECT_EQ(all.front().address, kTerminal);
    EXPECT_EQ(all.back().address, kTerminal);
    // The first and last packets are the opening and the finish, so packet i carries block i - 1:
    // packet 3 of the 250-byte case holds the 10 bytes from offset 240.
    for (size_t i = 1; i + 1 < all.size(); ++i) {
      EXPECT_EQ(all[i].address, 'Z');
      if (all[i].command == 'y') {
        EXPECT_EQ(all[i].data,
                  quillon_sim::escape_bytes(c.content.substr((i - 1) * kBlock, kBlock)));
      } else {
        EXPECT_EQ(all[i].data, "");
      }
    }
  }
}

TEST_F(Transfers, TesterDownloadFailures) {
  HM_set_Tester_delay(1);
  HM_set_time_out(kShortTimeOutMs);
  // Missing file: 48, nothing sent. Unreadable (a directory): 52, no end
  // packet. Framing commands map their replies as map A.
  EXPECT_EQ(HM_Tester_Downloading(kPort, dir.path("NONE").c_str()), QUILLON_NO_FILE);
  const std::string directory = dir.path("DIR");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  // The directory opens but cannot be read. No 'z' may follow, as it would mark the stream as
  // complete.
  EXPECT_EQ(HM_Tester_Downloading(kPort, directory.c_str()), QUILLON_HOST_FILE_ERROR);
  EXPECT_TRUE(packets().empty());

  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t code;
  } cases[] = {
      {"not answered",
       [this] {
         sim.script(kTerminal, 'l', Reply::silence());
         sim.script(kTerminal, 'Z', Reply::silence());
       },
       QUILLON_TIMEOUT},
      {"NAK ten times", [this] { sim.nak_next_packets(10); }, QUILLON_NAK},
      {"EOT",
       [this] {
         // Neither command asks for a terminal file, so EOT is an unexpected reply here, whereas
         // at the start of an upload it means that the file does not exist.
         sim.script(kTerminal, 'l', Reply::eot());
         sim.script(kTerminal, 'Z', Reply::eot());
       },
       QUILLON_UNEXPECTED_REPLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HM_set_time_out(c.code == QUILLON_TIMEOUT ? kSilenceTimeOutMs : kGenerousTimeOutMs);
    // `arrange` prepares replies for both commands but each pass sends only one of them. The
    // queues are therefore emptied and filled again for the second pass.
    for (bool finish : {false, true}) {
      sim.with_terminal(kTerminal, [](quillon_sim::Terminal& t) { t.scripted.clear(); });
      c.arrange();
      EXPECT_EQ(finish ? HM_Tester_Download_Finish(kPort, kTerminal)
                       : HM_Tester_Download_Initial(kPort, kTerminal, "T"),
                c.code);
    }
  }
}

}  // namespace
}  // namespace quillon_test
