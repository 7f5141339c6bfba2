// The ferrund tool at the card: finding the card in the field, and running
// block operations on a sector opened with the key file's key A, else key B.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "card_dump.h"
#include "ferrund.h"

namespace ferrund_tool {

// The card found by request, anticollision and select.
struct CardId {
  uint32_t serial = 0;  // as the library reads it
  uint16_t type = 0;    // the request's answer
  uint8_t size = 0;     // the select answer (0x08 Mifare Classic 1K, 0x18 4K)
};
// Request all (a halted card answers too), anticollision, select: 0 or the
// failing step's result.
int find_card(ReaderHandle reader, CardId& card);

// "Mifare Classic 1K", "Mifare Classic 4K" or "unknown".
std::string card_kind(uint8_t size);

// Sectors and blocks as a 4K card lays them out, which a 1K card's blocks
// 0 to 63 share.
int sector_of(int block);
bool is_trailer(int block);
int first_block(int sector);
int blocks_in(int sector);
constexpr int kSectors = 40;
constexpr int kBlocks = 256;

// A result of the tool's own: the key file has no key for the sector.
constexpr int kNoKey = 1000;

class SectorAccess {
 public:
  SectorAccess(ReaderHandle reader, const ferrund_dump::KeyFile& keys, int sector)
      : reader_(reader), keys_(keys), sector_(sector) {}

  // Runs `operation` (named `what` in messages) with the sector opened: with
  // the key that opened it last, else key A, else key B. A refusal leaves
  // the card idle, so the sector is opened again with the next key. 0, or
  // the last failure (kNoKey when the key file has none for the sector).
  int run(const std::string& what, const std::function<int()>& operation);

  // What failed, one part per attempt: "authentication with key A gave 4
  // (...); read of block 5 with key B gave 5 (...)". No key shows.
  std::string failure() const;

 private:
  int open_with(ferrund_dump::KeyType type);

  ReaderHandle reader_;
  const ferrund_dump::KeyFile& keys_;
  int sector_;
  bool open_ = false;
  ferrund_dump::KeyType current_ = ferrund_dump::KeyType::a;
  std::vector<std::string> failures_;
};

}  // namespace ferrund_tool
