// The AT45D041 and SSF1101 flash cards in the simulated reader: limits and
// their codes, pieces at page ends on the basic and the extended reader,
// the SSF1101's data messages (a 0xAA among the data too), the status
// byte and the card checks, the retry policies against the card's faults,
// the erase's time-outs restored, and the long replies over USB.
#include <functional>

#include "paged_fixture.h"
#include "platform/serial_port.h"

namespace corvil_test {
namespace {

constexpr size_t kAt45Page = 264;
constexpr size_t kSsfPage = 1024;
constexpr uint8_t kBusy = 0x94;

using Transfer = std::function<int16_t(int32_t, int16_t, int16_t, int32_t, uint8_t*)>;

class Flash : public PagedReader {};

// A request's page, byte and count (reads and SSF1101 write requests) or
// data length (AT45D041 writes).
struct Piece {
  uint8_t code;
  uint16_t page;
  uint16_t byte;
  size_t count;
  bool operator==(const Piece&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << "{" << int(p.code) << " page " << p.page << " byte " << p.byte << " count "
            << p.count << "}";
}
// The pieces among the frames (status requests and data messages left out).
std::vector<Piece> pieces(const Frames& frames, bool count_in_request) {
  std::vector<Piece> out;
  for (const Bytes& f : frames) {
    if (f.size() < 10 || f[0] != 0xAA || (f[1] != 0x60 && f[1] != 0x61)) continue;
    const Bytes p = payload_of(f);
    const bool counted = f[1] == 0x61 || count_in_request;
    out.push_back({f[1], static_cast<uint16_t>(p[1] << 8 | p[2]),
                   static_cast<uint16_t>(p[3] << 8 | p[4]),
                   counted ? size_t(p[5] << 8 | p[6]) : p.size() - 5});
  }
  return out;
}
size_t count_code(const Frames& frames, uint8_t code) {
  return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [&](const Bytes& f) {
    return f.size() > 1 && f[0] == 0xAA && f[1] == code;
  }));
}

TEST_F(Flash, LimitsAndTheirCodes) {
  open();
  insert_flash_card("at45d041");
  Bytes buffer(600000);
  uint8_t* b = buffer.data();
  struct Way {
    const char* name;
    Transfer call;
    int32_t pages, page_size;
    int16_t empty_result;  // a count below 1
  };
  const Way ways[] = {
      {"srd_45d041",
       [](int32_t h, int16_t p, int16_t y, int32_t n, uint8_t* o) {
         return srd_45d041(h, p, y, n, o);
       },
       2048, 264, -143},
      {"swr_45d041",
       [](int32_t h, int16_t p, int16_t y, int32_t n, uint8_t* o) {
         return swr_45d041(h, p, y, n, o);
       },
       2048, 264, -143},
      {"Read_45",
       [](int32_t h, int16_t p, int16_t y, int32_t n, uint8_t* o) {
         return Read_45(h, p, y, n, o);
       },
       2048, 264, -143},
      {"Write_45",
       [](int32_t h, int16_t p, int16_t y, int32_t n, uint8_t* o) {
         return Write_45(h, p, y, n, o);
       },
       2048, 264, -143},
      {"srd_ssf1101",
       [](int32_t h, int16_t p, int16_t y, int32_t n, uint8_t* o) {
         return srd_ssf1101(h, p, y, n, o);
       },
       512, 1024, -143},
      {"swr_ssf1101",
       [](int32_t h, int16_t p, int16_t y, int32_t n, uint8_t* o) {
         return swr_ssf1101(h, p, y, n, o);
       },
       512, 1024, 0},
  };
  for (const Way& w : ways) {
    const auto pages = static_cast<int16_t>(w.pages);
    const auto last_byte = static_cast<int16_t>(w.page_size - 1);
    struct Case {
      int16_t page, byte;
      int32_t count;
      int16_t result;
    };
    const Case cases[] = {
        {0, 0, 0, w.empty_result},
        {0, 0, -1, w.empty_result},
        {pages, 0, 1, -144},
        {-1, 0, 1, -144},
        {0, static_cast<int16_t>(w.page_size), 1, -144},
        {0, -1, 1, -144},
        {static_cast<int16_t>(pages - 1), last_byte, 2, -143},
        {0, 0, w.pages * w.page_size + 1, -143},
        {static_cast<int16_t>(pages - 1), 0, w.page_size + 1, -143},
        {0, 1, w.pages * w.page_size, -143},
        // A count past 16 bits is judged whole.
        {0, 0, 0x10000 + w.pages * w.page_size, -143},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message()
                   << w.name << " page " << k.page << " byte " << k.byte << " count " << k.count);
      EXPECT_EQ(w.call(handle_, k.page, k.byte, k.count, b), k.result);
      EXPECT_TRUE(take().empty());
    }
  }
  // Counts below 1 are refused before the page (the SSF1101 write judges
  // the page first, then has nothing to do).
  EXPECT_EQ(srd_45d041(handle_, 5000, 0, 0, b), -143);
  EXPECT_EQ(srd_ssf1101(handle_, 600, 0, 0, b), -143);
  EXPECT_EQ(swr_ssf1101(handle_, 600, 0, 0, b), -144);
  EXPECT_TRUE(take().empty());
}

