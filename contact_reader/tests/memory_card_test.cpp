// The memory-card pattern's pieces against the simulated reader, through
// the reader's own EEPROM (a memory-card row on channel 0x80): reads whose
// data nobody wants, and pieces or fields too large for one exchange, which
// must be refused before any traffic rather than cut short.
#include "memory_card.h"

#include <gtest/gtest.h>

#include <cstring>

#include "reader_eeprom.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

using MemoryCardPattern = SimulatedReader;

corvil::MemoryArea user_area_in_pieces_of(size_t piece_size) {
  corvil::MemoryArea area = corvil::kReaderUserArea;
  area.piece_size = piece_size;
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
    const corvil::MemoryArea area = user_area_in_pieces_of(c.piece);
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

}  // namespace
}  // namespace corvil_test
