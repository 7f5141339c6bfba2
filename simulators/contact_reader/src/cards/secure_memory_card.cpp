/*
 * Simulates the 1608 secure memory card, with user zones, a configuration memory, code pairs and a
 * mutual authentication. handle() locks, counts and passes the command to answer(), which picks
 * the method by command code. present() and authenticate() set the session flags that
 * zone_access(), config_byte_hidden() and config_write_status() consult before read() and write()
 * touch memory. Reset and power-off clear those flags, while attempt counters, codes and the fuse
 * live in config_ and persist. Helpers without a lock of their own rely on the caller holding the
 * mutex.
 */
#include "corvil_sim/cards/secure_memory_card.h"

#include <algorithm>
#include <string>

#include "corvil_sim/cards/memory_card.h"

namespace corvil_sim {
namespace {

constexpr uint8_t kRead = 0x61, kWrite = 0x60, kReset = 0x63, kPresent = 0x64, kAuth = 0x6D,
                  kPersonalise = 0x71;
constexpr size_t kFrameData = 144;
constexpr uint8_t kStatusWrongCode = 0x92;
constexpr uint8_t kStatusNotWritable = 0x97;

// For requests that break the protocol: the violation text tells them apart from refusals a
// well-formed command can earn, which go through status().
Reply broken(std::string what) {
  return Reply{
      .status = kStatusUnknownCommand, .data = {}, .violation = "1608: " + std::move(what)};
}

Reply status(uint8_t s) {
  return Reply{.status = s, .data = {}};
}

// The card's side of the authentication cipher. Each register is a line of
// cells, newest first; a clock pushes one new cell in front (the feedback)
// and drops the last, and one cell further down takes the input.
class CardCipher {
 public:
  // Feeds in 24 bytes, then draws 16. The first half mixes v1 with v3[0..3], the second v2 with
  // v3[4..7], in the order v[0], v[1], v3[0], v[2], v[3], v3[1] and so on. The registers start at
  // zero and are not cleared here, so each run needs a fresh object.
  void run(const std::array<uint8_t, 8>& v1, const std::array<uint8_t, 8>& v2,
           const std::array<uint8_t, 8>& v3, std::array<uint8_t, 8>& out1,
           std::array<uint8_t, 8>& out2) {
    for (int half = 0; half < 2; ++half) {
      const auto& v = half == 0 ? v1 : v2;
      for (int k = 0; k < 4; ++k) {
        step(v[static_cast<size_t>(2 * k)]);
        step(v[static_cast<size_t>(2 * k + 1)]);
        step(v3[static_cast<size_t>(4 * half + k)]);
      }
    }
    for (size_t i = 0; i < 8; ++i) {
      uint8_t n[4];
      for (uint8_t& nibble : n) {
        step(0);
        step(0);
        // Each bit of b_[0] chooses the source of the matching output bit: clear takes it from the
        // a_ cells, set from the c_ cells. Only four bits are kept.
        nibble = (((a_[0] ^ a_[4]) & ~b_[0]) | ((c_[0] ^ c_[3]) & b_[0])) & 0x0F;
      }
      // Output bytes alternate, out2 before out1, so the two arrays cannot be produced separately.
      // Nibbles 0xA and 0x3 make 0xA3.
      out2[i] = static_cast<uint8_t>((n[0] << 4) + n[1]);
      out1[i] = static_cast<uint8_t>((n[2] << 4) + n[3]);
    }
  }

 private:
  // Addition of cells modulo m, a zero remainder standing for m: the sums
  // m + 1 .. 2m become 1 .. m.
  static uint8_t fold(unsigned sum, unsigned m) {
    // With m = 31, 31 stays 31, 32 becomes 1 and 62 becomes 31. A sum of 0 stays 0, so zeroed
    // registers change only once input arrives.
    return static_cast<uint8_t>(sum > m ? (sum - 1) % m + 1 : sum);
  }
  // Rotates within the given width, which v must already fit: 0x10 in 5 bits becomes 0x01.
  static uint8_t rotl(uint8_t v, unsigned width) {
    const unsigned mask = (1u << width) - 1;
    return static_cast<uint8_t>(((v << 1) | (v >> (width - 1))) & mask);
  }
  template <size_t N>
  static void push(std::array<uint8_t, N>& cells, uint8_t front) {
    // Copies from the back because the ranges overlap; a forward copy would spread the first cell
    // over the whole register.
    std::copy_backward(cells.begin(), cells.end() - 1, cells.end());
    cells[0] = front;
  }

