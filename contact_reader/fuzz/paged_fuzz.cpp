// Fuzz target for the replies of the three-wire EEPROM, AT45D041 flash and
// SSF1101 cards: paged reads in pieces across page ends (basic reader,
// extended reader with every piece read twice, the SSF1101's long pieces),
// the retry policies on failed exchanges, the SSF1101's data messages, the
// status bytes and the card checks that read-modify-write a cell. The input
// is the byte stream the reader sends back, played by a parallel-port
// reader in byte mode from the first byte on for each scenario (the version
// reply ic_init asks for first). Caller buffers carry guard bytes.
#include <cstdint>
#include <cstring>

#include "corvil.h"
#include "fuzz_support.h"
#include "link_state.h"

namespace {

using corvil_fuzz::check_all;
using corvil_fuzz::Guarded;

// The extended-model flag is process-wide and only ever set: every
// scenario starts from a reader not yet identified, so a run depends on its
// input alone.
void forget_reader_model() {
  corvil::link().ext_reader = false;
}

void three_wire_cards(int32_t reader) {
  forget_reader_model();
  Guarded<128> words;  // 64 words
  Guarded<128> small;
  Guarded<300> large;
  Guarded<2> top;
  const uint8_t data[300] = {0xAA, 0x55, 0x66};
  srd_93c46a(reader, 0, 64, words.area);
  srd_93c46a(reader, 63, 1, top.area);
  srd_93c46(reader, 0, 128, small.area);
  srd_93c57(reader, 100, 156, large.area);
  srd_93c66(reader, 200, 300, large.area);
  swr_93c46a(reader, 10, 20, data);
  swr_93c66(reader, 0, 300, data);
  chk_93c46a(reader);
  chk_93c46(reader);
  chk_93c57(reader);
  chk_93c66(reader);
  eral_93c57(reader);
  check_all(words, small, large, top);
}

void flash_basic_reader(int32_t reader) {
  forget_reader_model();
  Guarded<1> status;
  Guarded<200> across;
  Guarded<2> last;
  const uint8_t data[200] = {0xAA, 0x00, 0x55};
  rdstrg_45d041(reader, status.area);
  chk_45d041(reader);
  srd_45d041(reader, 3, 250, 200, across.area);
  srd_45d041(reader, 2047, 262, 2, last.area);
  swr_45d041(reader, 3, 250, 200, data);
  check_all(status, across, last);
}

void flash_extended_reader(int32_t reader) {
  forget_reader_model();
  Guarded<400> pages;
  Guarded<600> via_version;
  Guarded<18> version;
  const uint8_t data[600] = {0x55, 0xAA};
  Read_45(reader, 0, 200, 400, pages.area);
  Write_45(reader, 1, 0, 600, data);
  // A version text of the extended model turns srd_45d041 into Read_45.
  srd_ver(reader, 18, version.area);
  srd_45d041(reader, 0, 0, 600, via_version.area);
  swr_45d041(reader, 0, 100, 300, data);
  check_all(pages, via_version, version);
}

void ssf1101(int32_t reader) {
  forget_reader_model();
  Guarded<1100> across;
  Guarded<1> one;
  static const uint8_t data[1100] = {0x66, 0xAA, 0x55};
  srd_ssf1101(reader, 0, 1000, 1100, across.area);
  srd_ssf1101(reader, 511, 1023, 1, one.area);
  swr_ssf1101(reader, 4, 900, 1100, data);
  chk_ssf1101(reader);
  eral_ssf1101(reader);
  check_all(across, one);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvil_fuzz::play(data, size, false, three_wire_cards);
  corvil_fuzz::play(data, size, false, flash_basic_reader);
  corvil_fuzz::play(data, size, false, flash_extended_reader);
  corvil_fuzz::play(data, size, false, ssf1101);
  return 0;
}
