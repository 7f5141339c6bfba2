// A simulated 1608 secure memory card (channel 0x74): eight user zones of
// 256 bytes and a zone 8 of 128 bytes, a 256-byte configuration zone with
// per-zone access registers, eight code sets with attempt counters, an
// authentication by cipher, and a fuse.
//
// Configuration zone of a new card:
//   0x00-0x03  answer to reset 2C AA 55 A0, 0x04-0x07 maker code 16 08 00 01
//              (neither ever written)
//   0x08-0x0F  identification number 01 02 ... 08
//   0x10 + z   access register of zone z (0-7), new: 0xF8 | z
//   0x20       authentication attempt counter, 0xFF (8 attempts)
//   0x28-0x2F  cryptogram, new: 11 22 33 44 55 66 77 88
//   0x30-0x37  secret seed, new: A1 B2 C3 D4 E5 F6 07 18
//   0x40 + 8i  attempt counter of the write code of set i, 0xFF (8 attempts)
//   0x41 + 8i  write code of set i, new: 16 08 0i
//   0x44 + 8i  attempt counter of the read code of set i, 0xFF
//   0x45 + 8i  read code of set i, new: 16 08 8i
//   0x80       fuse byte: 0xFF, 0x00 once personalised
// Everything else is 0xFF, user memory too.
//
// Access register bits (a bit of 0 closes):
//   0-2  the code set guarding the zone
//   3    0: writes need the set's write code presented
//   4    0: reads need the set's read code (or its write code) presented
//   5    0: reads and writes need the card authenticated
// A closed zone answers 0x94 and moves nothing. Zone 8 reads freely and
// takes writes once the write code of set 7 (the master code) is presented.
//
// Codes (0x64 with counter address, set byte, three code bytes; the set
// byte is the set, +8 for the read code, and the counter address must be
// that code's): a locked code (counter 0) answers 0x93 to every
// presentation; a right one sets its counter to 0xFF and opens what it
// guards until power off or reset; a wrong one clears the lowest set bit
// of the counter and closes it again (0x92, 0x93 when that was the last).
// Counters live in the configuration zone: a locked code stays locked
// across power off.
//
// Authentication (0x6D with 16 bytes Q0 | Q1): the card runs the cipher of
// its own with V1 = the cryptogram, V2 = Q0 and V3 = the secret seed; when
// Q1 equals the first output the card is authenticated until power off or
// reset, its attempt counter is 0xFF again and the second output becomes
// the new cryptogram (the host reads it back to see the card knew the
// seed). Otherwise 0x92 and one attempt less (0x93 on the last, and no
// more tries once it is 0).
//
// The configuration zone: before the fuse every byte but 0x00-0x07 and the
// fuse byte is written once the master code is presented (0x94 before);
// the codes and the seed read as zeros unless the master code is. After
// personalisation (0x71, which needs the master code, burns the fuse; a
// second answers 0x96) the codes of set i are written, and read, with the
// write code of set i presented, bytes 0x81-0xFF with the master code; the
// rest answers 0x97 to a write and the seed reads as zeros. A write is all
// or nothing. An address past 0xFF answers 0x91.
//
// Reset (0x63, count 4) answers the four bytes at 0x00 and forgets the
// codes presented and the authentication, as power off does.
//
// Strict: the host's broken commands are protocol violations (counted by
// the reader) answered 0x82: an unknown command; a payload that is not the
// command's length; selector bytes other than 00 z (z 0-8) or 01 00; an
// address or count word that is not zero where a command has none; a
// user-memory read of 0 or more than 144 bytes or a write of more than 144;
// a user transfer past the end of its zone; a presentation whose set byte
// is above 15 or whose counter address is not that code's; a reset count
// other than 4.
//
// Threading: every member function may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "corvil_sim/reader.h"

namespace corvil_sim {

inline constexpr uint8_t kCard1608Channel = 0x74;

class SecureMemoryCard : public CardModel {
 public:
  static constexpr size_t kZoneSize = 256;
  static constexpr size_t kZones = 8;
  static constexpr size_t kZone8Size = 128;
  static constexpr size_t kConfigSize = 256;
  static constexpr size_t kCryptogram = 0x28;
  static constexpr size_t kSeed = 0x30;
  static constexpr size_t kAuthCounter = 0x20;
  static constexpr size_t kFuse = 0x80;
  static constexpr int kMasterSet = 7;

  SecureMemoryCard();
  Reply handle(const Command& command) override;
  void power_off() override;
  std::vector<ChannelRange> channels() const override {
    return {{kCard1608Channel, kCard1608Channel}};
  }

  // The test's hand on the card (no access rules).
  std::vector<uint8_t> user(size_t zone, size_t address, size_t count) const;
  void set_user(size_t zone, size_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> config(size_t address, size_t count) const;
  void set_config(size_t address, const std::vector<uint8_t>& bytes);
  bool write_open(int set) const;  // the write code of the set was presented
  bool read_open(int set) const;   // its read code (or write code) was
  bool authenticated() const;
  bool fuse_burnt() const;
  size_t commands_received() const;

 private:
  Reply answer(const Command& c);
  Reply read(const Command& c);
  Reply write(const Command& c);
  Reply present(const Command& c);
  Reply authenticate(const Command& c);
  Reply personalise();
  uint8_t zone_access(size_t zone, bool for_write) const;
  uint8_t config_write_status(size_t address) const;
  bool config_byte_hidden(size_t address) const;
  void forget();

  mutable std::mutex mutex_;
  std::vector<uint8_t> user_;
  std::array<uint8_t, kConfigSize> config_{};
  std::array<bool, 8> write_open_{};
  std::array<bool, 8> read_open_{};
  bool authenticated_ = false;
  size_t commands_ = 0;
};

}  // namespace corvil_sim