// The basic reader: the card check first, pieces of 65 bytes that end at
// the page end, the page in the selector bytes; what is written is where
// it was aimed, across the page end.
TEST_F(Flash, BasicReaderPiecesEndAtPageEnds) {
  open();
  auto card = insert_flash_card("at45d041");
  const Bytes data = pattern(200, 3);
  ASSERT_EQ(swr_45d041(handle_, 3, 250, 200, data.data()), 0);
  Frames frames = take();
  ASSERT_GE(frames.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i], command_frame(0x77, {0x6E, 0, 0, 0, 0})) << "status request " << i;
  }
  const std::vector<Piece> expected = {
      {0x60, 3, 250, 14}, {0x60, 4, 0, 65}, {0x60, 4, 65, 65}, {0x60, 4, 130, 56}};
  EXPECT_EQ(pieces(frames, false), expected);
  EXPECT_EQ(frames.size(), 4 + expected.size());
  EXPECT_EQ(frames[4].size(), 14u + 10);
  EXPECT_EQ(frames[4][3], 14 + 5);
  EXPECT_EQ(card->memory(3 * kAt45Page + 250, 200), data);
  EXPECT_EQ(card->memory(3 * kAt45Page + 249, 1), Bytes{0xFF});
  EXPECT_EQ(card->memory(4 * kAt45Page + 130 + 56, 1), Bytes{0xFF});

  Bytes out(202, 0xEE);
  ASSERT_EQ(srd_45d041(handle_, 3, 250, 200, out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 200), data);
  EXPECT_EQ(out[200], 0xEE);
  frames = take();
  std::vector<Piece> reads = expected;
  for (Piece& p : reads) p.code = 0x61;
  EXPECT_EQ(pieces(frames, false), reads);
  EXPECT_EQ(frames[4], command_frame(0x61, {0x6E, 0, 3, 0, 250, 0, 14}));
}

// The extended reader: whole pages in one request with a 16-bit length,
// no card check, every read piece twice; swr_/srd_ go the same way.
TEST_F(Flash, ExtendedReaderTakesWholePages) {
  open(Link::serial, corvil_sim::kExtendedVersion);
  auto card = insert_flash_card("at45d041");
  const Bytes data = pattern(600, 9);
  for (auto write : {Write_45, swr_45d041}) {
    ASSERT_EQ(write(handle_, 0, 0, 600, data.data()), 0);
    const Frames frames = take();
    EXPECT_EQ(pieces(frames, false),
              (std::vector<Piece>{{0x60, 0, 0, 264}, {0x60, 1, 0, 264}, {0x60, 2, 0, 72}}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0][2], 0x01);
    EXPECT_EQ(frames[0][3], 0x0D);
    EXPECT_EQ(card->memory(0, 600), data);
  }
  for (auto read : {Read_45, srd_45d041}) {
    Bytes out(600);
    ASSERT_EQ(read(handle_, 0, 100, 500, out.data()), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 500), Bytes(data.begin() + 100, data.begin() + 600));
    EXPECT_EQ(pieces(take(), false), (std::vector<Piece>{{0x61, 0, 100, 164},
                                                         {0x61, 0, 100, 164},
                                                         {0x61, 1, 0, 264},
                                                         {0x61, 1, 0, 264},
                                                         {0x61, 2, 0, 72},
                                                         {0x61, 2, 0, 72}}));
  }
}

