// The shared library as a host loads it: every function of the header can be
// bound by name, the keymap function under its decorated name only, and it
// drives a terminal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/pseudo_terminal.h"
#include "quillon.h"
#include "terminal_simulator.h"

namespace {

// Loads the shared library at run time and reaches its functions by name through dlsym. GoogleTest
// builds a new fixture for each test, so SetUp opens the library, the body looks names up through
// the handle, and TearDown closes it. One test checks which names resolve and which must not; the
// other uses looked-up functions to open a port on a pseudo-terminal, send a key to a simulated
// terminal and close the port, then checks what arrived.
class SharedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved function reference fail here, not at its first call. RTLD_LOCAL
    // keeps the library's symbols out of the global scope.
    handle = dlopen(QUILLON_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // A fatal failure in SetUp makes GoogleTest skip the test body. With glibc a null handle means
    // RTLD_DEFAULT, so lookups would otherwise search the process's global symbols.
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown runs even after a failed SetUp, when there is nothing to close.
    if (handle) dlclose(handle);
  }
  // A name that is not found gives a null pointer. The cast checks nothing, so F must match the
  // function's real signature, and the result must not be used after TearDown.
  template <class F>
  F bind(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle = nullptr;
};

TEST_F(SharedLibrary, ExportsEveryFunctionOfTheHeader) {
  const char* names[] = {"HM_OpenCommPort",
                         "HM_CloseCommPort",
                         "HM_time_delay",
                         "HM_delay",
                         "HM_set_time_out",
                         "HM_get_time_out",
                         "HM_set_ESC_delay",
                         "HM_get_ESC_delay",
                         "HM_set_NAK_delay",
                         "HM_get_NAK_delay",
                         "HM_set_Tester_delay",
                         "HM_version",
                         "HM_get_return_string_length",
                         "HM_set_text_buffer_size",
                         "HM_set_message_pump",
                         "HC_getch",
                         "HC_putch",
                         "HM_poll",
                         "HM_warm_start",
                         "HM_cold_start",
                         "HM_kermit",
                         "HM_exec",
                         "HM_run",
                         "HM_delete",
                         "HM_dir",
                         "HM_send_data",
                         "HM_upload_mode",
                         "HM_sendback",
                         "HM_autoboot",
                         "HM_set_address",
                         "HM_exec_file",
                         "HM_terminal_id",
                         "HM_file_exist",
                         "HM_ram_size",
                         "HM_ups",
                         "HM_exe_size",
                         "HM_keypad",
                         "HM_buzzer",
                         "HM_system_font",
                         "HM_term_tab",
                         "HM_comm_tab",
                         "HM_dev_tab",
                         "HM_bar_tab",
                         "HM_date_time",
                         "HM_password",
                         "HM_320_record",
                         "HM_320_min_len",
                         "HM_320_field_port",
                         "HM_power_saving_off",
                         "HM_power_saving_on",
                         "HM_set_power_saving_status",
                         "HM_get_power_saving_status",
                         "HM_get_power_saving_return",
                         "HM_set_upload_file_save_mode",
                         "HM_get_upload_file_save_mode",
                         "HM_upload",
                         "HM_upload1",
                         "HM_upload2",
                         "HM_download",
                         "HM_download1",
                         "HM_download2",
                         "HC_modem_cmd",
                         "HC_modem_cmd_mode",
                         "HM_Tester_Download_Initial",
                         "HM_Tester_Downloading",
                         "HM_Tester_Download_Finish",
                         "quillon_strerror",
                         QUILLON_KEYMAP_SYMBOL};
  // EXPECT keeps the loop going, so one run reports each missing name.
  for (const char* name : names) EXPECT_NE(dlsym(handle, name), nullptr) << name;
  // Internal names stay hidden, and so does the keymap placeholder.
  for (const char* name : {"_HM_keymap_12", "send_packet", "transact"}) {
    EXPECT_EQ(dlsym(handle, name), nullptr) << name;
  }
  // Calls through a looked-up pointer, which shows that the name leads to working code and not
  // just to a symbol.
  EXPECT_EQ(bind<int32_t (*)()>("HM_version")(), 4);
}

TEST_F(SharedLibrary, KeymapFoundByItsDecoratedNameSendsTheKey) {
  platform::PseudoTerminal pty;
  quillon_sim::TerminalSimulator sim(pty.master_fd());
  sim.add_terminal('1');
  sim.start();
  // Port 11 is found through the variable COM11, so this must be set before the open call below.
  setenv("COM11", pty.slave_path().c_str(), 1);
  auto open = bind<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>("HM_OpenCommPort");
  auto close = bind<int32_t (*)(int32_t)>("HM_CloseCommPort");
  auto keymap = bind<HM_keymap_function>(QUILLON_KEYMAP_SYMBOL);
  // Fatal, because calling a null pointer below would crash the test program.
  ASSERT_NE(keymap, nullptr);
  ASSERT_EQ(open(11, 6, 8, 0, 1), 1);
  EXPECT_EQ(keymap(11, '1', 'q'), QUILLON_OK);
  EXPECT_EQ(close(11), 1);
  // The whole list is compared, so a key that arrived twice fails as well as a lost one.
  sim.with_terminal('1',
                    [](quillon_sim::Terminal& t) { EXPECT_EQ(t.keys, std::vector<uint8_t>{'q'}); });
  sim.stop();
  EXPECT_EQ(sim.violations(), 0) << sim.violation_log();
}

}  // namespace
