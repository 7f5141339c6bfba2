// exp_dis against the simulated reader: scripts as a person would write
// them, with the card's memory, the output files and errpos checked.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

constexpr int16_t kScriptError = 254;

Bytes pattern(size_t n, uint8_t salt) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + salt);
  return b;
}

bool exists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0;
}

// The simulated reader, with the test in a directory of its own (scripts
// name their files relative to the current directory).
class Script : public SimulatedReader {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_NE(mkdtemp(dir_), nullptr);
    ASSERT_EQ(chdir(dir_), 0);
    SimulatedReader::SetUp();
  }
  void TearDown() override {
    SimulatedReader::TearDown();
    ASSERT_EQ(chdir(old_cwd_), 0);
    std::string rm = std::string("rm -rf ") + dir_;
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
  std::shared_ptr<corvil_sim::MemoryCard> insert(const char* name) {
    auto card = corvil_sim::make_card(name);
    reader_.insert_card(card);
    return card;
  }
  static void put(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static void put(const char* name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs the text as a script; errpos lies between guard words.
  int16_t run(const std::string& text) {
    put("card.scr", text);
    struct {
      int16_t before = 0x5A5A;
      int16_t errpos = 99;
      int16_t after = 0x5A5A;
    } out;
    const int16_t status = exp_dis(handle_, "card.scr", &out.errpos);
    EXPECT_EQ(out.before, 0x5A5A);
    EXPECT_EQ(out.after, 0x5A5A);
    errpos_ = out.errpos;
    return status;
  }
  char old_cwd_[4096];
  char dir_[32] = "/tmp/corvil-script-XXXXXX";
  int16_t errpos_ = -2;
};

constexpr const char* kPresent = "csc_4442(h, 3) {0xFF, 0xFF, 0xFF}\n";

TEST_F(Script, ExamplesOnA4442Card) {
  const Bytes initial = pattern(256, 3);
  struct Case {
    std::string script;
    int16_t status;
    int16_t errpos;
    size_t written_at;  // where the card changed, with `written`
    Bytes written;
    size_t dumped_from;  // out.bin holds the card from here (empty: no file)
    size_t dumped;
  };
  const Case cases[] = {
      {"srd_4442(h, 0, 0, \"out.bin/wb\") {}", 0, 0, 0, {}, 0, 256},
      {"srd_4442(h, 16, -1, \"out.bin\") {}", 0, 0, 0, {}, 16, 240},
      {"SRD_4442 (h, 0x20, 8, \"out.bin\") {}", 0, 0, 0, {}, 32, 8},
      {std::string(kPresent) + "swr_4442(h, 10, 0) {1, 2, 3}", 0, 0, 10, {1, 2, 3}, 0, 0},
      {std::string(kPresent) + "swr_4442(h, 10, 5) {1, 2, 3}", kScriptError, 1, 0, {}, 0, 0},
      {std::string(kPresent) + "swr_4442x(h, 100, -1) {(0xAA 0x55)*2 \"ok\"}",
       0,
       0,
       100,
       {0xAA, 0x55, 0xAA, 0x55, 'o', 'k'},
       0,
       0},
      // A block the table does not know: what came before stays on the card.
      {std::string(kPresent) + "swr_4442(h, 40, 0) {0x11}; frobnicate(h) {}",
       kScriptError,
       2,
       40,
       {0x11},
       0,
       0},
      // The card refuses an address past its end: its status, no file left.
      {"srd_4442(h, 300, 1, \"out.bin\") {}", -144, 0, 0, {}, 0, 0},
      {"srd_4442(h, 0, 4) {}", kScriptError, 0, 0, {}, 0, 0},  // no file named yet
      {"srd_4442(h, 0, 4, \"out.bin/wq\") {}", kScriptError, 0, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    std::remove("out.bin");
    auto card = insert("sle4442");
    card->set_memory(0, initial);
    EXPECT_EQ(run(c.script), c.status) << c.script;
    EXPECT_EQ(errpos_, c.errpos) << c.script;
    Bytes expected = initial;
    std::copy(c.written.begin(), c.written.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(c.written_at));
    EXPECT_EQ(card->memory(0, 256), expected) << c.script;
    if (c.dumped == 0) {
      EXPECT_FALSE(exists("out.bin")) << c.script;
    } else {
      EXPECT_EQ(file("out.bin"),
                Bytes(initial.begin() + static_cast<std::ptrdiff_t>(c.dumped_from),
                      initial.begin() + static_cast<std::ptrdiff_t>(c.dumped_from + c.dumped)))
          << c.script;
    }
  }
}

TEST_F(Script, IncludesModesAndCarriedFileNames) {
  auto card = insert("sle4442");
  card->set_memory(0, Bytes(256, 0));
  put("inc.bin", pattern(10, 0));
  ASSERT_EQ(run(std::string(kPresent) + "swr_4442(h, 50, 0) {<inc.bin>[2][4]}\n"
                                        "swr_4442(h, 60, 0) {<inc.bin>[8]}\n"
                                        "srd_4442(h, 50, 4, \"a.bin/wb\") {}\n"
                                        "srd_4442(h, 60, 2) {}\n"  // a.bin again, truncated by "wb"
                                        "srd_4442(h, 50, 4, \"b.bin/ab\") {}\n"
                                        "srd_4442(h, 60, 2) {}\n"),  // appended to b.bin
            0);
  const Bytes inc = pattern(10, 0);
  EXPECT_EQ(card->memory(50, 4), Bytes(inc.begin() + 2, inc.begin() + 6));
  EXPECT_EQ(card->memory(60, 2), Bytes(inc.begin() + 8, inc.end()));
  EXPECT_EQ(file("a.bin"), Bytes(inc.begin() + 8, inc.end()));
  Bytes both(inc.begin() + 2, inc.begin() + 6);
  both.insert(both.end(), inc.begin() + 8, inc.end());
  EXPECT_EQ(file("b.bin"), both);
}

// Each form with its export: counters, codes, protection bits, zones.
TEST_F(Script, FormsWriteWhatTheirExportsGive) {
  auto card = insert("sle4442");
  ASSERT_EQ(run("rsct_4442(h, \"ct.bin\"){} prd_4442(h, 4, \"pr.bin\"){} rsc_4442(h, 3, "
                "\"sc.bin\"){} get_status(h, \"st.bin\"){}"),
            0);
  int16_t attempts = 0;
  int16_t state = 0;
  Bytes protection(4), code(3);
  ASSERT_EQ(rsct_4442(handle_, &attempts), 0);
  ASSERT_EQ(prd_4442(handle_, 4, protection.data()), 0);
  ASSERT_EQ(rsc_4442(handle_, 3, code.data()), 0);
  ASSERT_EQ(get_status(handle_, &state), 0);
  auto as_bytes = [](int16_t v) {
    return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  };
  EXPECT_EQ(file("ct.bin"), as_bytes(attempts));
  EXPECT_EQ(file("pr.bin"), protection);
  EXPECT_EQ(file("sc.bin"), code);
  EXPECT_EQ(file("st.bin"), as_bytes(state));

  auto card4428 = insert("sle4428");
  ASSERT_EQ(run("rdwpb_4428(h, 0, 4, \"wp.bin\"){}"), 0);
  Bytes with_bits(8);
  ASSERT_EQ(rdwpb_4428(handle_, 0, 4, with_bits.data()), 0);
  EXPECT_EQ(file("wp.bin"), with_bits);  // two bytes per address

  insert("card102");
  ASSERT_EQ(run("srd_102(h, 0, 0, 0, \"z0.bin\"){} srd_102(h, 1, 0, 0, \"z1.bin\"){}"), 0);
  EXPECT_EQ(file("z0.bin").size(), 22u);
  EXPECT_EQ(file("z1.bin").size(), 70u);
  EXPECT_EQ(run("srd_102(h, 1, 0, 0, \"z1.bin\"){} srd_102(h, 3, 0, 0, \"z3.bin\"){}"),
            kScriptError);  // zone 3 has no cap
  EXPECT_EQ(errpos_, 1);
  EXPECT_FALSE(exists("z3.bin"));
}

// The count rule works against the executor's own caps, which are not the
// exports' bounds: a script's block must send what the direct call with the
// counted n sends.
TEST_F(Script, CountsAgainstTheTablesCaps) {
  put("inc100.bin", pattern(100, 1));
  const Bytes inc100 = pattern(100, 1);
  std::vector<uint8_t> buffer(2100);
  const struct {
    const char* card;
    const char* script;
    std::function<int16_t(int32_t)> direct;
  } cases[] = {
      // 1024, where the export's bound is 1021: n = 24, which it refuses.
      {"sle4428", "swr_4428(h, 1000, -1) {<inc100.bin>}",
       [&](int32_t h) { return swr_4428(h, 1000, 24, inc100.data()); }},
      {"sle4428", "rdwpb_4428(h, 1020, -1, \"f\") {}",
       [&](int32_t h) { return rdwpb_4428(h, 1020, 4, buffer.data()); }},
      {"sle4404", "ser_4404(h, 0, -1) {}", [](int32_t h) { return ser_4404(h, 0, 14); }},
      {"sle4404", "srd_4404(h, 0, 0, \"f\") {}",
       [&](int32_t h) { return srd_4404(h, 0, 52, buffer.data()); }},
      {"card102", "srd_102(h, 2, 0, 0, \"f\") {}",
       [&](int32_t h) { return srd_102(h, 2, 0, 86, buffer.data()); }},
      {"card102", "ser_102(h, 0, 2, -1) {}", [](int32_t h) { return ser_102(h, 0, 2, 20); }},
      {"card1604", "ser_1604(h, 1, 0, -1) {}", [](int32_t h) { return ser_1604(h, 1, 0, 1195); }},
      {"card1604", "srd_1604(h, 2, 0, 0, \"f\") {}",
       [&](int32_t h) { return srd_1604(h, 2, 0, 780, buffer.data()); }},
      {"card1604b", "srd_1604b(h, 0, 0, -1, \"f\") {}",
       [&](int32_t h) { return srd_1604b(h, 0, 0, 2042, buffer.data()); }},
      {"card1604b", "ser_1604b(h, 4, 0, 0) {}", [](int32_t h) { return ser_1604b(h, 4, 0, 461); }},
      {"sle4442", "srd_eeprom(h, 0, 0, \"f\") {}",
       [&](int32_t h) { return srd_eeprom(h, 0, 384, buffer.data()); }},
  };
  for (const auto& c : cases) {
    insert(c.card);
    reader_.clear_received_frames();
    const int16_t direct = c.direct(handle_);
    const auto frames = reader_.received_frames();
    insert(c.card);
    reader_.clear_received_frames();
    const int16_t status = run(c.script);
    EXPECT_EQ(status, direct) << c.script;
    EXPECT_EQ(reader_.received_frames(), frames) << c.script;
  }
}

TEST_F(Script, LargeTransfersGoInPiecesOfTheBuffer) {
  auto card = insert("at24c64");
  const Bytes image = pattern(8192, 11);
  put("image.bin", image);
  ASSERT_EQ(run("swr_24c64(h, 0, 0) {<image.bin>}"), 0);
  EXPECT_EQ(card->memory(0, 8192), image);

  // Two calls of 2,100 bytes, as a host would make them.
  reader_.clear_received_frames();
  Bytes piece(2100);
  ASSERT_EQ(srd_24c64(handle_, 0, 2100, piece.data()), 0);
  ASSERT_EQ(srd_24c64(handle_, 2100, 2100, piece.data()), 0);
  const auto direct = reader_.received_frames();
  reader_.clear_received_frames();
  ASSERT_EQ(run("srd_24c64(h, 0, 4200, \"big.bin/wb\") {}"), 0);
  EXPECT_EQ(reader_.received_frames(), direct);
  EXPECT_EQ(file("big.bin"), Bytes(image.begin(), image.begin() + 4200));

  // A data part shorter than the count: the first piece goes, then 254.
  card->set_memory(0, Bytes(8192, 0));
  put("short.bin", Bytes(3000, 0x42));
  EXPECT_EQ(run("swr_24c64(h, 0, 4200) {<short.bin>}"), kScriptError);
  EXPECT_EQ(errpos_, 0);
  EXPECT_EQ(card->memory(0, 2100), Bytes(2100, 0x42));
  EXPECT_EQ(card->memory(2100, 900), Bytes(900, 0));
}

TEST_F(Script, WordCardCountsInWords) {
  auto card = insert("at93c46a");
  ASSERT_EQ(run("swr_93c46a(h, 2, 0) {1 2 3 4 5}"), 0);  // 5 bytes: 2 words
  EXPECT_EQ(card->memory(4, 5), (Bytes{1, 2, 3, 4, 0xFF}));
  ASSERT_EQ(run("srd_93c46a(h, 2, 2, \"w.bin\") {}"), 0);
  EXPECT_EQ(file("w.bin"), (Bytes{1, 2, 3, 4}));
  // No data is 0 words: the rest of the card (64 words) wanted, 10 bytes there.
  EXPECT_EQ(run("swr_93c46a(h, 0, 0) {}"), kScriptError);
  EXPECT_EQ(card->memory(0, 4), Bytes(4, 0xFF));
}

TEST_F(Script, PagedFlashGoesInPiecesFromPageAndByte) {
  auto card = std::make_shared<corvil_sim::PagedFlashCard>(corvil_sim::at45d041_config());
  reader_.insert_card(card);
  const Bytes image = pattern(3000, 5);
  put("image.bin", image);
  // Pieces (1, 10, 2100), then page and byte of 264 + 10 + 2100: (8, 262).
  reader_.clear_received_frames();
  ASSERT_EQ(swr_45d041(handle_, 1, 10, 2100, image.data()), 0);
  ASSERT_EQ(swr_45d041(handle_, 8, 262, 900, image.data() + 2100), 0);
  const auto direct = reader_.received_frames();
  card->set_memory(0, Bytes(8000, 0xFF));
  reader_.clear_received_frames();
  ASSERT_EQ(run("swr_45d041(h, 1, 10, 0) {<image.bin>}"), 0);
  EXPECT_EQ(reader_.received_frames(), direct);
  EXPECT_EQ(card->memory(274, 3000), image);

  ASSERT_EQ(run("srd_45d041(h, 1, 10, 3000, \"f.bin\") {} rdstrg_45d041(h, \"s.bin\") {}"), 0);
  EXPECT_EQ(file("f.bin"), image);
  unsigned char status = 0;
  ASSERT_EQ(rdstrg_45d041(handle_, &status), 0);
  EXPECT_EQ(file("s.bin"), Bytes{status});

  // The extended reader's own commands.
  ic_exit(handle_);
  reader_.set_version("RDSPC-SIM-EXTENDED");
  handle_ = ic_init(kPort, 9600);
  ASSERT_GT(handle_, 0);
  card->set_memory(0, Bytes(8000, 0xFF));
  ASSERT_EQ(run("write_45(h, 1, 10, 0) {<image.bin>} read_45(h, 1, 10, 3000, \"g.bin\") {}"), 0);
  EXPECT_EQ(card->memory(274, 3000), image);
  EXPECT_EQ(file("g.bin"), image);
}

TEST_F(Script, ProcessorCardResetAndBlock) {
  reader_.insert_card(corvil_sim::make_card_model("cpu"));
  unsigned char answer[255] = {};
  std::fill_n(answer, 48, 0xEE);
  ASSERT_EQ(cpu_reset(handle_, answer), 0);
  size_t length = 0;
  while (!(answer[length] == 0xEE && answer[length + 1] == 0xEE && answer[length + 2] == 0xEE)) {
    ++length;
  }
  ASSERT_GT(length, 0u);
  // SELECT of the master file as a T=1 block.
  const Bytes select = {0x00, 0x00, 0x08, 0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x20, 0xB5};
  unsigned char result[259] = {};
  ASSERT_EQ(cpu_protocol(handle_, 12, select.data(), result), 0);
  ASSERT_EQ(run("cpu_reset(h, \"atr.bin\"){}\n"
                "cpu_protocol(h, 0, \"rsp.bin\") {0x00 0x00 0x08 0x00 0xA4 0x04 0x00 0x02 0x3F "
                "0x00 0x20 0xB5}"),
            0);
  EXPECT_EQ(file("atr.bin"), Bytes(answer, answer + length));
  EXPECT_EQ(file("rsp.bin"), Bytes(result, result + 4 + result[2]));
  // A block shorter than its count: no exchange, the output file removed.
  EXPECT_EQ(run("cpu_protocol(h, 20, \"rsp2.bin\") {0x00 0x00}"), kScriptError);
  EXPECT_FALSE(exists("rsp2.bin"));
}

TEST_F(Script, ScriptFileAndBlockErrors) {
  insert("sle4442");
  int16_t errpos = 7;
  EXPECT_EQ(exp_dis(handle_, "no-such.scr", &errpos), kScriptError);
  EXPECT_EQ(errpos, 0);
  EXPECT_EQ(exp_dis(handle_, nullptr, &errpos), kScriptError);
  const struct {
    std::string script;
    int16_t errpos;
  } cases[] = {
      {"srd_4442(h, 0, 1, \"o.bin\") {} srd_4442(h, 0, 1) {", 0},    // ends inside a block
      {"srd_4442(h, 0, 1, \"o.bin\") {} srd_4442(h, 0, 1 } {}", 0},  // '}' before the '{'
      {"srd_4442(h, 0, 1, \"o.bin\") {} " + std::string(20, 'n') + "(h) {}", 0},  // name too long
      {"srd_4442(h, 0, 1, \"" + std::string(20, 'f') + "\") {}", 0},
      {"srd_4442(h, 0, 1, \"f/" + std::string(12, 'b') + "\") {}", 0},
      {"srd_4442(h, 0, 1, \"o.bin\") {} srd_4442(h, 0, 1, \"o.bin/rw\") {}", 1},   // bad mode
      {"srd_4442(h, 0, 1, \"o.bin\") {} srd_4442(h, 0, 1, \"new.bin/r\") {}", 1},  // no file
      {"srd_4442(h, 0, 1, \"o.bin\") {} swr_4442(h, 0, 1) {(1)2}", 0},             // malformed data
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.script), kScriptError) << c.script;
    EXPECT_EQ(errpos_, c.errpos) << c.script;
  }
  EXPECT_FALSE(exists("new.bin"));
  EXPECT_FALSE(exists("ffffffffffffffffffff"));
  if (geteuid() != 0) {  // a write-protected script is not run
    put("ro.scr", std::string("turn_on(h){}"));
    ASSERT_EQ(chmod("ro.scr", 0444), 0);
    EXPECT_EQ(exp_dis(handle_, "ro.scr", &errpos), kScriptError);
  }
}

// The blocks' text and data stay in memory: files of the same names that a
// user keeps in the directory are neither read, changed nor removed.
TEST_F(Script, UsersFilesInTheDirectoryAreLeftAlone) {
  auto card = insert("sle4442");
  card->set_memory(0, Bytes(256, 0));
  const char* names[] = {"data.tmp", "data.tmq", "ins.ins"};
  for (const char* n : names) put(n, std::string("the user's own ") + n);
  EXPECT_EQ(run(std::string(kPresent) + "swr_4442(h, 0, 0) {(1 2)*3}\nsrd_4442(h, 0, 6, "
                                        "\"o.bin\") {}"),
            0);
  EXPECT_EQ(card->memory(0, 6), (Bytes{1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(run(std::string(kPresent) + "swr_4442(h, 0, 0) {1} bogus(h) {}"), kScriptError);
  for (const char* n : names) {
    const Bytes got = file(n);
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string("the user's own ") + n);
  }
}

}  // namespace
}  // namespace corvil_test
