// A simulated reader with a Mifare Classic 1K card in its field, the
// reader's key-load codes those the library sends, and helpers to load keys
// and open a card the way a host does.
#pragma once

#include <memory>

#include "contactless_reader_sim/mifare_classic_card.h"
#include "key_load_codes.h"
#include "reader_fixture.h"

namespace ferrund_test {

using contactless_sim::Key;
using contactless_sim::MifareClassicCard;

constexpr uint8_t kKeyA = 0;  // authentication modes 0 to 3 use key A, 4 to 7 key B
constexpr uint8_t kKeyB = 4;

inline CommandFault reply_body_fault(const Bytes& body) {
  CommandFault fault;
  fault.reply_body = body;
  return fault;
}

inline CommandFault status_fault(uint8_t status) {
  CommandFault fault;
  fault.status = status;
  return fault;
}

inline contactless_sim::KeyLoadTable reader_table(uint8_t kind) {
  const ferrund::KeyLoadCodes codes = ferrund::placeholder_key_load_codes();
  return contactless_sim::KeyLoadTable(codes.tables[kind].begin(), codes.tables[kind].end());
}

class CardTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    ferrund::reload_key_load_codes();
    sim_->set_key_load_codes(reader_table(0));
    card_ = std::make_shared<MifareClassicCard>();
    sim_->insert_card(card_);
    open_reader();
  }

  void load_key(uint8_t mode, uint8_t sector, const Key& key = contactless_sim::kTransportKey) {
    ASSERT_EQ(rf_load_key(handle_, mode, sector, key.data()), FERRUND_OK);
  }

  // Request, anticollision, select, authentication of `sector`.
  void open_sector(uint8_t sector, uint8_t mode = kKeyA) {
    uint32_t serial = 0;
    ASSERT_EQ(rf_card(handle_, 0, &serial), FERRUND_OK);
    ASSERT_EQ(rf_authentication(handle_, mode, sector), FERRUND_OK);
  }

  // The data of the frames with command `command` since the last clear.
  std::vector<Bytes> sent(uint8_t command) {
    std::vector<Bytes> data;
    for (const auto& f : frames()) {
      if (f.command() == command) data.push_back(f.data());
    }
    return data;
  }
  std::vector<uint8_t> commands() {
    std::vector<uint8_t> codes;
    for (const auto& f : frames()) codes.push_back(f.command());
    return codes;
  }

  Bytes block(int number) {
    const auto b = card_->block(number);
    return Bytes(b.begin(), b.end());
  }

  std::shared_ptr<MifareClassicCard> card_;
};

}  // namespace ferrund_test
