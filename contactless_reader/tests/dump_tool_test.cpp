// ferrund-dump run as a host runs it, against the simulated reader and card
// on a pseudo-terminal ("COM3", --port 2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card_fixture.h"

namespace ferrund_test {
namespace {

using contactless_sim::AccessConditions;
using contactless_sim::kTransportKey;

// The dry-run test searches the listing for "A3 10 A3" and "B3 B3 10", the first bytes of these
// two keys, to show that no key is printed. Changing a key here means changing those texts too.
const Key kKeyA3 = {0xA3, 0x10, 0xA3, 0xA3, 0xA3, 0xA3};
const Key kKeyB3 = {0xB3, 0xB3, 0x10, 0xB3, 0xB3, 0xB3};

// Binary mode keeps image bytes as they are. A file that does not exist reads as an empty string,
// so a run that wrote nothing shows up in the size or text checks that follow.
std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Two upper-case digits per byte, high half first and no separator, as the key file wants them:
// 0xA3 gives "A3", a whole key 12 digits.
std::string key_hex(const Key& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : key) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

// Fixture that runs the tool as a separate process against the simulated card. A test sets up
// card_ or inserts another card through sim_, writes a key file with key_file(), calls run(), then
// looks at the exit status, at out_ and err_, at the image file and at the card itself.
class DumpToolTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    rf_exit(handle_);  // the tool opens the reader itself
    // After rf_exit the old number no longer names an open reader, so it is not kept.
    handle_ = 0;
  }

  void TearDown() override {
    // A test that writes a file under a new name must add it here, or the file stays in the
    // temporary directory. Names the finished test never created do no harm, since the result of
    // remove is ignored.
    for (const char* name :
         {"keys", "transport", "partial", "card.bin", "again.bin", "lock.bin", "out.txt", "err.txt",
          "bad_keys", "twice", "sector40", "short.bin", "partial.bin", "copy.bin"}) {
      std::remove((dir_ + name).c_str());
    }
    CardTest::TearDown();
  }

  // Key file: transport key A for every sector, except the skipped ones.
  std::string key_file(const std::string& name, const std::string& extra_lines = "",
                       std::vector<int> skipped = {}, int sectors = 16) {
    std::string text = "# test keys\n";
    for (int sector = 0; sector < sectors; ++sector) {
      // A sector with its own key A line in extra_lines has to be skipped here: the tool refuses a
      // file that gives the same key of a sector twice.
      if (std::find(skipped.begin(), skipped.end(), sector) != skipped.end()) continue;
      text += std::to_string(sector) + " A " + key_hex(kTransportKey) + "\n";
    }
    text += extra_lines;
    const std::string path = dir_ + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool is started on it.
    std::ofstream(path) << text;
    return path;
  }

