// The card types the corvil tool reads and writes: one row per type with
// the exports that move its bytes, its capacity (per zone for the zoned
// cards), the export that presents its security code and the number
// chk_card gives it. Transfers go through the rows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvil_tool {

enum class Layout { linear, words, zoned, paged };

struct CardType {
  const char* name;
  const char* description;
  Layout layout;
  // linear and words: (handle, offset, count, buffer); words count 2-byte
  // units. zoned: (handle, zone, offset, count, buffer). paged: (handle,
  // page, byte, count, buffer).
  int16_t (*read_linear)(int32_t, int16_t, int16_t, unsigned char*);
  int16_t (*write_linear)(int32_t, int16_t, int16_t, const unsigned char*);
  int16_t (*read_zoned)(int32_t, int16_t, int16_t, int16_t, unsigned char*);
  int16_t (*write_zoned)(int32_t, int16_t, int16_t, int16_t, const unsigned char*);
  int16_t (*read_paged)(int32_t, int16_t, int16_t, int32_t, unsigned char*);
  int16_t (*write_paged)(int32_t, int16_t, int16_t, int32_t, const unsigned char*);
  std::vector<uint32_t> zone_sizes;  // one entry: the whole card
  uint32_t page_size;                // paged cards
  size_t code_length;                // 0: no security code
  int16_t (*present_code)(int32_t handle, int16_t zone, const unsigned char* code);
  int16_t detected_as;  // chk_card's number, 0 if it never gives this type
};

const std::vector<CardType>& card_types();
const CardType* find_card_type(const std::string& name);
// The type chk_card's number names (the first row with it), or null.
const CardType* card_type_detected_as(int16_t number);

uint32_t area_size(const CardType& type, int zone);

// Moves count bytes at offset of the zone's area; the offset and count of a
// word-organised card must be even. A piece the caller chose: the exports
// split it into frames themselves.
int16_t read_piece(const CardType& type, int32_t handle, int zone, uint32_t offset, uint32_t count,
                   uint8_t* data);
int16_t write_piece(const CardType& type, int32_t handle, int zone, uint32_t offset, uint32_t count,
                    const uint8_t* data);
// The size of the pieces a whole transfer is cut into, so a progress bar
// moves (whole pages of about 2 KB on the flash cards).
uint32_t piece_size(const CardType& type);

}  // namespace corvil_tool
