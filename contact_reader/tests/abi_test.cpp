// The shared library as a host loads it: every export is there under its
// plain C name, and nothing else is exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

const char* const kExports[] = {
    "ic_init",     "ic_exit",     "auto_init",  "chk_baud",   "Init_45",     "cr_bcc",
    "ck_bcc",      "srd_ver",     "lib_ver",    "dv_beep",    "turn_on",     "turn_off",
    "auto_pull",   "get_status0", "get_status", "get_status_DPEx", "srd_eeprom", "swr_eeprom",
    "srd_snr",     "swr_snr",     "srd_dvsc",   "swr_dvsc",   "cmp_dvsc",    "setsc_md",
    "val_read",    "val_set",     "val_inc",    "val_dec",    "set_baud",    "long_uchar",
    "float_uchar", "uchar_long",  "uchar_float", "short_uchar", "uchar_short", "asc_hex",
    "hex_asc",     "asc_asc",     "xor",        "comm_bcc",   "comm_bcc_ex",
};

TEST(SharedLibrary, ExportsEveryFunctionByItsPlainName) {
  void* lib = dlopen(CORVIL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  using LibVer = short (*)(char*);
  char text[24] = {};
  reinterpret_cast<LibVer>(dlsym(lib, "lib_ver"))(text);
  EXPECT_STREQ(text, "RDP###DUVIRA-V1.00A");
  using Xor = unsigned char (*)(int, int);
  EXPECT_EQ(reinterpret_cast<Xor>(dlsym(lib, "xor"))(0x0F, 0xF0), 0xFF);
  dlclose(lib);
}

TEST(SharedLibrary, ExportsNothingElse) {
  std::string command = std::string("nm -D --defined-only ") + CORVIL_LIBRARY_PATH;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> expected(std::begin(kExports), std::end(kExports));
  char line[512];
  int seen = 0;
  while (fgets(line, sizeof line, p)) {
    char address[64], kind[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, kind, name) != 3) continue;
    EXPECT_TRUE(expected.count(name)) << "unexpected export " << name;
    ++seen;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(seen, static_cast<int>(expected.size()));
}

}  // namespace
