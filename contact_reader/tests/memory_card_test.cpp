// The memory-card pattern's pieces against the simulated reader, through
// the reader's own EEPROM (a memory-card row on channel 0x80): reads whose
// data nobody wants, and pieces or fields too large for one exchange, which
// must be refused before any traffic rather than cut short; replies that
// bring fewer bytes than a read asked for.
#include "memory_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "card_catalogue.h"
#include "corvil_sim/cards/sle4442_card.h"
#include "reader_eeprom.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

using MemoryCardPattern = SimulatedReader;

corvil::CardArea user_area_in_pieces_of(size_t piece_size) {
  corvil::CardArea area = corvil::kReaderUserArea;
  area.piece_size = static_cast<uint16_t>(piece_size);
  return area;
}

Bytes pattern(size_t count, uint8_t seed) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST_F(MemoryCardPattern, ReadWithoutAnOutputBufferStillReadsEveryPiece) {
  EXPECT_EQ(corvil::read_area(handle_, corvil::kReaderUserArea, 0, 384, nullptr), 0);
  auto frames = reader_.received_frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], command_frame(0xB7, {0x80, 0, 0, 0x00, 0x90, 0x00, 144}));
  EXPECT_EQ(frames[2], command_frame(0xB7, {0x80, 0, 0, 0x01, 0x20, 0x00, 96}));
}

TEST_F(MemoryCardPattern, PieceLargerThanOneExchangeIsRefusedBeforeAnyTraffic) {
  // A write piece shares the 160-byte command area with the frame header,
  // the addressing block and the BCC (150 bytes); a read piece's data share
  // the 160-byte reply area with the reply's header and BCC (155 bytes).
  struct Case {
    size_t piece;
    bool write;
    int16_t result;
  } cases[] = {{150, true, 0},  {151, true, -143},  {200, true, -143},
               {155, false, 0}, {156, false, -143}, {200, false, -143}};
  const Bytes stored = pattern(384, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << c.piece);
    reader_.set_eeprom(0, stored);
    reader_.clear_received_frames();
    const corvil::CardArea area = user_area_in_pieces_of(c.piece);
    const auto count = static_cast<int16_t>(c.piece);
    if (c.write) {
      const Bytes data = pattern(c.piece, 0x80);
      EXPECT_EQ(corvil::write_area(handle_, area, 0, count, data.data()), c.result);
      Bytes expected = stored;
      if (c.result == 0) std::copy(data.begin(), data.end(), expected.begin());
      EXPECT_EQ(reader_.eeprom(0, 384), expected);
    } else {
      Bytes out(c.piece, 0xEE);
      EXPECT_EQ(corvil::read_area(handle_, area, 0, count, out.data()), c.result);
      EXPECT_EQ(out, c.result == 0 ? Bytes(stored.begin(), stored.begin() + count)
                                   : Bytes(c.piece, 0xEE));
    }
    EXPECT_EQ(reader_.received_frames().size(), c.result == 0 ? 1u : 0u);
  }
}

// The command frame holds a 1,024-byte page behind the addressing block for
// rows with the large command area; a byte more does not fit and is never
// sent cut short.
TEST(MemoryCardFrame, LargeCommandAreaHoldsAWholePage) {
  corvil::CardArea paged = corvil::kReaderUserArea;
  paged.command_area = corvil::CommandFrame::kCapacity;
  const Bytes page = pattern(1025, 0x01);
  struct Case {
    uint16_t command_area;
    size_t data;
    size_t frame_size;  // 0: does not fit
  } cases[] = {{corvil::CommandFrame::kCapacity, 1024, 1034},
               {corvil::CommandFrame::kCapacity, 1025, 0},
               {160, 150, 160},
               {160, 151, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command_area << " / " << c.data);
    paged.command_area = c.command_area;
    const corvil::CommandFrame frame = corvil::memory_card_frame(
        paged, 0xB6, 0x0102, std::span<const uint8_t>(page.data(), c.data));
    EXPECT_EQ(frame.fits(), c.frame_size != 0);
    EXPECT_EQ(frame.size(), c.frame_size);
    if (frame.fits()) {
      EXPECT_EQ(frame.data()[2], static_cast<uint8_t>((c.data + 5) >> 8));
      EXPECT_EQ(frame.data()[3], static_cast<uint8_t>(c.data + 5));
      EXPECT_EQ(frame.data()[frame.size() - 2], page[c.data - 1]);
    }
  }
}

