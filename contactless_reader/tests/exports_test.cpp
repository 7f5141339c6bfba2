// The shared library exports the interface's names and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(SharedLibrary, ExportsTheInterfaceOnly) {
  void* library = dlopen(FERRUND_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char* exported[] = {
      "rf_init",       "rf_exit",       "set_host_check", "rf_comm_check", "set_host_485",
      "rf_set_485",    "rf_get_status", "rf_beep",        "rf_disp",       "rf_disp8",
      "rf_disp_mode",  "rf_setbright",  "rf_ctl_mode",    "rf_settime",    "rf_gettime",
      "rf_settimehex", "rf_gettimehex", "srd_alleeprom",  "swr_alleeprom", "rf_srd_eeprom",
      "rf_swr_eeprom", "rf_srd_snr",    "rf_swr_snr",     "rf_setport",    "rf_getport",
      "lib_ver",       "rf_encrypt",    "rf_decrypt",     "hex_a",         "a_hex"};
  for (const char* name : exported) EXPECT_NE(dlsym(library, name), nullptr) << name;
  const char* internal[] = {"send_frame",
                            "receive_reply",
                            "frame_check",
                            "busy_wait",
                            "_ZN7ferrund10send_frameEihhPKh",
                            "_ZN3des3ecbEPKhNS_9DirectionES1_mPh"};
  for (const char* name : internal) EXPECT_EQ(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

}  // namespace
