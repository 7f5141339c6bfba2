// The simulated reader's handling of whatever a host sends: the first byte
// picks the card in the field (1K, 4K, processor card, none), whether a SAM
// sits in its slot, and whether the rest is a key-load code file instead;
// the rest is a sequence of commands, each a code, a length and that many
// data bytes. The reader holds the transport key for every sector in modes 0
// and 4, so authentications can succeed. Block 0 of a Mifare card must never
// change, and every reply must fit a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "key_codes_file.h"
#include "reader_model.h"

using namespace contactless_sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = bytes[0];
  if (choice & 0x80) {
    const std::string text(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const auto table = parse_key_codes(text, choice & 1);
    if (table && table->size() != 17) std::abort();
    return 0;
  }
  ReaderModel reader(DisplayModel::eight_position);
  std::shared_ptr<MifareClassicCard> classic;
  switch (choice & 3) {
    case 0:
      classic = std::make_shared<MifareClassicCard>(ClassicSize::k1k);
      reader.card_side.insert(classic);
      break;
    case 1:
      classic = std::make_shared<MifareClassicCard>(ClassicSize::k4k);
      reader.card_side.insert(classic);
      break;
    case 2:
      reader.card_side.insert(std::make_shared<ProcessorCard>());
      break;
    default:
      break;
  }
  if (choice & 4) reader.card_side.sam_ = std::make_shared<ApduDevice>(std::vector<uint8_t>{0x3B});
  for (int sector = 0; sector < 40; ++sector) {
    reader.card_side.keys_[{0, static_cast<uint8_t>(sector)}] = kTransportKey;
    reader.card_side.keys_[{4, static_cast<uint8_t>(sector)}] = kTransportKey;
  }
  const Block block0 = classic ? classic->block(0) : Block{};

  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t command = bytes[at];
    const size_t length = std::min<size_t>(bytes[at + 1], size - at - 2);
    const std::vector<uint8_t> data(bytes + at + 2, bytes + at + 2 + length);
    at += 2 + length;
    std::optional<uint8_t> switch_to;
    const ReaderReply reply = reader.execute(command, data, switch_to);
    if (reply.data.size() > (reader.check_mode == kCheckCrc16 ? 154u : 155u)) std::abort();
    if (reply.status != kStatusOk && !reply.data.empty()) std::abort();
  }
  if (classic) {
    if (classic->block(0) != block0) std::abort();
    if (classic->image().size() !=
        static_cast<size_t>(classic->layout().block_count()) * kBlockSize)
      std::abort();
  }
  return 0;
}