// The SSF1101 write: per piece a request that announces the count, then a
// data message 0x66, data, XOR; a 0xAA among the data is data, and the
// request after it is taken as a request.
TEST_F(Flash, SsfWriteSendsDataMessages) {
  open();
  auto card = insert_flash_card("ssf1101");
  Bytes data = pattern(2000, 5);
  data[0] = 0xAA;
  data[10] = 0xAA;
  data[11] = 0x61;
  data[923] = 0xAA;  // the last byte of the first piece
  ASSERT_EQ(swr_ssf1101(handle_, 1, 100, 2000, data.data()), 0);
  const Frames frames = take();
  EXPECT_EQ(pieces(frames, true),
            (std::vector<Piece>{{0x60, 1, 100, 924}, {0x60, 2, 0, 1024}, {0x60, 3, 0, 52}}));
  ASSERT_EQ(frames.size(), 6u);
  size_t at = 0;
  for (size_t i = 1; i < frames.size(); i += 2) {
    const Bytes& m = frames[i];
    ASSERT_GE(m.size(), 2u);
    const size_t n = m.size() - 2;
    EXPECT_EQ(m[0], 0x66);
    EXPECT_EQ(Bytes(m.begin() + 1, m.end() - 1), Bytes(data.begin() + at, data.begin() + at + n));
    uint8_t x = 0;
    for (uint8_t v : m) x ^= v;
    EXPECT_EQ(x, 0) << "check byte of message " << i / 2;
    at += n;
  }
  EXPECT_EQ(card->memory(kSsfPage + 100, 2000), data);
  Bytes out(2000);
  ASSERT_EQ(srd_ssf1101(handle_, 1, 100, 2000, out.data()), 0);
  EXPECT_EQ(out, data);
  EXPECT_EQ(pieces(take(), true),
            (std::vector<Piece>{{0x61, 1, 100, 924}, {0x61, 2, 0, 1024}, {0x61, 3, 0, 52}}));
  // Nothing to write: nothing sent.
  EXPECT_EQ(swr_ssf1101(handle_, 0, 0, 0, data.data()), 0);
  EXPECT_TRUE(take().empty());
}

// The status byte and the card checks.
TEST_F(Flash, StatusByteAndCardChecks) {
  open();
  Bytes b(8);
  // No card: the status line floats high.
  EXPECT_EQ(chk_45d041(handle_), -133);
  EXPECT_EQ(take(), Frames(12, command_frame(0x77, {0x6E, 0, 0, 0, 0})));
  EXPECT_EQ(srd_45d041(handle_, 0, 0, 1, b.data()), -128);
  EXPECT_EQ(swr_45d041(handle_, 0, 0, 1, b.data()), -129);
  EXPECT_EQ(count_code(take(), 0x77), 24u);
  EXPECT_EQ(chk_ssf1101(handle_), -133);
  EXPECT_EQ(take(), Frames(12, command_frame(0x77, {0x6F, 0, 0, 0, 0})));

  insert_flash_card("at45d041");
  unsigned char status = 0;
  ASSERT_EQ(rdstrg_45d041(handle_, &status), 0);
  EXPECT_EQ(status, corvil_sim::kAt45d041Status);
  EXPECT_EQ(take(), Frames(4, command_frame(0x77, {0x6E, 0, 0, 0, 0})));
  EXPECT_EQ(chk_45d041(handle_), 0);
  EXPECT_EQ(take().size(), 4u);
  EXPECT_EQ(chk_ssf1101(handle_), -133);
  take();

  insert_flash_card("ssf1101");
  EXPECT_EQ(chk_ssf1101(handle_), 0);
  EXPECT_EQ(take(), Frames(4, command_frame(0x77, {0x6F, 0, 0, 0, 0})));
  EXPECT_EQ(chk_45d041(handle_), -133);
  take();

  // A failing reading ends the check with its code, at once.
  auto flash = std::dynamic_pointer_cast<corvil_sim::PagedFlashCard>(
      corvil_sim::make_card_model("at45d041"));
  auto scripted = std::make_shared<ScriptedCard>(flash);
  reader_.insert_card(scripted);
  scripted->script({kPass, answer(0x91)});
  EXPECT_EQ(chk_45d041(handle_), -0x91);
  EXPECT_EQ(take().size(), 2u);
  scripted->script({kPass, kPass, answer(0x91)});
  EXPECT_EQ(rdstrg_45d041(handle_, &status), -0x91);
  EXPECT_EQ(take().size(), 3u);
}

