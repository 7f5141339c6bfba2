// The shared library as a host loads it: the names it exports and the
// argument order a host calls them with. That the export table holds these
// names and nothing else is checked for every library by *_exported_names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

const std::set<std::string> kInterface = {
    "rf_init", "rf_exit", "set_host_check", "rf_comm_check", "set_host_485", "rf_set_485",
    "rf_get_status", "rf_beep", "rf_disp", "rf_disp8", "rf_disp_mode", "rf_setbright",
    "rf_ctl_mode", "rf_settime", "rf_gettime", "rf_settimehex", "rf_gettimehex", "srd_alleeprom",
    "swr_alleeprom", "rf_srd_eeprom", "rf_swr_eeprom", "rf_srd_snr", "rf_swr_snr", "rf_setport",
    "rf_getport", "lib_ver", "ferrund_lib_ver", "ferrund_strerror", "rf_encrypt", "rf_decrypt",
    "hex_a", "a_hex",
    // Mifare Classic card operations
    "rf_request", "rf_anticoll", "rf_select", "rf_authentication", "rf_authentication_2", "rf_halt",
    "rf_read", "rf_write", "rf_load_key", "rf_increment", "rf_decrement", "rf_restore",
    "rf_transfer", "rf_decrement_transfer", "rf_reset", "rf_set_control_bit", "rf_clr_control_bit",
    "rf_config", "rf_card", "rf_get_snr", "rf_read_hex", "rf_write_hex", "rf_load_key_hex",
    "rf_readval", "rf_initval", "rf_readval_ml", "rf_initval_ml", "rf_decrement_ml", "rf_changeb3",
    "Set_Reader_Mode",
    // one-call transactions
    "rf_HL_authentication", "rf_HL_read", "rf_HL_readhex", "rf_HL_write", "rf_HL_writehex",
    "rf_HL_initval", "rf_HL_increment", "rf_HL_decrement", "rf_check_write", "rf_check_writehex",
    // processor card and SAM channel
    "rf_pro_rst", "rf_pro_trn", "rf_pro_halt", "rf_cpu_rst", "rf_cpu_trn", "rf_sam_rst",
    "rf_sam_trn", "rf_sam_off", "mf2_protocol"};

TEST(SharedLibrary, ExportsTheInterfaceOnly) {
  void* library = dlopen(FERRUND_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const std::string& name : kInterface) {
    EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  }
  const char* internal[] = {"send_frame",
                            "receive_reply",
                            "frame_check",
                            "busy_wait",
                            "_ZN7ferrund10send_frameEihhPKh",
                            "_ZN3des3ecbEPKhNS_9DirectionES1_mPh"};
  for (const char* name : internal) EXPECT_EQ(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

// A host declares lib_ver like every other reader function, handle first,
// and passes whatever handle it has; the text must land in its buffer and
// nowhere else. Run in a child so that a library reading the handle as the
// buffer fails this test instead of ending the run.
TEST(SharedLibraryDeathTest, LibVerTakesAHandleThenTheBuffer) {
  using LibVer = int16_t (*)(int32_t, char*);
  EXPECT_EXIT(
      {
        void* library = dlopen(FERRUND_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) _exit(2);
        auto lib_ver = reinterpret_cast<LibVer>(dlsym(library, "lib_ver"));
        if (!lib_ver) _exit(3);
        for (int32_t handle : {0x40, 0, -1}) {
          char out[21];
          std::memset(out, '#', sizeof out);
          if (lib_ver(handle, out) != 0) _exit(4);
          if (std::strcmp(out, "RF###DUVIRA-V4.01") != 0 || out[18] != '\0' || out[19] != '#')
            _exit(5);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Set_Reader_Mode, like lib_ver, takes a handle first and ignores it: the
// mode is the second argument, whatever handle comes with it.
TEST(SharedLibrary, SetReaderModeTakesAHandleThenTheMode) {
  using SetReaderMode = int16_t (*)(int32_t, int32_t);
  void* library = dlopen(FERRUND_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto set_mode = reinterpret_cast<SetReaderMode>(dlsym(library, "Set_Reader_Mode"));
  ASSERT_NE(set_mode, nullptr);
  EXPECT_EQ(set_mode(0x40, 0x101), 1) << "low 8 bits kept";
  EXPECT_EQ(set_mode(-1, 0), 0);
  dlclose(library);
}

}  // namespace
