// Fuzz target for the reader's reply frames: start byte, status, length
// field, BCC, truncation, and the functions that copy reply data into caller
// buffers (reader services, the reader's EEPROM, stored value, SLE4442
// reads and read-backs, SLE4418/SLE4428 reads with protection bits, AT24C
// reads and type checks, the security-code cards' reads, code and counter
// reads, read-backs and flag operations, the openers' probes). The input is the raw byte
// stream the reader sends back, played by a parallel-port reader (byte mode,
// and nibble mode for the reader services) from the first byte on for each
// scenario: the version reply ic_init asks for comes first.
//
// The processor card and SAM channel has a target of its own
// (card_channel_fuzz.cpp), whose input is shaped as reply frames so that a
// campaign reaches the block dialogues instead of the framing.
//
// Built two ways: with clang's -fsanitize=fuzzer as a libFuzzer target, or
// (the default) with the replay driver, or with fuzz_driver.cpp's fixed-seed
// campaign of damaged well-formed replies.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

using corvil_fuzz::check_all;
using corvil_fuzz::Guarded;

void reader_services(int32_t reader) {
  Guarded<18> version;
  Guarded<384> eeprom;
  Guarded<16> serial;
  Guarded<3> code;
  Guarded<2> state;
  Guarded<2> flag;
  Guarded<4> value;
  const uint8_t new_serial[16] = {'F', 'U', 'Z', 'Z'};
  const uint8_t new_code[3] = {1, 2, 3};
  srd_ver(reader, 18, version.area);
  srd_ver(reader, 10, version.area);
  srd_eeprom(reader, 0, 384, eeprom.area);
  srd_eeprom(reader, 300, 84, eeprom.area);
  srd_snr(reader, 16, serial.area);
  srd_dvsc(reader, 3, code.area);
  get_status0(reader, state.as_short());
  get_status(reader, state.as_short());
  get_status_DPEx(reader, 1, flag.as_short());
  val_read(reader, value.as_long());
  val_inc(reader, 1);
  val_dec(reader, 1);
  swr_snr(reader, 16, new_serial);
  swr_dvsc(reader, 3, new_code);
  cmp_dvsc(reader, 3, new_code);
  setsc_md(reader, 1);
  dv_beep(reader, 1);
  turn_on(reader);
  set_baud(reader, 1);
  check_all(version, eeprom, serial, code, state, flag, value);
}

void memory_card(int32_t reader) {
  Guarded<256> main_memory;
  Guarded<4> protection;
  Guarded<3> code;
  Guarded<2> attempts;
  const uint8_t written[32] = {0x11, 0x22, 0x33};
  const uint8_t secret[3] = {0xFF, 0xFF, 0xFF};
  srd_4442(reader, 0, 256, main_memory.area);
  prd_4442(reader, 4, protection.area);
  rsc_4442(reader, 3, code.area);
  rsct_4442(reader, attempts.as_short());
  chk_4442(reader);
  chk_2042(reader);
  csc_4442(reader, 3, secret);
  pwr_4442(reader, 0, 32, written);
  swr_4442(reader, 250, 6, written);
  check_all(main_memory, protection, code, attempts);
}

// The SLE4418/SLE4428 reads with protection bits bring two reply bytes per
// card byte into a buffer of 2 x count bytes; the AT24C reads and the type
// checks, whose probes go on from what the reads brought.
void byte_protected_and_eeprom_cards(int32_t reader) {
  Guarded<200> with_bits;
  Guarded<42> top_with_bits;
  Guarded<130> plain;
  Guarded<256> eeprom;
  Guarded<2> code;
  Guarded<2> attempts;
  const uint8_t secret[2] = {0xFF, 0xFF};
  rdwpb_4418(reader, 0, 100, with_bits.area);
  rdwpb_4428(reader, 1000, 21, top_with_bits.area);
  srd_4428(reader, 0, 130, plain.area);
  csc_4428(reader, 2, secret);
  rsc_4428(reader, 2, code.area);
  rsct_4428(reader, attempts.as_short());
  chk_4428(reader);
  srd_24c01a(reader, 0, 128, eeprom.area);
  srd_24c02(reader, 0, 256, eeprom.area);
  chk_24c02(reader);
  chk_24c16(reader);
  chk_24c64(reader);
  check_all(with_bits, top_with_bits, plain, eeprom, code, attempts);
}