  // Runs the tool through the shell and waits for it, then replaces out_ and err_ with what it
  // printed, so a test must check one run before starting the next. The result is the exit status,
  // or -1 when the process did not exit normally. The shell splits the arguments, so a path in
  // them must hold no spaces.
  int run(const std::string& arguments) {
    const std::string command = std::string(FERRUND_DUMP_PATH) + " --port 2 " + arguments + " >" +
                                dir_ + "out.txt 2>" + dir_ + "err.txt";
    const int status = std::system(command.c_str());
    out_ = read_text(dir_ + "out.txt");
    err_ = read_text(dir_ + "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A card with data in sector 1, a value in sector 2, and sector 3 under
  // its own keys: key B needed to write its data blocks.
  void fill_card(MifareClassicCard& card) {
    contactless_sim::Block data{};
    // Block 0 holds the serial and is left as the card was made. Trailers are passed over so that
    // the sectors keep their keys.
    for (int block = 1; block < 64; ++block) {
      if (card.layout().is_trailer(block)) continue;
      // Each block gets its own run of bytes, cut to 8 bits: block 1 starts 07 08 09, and block 37
      // starts at 259 - 256 = 03.
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(block * 7 + i);
      card.set_block(block, data);
    }
    // Block 9 is the second block of sector 2 (2 * 4 + 1). This has to follow the loop, which
    // would overwrite the value with its pattern.
    card.set_value(9, 12345);
    // The four conditions are those of the three data blocks and then the trailer. Condition 4
    // lets either key read a data block but only key B write it; trailer condition 3 lets only key
    // B change the keys and shows neither of them.
    card.set_trailer(3, kKeyA3, AccessConditions{4, 4, 4, 3}, kKeyB3);
  }

  // The key type is written once in upper and once in lower case, so each test that uses these
  // lines also needs the tool to accept both.
  std::string sector3_keys() {
    return "3 A " + key_hex(kKeyA3) + "\n3 b " + key_hex(kKeyB3) + "\n";
  }

  // Tests run in parallel processes: each keeps its files apart.
  std::string dir_ = ::testing::TempDir() + "ferrund_dump_" + std::to_string(getpid()) + "_";
  std::string out_, err_;
};

// Takes a card through the whole circle: card to image, image to a blank card, blank card to a
// second image, and the first image back onto the card it came from.
TEST_F(DumpToolTest, RoundTripsACard) {
  fill_card(*card_);
  const std::string keys = key_file("keys", sector3_keys(), {3});
  ASSERT_EQ(run("--keys " + keys + " read " + dir_ + "card.bin"), 0) << err_;
  const std::string image = read_text(dir_ + "card.bin");
  ASSERT_EQ(image.size(), 1024u);
  // Data blocks as on the card; trailers carry the key file's keys.
  const std::vector<uint8_t> original = card_->image();
  for (int block = 0; block < 64; ++block) {
    SCOPED_TRACE(block);
    const auto at = static_cast<size_t>(block) * 16;
    // Trailers are the last of each four blocks on a 1K card. They are left out here because the
    // card does not give out key A; the trailer of sector 3 is checked by itself below.
    if (block % 4 != 3) {
      EXPECT_EQ(image.substr(at, 16),
                std::string(original.begin() + at, original.begin() + at + 16));
    }
  }
  // Sector 3 starts at byte 3 * 64 = 192 and its trailer 48 bytes later, at 240, which is block
  // 15. In a trailer, bytes 0 to 5 are key A, 6 to 9 the access bytes and 10 to 15 key B.
  const auto trailer3 = image.substr(3 * 64 + 48, 16);
  EXPECT_EQ(trailer3.substr(0, 6), std::string(kKeyA3.begin(), kKeyA3.end()));
  EXPECT_EQ(trailer3.substr(10, 6), std::string(kKeyB3.begin(), kKeyB3.end()));

  // Written to a factory-fresh card, then read back with the first keys.
  auto blank = std::make_shared<MifareClassicCard>(contactless_sim::ClassicSize::k1k);
  sim_->insert_card(blank);
  // The blank card still has the transport keys in sector 3 too, so it needs a key file without
  // gaps. A second name keeps the first key file for the read that follows.
  const std::string transport = key_file("transport");
  ASSERT_EQ(run("--keys " + transport + " write " + dir_ + "card.bin"), 0) << err_;
  for (int block = 1; block < 64; ++block) {
    SCOPED_TRACE(block);
    const auto at = static_cast<size_t>(block) * 16;
    const auto stored = blank->block(block);
    // For a trailer the comparison starts at byte 6, after key A. That the keys in the image now
    // open the card is shown by the next read, which uses the first key file.
    EXPECT_EQ(std::string(stored.begin(), stored.end()).substr(block % 4 == 3 ? 6 : 0),
              image.substr(at, 16).substr(block % 4 == 3 ? 6 : 0));
  }
  ASSERT_EQ(run("--keys " + keys + " read " + dir_ + "again.bin"), 0) << err_;
  EXPECT_EQ(read_text(dir_ + "again.bin").substr(16), image.substr(16))
      << "all but block 0 (the serial) round-trips";

  // Writing it over the same card needs key B for sector 3's data blocks.
  sim_->insert_card(card_);
  ASSERT_EQ(run("--keys " + keys + " write " + dir_ + "card.bin"), 0) << err_;
}

TEST_F(DumpToolTest, DryRunListsWithoutTouchingTheReader) {
  fill_card(*card_);
  const std::string keys = key_file("keys", sector3_keys(), {3});
  ASSERT_EQ(run("--keys " + keys + " read " + dir_ + "card.bin"), 0) << err_;
  // The read above talked to the reader, so its frames have to go before the dry run; otherwise
  // the check for no frames could not hold.
  sim_->clear_frames();
  ASSERT_EQ(run("--keys " + keys + " --dry-run write " + dir_ + "card.bin"), 0) << err_;
  EXPECT_TRUE(frames().empty());
  EXPECT_NE(out_.find("sector  0 block   1  07 08 09"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("block   0 "), std::string::npos) << "block 0 is never written";
  // The access bytes follow from conditions 4, 4, 4, 3. Bit by bit over the four blocks, C1 is
  // 0111, C2 is 1000 and C3 is 1000. Byte 6 is C2 and C1 inverted (7, 8), byte 7 is C1 and C3
  // inverted (7, 7), byte 8 is C3 and C2 (8, 8).
  EXPECT_NE(out_.find("sector  3 block  15  trailer: key A ************, access 78 77 88 69"),
            std::string::npos)
      << out_;
  EXPECT_EQ(out_.find("A3 10 A3"), std::string::npos) << "no key shows: " << out_;
  EXPECT_EQ(out_.find("B3 B3 10"), std::string::npos) << "no key shows: " << out_;
  // One line for each of the 64 blocks except block 0, and no heading or summary on standard
  // output.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 63);
}

TEST_F(DumpToolTest, RefusesTrailersThatLockUnlessAsked) {
  std::vector<uint8_t> image = card_->image();
  // Sector 2: trailer condition 2 (nothing ever writable again). Sector 5:
  // access bits that disagree.
  const auto locking =
      contactless_sim::trailer(kTransportKey, AccessConditions{0, 0, 0, 2}, kTransportKey);
  // Block 11 is the trailer of sector 2 (2 * 4 + 3).
  std::copy(locking.begin(), locking.end(), image.begin() + 11 * 16);
  // Byte 6 of a trailer holds inverted copies of access bits found in bytes 7 and 8, so flipping a
  // single bit of it makes the two copies disagree.
  image[23 * 16 + 6] ^= 0x01;
  // A mark in the first data block of sector 5. The last check of the test finds it on the card,
  // which shows that sector 5 is written once its trailer is in order.
  image[20 * 16] = 0x5A;
  std::ofstream(dir_ + "lock.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
  const std::string keys = key_file("keys");

  sim_->clear_frames();
  // One run has to name both sectors, so the check cannot stop at the first bad trailer, and it
  // has to be over before the first write.
  EXPECT_EQ(run("--keys " + keys + " write " + dir_ + "lock.bin"), 1);
  EXPECT_NE(err_.find("sector 2 trailer (block 11)"), std::string::npos) << err_;
  EXPECT_NE(err_.find("sector 5 trailer (block 23)"), std::string::npos) << err_;
  EXPECT_TRUE(frames().empty()) << "nothing written at all";
  EXPECT_EQ(run("--keys " + keys + " --dry-run write " + dir_ + "lock.bin"), 1);
  EXPECT_NE(out_.find("LOCKS THE SECTOR"), std::string::npos);

  // The same exclusive-or flips the bit back, so the access bits of sector 5 agree again.
  image[23 * 16 + 6] ^= 0x01;  // only sector 2 locks now
  std::ofstream(dir_ + "lock.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
  ASSERT_EQ(run("--keys " + keys + " --allow-lock write " + dir_ + "lock.bin"), 0) << err_;
  const auto written = card_->block(11);
  // Bytes 6 to 8 carry the access conditions; finding them on the card proves that the locking
  // trailer was really written.
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 6, written.begin() + 9),
            std::vector<uint8_t>(locking.begin() + 6, locking.begin() + 9));
  EXPECT_EQ(card_->block(20)[0], 0x5A);
}

TEST_F(DumpToolTest, ReportsBadKeysFilesAndArguments) {
  struct Case {
    const char* what;
    std::string arguments;
    // 2 for a command line that cannot be carried out as given, 1 for a key file or image whose
    // content is refused.
    int exit_code;
    const char* message;
  };
  std::ofstream(dir_ + "bad_keys") << "0 C FFFFFFFFFFFF\n";
  // The second line has a lower-case letter and a different key, and still counts as key A of
  // sector 0 given again.
  std::ofstream(dir_ + "twice") << "0 A FFFFFFFFFFFF\n0 a 000000000000\n";
  std::ofstream(dir_ + "sector40") << "40 A FFFFFFFFFFFF\n";
  std::ofstream(dir_ + "short.bin") << "abc";
  const std::string keys = key_file("keys");
  const Case cases[] = {
      {"no command", "--keys " + keys, 2, "usage"},
      {"unknown option", "--frob read x", 2, "unknown option"},
      {"no key file", "read " + dir_ + "x.bin", 2, "--keys"},
      {"bad key type", "--keys " + dir_ + "bad_keys read " + dir_ + "x.bin", 1, "A or B"},
      {"key given twice", "--keys " + dir_ + "twice read " + dir_ + "x.bin", 1, "twice"},
      {"sector past a 4K card", "--keys " + dir_ + "sector40 read " + dir_ + "x.bin", 1, "0 to 39"},
      {"image of no card size", "--keys " + keys + " write " + dir_ + "short.bin", 1, "1K"},
      {"dry-run of a read", "--keys " + keys + " --dry-run read x", 2, "--dry-run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.arguments), c.exit_code);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(run(help), 0) << err_;
    EXPECT_NE(out_.find("--allow-lock"), std::string::npos);
  }
}

// A trailer key the tool does not know (not in the key file, not shown by
// the card) never reaches the image as a key: the read names it and fails,
// the sector's trailer stays blank, and a write of that image leaves the
// sector alone.
TEST_F(DumpToolTest, NeverPutsAnUnknownKeyIntoTheCopy) {
  struct Case {
    const char* what;
    std::string sector3_lines;
    const char* missing;
  };
  // Sector 3: only key B may change its keys, and key B never reads.
  const Case cases[] = {
      {"key file with key A only", "3 A " + key_hex(kKeyA3) + "\n", "key B"},
      {"key file with key B only", "3 B " + key_hex(kKeyB3) + "\n", "key A"},
      {"key A in the file is wrong", "3 A " + key_hex(kKeyB3) + "\n3 B " + key_hex(kKeyB3) + "\n",
       "key A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = std::make_shared<MifareClassicCard>();
    fill_card(*card);
    // Replaces the trailer fill_card() set. With data condition 0 either key reads the data
    // blocks, so what fails in each case is the trailer key alone.
    card->set_trailer(3, kKeyA3, AccessConditions{0, 0, 0, 3}, kKeyB3);
    sim_->insert_card(card);
    const std::string keys = key_file("keys", c.sector3_lines, {3});
    EXPECT_EQ(run("--keys " + keys + " read " + dir_ + "card.bin"), 1);
    EXPECT_NE(err_.find("sector 3: " + std::string(c.missing)), std::string::npos) << err_;
    const std::string image = read_text(dir_ + "card.bin");
    ASSERT_EQ(image.size(), 1024u) << "what was read is kept";
    const auto block13 = card->block(13);
    EXPECT_EQ(image.substr(13 * 16, 16), std::string(block13.begin(), block13.end()));
    // Sixteen zero bytes cannot pass for a real trailer: the access bits and their inverted copies
    // would both be 0, which disagrees.
    EXPECT_EQ(image.substr(15 * 16, 16), std::string(16, '\0')) << "trailer left blank";

    // Written to a fresh card, sector 3 keeps the card's own keys.
    auto blank = std::make_shared<MifareClassicCard>();
    sim_->insert_card(blank);
    EXPECT_EQ(run("--keys " + key_file("transport") + " write " + dir_ + "card.bin"), 1);
    EXPECT_NE(err_.find("sector 3"), std::string::npos) << err_;
    EXPECT_EQ(blank->block(15),
              contactless_sim::trailer(kTransportKey, contactless_sim::kTransportConditions,
                                       kTransportKey));
    // Block 17 is in sector 4, after the one left alone, so the write went on past it.
    EXPECT_EQ(blank->block(17), card->block(17)) << "the other sectors are written";
  }
}

TEST_F(DumpToolTest, AnUnreadableSectorKeepsTheRestOfTheDump) {
  fill_card(*card_);
  // No key for sector 7; a wrong key for sector 9.
  const std::string keys =
      key_file("partial", "9 A " + key_hex(kKeyA3) + "\n" + sector3_keys(), {3, 7, 9});

  EXPECT_EQ(run("--keys " + keys + " read " + dir_ + "partial.bin"), 1);
  EXPECT_NE(err_.find("sector 7: not read: no key for it in the key file"), std::string::npos)
      << err_;
  // Sector 9 does have a key line, but with the wrong key, so this failure comes from the card and
  // carries the result code, unlike sector 7, which has no key to try.
  EXPECT_NE(err_.find("sector 9: not read: authentication with key A gave 4"), std::string::npos)
      << err_;
  EXPECT_EQ(err_.find("sector 8"), std::string::npos) << err_;
  EXPECT_NE(err_.find("partial.bin written without sectors 7, 9"), std::string::npos) << err_;
  const std::string image = read_text(dir_ + "partial.bin");
  ASSERT_EQ(image.size(), 1024u);
  const std::vector<uint8_t> original = card_->image();
  // Block 1 is in sector 0, 13 in sector 3 with its own keys, 32 and 33 in sector 8 between the
  // two failures, and 41 in sector 10 just after the failed authentication. Block 63 is the last
  // trailer.
  for (int block : {1, 13, 32, 33, 41, 63}) {
    SCOPED_TRACE(block);
    const auto at = static_cast<size_t>(block) * 16;
    EXPECT_EQ(image.substr(at, 16), std::string(original.begin() + at, original.begin() + at + 16));
  }
  // Sector 7 is blocks 28 to 31. Its place in the image is filled with zeros, so the later sectors
  // stay at their own offsets.
  EXPECT_EQ(image.substr(28 * 16, 64), std::string(64, '\0')) << "sector 7 not read";
}

TEST_F(DumpToolTest, TakesTheCardSizeFromTheCard) {
  auto card = std::make_shared<MifareClassicCard>(contactless_sim::ClassicSize::k4k);
  contactless_sim::Block data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC0 + i);
  // From sector 32 on a sector has 16 blocks, so sector 36 starts at 128 + 4 * 16 = 192. Block 254
  // below is the last data block of sector 39, next to the final trailer.
  card->set_block(200, data);  // sector 36, a sector of 16 blocks
  card->set_block(254, data);
  sim_->insert_card(card);
  const std::string keys = key_file("keys", "", {}, 40);
  ASSERT_EQ(run("--keys " + keys + " read " + dir_ + "card.bin"), 0) << err_;
  const std::string image = read_text(dir_ + "card.bin");
  ASSERT_EQ(image.size(), 4096u);
  const std::string expected(data.begin(), data.end());
  EXPECT_EQ(image.substr(200 * 16, 16), expected);
  EXPECT_EQ(image.substr(254 * 16, 16), expected);

  // A --size that disagrees with the card is refused.
  EXPECT_EQ(run("--keys " + keys + " --size 1k read " + dir_ + "again.bin"), 1);
  EXPECT_NE(err_.find("4K"), std::string::npos) << err_;
  // So is a 4K image for a 1K card, before anything is written.
  sim_->insert_card(card_);
  sim_->clear_frames();
  EXPECT_EQ(run("--keys " + keys + " write " + dir_ + "card.bin"), 1);
  EXPECT_NE(err_.find("1K"), std::string::npos) << err_;
  // The tool has to learn the size of the card before it can refuse, so frames() need not be empty
  // here as it is after a dry run.
  EXPECT_TRUE(sent(0x47).empty());
}

TEST_F(DumpToolTest, DryRunNeedsNoKeysAndADevicePathNamesThePort) {
  const std::vector<uint8_t> image = card_->image();
  std::ofstream(dir_ + "copy.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
  EXPECT_EQ(run("--dry-run write " + dir_ + "copy.bin"), 0) << err_;
  EXPECT_NE(out_.find("sector 15 block  63  trailer"), std::string::npos) << out_;
  EXPECT_EQ(run("write " + dir_ + "copy.bin"), 2) << "a real write needs the keys";
  EXPECT_NE(err_.find("--keys"), std::string::npos) << err_;

  fill_card(*card_);
  const std::string keys = key_file("keys", sector3_keys(), {3});
  // run() has already put --port 2 on the line, so the tool must also accept a second --port.
  EXPECT_EQ(run("--port " + pty_.slave_path() + " --keys " + keys + " read " + dir_ + "card.bin"),
            0)
      << err_;
  EXPECT_EQ(read_text(dir_ + "card.bin").size(), 1024u);
}

// A trailer write the card acknowledges but does not carry out, or carries
// out only in part, is caught by reading the trailer back.
TEST_F(DumpToolTest, VerifiesEachTrailerAfterWritingIt) {
  const Key kKeyA4 = {0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0x44};
  const Key kKeyB4 = {0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0x44};
  struct Case {
    const char* what;
    int sector;
    int dropped_writes;
  };
  const Case cases[] = {
      // Key B may change sector 4's access bits but not its keys: the new
      // key A is silently not stored.
      {"the card keeps its keys", 4, 0},
      // Blocks 1 and 2 already hold the image's data; the trailer is lost.
      {"the trailer write is lost", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = std::make_shared<MifareClassicCard>();
    // Trailer condition 5 lets key B change the access bits but lets no key change the keys. It is
    // set in both cases, so the key file below opens sector 4 with key B each time.
    card->set_trailer(4, kKeyA4, AccessConditions{0, 0, 0, 5}, kKeyB4);
    sim_->insert_card(card);
    std::vector<uint8_t> image = card->image();
    // The new trailer differs from the one on the card in key A alone; access conditions and key B
    // stay what they were.
    const auto trailer = contactless_sim::trailer(
        kKeyA3,
        c.sector == 4 ? AccessConditions{0, 0, 0, 5} : contactless_sim::kTransportConditions,
        c.sector == 4 ? kKeyB4 : kTransportKey);
    // The trailer of sector 4 is block 19, at byte 304; that of sector 0 is block 3, at byte 48.
    std::copy(trailer.begin(), trailer.end(), image.begin() + (c.sector * 4 + 3) * 16);
    std::ofstream(dir_ + "copy.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    const std::string keys = key_file("keys", "4 B " + key_hex(kKeyB4) + "\n", {4});
    // Three lost writes cover blocks 1, 2 and 3 of sector 0, since block 0 is never written. The
    // third is the trailer.
    card->drop_next_writes(c.dropped_writes);
    EXPECT_EQ(run("--keys " + keys + " write " + dir_ + "copy.bin"), 1);
    EXPECT_NE(err_.find("sector " + std::to_string(c.sector) + ": trailer"), std::string::npos)
        << err_;
  }
}
}  // namespace
}  // namespace ferrund_test
