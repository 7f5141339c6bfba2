// Before any ic_init the library has no transport: every reader function
// returns -1 and touches neither the caller's buffers nor any device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "corvil.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"

namespace {

TEST(BeforeIcInit, EveryReaderFunctionReturnsMinusOneAndTouchesNothing) {
  // A reader is attached and reachable, so any traffic would show.
  corvil_sim::Reader reader;
  corvil_sim::SerialLink link(reader);
  setenv("COM1", link.device_path().c_str(), 1);

  const int32_t h = 0x104;
  unsigned char buf[400];
  memset(buf, 0xEE, sizeof buf);
  int16_t state = 0x5A5A;
  int32_t value = 0x5A5A5A5A;
  const std::function<int16_t()> calls[] = {
      [&] { return srd_ver(h, 10, buf); },
      [&] { return dv_beep(h, 1); },
      [&] { return turn_on(h); },
      [&] { return turn_off(h); },
      [&] { return auto_pull(h); },
      [&] { return get_status0(h, &state); },
      [&] { return get_status(h, &state); },
      [&] { return get_status_DPEx(h, 0, &state); },
      [&] { return srd_eeprom(h, 0, 384, buf); },
      [&] { return swr_eeprom(h, 0, 16, buf); },
      [&] { return srd_snr(h, 16, buf); },
      [&] { return swr_snr(h, 16, buf); },
      [&] { return srd_dvsc(h, 3, buf); },
      [&] { return swr_dvsc(h, 3, buf); },
      [&] { return cmp_dvsc(h, 3, buf); },
      [&] { return setsc_md(h, 1); },
      [&] { return val_read(h, &value); },
      [&] { return val_set(h, 5); },
      [&] { return val_inc(h, 5); },
      [&] { return val_dec(h, 5); },
      [&] { return set_baud(h, 9600); },
      [&] { return ic_exit(h); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), -1) << "call " << i;
  for (unsigned char b : buf) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(state, 0x5A5A);
  EXPECT_EQ(value, 0x5A5A5A5A);
  EXPECT_TRUE(reader.received_frames().empty());
}

}  // namespace