TEST_F(MemoryCardPattern, FieldsLargerThanOneExchangeOrTheReadBackAreRefused) {
  const Bytes data = pattern(160, 0x30);
  uint8_t out[160];
  EXPECT_EQ(corvil::write_and_verify(handle_, 0x0000, data.data(), 17), -143);
  EXPECT_EQ(corvil::write_reader_eeprom(handle_, 0x0000, data.data(), 151), -143);
  EXPECT_EQ(corvil::read_reader_eeprom(handle_, 0x0000, out, 156), -143);
  EXPECT_TRUE(reader_.received_frames().empty());
  EXPECT_EQ(reader_.eeprom(0, 17), Bytes(17, 0x00));

  EXPECT_EQ(corvil::write_and_verify(handle_, 0x0000, data.data(), 16), 0);
  EXPECT_EQ(reader_.eeprom(0, 16), Bytes(data.begin(), data.begin() + 16));
}

// A well-formed reply (right BCC, status 0) that brings fewer data bytes than
// the read asked for lost data on the way: the read fails as a damaged
// exchange (-138), copies nothing, and a caller that goes on from the read
// (an increment, a speed change, a read-back, a card check) sends nothing
// more; the stored value in particular is not overwritten.
TEST_F(MemoryCardPattern, ReplyShorterThanTheReadIsADamagedExchange) {
  reader_.attach_card(corvil_sim::kSle4442Channel, corvil_sim::kSle4442Channel,
                      std::make_shared<corvil_sim::Sle4442Card>());
  const Bytes user_area = pattern(384, 0x21);
  const Bytes value = {0x10, 0x27, 0x00, 0x00};
  struct Case {
    const char* what;
    uint16_t asked;         // data bytes the (first) read asks for
    bool output_untouched;  // rsct_4442 sets *attempts to 0 first
    std::function<int16_t(int32_t, uint8_t*)> call;
  };
  const Case cases[] = {
      {"srd_eeprom", 16, true, [](int32_t h, uint8_t* o) { return srd_eeprom(h, 0, 16, o); }},
      {"srd_snr", 16, true, [](int32_t h, uint8_t* o) { return srd_snr(h, 16, o); }},
      {"srd_dvsc", 3, true, [](int32_t h, uint8_t* o) { return srd_dvsc(h, 3, o); }},
      {"val_read", 4, true,
       [](int32_t h, uint8_t* o) { return val_read(h, reinterpret_cast<int32_t*>(o)); }},
      {"val_inc", 4, true, [](int32_t h, uint8_t*) { return val_inc(h, 5); }},
      {"val_dec", 4, true, [](int32_t h, uint8_t*) { return val_dec(h, 5); }},
      {"setsc_md read-back", 1, true, [](int32_t h, uint8_t*) { return setsc_md(h, 0); }},
      {"set_baud", 1, true, [](int32_t h, uint8_t*) { return set_baud(h, 19200); }},
      {"srd_4442", 8, true, [](int32_t h, uint8_t* o) { return srd_4442(h, 0, 8, o); }},
      {"prd_4442", 4, true, [](int32_t h, uint8_t* o) { return prd_4442(h, 4, o); }},
      {"rsc_4442", 4, true, [](int32_t h, uint8_t* o) { return rsc_4442(h, 3, o); }},
      {"rsct_4442", 4, false,
       [](int32_t h, uint8_t* o) { return rsct_4442(h, reinterpret_cast<int16_t*>(o)); }},
      {"chk_4442", 2, true, [](int32_t h, uint8_t*) { return chk_4442(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reader_.set_eeprom(0, user_area);
    reader_.set_eeprom(0x185, value);
    reader_.clear_received_frames();
    // setsc_md writes first and reads back: its short reply is the second.
    const bool read_back = std::strcmp(c.what, "setsc_md read-back") == 0;
    if (read_back) {
      reader_.inject({.oversized_replies = 2, .oversized_length = 0});
    } else {
      reader_.inject(
          {.oversized_replies = 1, .oversized_length = static_cast<uint16_t>(c.asked - 1)});
    }
    Bytes out(32, 0xEE);
    EXPECT_EQ(c.call(handle_, out.data()), -138);
    if (c.output_untouched) {
      EXPECT_EQ(out, Bytes(32, 0xEE));
    }
    EXPECT_EQ(reader_.received_frames().size(), read_back ? 2u : 1u);
    EXPECT_EQ(reader_.eeprom(0x185, 4), value);
    EXPECT_EQ(reader_.baud(), 9600u);
    reader_.inject({});
  }
}

// Offsets in one of several ranges (a hole between them): the range that
// holds the offset judges the count.
TEST(MemoryCardBounds, OffsetInOneOfSeveralRanges) {
  const corvil::Bounds ranges[] = {{13, 52}, {51, 52, -143, 40}};
  struct Case {
    int16_t offset;
    int16_t count;
    int16_t result;
  } cases[] = {{-1, 1, -144},  {0, 52, 0},    {0, 53, -143}, {13, 1, 0},    {13, 39, 0},
               {13, 40, -143}, {14, 1, -144}, {39, 1, -144}, {40, 12, 0},   {40, 13, -143},
               {51, 1, 0},     {51, 0, -143}, {52, 1, -144}, {40, -1, -143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " / " << c.count);
    EXPECT_EQ(corvil::check_bounds(ranges, c.offset, c.count), c.result);
  }
  // A lowest offset alone: 8-12.
  const corvil::Bounds from_eight{12, 13, -143, 8};
  EXPECT_EQ(corvil::check_bounds(from_eight, 7, 1), -144);
  EXPECT_EQ(corvil::check_bounds(from_eight, 8, 1), 0);
  EXPECT_EQ(corvil::check_bounds(from_eight, 12, 1), 0);
  EXPECT_EQ(corvil::check_bounds(from_eight, 13, 1), -144);
  // Bounds{} accept no offset at all.
  EXPECT_EQ(corvil::check_bounds(corvil::Bounds{}, 0, 1), -144);
}

// Code rows over the reader's user area (a memory any test reader has).
corvil::SecurityCode user_area_code(uint8_t size, uint16_t address) {
  return corvil::SecurityCode{.area = &corvil::kReaderUserArea,
                              .size = size,
                              .present_command = corvil::kReaderUserArea.write_command,
                              .present_address = address,
                              .write_command = corvil::kReaderUserArea.write_command,
                              .write_address = address,
                              .read_command = corvil::kReaderUserArea.read_command,
                              .read_address = address,
                              .read_count = size,
                              .read_skip = 0,
                              .counter_command = corvil::kReaderUserArea.read_command,
                              .counter_address = address,
                              .counter_count = 1};
}

// The code routines read into a buffer of kLargestCodeRead bytes, the card
// checks into one of kMaxIdentityWidth: a row whose read would pass it is
// refused before any traffic, and the caller's buffer stays as it was.
TEST_F(MemoryCardPattern, RowsLargerThanTheCodeBuffersAreRefused) {
  reader_.set_eeprom(0, pattern(64, 0x40));
  const auto largest = static_cast<uint8_t>(corvil::kLargestCodeRead);
  corvil::SecurityCode wide_read = user_area_code(2, 0);
  wide_read.read_count = static_cast<uint8_t>(largest + 1);
  corvil::SecurityCode skip_past_end = user_area_code(2, 0);
  skip_past_end.read_count = largest;
  skip_past_end.read_skip = static_cast<uint8_t>(largest - 1);
  corvil::SecurityCode wide_counter = user_area_code(2, 0);
  wide_counter.counter_count = static_cast<uint8_t>(largest + 1);
  wide_counter.counted_bytes = wide_counter.counter_count;
  corvil::SecurityCode counted_past_read = user_area_code(2, 0);
  counted_past_read.counted_bytes = 2;
  corvil::SecurityCode verified = wide_read;
  verified.verify_after_present = true;
  corvil::SecurityCode largest_counter = user_area_code(2, 0);
  largest_counter.counter_count = largest;
  largest_counter.counted_bytes = largest;
  for (const corvil::SecurityCode* row :
       {&wide_read, &skip_past_end, &wide_counter, &counted_past_read, &verified}) {
    EXPECT_FALSE(corvil::fits_code_buffer(*row));
  }
  EXPECT_TRUE(corvil::fits_code_buffer(largest_counter));

  uint8_t out[40];
  std::memset(out, 0xEE, sizeof out);
  int16_t attempts = 77;
  EXPECT_EQ(corvil::read_code(handle_, wide_read, 2, out), -143);
  EXPECT_EQ(corvil::read_code(handle_, skip_past_end, 2, out), -143);
  EXPECT_EQ(corvil::read_error_counter(handle_, wide_counter, &attempts), -143);
  EXPECT_EQ(corvil::read_error_counter(handle_, counted_past_read, &attempts), -143);
  EXPECT_EQ(corvil::present_code(handle_, verified, 2, out), -143);
  EXPECT_EQ(attempts, 77);
  EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(sizeof out, 0xEE));

  uint8_t id_bytes[] = {0x40, 0x47};
  corvil::IdentityCheck wide_check{.area = &corvil::kReaderUserArea,
                                   .offset = 0,
                                   .width = 2,
                                   .code_slot = corvil::kNoCodeSlot,
                                   .accepted = id_bytes,
                                   .read_count = corvil::kMaxIdentityWidth + 1};
  EXPECT_FALSE(corvil::fits_identity_buffer(wide_check));
  EXPECT_EQ(corvil::check_identity(handle_, wide_check), -143);
  EXPECT_TRUE(reader_.received_frames().empty());

  // The largest rows that fit are read whole: all 16 counter bytes count.
  reader_.set_eeprom(0, Bytes(largest, 0xFF));
  EXPECT_EQ(corvil::read_error_counter(handle_, largest_counter, &attempts), 0);
  EXPECT_EQ(attempts, 8 * largest);
  wide_check.read_count = corvil::kMaxIdentityWidth;
  EXPECT_EQ(corvil::check_identity(handle_, wide_check), -133);
  EXPECT_EQ(reader_.received_frames().size(), 2u);
}

// Codes chosen by index: the count below 1 first, then a count other than
// the size every code shares, then the index, then the chosen code's size.
TEST_F(MemoryCardPattern, CodeSetChecksCountIndexAndSizeInOrder) {
  const corvil::SecurityCode same_size[] = {user_area_code(2, 0), user_area_code(2, 8)};
  const corvil::SecurityCode mixed_size[] = {user_area_code(6, 0), user_area_code(4, 8)};
  const corvil::CodeSet same{same_size, 0};
  const corvil::CodeSet mixed{mixed_size, 1};
  struct Case {
    const corvil::CodeSet* set;
    int16_t index;
    int16_t count;
    int16_t result;
    int frames;
  } cases[] = {
      {&same, 0, 2, 0, 1},      {&same, 1, 2, 0, 1},     {&same, 2, 2, -144, 0},
      {&same, -1, 2, -144, 0},  {&same, 2, 3, -143, 0},  {&same, 0, 0, -143, 0},
      {&mixed, 1, 6, 0, 1},     {&mixed, 2, 4, 0, 1},    {&mixed, 1, 4, -143, 0},
      {&mixed, 0, 4, -144, 0},  {&mixed, 3, 6, -144, 0}, {&mixed, 0, 0, -143, 0},
      {&mixed, 0, -5, -143, 0},
  };
  reader_.set_eeprom(0, pattern(16, 0x50));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.set == &same ? "same " : "mixed ") << c.index << " / " << c.count);
    reader_.clear_received_frames();
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(corvil::read_code(handle_, *c.set, c.index, c.count, out), c.result);
    EXPECT_EQ(reader_.received_frames().size(), static_cast<size_t>(c.frames));
    if (c.result == 0) {
      const uint16_t at = c.set->codes[c.index - c.set->first_index].read_address;
      const Bytes expected = reader_.eeprom(at, c.count);
      EXPECT_EQ(Bytes(out, out + c.count), expected);
    } else {
      EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(sizeof out, 0xEE));
    }
  }
  // A code without a counter is out of reach of the counter routines.
  corvil::SecurityCode no_counter[] = {user_area_code(2, 0)};
  no_counter[0].counter_count = 0;
  int16_t attempts = 77;
  reader_.clear_received_frames();
  EXPECT_EQ(corvil::read_error_counter(handle_, corvil::CodeSet{no_counter, 0}, 0, &attempts),
            -144);
  EXPECT_EQ(attempts, 77);
  EXPECT_TRUE(reader_.received_frames().empty());
}

}  // namespace
}  // namespace corvil_test