// The retry policies, each against the card's scripted faults: how many
// exchanges go out, the result, and the pause before each repetition.
TEST_F(Flash, RetryPolicies) {
  struct Case {
    const char* what;
    const char* card;
    const char* version;
    std::function<int16_t(int32_t, uint8_t*)> call;
    size_t checks;  // status requests of the card check first
    Script script;
    int16_t result;
    size_t exchanges;  // requests and data messages after the check
    uint32_t paused_ms;
  };
  const Turn busy = answer(kBusy);
  const auto repeat = [](size_t n, Turn t) { return Script(n, t); };
  const auto basic_write = [](int32_t h, uint8_t* d) { return swr_45d041(h, 0, 0, 10, d); };
  const auto basic_read = [](int32_t h, uint8_t* d) { return srd_45d041(h, 0, 0, 10, d); };
  const auto ext_write = [](int32_t h, uint8_t* d) { return Write_45(h, 0, 0, 10, d); };
  const auto ext_read = [](int32_t h, uint8_t* d) { return Read_45(h, 0, 0, 10, d); };
  const auto ssf_write = [](int32_t h, uint8_t* d) { return swr_ssf1101(h, 0, 0, 10, d); };
  const auto ssf_read = [](int32_t h, uint8_t* d) { return srd_ssf1101(h, 0, 0, 10, d); };
  const char* basic = corvil_sim::kBasicVersion;
  const char* ext = corvil_sim::kExtendedVersion;
  auto with_checks = [](size_t checks, Script d) {
    for (size_t i = 0; i < checks; ++i) d.push_front(kPass);
    return d;
  };
  const Case cases[] = {
      {"basic write, 0x94 three times", "at45d041", basic, basic_write, 4, repeat(3, busy), 0, 4,
       900},
      {"basic write, 0x94 four times", "at45d041", basic, basic_write, 4, repeat(4, busy), -kBusy,
       4, 900},
      {"basic write, another status",
       "at45d041",
       basic,
       basic_write,
       4,
       {answer(0x91)},
       -0x91,
       1,
       0},
      {"basic write, reply lost twice", "at45d041", basic, basic_write, 4, repeat(2, kWithheld), 0,
       3, 600},
      {"basic read, a status at once", "at45d041", basic, basic_read, 4, {busy}, -kBusy, 1, 0},
      {"basic read, damaged 10 times", "at45d041", basic, basic_read, 4, repeat(10, kNoData), 0, 11,
       3000},
      {"basic read, damaged 11 times", "at45d041", basic, basic_read, 4, repeat(11, kNoData), -138,
       11, 3000},
      {"extended write, 3 failed tries",
       "at45d041",
       ext,
       ext_write,
       0,
       {busy, kWithheld, busy},
       0,
       4,
       0},
      {"extended write, 4 failed tries", "at45d041", ext, ext_write, 0, repeat(4, busy), -kBusy, 4,
       0},
      {"extended read, second read fails 4 times", "at45d041", ext, ext_read, 0,
       with_checks(1, repeat(4, kNoData)), -138, 5, 0},
      {"ssf write, 0x94 on the data message",
       "ssf1101",
       basic,
       ssf_write,
       0,
       {kPass, busy},
       0,
       4,
       300},
      {"ssf write, 0x94 four times", "ssf1101", basic, ssf_write, 0, repeat(4, busy), -kBusy, 4,
       900},
      {"ssf write, request lost 4 times", "ssf1101", basic, ssf_write, 0, repeat(4, kWithheld), 0,
       6, 1200},
      {"ssf write, another status on the data",
       "ssf1101",
       basic,
       ssf_write,
       0,
       {kPass, answer(0x8B)},
       -0x8B,
       2,
       0},
      {"ssf read, any status three times", "ssf1101", basic, ssf_read, 0, repeat(3, answer(0x91)),
       0, 4, 900},
      {"ssf read, a status four times", "ssf1101", basic, ssf_read, 0, repeat(4, answer(0x91)),
       -0x91, 4, 900},
      {"ssf read, damaged 10 times", "ssf1101", basic, ssf_read, 0, repeat(10, kNoData), 0, 11,
       3000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (handle_ > 0) ic_exit(handle_);
    handle_ = 0;
    open(Link::serial, k.version);
    auto card = std::make_shared<ScriptedCard>(corvil_sim::make_card_model(k.card));
    reader_.insert_card(card);
    card->script(with_checks(k.checks, k.script));
    Bytes data = pattern(10, 7);
    const uint32_t start = platform::tick_ms();
    EXPECT_EQ(k.call(handle_, data.data()), k.result);
    const uint32_t spent = platform::ticks_since(start);
    const Frames frames = take();
    EXPECT_EQ(frames.size(), k.checks + k.exchanges);
    EXPECT_GE(spent, k.paused_ms);
    if (k.paused_ms == 0) {
      EXPECT_LT(spent, 3 * 2100u + 1000);
    }
  }
}

// The erase waits with the erase's time-outs, and the ones in force before
// are back afterwards, also when it fails; the same for the status byte.
TEST_F(Flash, SsfTimeoutsSwitchedAndRestored) {
  open();
  auto flash = corvil_sim::make_card_model("ssf1101");
  auto card = std::make_shared<ScriptedCard>(flash);
  reader_.insert_card(card);
  platform::SerialPort* port = corvil::link().serial_ports.find(handle_);
  ASSERT_NE(port, nullptr);
  const platform::SerialTimeouts before = port->timeouts();
  auto same = [](const platform::SerialTimeouts& a, const platform::SerialTimeouts& b) {
    return a.read_interval_ms == b.read_interval_ms &&
           a.read_total_multiplier_ms == b.read_total_multiplier_ms &&
           a.read_total_constant_ms == b.read_total_constant_ms &&
           a.write_total_multiplier_ms == b.write_total_multiplier_ms &&
           a.write_total_constant_ms == b.write_total_constant_ms;
  };
  EXPECT_EQ(eral_ssf1101(handle_), 0);
  EXPECT_TRUE(same(port->timeouts(), before));
  EXPECT_EQ(take(), Frames{command_frame(0x78, {0x6F, 0, 0, 0, 0})});

  card->script({answer(0x91)});
  EXPECT_EQ(eral_ssf1101(handle_), -0x91);
  EXPECT_TRUE(same(port->timeouts(), before));

  // A lost reply: the wait is a read of 3 s, not the 2.1 s of the port's
  // own time-outs.
  card->script({kWithheld});
  uint32_t start = platform::tick_ms();
  EXPECT_EQ(eral_ssf1101(handle_), -132);
  EXPECT_GE(platform::ticks_since(start), 3000u);
  EXPECT_TRUE(same(port->timeouts(), before));

  // The status byte: reads of 2 s each.
  card->script({kWithheld});
  start = platform::tick_ms();
  EXPECT_EQ(chk_ssf1101(handle_), -132);
  EXPECT_GE(platform::ticks_since(start), 4000u);
  EXPECT_TRUE(same(port->timeouts(), before));
  take();
}

// Over USB: the extended reader's 269-byte replies and the SSF1101's
// 1,029-byte ones come whole.
TEST_F(Flash, LongRepliesOverUsb) {
  open(Link::usb, corvil_sim::kExtendedVersion);
  auto at45 = insert_flash_card("at45d041");
  const Bytes page = pattern(kAt45Page, 11);
  at45->set_memory(5 * kAt45Page, page);
  Bytes out(kSsfPage);
  ASSERT_EQ(Read_45(handle_, 5, 0, kAt45Page, out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + kAt45Page), page);
  ASSERT_EQ(srd_45d041(handle_, 5, 0, kAt45Page, out.data()), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + kAt45Page), page);
  ASSERT_EQ(Write_45(handle_, 6, 0, kAt45Page, page.data()), 0);
  EXPECT_EQ(at45->memory(6 * kAt45Page, kAt45Page), page);

  auto ssf = insert_flash_card("ssf1101");
  const Bytes big = pattern(kSsfPage, 13);
  ssf->set_memory(2 * kSsfPage, big);
  ASSERT_EQ(srd_ssf1101(handle_, 2, 0, kSsfPage, out.data()), 0);
  EXPECT_EQ(out, big);
  take();
}

