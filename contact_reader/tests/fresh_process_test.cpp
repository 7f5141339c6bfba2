// Before any ic_init the library has no transport: every function that
// talks to a reader returns -1, before it looks at its arguments, and
// touches neither the caller's buffers nor any device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"

namespace {

// Holds only in a process where nothing has called ic_init yet, so a test that opens a reader must
// not run before it in the same program. The table pairs a label with a deferred call; the loop
// runs the entries in order against the same few variables, and what must stay untouched is
// checked partly per call and partly once at the end.
TEST(BeforeIcInit, EveryReaderFunctionAnswersNoReaderWhateverItsArgumentsAndTouchesNothing) {
  // A reader is attached and reachable, so any traffic would show.
  corvil_sim::Reader reader;
  // Declared after the reader, so it is destroyed first, while the reader it was built on still
  // exists.
  corvil_sim::SerialLink link(reader);
  // setenv copies the path, so the string need not outlive this call. The variable stays set for
  // the rest of the process.
  setenv("COM1", link.device_path().c_str(), 1);

  // A made-up handle, not one obtained from ic_init.
  const int32_t h = 0x104;
  // Serves as input and output for nearly all the calls. It is larger than the biggest count in
  // the table, 385, so even a call that wrongly acted on its arguments from the start of the
  // buffer would stay inside it.
  unsigned char buf[400];
  memset(buf, 0xEE, sizeof buf);
  // A pattern that differs from 0 and from -1, so storing a cleared value or the error code would
  // show.
  int16_t state = 0x5A5A;
  int32_t value = 0x5A5A5A5A;
  // Each export with arguments it accepts and with arguments it refuses
  // once a reader is open (-143 count, -144 offset, -201 slot).
  const struct {
    // Printed when a check fails, since the loop itself cannot tell which function ran. Entries
    // marked "bad" often sit right at a limit: srd_4442 takes 256 bytes from offset 0, so offset
    // 255 with count 2 would end at 257, one byte too far.
    const char* call;
    // Building the table calls nothing; each lambda runs only when the loop reaches it. They
    // capture the locals above by reference, so those must stay alive as long as the table is
    // used.
    std::function<int16_t()> run;
  } calls[] = {
      {"srd_ver", [&] { return srd_ver(h, 10, buf); }},
      {"srd_ver bad length", [&] { return srd_ver(h, 11, buf); }},
      {"dv_beep", [&] { return dv_beep(h, 1); }},
      {"turn_on", [&] { return turn_on(h); }},
      {"turn_off", [&] { return turn_off(h); }},
      {"auto_pull", [&] { return auto_pull(h); }},
      {"get_status0", [&] { return get_status0(h, &state); }},
      {"get_status", [&] { return get_status(h, &state); }},
      {"get_status_DPEx", [&] { return get_status_DPEx(h, 0, &state); }},
      {"get_status_DPEx bad slot", [&] { return get_status_DPEx(h, 9, &state); }},
      {"srd_eeprom", [&] { return srd_eeprom(h, 0, 384, buf); }},
      {"srd_eeprom bad offset", [&] { return srd_eeprom(h, 384, 1, buf); }},
      {"srd_eeprom bad count", [&] { return srd_eeprom(h, 0, 385, buf); }},
      {"swr_eeprom", [&] { return swr_eeprom(h, 0, 16, buf); }},
      {"swr_eeprom bad offset", [&] { return swr_eeprom(h, -1, 1, buf); }},
      {"swr_eeprom bad count", [&] { return swr_eeprom(h, 0, 0, buf); }},
      {"srd_snr", [&] { return srd_snr(h, 16, buf); }},
      {"srd_snr bad count", [&] { return srd_snr(h, 15, buf); }},
      {"swr_snr", [&] { return swr_snr(h, 16, buf); }},
      {"swr_snr bad count", [&] { return swr_snr(h, 17, buf); }},
      {"srd_dvsc", [&] { return srd_dvsc(h, 3, buf); }},
      {"srd_dvsc bad count", [&] { return srd_dvsc(h, 4, buf); }},
      {"swr_dvsc", [&] { return swr_dvsc(h, 3, buf); }},
      {"swr_dvsc bad count", [&] { return swr_dvsc(h, 2, buf); }},
      {"cmp_dvsc", [&] { return cmp_dvsc(h, 3, buf); }},
      {"cmp_dvsc bad count", [&] { return cmp_dvsc(h, 0, buf); }},
      {"setsc_md", [&] { return setsc_md(h, 1); }},
      {"val_read", [&] { return val_read(h, &value); }},
      {"val_set", [&] { return val_set(h, 5); }},
      {"val_inc", [&] { return val_inc(h, 5); }},
      {"val_dec", [&] { return val_dec(h, 5); }},
      {"set_baud", [&] { return set_baud(h, 9600); }},
      {"ic_exit", [&] { return ic_exit(h); }},
      // SLE4442 / SLE4432 (the _4432 and _2042 names are the same entry points)
      {"srd_4442", [&] { return srd_4442(h, 0, 256, buf); }},
      {"srd_4442 bad offset", [&] { return srd_4442(h, 300, 1, buf); }},
      {"srd_4442 bad count", [&] { return srd_4442(h, 255, 2, buf); }},
      {"swr_4442", [&] { return swr_4442(h, 0, 16, buf); }},
      {"swr_4442 bad offset", [&] { return swr_4442(h, -1, 1, buf); }},
      {"swr_4442 bad count", [&] { return swr_4442(h, 256, 1, buf); }},
      {"prd_4442", [&] { return prd_4442(h, 4, buf); }},
      {"prd_4442 bad count", [&] { return prd_4442(h, 3, buf); }},
      {"pwr_4442", [&] { return pwr_4442(h, 0, 4, buf); }},
      {"pwr_4442 bad offset", [&] { return pwr_4442(h, 32, 1, buf); }},
      {"pwr_4442 bad count", [&] { return pwr_4442(h, 31, 2, buf); }},
      {"csc_4442", [&] { return csc_4442(h, 3, buf); }},
      {"csc_4442 bad count", [&] { return csc_4442(h, 2, buf); }},
      {"wsc_4442", [&] { return wsc_4442(h, 3, buf); }},
      {"wsc_4442 bad count", [&] { return wsc_4442(h, 4, buf); }},
      {"rsc_4442", [&] { return rsc_4442(h, 3, buf); }},
      {"rsc_4442 bad count", [&] { return rsc_4442(h, 0, buf); }},
      {"rsct_4442", [&] { return rsct_4442(h, &state); }},
      {"chk_4442", [&] { return chk_4442(h); }},
      {"chk_2042", [&] { return chk_2042(h); }},
      {"srd_2042 bad offset", [&] { return srd_2042(h, 256, 1, buf); }},
      {"swr_4432 bad count", [&] { return swr_4432(h, 0, 0, buf); }},
      {"pwr_2042 bad offset", [&] { return pwr_2042(h, 40, 1, buf); }},
      {"rsc_2042 bad count", [&] { return rsc_2042(h, 1, buf); }},
      {"rsct_2042", [&] { return rsct_2042(h, &state); }},
      {"chk_4432", [&] { return chk_4432(h); }},
      // Processor cards and SAMs
      {"cpu_reset", [&] { return cpu_reset(h, buf); }},
      {"cpu_protocol", [&] { return cpu_protocol(h, 4, buf, buf); }},
      {"cpu_protocol bad length", [&] { return cpu_protocol(h, 3, buf, buf); }},
      {"cpu_comres", [&] { return cpu_comres(h, 4, buf, buf); }},
      {"cpu_comres bad length", [&] { return cpu_comres(h, 251, buf, buf); }},
      {"set_card_baud", [&] { return set_card_baud(h, 0, 1); }},
      {"set_card_baud bad slot", [&] { return set_card_baud(h, 4, 1); }},
      {"sam_power_on", [&] { return sam_power_on(h); }},
      {"sam_power_down", [&] { return sam_power_down(h); }},
      {"sam_reset", [&] { return sam_reset(h, &state, buf); }},
      {"sam_slt_reset", [&] { return sam_slt_reset(h, 1, &state, buf); }},
      {"sam_slt_reset bad slot", [&] { return sam_slt_reset(h, 4, &state, buf); }},
      {"sam_select", [&] { return sam_select(h, 1); }},
      {"sam_protocol", [&] { return sam_protocol(h, 4, buf, buf); }},
      {"sam_protocol bad length", [&] { return sam_protocol(h, 0, buf, buf); }},
      {"sam_slt_protocol", [&] { return sam_slt_protocol(h, 1, 4, buf, &state, buf); }},
      {"sam_slt_protocol bad slot", [&] { return sam_slt_protocol(h, 4, 4, buf, &state, buf); }},
      {"sam_slt_protocol bad length",
       [&] { return sam_slt_protocol(h, 1, 300, buf, &state, buf); }},
      {"sam_comres", [&] { return sam_comres(h, 4, buf, buf); }},
      {"sam_comres bad length", [&] { return sam_comres(h, -1, buf, buf); }},
  };
  for (const auto& c : calls) {
    // The refused arguments must give this same result. If srd_eeprom with count 385 answered
    // -143, the arguments would have been looked at before the missing transport. EXPECT lets the
    // loop go on, so one run names every function that differs.
    EXPECT_EQ(c.run(), CORVIL_E_NO_READER) << c.call;
    // Checked after each call so that the label points at the culprit. The variable is not
    // restored, so once it has changed the later entries fail too, and the first one reported is
    // the one to look at.
    EXPECT_EQ(state, 0x5A5A) << c.call;
  }
  // ASSERT stops at the first changed byte instead of reporting up to 400 of them.
  for (unsigned char b : buf) ASSERT_EQ(b, 0xEE);
  // Only val_read is given this variable, so one check after the loop is enough.
  EXPECT_EQ(value, 0x5A5A5A5A);
  // Covers the calls that have no output to inspect, such as dv_beep or ic_exit: a frame sent by
  // one of them would be recorded here.
  EXPECT_TRUE(reader.received_frames().empty());
}

}  // namespace
