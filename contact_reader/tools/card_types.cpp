/*
 * Holds a table of card rows, built on first use, and moves card bytes through the function
 * pointers in those rows. A caller first looks up a row by name or by detected number, then asks
 * area_size whether the zone exists and how large it is. It cuts the transfer with piece_size and
 * hands each piece to read_piece or write_piece, which turn byte offsets into the units the row's
 * layout takes. Range and evenness are not checked in the piece functions, so the caller must do
 * that first.
 */
#include "card_types.h"

#include "corvil.h"

namespace corvil_tool {
namespace {

// These adapters give exports of differing signatures the one shape the present_code field needs.
// Cards without zones drop the zone argument. The fixed length must equal the row's code_length,
// because the caller parses exactly that many bytes.
int16_t present_4442(int32_t h, int16_t, const unsigned char* c) {
  return csc_4442(h, 3, c);
}
int16_t present_2042(int32_t h, int16_t, const unsigned char* c) {
  return csc_2042(h, 3, c);
}
int16_t present_4428(int32_t h, int16_t, const unsigned char* c) {
  return csc_4428(h, 2, c);
}
int16_t present_4404(int32_t h, int16_t, const unsigned char* c) {
  return csc_4404(h, 2, c);
}
int16_t present_4406(int32_t h, int16_t, const unsigned char* c) {
  return csc_4406(h, 3, c);
}
int16_t present_101(int32_t h, int16_t, const unsigned char* c) {
  return csc_101(h, 2, c);
}
int16_t present_102(int32_t h, int16_t, const unsigned char* c) {
  return csc_102(h, 2, c);
}
// The 1604 cards: the code of the zone the transfer is in.
int16_t present_1604(int32_t h, int16_t z, const unsigned char* c) {
  return csc_1604(h, z, 2, c);
}
int16_t present_1604b(int32_t h, int16_t z, const unsigned char* c) {
  return csc_1604b(h, z, 2, c);
}
int16_t present_1604c(int32_t h, int16_t z, const unsigned char* c) {
  return csc_1604c(h, z, 2, c);
}

// Fills the row by position, so the order here must follow the fields of CardType. The single zone
// size makes zone 0 stand for the whole card. A row with a nonzero code_length must also pass
// present, since the length is what callers test before they call the pointer.
CardType linear(const char* name, const char* description,
                int16_t (*read)(int32_t, int16_t, int16_t, unsigned char*),
                int16_t (*write)(int32_t, int16_t, int16_t, const unsigned char*), uint32_t size,
                int16_t detected_as, size_t code_length = 0,
                int16_t (*present)(int32_t, int16_t, const unsigned char*) = nullptr) {
  return CardType{name,    description, Layout::linear, read, write,       nullptr, nullptr,
                  nullptr, nullptr,     {size},         0,    code_length, present, detected_as};
}

// The index in zones is the zone number, so the sizes must be listed in zone order. The code
// length is fixed at 2, which means present has no default and must be given.
CardType zoned(const char* name, const char* description,
               int16_t (*read)(int32_t, int16_t, int16_t, int16_t, unsigned char*),
               int16_t (*write)(int32_t, int16_t, int16_t, int16_t, const unsigned char*),
               std::vector<uint32_t> zones, int16_t detected_as,
               int16_t (*present)(int32_t, int16_t, const unsigned char*)) {
  return CardType{name,    description, Layout::zoned,    nullptr, nullptr, read,    write,
                  nullptr, nullptr,     std::move(zones), 0,       2,       present, detected_as};
}

// The capacity is derived from the geometry: 2048 pages of 264 bytes give 540672. page_size is
// kept as well because the piece functions divide by it.
CardType paged(const char* name, const char* description,
               int16_t (*read)(int32_t, int16_t, int16_t, int32_t, unsigned char*),
               int16_t (*write)(int32_t, int16_t, int16_t, int32_t, const unsigned char*),
               uint32_t pages, uint32_t page_size, int16_t detected_as) {
  return CardType{name, description, Layout::paged,       nullptr,   nullptr, nullptr, nullptr,
                  read, write,       {pages * page_size}, page_size, 0,       nullptr, detected_as};
}

// Row order matters where two rows share a detected number, since the search stops at the first.
// Rows ending in 0 as that number can be reached by name only.
std::vector<CardType> build_table() {
  std::vector<CardType> t;
  t.push_back(linear("4442", "SLE4442, 256 bytes, 3-byte code", srd_4442, swr_4442, 256, 21, 3,
                     present_4442));
  t.push_back(linear("4432", "SLE4432, 256 bytes", srd_4432, swr_4432, 256, 0));
  t.push_back(linear("2042", "the 4442's second names, 256 bytes, 3-byte code", srd_2042, swr_2042,
                     256, 22, 3, present_2042));
  t.push_back(linear("4418", "SLE4418, 1024 bytes", srd_4418, swr_4418, 1024, 0));
  t.push_back(linear("4428", "SLE4428, 1024 bytes, 2-byte code", srd_4428, swr_4428, 1024, 31, 2,
                     present_4428));
  t.push_back(linear("24c01a", "AT24C01A, 128 bytes", srd_24c01a, swr_24c01a, 128, 1));
  t.push_back(linear("24c02", "AT24C02, 256 bytes", srd_24c02, swr_24c02, 256, 2));
  t.push_back(linear("24c04", "AT24C04, 512 bytes", srd_24c04, swr_24c04, 512, 3));
  t.push_back(linear("24c08", "AT24C08, 1024 bytes", srd_24c08, swr_24c08, 1024, 4));
  t.push_back(linear("24c16", "AT24C16, 2048 bytes", srd_24c16, swr_24c16, 2048, 5));
  t.push_back(linear("24c32", "AT24C32, 4096 bytes", srd_24c32, swr_24c32, 4096, 6));
  t.push_back(linear("24c64", "AT24C64, 8192 bytes", srd_24c64, swr_24c64, 8192, 7));
  t.push_back(linear("4404", "SLE4404, 52 bytes, 2-byte code", srd_4404, swr_4404, 52, 40, 2,
                     present_4404));
  t.push_back(linear("4406", "SLE4406, 13 bytes, 3-byte code", srd_4406, swr_4406, 13, 41, 3,
                     present_4406));
  t.push_back(
      linear("101", "101 card, 172 bytes, 2-byte code", srd_101, swr_101, 172, 0, 2, present_101));
  t.push_back(zoned("102", "102 card, zones 0-2 of 22, 70 and 86 bytes", srd_102, swr_102,
                    {22, 70, 86}, 51, present_102));
  t.push_back(zoned("1604", "1604 card, zones 0-4", srd_1604, swr_1604, {27, 1200, 261, 261, 258},
                    52, present_1604));
  t.push_back(zoned("1604b", "1604B card, zones 0-4", srd_1604b, swr_1604b,
                    {27, 518, 518, 518, 461}, 53, present_1604b));
  t.push_back(zoned("1604c", "1604C card, zones 0-4", srd_1604c, swr_1604c,
                    {27, 517, 517, 517, 433}, 0, present_1604c));
  // Built as a linear row and then switched, since both layouts use the same two pointers. The
  // size stays in bytes (64 words make 128); only the piece functions convert to words.
  CardType words = linear("93c46a", "93C46A, 64 words of 2 bytes", srd_93c46a, swr_93c46a, 128, 60);
  words.layout = Layout::words;
  t.push_back(words);
  t.push_back(linear("93c46", "93C46, 128 bytes", srd_93c46, swr_93c46, 128, 61));
  t.push_back(linear("93c57", "93C57, 256 bytes", srd_93c57, swr_93c57, 256, 62));
  t.push_back(linear("93c66", "93C66, 512 bytes", srd_93c66, swr_93c66, 512, 0));
  t.push_back(paged("45d041", "AT45D041 flash, 2048 pages of 264 bytes", srd_45d041, swr_45d041,
                    2048, 264, 10));
  t.push_back(paged("ssf1101", "SSF1101 flash, 512 pages of 1024 bytes", srd_ssf1101, swr_ssf1101,
                    512, 1024, 12));
  return t;
}

}  // namespace

// The table is built on the first call and never changed afterwards, so the row pointers the two
// searches return stay valid until the program's static objects are destroyed.
const std::vector<CardType>& card_types() {
  static const std::vector<CardType> table = build_table();
  return table;
}

const CardType* find_card_type(const std::string& name) {
  for (const CardType& type : card_types()) {
    if (name == type.name) return &type;
  }
  return nullptr;
}

// Without the test for 0, a result of 0 would match the first row marked as never detected, the
// 4432. Negative results match no row and also give null.
const CardType* card_type_detected_as(int16_t number) {
  if (number == 0) return nullptr;
  for (const CardType& type : card_types()) {
    if (type.detected_as == number) return &type;
  }
  return nullptr;
}

// A size of 0 means there is no such zone: on the 102 card zone 2 gives 86 and zone 3 gives 0.
uint32_t area_size(const CardType& type, int zone) {
  if (zone < 0 || static_cast<size_t>(zone) >= type.zone_sizes.size()) return 0;
  return type.zone_sizes[static_cast<size_t>(zone)];
}

// Integer division keeps whole pages: 264-byte pages give 7 * 264 = 1848, 1024-byte pages give
// 2048. A page size above 2048 would give 0, and a transfer loop would then never advance.
uint32_t piece_size(const CardType& type) {
  // Whole pages of about 2 KB on the flash cards: a basic reader's flash
  // transfer checks the card first, once per call.
  if (type.layout == Layout::paged) return type.page_size * (2048 / type.page_size);
  // An even size, so a word card's transfer that starts on a word boundary is never cut inside a
  // word.
  return 128;
}

int16_t read_piece(const CardType& type, int32_t handle, int zone, uint32_t offset, uint32_t count,
                   uint8_t* data) {
  // The narrowed values serve the linear and zoned layouts, whose largest area is 8192 bytes.
  // Paged offsets can exceed the 16-bit range, so that case divides the original offset instead.
  const auto off = static_cast<int16_t>(offset);
  const auto n = static_cast<int16_t>(count);
  switch (type.layout) {
    case Layout::linear:
      return type.read_linear(handle, off, n, data);
    case Layout::words:
      // Bytes become words: offset 6 and count 10 read 5 words from word 3. An odd value would be
      // rounded down without notice.
      return type.read_linear(handle, static_cast<int16_t>(offset / 2),
                              static_cast<int16_t>(count / 2), data);
    case Layout::zoned:
      return type.read_zoned(handle, static_cast<int16_t>(zone), off, n, data);
    case Layout::paged:
      // Byte offset 1000 with 264-byte pages becomes page 3, byte 208.
      return type.read_paged(handle, static_cast<int16_t>(offset / type.page_size),
                             static_cast<int16_t>(offset % type.page_size),
                             static_cast<int32_t>(count), data);
  }
  return CORVIL_E_LENGTH;
}

// Mirrors read_piece with the same unit conversions, so a change to one layout's arithmetic
// belongs in both. Any security code must be presented on this handle beforehand.
int16_t write_piece(const CardType& type, int32_t handle, int zone, uint32_t offset, uint32_t count,
                    const uint8_t* data) {
  const auto off = static_cast<int16_t>(offset);
  const auto n = static_cast<int16_t>(count);
  switch (type.layout) {
    case Layout::linear:
      return type.write_linear(handle, off, n, data);
    case Layout::words:
      return type.write_linear(handle, static_cast<int16_t>(offset / 2),
                               static_cast<int16_t>(count / 2), data);
    case Layout::zoned:
      return type.write_zoned(handle, static_cast<int16_t>(zone), off, n, data);
    case Layout::paged:
      return type.write_paged(handle, static_cast<int16_t>(offset / type.page_size),
                              static_cast<int16_t>(offset % type.page_size),
                              static_cast<int32_t>(count), data);
  }
  return CORVIL_E_LENGTH;
}

}  // namespace corvil_tool
