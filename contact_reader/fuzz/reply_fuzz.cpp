// Fuzz target for the reader's reply frames: start byte, status, length
// field, BCC, truncation, and the functions that copy reply data into caller
// buffers (reader services, the reader's EEPROM, stored value, SLE4442
// reads and read-backs, SLE4418/SLE4428 reads with protection bits, AT24C
// reads and type checks, the openers' probes). The input is the raw byte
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvil_fuzz::play(data, size, false, reader_services);
  corvil_fuzz::play(data, size, false, memory_card);
  corvil_fuzz::play(data, size, false, byte_protected_and_eeprom_cards);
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