  void step(uint8_t x) {
    // All three feedbacks are computed from the old cells before any register moves.
    const uint8_t fa = fold(a_[3] + rotl(a_[6], 5), 31u);
    const uint8_t fb = fold(b_[5] + rotl(b_[6], 7), 127u);
    const uint8_t fc = fold(c_[2] + c_[4], 31u);
    push(a_, fa);
    push(b_, fb);
    push(c_, fc);
    // After the push, the cell that took the input sits one further down.
    a_[3] ^= static_cast<uint8_t>(x % 32);
    // The input is split to fit the cells, 5 bits for a_ and c_ and 7 for b_. For x = 0x9C, a_
    // takes 0x1C, b_ takes 0x64 and c_ takes 0x13.
    b_[5] ^= static_cast<uint8_t>(((x % 16) << 3) | (x / 32));
    c_[2] ^= static_cast<uint8_t>(x / 8);
  }

  std::array<uint8_t, 7> a_{};
  std::array<uint8_t, 7> b_{};
  std::array<uint8_t, 5> c_{};
};

size_t word(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<size_t>(p[at]) << 8 | p[at + 1];
}

// Byte 0 is not looked at, and the payload must hold at least five bytes.
bool zero_address_block(const std::vector<uint8_t>& p) {
  return p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
}

// A code's counter address and the set it belongs to.
size_t counter_of(int set, bool read_code) {
  // Each set has eight bytes: write counter, three code bytes, read counter, three code bytes. The
  // read counter of set 3 is at 0x5C.
  return 0x40 + 8 * static_cast<size_t>(set) + (read_code ? 4 : 0);
}

}  // namespace

SecureMemoryCard::SecureMemoryCard() : user_(kZones * kZoneSize + kZone8Size, 0xFF) {
  config_.fill(0xFF);
  const uint8_t head[] = {0x2C, 0xAA, 0x55, 0xA0, 0x16, 0x08, 0x00, 0x01,
                          0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  std::copy(std::begin(head), std::end(head), config_.begin());
  // Gives zone z code set z but leaves every access bit set, so a new card asks for neither code
  // nor authentication on zones 0 to 7.
  for (size_t z = 0; z < kZones; ++z) config_[0x10 + z] = static_cast<uint8_t>(0xF8 | z);
  const uint8_t cryptogram[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const uint8_t seed[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  std::copy(std::begin(cryptogram), std::end(cryptogram), config_.begin() + kCryptogram);
  std::copy(std::begin(seed), std::end(seed), config_.begin() + kSeed);
  // Fills both codes of each set with a full counter and a distinct value: the read code of set 3
  // is stored from 0x5C as FF 16 08 83.
  for (int set = 0; set < 8; ++set) {
    for (bool read_code : {false, true}) {
      const size_t at = counter_of(set, read_code);
      config_[at] = 0xFF;
      config_[at + 1] = 0x16;
      config_[at + 2] = 0x08;
      config_[at + 3] = static_cast<uint8_t>((read_code ? 0x80 : 0x00) | set);
    }
  }
}

Reply SecureMemoryCard::handle(const Command& command) {
  std::lock_guard lock(mutex_);
  ++commands_;
  return answer(command);
}

Reply SecureMemoryCard::answer(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  // The methods below index bytes 1 to 4, and write() subtracts 5 from the size, on the strength
  // of this check.
  if (p.size() < 5) return broken("payload shorter than the addressing block");
  switch (c.code) {
    case kRead:
      return read(c);
    case kWrite:
      return write(c);
    case kPresent:
      return present(c);
    case kAuth:
      return authenticate(c);
    case kReset:
      if (p.size() != 7 || !zero_address_block(p)) return broken("reset: not 74 00 00 00 00 00 04");
      if (word(p, 5) != 4) return broken("reset: count not 4");
      // A reset ends the session like a loss of power, then answers with the first four
      // configuration bytes.
      forget();
      return Reply{.data = {config_.begin(), config_.begin() + 4}};
    case kPersonalise:
      if (p.size() != 5 || !zero_address_block(p)) return broken("personalise: payload");
      return personalise();
    default:
      return broken("unknown command");
  }
}

// Counters are left alone, so a reset does not win back attempts lost to wrong codes.
void SecureMemoryCard::forget() {
  write_open_.fill(false);
  read_open_.fill(false);
  authenticated_ = false;
}

void SecureMemoryCard::power_off() {
  std::lock_guard lock(mutex_);
  forget();
}

uint8_t SecureMemoryCard::zone_access(size_t zone, bool for_write) const {
  // The last zone has no access register: it reads freely and is written under the master set's
  // write code.
  if (zone == kZones) {
    return !for_write || write_open_[kMasterSet] ? kStatusOk : kStatusCodeNeeded;
  }
  // In the access register a clear bit adds a condition: 0x20 authentication, 0x10 a code for
  // reading, 0x08 the write code for writing; the low three bits name the set. 0xD3 thus asks for
  // authentication, reads without a code and needs the write code of set 3 to write.
  const uint8_t ar = config_[0x10 + zone];
  const size_t set = ar & 0x07;
  if (!(ar & 0x20) && !authenticated_) return kStatusCodeNeeded;
  if (for_write) return (ar & 0x08) || write_open_[set] ? kStatusOk : kStatusCodeNeeded;
  // The write code opens reading as well, but the read code does not open writing.
  return (ar & 0x10) || read_open_[set] || write_open_[set] ? kStatusOk : kStatusCodeNeeded;
}

// Tells whether a configuration read must show 0 in place of the byte. Of the code area, the
// counters at each multiple of 4 stay visible.
bool SecureMemoryCard::config_byte_hidden(size_t address) const {
  const bool fused = config_[kFuse] != 0xFF;
  // The seed shows only under the master write code, and once the fuse is burnt not even then.
  if (address >= kSeed && address < kSeed + 8) return fused || !write_open_[kMasterSet];
  if (address < 0x40 || address >= 0x80 || address % 4 == 0) return false;
  const size_t set = (address - 0x40) / 8;
  if (!fused && write_open_[kMasterSet]) return false;
  // Before the fuse is burnt only the master write code reveals codes; afterwards each set's own
  // write code reveals both codes of that set. Address 0x5D belongs to set 3.
  return !(fused && write_open_[set]);
}

// Before the fuse is burnt, the master write code opens all but the first eight bytes and the fuse
// itself. Afterwards it opens only what lies above the fuse, code bytes need their own set's write
// code, and the rest, counters included, is fixed.
uint8_t SecureMemoryCard::config_write_status(size_t address) const {
  if (address < 8 || address == kFuse) return kStatusNotWritable;
  const bool fused = config_[kFuse] != 0xFF;
  if (!fused) return write_open_[kMasterSet] ? kStatusOk : kStatusCodeNeeded;
  if (address > kFuse) return write_open_[kMasterSet] ? kStatusOk : kStatusCodeNeeded;
  if (address >= 0x40 && address < 0x80 && address % 4 != 0) {
    return write_open_[(address - 0x40) / 8] ? kStatusOk : kStatusCodeNeeded;
  }
  return kStatusNotWritable;
}

Reply SecureMemoryCard::read(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  if (p.size() != 7) return broken("read: payload not 7 bytes");
  const size_t address = word(p, 3);
  const size_t count = word(p, 5);
  if (p[1] == 0x01) {
    if (p[2] != 0) return broken("configuration read: selector not 01 00");
    if (count > 255) return broken("configuration read: count above 255");
    if (address + count > kConfigSize) return status(kStatusAddressRange);
    Reply r;
    for (size_t a = address; a < address + count; ++a) {
      // A hidden byte reads as 0 and the command still succeeds, so the reader cannot tell it from
      // a stored 0.
      r.data.push_back(config_byte_hidden(a) ? 0x00 : config_[a]);
    }
    return r;
  }
  if (p[1] != 0 || p[2] > kZones) return broken("read: selector not 00 z with z 0-8");
  if (count == 0 || count > kFrameData) return broken("read: count outside 1-144");
  const size_t zone = p[2];
  // The range is tested before access, so a request past the zone gets the address status even
  // when the zone is closed.
  if (address + count > (zone == kZones ? kZone8Size : kZoneSize)) {
    return Reply{
        .status = kStatusAddressRange, .data = {}, .violation = "1608: read past its zone"};
  }
  if (uint8_t s = zone_access(zone, false); s != kStatusOk) return status(s);
  // Zones lie back to back in user_ with the smaller zone 8 last, so one multiplication finds any
  // start.
  const size_t at = zone * kZoneSize + address;
  return Reply{.data = {user_.begin() + static_cast<long>(at),
                        user_.begin() + static_cast<long>(at + count)}};
}

Reply SecureMemoryCard::write(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  const size_t address = word(p, 3);
  const size_t count = p.size() - 5;
  const auto data = p.begin() + 5;
  if (p[1] == 0x01) {
    if (p[2] != 0) return broken("configuration write: selector not 01 00");
    if (count > 255) return broken("configuration write: more than 255 bytes");
    if (address + count > kConfigSize) return status(kStatusAddressRange);
    // All or nothing: a byte that is never writable now outweighs one that
    // waits for a code.
    uint8_t refusal = kStatusOk;
    for (size_t a = address; a < address + count; ++a) {
      const uint8_t s = config_write_status(a);
      // Once refusal is not-writable, a later code-needed leaves it; a code-needed found first is
      // still replaced.
      if (s == kStatusNotWritable || (s != kStatusOk && refusal == kStatusOk)) refusal = s;
    }
    if (refusal != kStatusOk) return status(refusal);
    std::copy(data, p.end(), config_.begin() + static_cast<long>(address));
    return {};
  }
  if (p[1] != 0 || p[2] > kZones) return broken("write: selector not 00 z with z 0-8");
  if (count == 0 || count > kFrameData) return broken("write: data outside 1-144 bytes");
  const size_t zone = p[2];
  if (address + count > (zone == kZones ? kZone8Size : kZoneSize)) {
    return Reply{
        .status = kStatusAddressRange, .data = {}, .violation = "1608: write past its zone"};
  }
  if (uint8_t s = zone_access(zone, true); s != kStatusOk) return status(s);
  std::copy(data, p.end(), user_.begin() + static_cast<long>(zone * kZoneSize + address));
  return {};
}

Reply SecureMemoryCard::present(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  if (p.size() != 10 || !zero_address_block(p)) {
    return broken("present code: not 74 00 00 00 00 counter set code");
  }
  // Values 0 to 7 name write codes and 8 to 15 read codes: 0x0B is the read code of set 3, so byte
  // 5 must be 0x5C.
  const uint8_t set_byte = p[6];
  if (set_byte > 15) return broken("present code: set byte above 15");
  const int set = set_byte & 0x07;
  const bool read_code = set_byte >= 8;
  const size_t counter = counter_of(set, read_code);
  if (p[5] != counter) return broken("present code: counter address is not the code's");
  // At zero attempts even the right code is refused, and the open flag keeps its state.
  if (config_[counter] == 0) return status(kStatusCardLocked);
  const bool right = std::equal(p.begin() + 7, p.end(), config_.begin() + counter + 1);
  auto& open = read_code ? read_open_ : write_open_;
  if (right) {
    config_[counter] = 0xFF;
    open[static_cast<size_t>(set)] = true;
    return {};
  }
  // A wrong code also closes a set that was opened earlier in the session.
  open[static_cast<size_t>(set)] = false;
  // The counter goes FF, FE, FC and so on, so the eighth wrong code in a row reaches 0 and reports
  // the card locked.
  config_[counter] &= static_cast<uint8_t>(config_[counter] - 1);  // the lowest set bit
  return status(config_[counter] == 0 ? kStatusCardLocked : kStatusWrongCode);
}

// After the addressing block come the reader's 8-byte challenge and its 8-byte answer. The card
// runs the cipher over its stored cryptogram, the challenge and the seed, and compares the first
// output with the answer.
Reply SecureMemoryCard::authenticate(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  if (p.size() != 21 || !zero_address_block(p)) return broken("authenticate: not 16 bytes");
  if (config_[kAuthCounter] == 0) return status(kStatusCardLocked);
  std::array<uint8_t, 8> ci, q0, gc, out1, out2;
  std::copy_n(config_.begin() + kCryptogram, 8, ci.begin());
  std::copy_n(p.begin() + 5, 8, q0.begin());
  std::copy_n(config_.begin() + kSeed, 8, gc.begin());
  CardCipher().run(ci, q0, gc, out1, out2);
  if (std::equal(out1.begin(), out1.end(), p.begin() + 13)) {
    authenticated_ = true;
    config_[kAuthCounter] = 0xFF;
    // The second output becomes the next cryptogram, so both sides must move on together and the
    // next authentication starts from a new value. A failed try leaves it unchanged.
    std::copy(out2.begin(), out2.end(), config_.begin() + kCryptogram);
    return {};
  }
  authenticated_ = false;
  config_[kAuthCounter] &= static_cast<uint8_t>(config_[kAuthCounter] - 1);
  return status(config_[kAuthCounter] == 0 ? kStatusCardLocked : kStatusWrongCode);
}

// Burning the fuse is one-way for commands, since config_write_status() refuses its address. A
// burnt card is reported before a missing master code.
Reply SecureMemoryCard::personalise() {
  if (config_[kFuse] != 0xFF) return status(kStatusPersonalised);
  if (!write_open_[kMasterSet]) return status(kStatusCodeNeeded);
  config_[kFuse] = 0x00;
  return {};
}

// Bypasses the access rules, and a count beyond the zone runs on into the next one, ending at the
// end of user memory.
std::vector<uint8_t> SecureMemoryCard::user(size_t zone, size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  const size_t at = std::min(zone * kZoneSize + address, user_.size());
  const size_t end = std::min(at + count, user_.size());
  return {user_.begin() + static_cast<long>(at), user_.begin() + static_cast<long>(end)};
}

void SecureMemoryCard::set_user(size_t zone, size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t at = zone * kZoneSize + address + i;
    if (at < user_.size()) user_[at] = bytes[i];
  }
}

// Returns the stored bytes, including those a read command would show as 0.
std::vector<uint8_t> SecureMemoryCard::config(size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  const size_t at = std::min(address, kConfigSize);
  const size_t end = std::min(at + count, kConfigSize);
  return {config_.begin() + static_cast<long>(at), config_.begin() + static_cast<long>(end)};
}

// Writes past every rule, so it can also set counters, codes and the fuse; bytes beyond the
// configuration memory are dropped.
void SecureMemoryCard::set_config(size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size() && address + i < kConfigSize; ++i) {
    config_[address + i] = bytes[i];
  }
}

bool SecureMemoryCard::write_open(int set) const {
  std::lock_guard lock(mutex_);
  // The mask keeps the index within the eight sets: 9 looks at set 1.
  return write_open_[static_cast<size_t>(set & 7)];
}

bool SecureMemoryCard::read_open(int set) const {
  std::lock_guard lock(mutex_);
  // Counts an open write code as well, matching the read rule in zone_access().
  return read_open_[static_cast<size_t>(set & 7)] || write_open_[static_cast<size_t>(set & 7)];
}

bool SecureMemoryCard::authenticated() const {
  std::lock_guard lock(mutex_);
  return authenticated_;
}

bool SecureMemoryCard::fuse_burnt() const {
  std::lock_guard lock(mutex_);
  // Any value other than 0xFF counts as burnt, not just the 0x00 that personalise() writes.
  return config_[kFuse] != 0xFF;
}

size_t SecureMemoryCard::commands_received() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

}  // namespace corvil_sim
