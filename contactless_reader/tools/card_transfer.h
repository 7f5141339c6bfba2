// ferrund-dump at the card, through the library's exported functions: find
// the card and its size, read it whole into an image, write an image's plan
// back with every block and trailer verified.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "card_dump.h"
#include "ferrund.h"

namespace ferrund_dump {

struct Options {
  ReaderHandle reader = 0;
  Layout layout{16};
  KeyFile keys;
  // Called before each sector is read or written, with the sector and the
  // card's sector count (a progress display); false stops the work there
  // (an interrupted run). Unset: every sector is done.
  std::function<bool(int sector, int sectors)> on_sector;
};

// The layout of the card in the field, from its select answer; nullopt and
// a message in `error` when there is no card or it is no Mifare Classic 1K
// or 4K card.
std::optional<Layout> probe_card(ReaderHandle reader, std::string& error);

// Reads every block into `image` (the layout's size). Key A of the key file
// is tried first, then key B. A trailer carries key A from the key file
// when it opened the sector, key B as the card shows it or from the key file
// when it opened the sector. A sector not read whole, or whose keys the tool
// does not know, gets a blank trailer (the blocks read stay) and a message
// on `log`. Returns those sectors (empty: the image is whole); a read that
// on_sector stopped returns the sectors it did not reach too.
std::vector<int> read_card(const Options& options, std::vector<uint8_t>& image, std::ostream& log);

// Writes the plan's sectors to the card, each authenticated with key A,
// else key B; each data block is read back, each trailer verified by
// opening the sector with its new keys and reading it back. False, with a
// message, at the first sector that fails or where on_sector stopped it.
bool write_card(const Options& options, const WritePlan& plan, std::ostream& log);

}  // namespace ferrund_dump