// The 4404, 4406, 101 and 102 cards: whole-card reads, code and counter
// reads, the 4406's code read-back, the flag operations that read a byte
// and write it back, and the card checks.
void security_code_cards(int32_t reader) {
  Guarded<52> card_4404;
  Guarded<13> card_4406;
  Guarded<172> card_101;
  Guarded<178> card_102;
  Guarded<156> zone_1;
  Guarded<2> code2;
  Guarded<3> code3;
  Guarded<4> code4;
  Guarded<6> key6;
  Guarded<4> key4;
  Guarded<2> attempts;
  Guarded<2> erase_count;
  const uint8_t secret[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  srd_4404(reader, 0, 52, card_4404.area);
  rsc_4404(reader, 2, code2.area);
  resc_4404(reader, 4, code4.area);
  rsct_4404(reader, attempts.as_short());
  resct_4404(reader, erase_count.as_short());
  clrpr_4404(reader);
  clrrd_4404(reader);
  psnl_4404(reader);
  chk_4404(reader);
  srd_4406(reader, 0, 13, card_4406.area);
  csc_4406(reader, 3, secret);
  rsc_4406(reader, 3, code3.area);
  rsct_4406(reader, attempts.as_short());
  psnl_4406(reader);
  chk_4406(reader);
  srd_101(reader, 0, 172, card_101.area);
  rsc_101(reader, 2, code2.area);
  resc_101(reader, 4, code4.area);
  rsct_101(reader, attempts.as_short());
  resct_101(reader, erase_count.as_short());
  clrpr_101(reader);
  clrrd_101(reader);
  chk_101(reader);
  srd_102(reader, 0, 0, 178, card_102.area);
  srd_102(reader, 1, 0, 156, zone_1.area);
  rsc_102(reader, 2, code2.area);
  rsct_102(reader, attempts.as_short());
  resc_102(reader, 1, 6, key6.area);
  resc_102(reader, 2, 4, key4.area);
  resct_102(reader, 2, erase_count.as_short());
  clrpr_102(reader, 1);
  clrrd_102(reader, 2);
  chk_102(reader);
  check_all(card_4404, card_4406, card_101, card_102, zone_1, code2, code3, code4, key6, key4,
            attempts, erase_count);
}

// The 1604, 1604B and 1604C cards: whole-card reads in pieces of 144, code
// and counter reads, flag operations and card checks.
void zoned_code_cards(int32_t reader) {
  Guarded<2007> card_1604;
  Guarded<2042> card_1604b;
  Guarded<433> zone_4;
  Guarded<2> code;
  Guarded<2> erase_code;
  Guarded<2> attempts;
  Guarded<2> erase_count;
  srd_1604(reader, 0, 0, 2007, card_1604.area);
  rsc_1604(reader, 2, 2, code.area);
  resc_1604(reader, 3, 2, erase_code.area);
  rsct_1604(reader, 1, attempts.as_short());
  resct_1604(reader, 4, erase_count.as_short());
  clrpr_1604(reader, 2);
  chk_1604(reader);
  srd_1604b(reader, 0, 0, 2042, card_1604b.area);
  rsc_1604b(reader, 4, 2, code.area);
  rsct_1604b(reader, 3, attempts.as_short());
  resct_1604b(reader, 1, erase_count.as_short());
  clrrd_1604b(reader, 4);
  chk_1604b(reader);
  srd_1604c(reader, 4, 0, 433, zone_4.area);
  resc_1604c(reader, 2, 2, erase_code.area);
  rsct_1604c(reader, 0, attempts.as_short());
  resct_1604c(reader, 2, erase_count.as_short());
  clrpr_1604c(reader, 3);
  chk_1604c(reader);
  check_all(card_1604, card_1604b, zone_4, code, erase_code, attempts, erase_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvil_fuzz::play(data, size, false, reader_services);
  corvil_fuzz::play(data, size, false, memory_card);
  corvil_fuzz::play(data, size, false, byte_protected_and_eeprom_cards);
  corvil_fuzz::play(data, size, false, security_code_cards);
  corvil_fuzz::play(data, size, false, zoned_code_cards);
  corvil_fuzz::play(data, size, true, reader_services);
  // The openers' probes of the parallel modes, on the same stream.
  static corvil_fuzz::SteppingClock clock;
  clock.reset();
  platform::ScopedClock use(clock);
  platform::set_parallel_port_factory(
      [=](uint16_t) { return std::make_unique<corvil_fuzz::PlayerPort>(data, size, false); });
  const int32_t found = Init_45(0x378);
  if (found > 0) ic_exit(found);
  platform::set_parallel_port_factory(nullptr);
  return 0;
}