// Over the parallel port: the SSF1101's data messages in byte mode, and a
// nibble-mode reader whose version text names the extended model.
TEST_F(Flash, OverTheParallelPort) {
  open(Link::parallel_byte);
  ASSERT_EQ(handle_, CORVIL_LPT_BYTE);
  auto ssf = insert_flash_card("ssf1101");
  Bytes data = pattern(300, 17);
  data[5] = 0xAA;
  ASSERT_EQ(swr_ssf1101(handle_, 7, 900, 300, data.data()), 0);
  EXPECT_EQ(ssf->memory(7 * kSsfPage + 900, 300), data);
  Bytes out(300);
  ASSERT_EQ(srd_ssf1101(handle_, 7, 900, 300, out.data()), 0);
  EXPECT_EQ(out, data);
  take();
  ic_exit(handle_);
  handle_ = 0;

  open(Link::parallel_nibble, corvil_sim::kExtendedParallelVersion);
  ASSERT_EQ(handle_, CORVIL_LPT_NIBBLE);
  auto at45 = insert_flash_card("at45d041");
  const Bytes page = pattern(kAt45Page, 19);
  ASSERT_EQ(swr_45d041(handle_, 9, 0, kAt45Page, page.data()), 0);
  EXPECT_EQ(pieces(take(), false), (std::vector<Piece>{{0x60, 9, 0, 264}}));
  EXPECT_EQ(at45->memory(9 * kAt45Page, kAt45Page), page);
}

}  // namespace
}  // namespace corvil_test
