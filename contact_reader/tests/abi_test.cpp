// The shared library as a host loads it: every export is there under its
// plain C name, and nothing else is exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace {

const char* const kExports[] = {
    "ic_init",
    "ic_exit",
    "auto_init",
    "chk_baud",
    "Init_45",
    "cr_bcc",
    "ck_bcc",
    "srd_ver",
    "lib_ver",
    "corvil_lib_ver",
    "corvil_strerror",
    "dv_beep",
    "turn_on",
    "turn_off",
    "auto_pull",
    "get_status0",
    "get_status",
    "get_status_DPEx",
    "srd_eeprom",
    "swr_eeprom",
    "srd_snr",
    "swr_snr",
    "srd_dvsc",
    "swr_dvsc",
    "cmp_dvsc",
    "setsc_md",
    "val_read",
    "val_set",
    "val_inc",
    "val_dec",
    "set_baud",
    "long_uchar",
    "float_uchar",
    "uchar_long",
    "uchar_float",
    "short_uchar",
    "uchar_short",
    "asc_hex",
    "hex_asc",
    "asc_asc",
    "xor",
    "comm_bcc",
    "comm_bcc_ex",
    // SLE4442 / SLE4432 and their second names
    "srd_4442",
    "swr_4442",
    "prd_4442",
    "pwr_4442",
    "csc_4442",
    "wsc_4442",
    "rsc_4442",
    "rsct_4442",
    "chk_4442",
    "chk_2042",
    "srd_4432",
    "srd_2042",
    "swr_4432",
    "swr_2042",
    "pwr_4432",
    "pwr_2042",
    "prd_4432",
    "prd_2042",
    "csc_2042",
    "wsc_2042",
    "rsc_2042",
    "rsct_2042",
    "chk_4432",
    // SLE4418 / SLE4428
    "srd_4418",
    "swr_4418",
    "rdwpb_4418",
    "wrwpb_4418",
    "pwr_4418",
    "srd_4428",
    "swr_4428",
    "rdwpb_4428",
    "wrwpb_4428",
    "pwr_4428",
    "csc_4428",
    "wsc_4428",
    "rsc_4428",
    "rsct_4428",
    "chk_4428",
    "chk_4418",
    "auto_chk",
    // AT24C01A .. AT24C64
    "srd_24c01a",
    "swr_24c01a",
    "chk_24c01a",
    "srd_24c02",
    "swr_24c02",
    "chk_24c02",
    "srd_24c04",
    "swr_24c04",
    "chk_24c04",
    "srd_24c08",
    "swr_24c08",
    "chk_24c08",
    "srd_24c16",
    "swr_24c16",
    "chk_24c16",
    "srd_24c32",
    "swr_24c32",
    "chk_24c32",
    "srd_24c64",
    "swr_24c64",
    "chk_24c64",
    // security-code memory cards
    "srd_4404",
    "swr_4404",
    "ser_4404",
    "csc_4404",
    "cesc_4404",
    "wsc_4404",
    "wesc_4404",
    "rsc_4404",
    "resc_4404",
    "rsct_4404",
    "resct_4404",
    "clrpr_4404",
    "clrrd_4404",
    "fakefus_4404",
    "psnl_4404",
    "chk_4404",
    "srd_4406",
    "swr_4406",
    "eswc_4406",
    "csc_4406",
    "wsc_4406",
    "rsc_4406",
    "rsct_4406",
    "psnl_4406",
    "chk_4406",
    "srd_101",
    "swr_101",
    "ser_101",
    "csc_101",
    "wsc_101",
    "rsc_101",
    "cesc_101",
    "wesc_101",
    "resc_101",
    "rsct_101",
    "resct_101",
    "clrpr_101",
    "clrrd_101",
    "fakefus_101",
    "psnl_101",
    "chk_101",
    "srd_102",
    "swr_102",
    "ser_102",
    "csc_102",
    "wsc_102",
    "rsc_102",
    "rsct_102",
    "cesc_102",
    "wesc_102",
    "resc_102",
    "resct_102",
    "clrpr_102",
    "clrrd_102",
    "fakefus_102",
    "psnl_102",
    "chk_102",
    "srd_1604",
    "swr_1604",
    "ser_1604",
    "csc_1604",
    "cesc_1604",
    "rsc_1604",
    "wsc_1604",
    "resc_1604",
    "wesc_1604",
    "rsct_1604",
    "resct_1604",
    "clrpr_1604",
    "clrrd_1604",
    "fakefus_1604",
    "psnl_1604",
    "chk_1604",
    "srd_1604b",
    "swr_1604b",
    "ser_1604b",
    "csc_1604b",
    "cesc_1604b",
    "rsc_1604b",
    "wsc_1604b",
    "resc_1604b",
    "wesc_1604b",
    "rsct_1604b",
    "resct_1604b",
    "clrpr_1604b",
    "clrrd_1604b",
    "fakefus_1604b",
    "psnl_1604b",
    "chk_1604b",
    "srd_1604c",
    "swr_1604c",
    "ser_1604c",
    "csc_1604c",
    "cesc_1604c",
    "rsc_1604c",
    "wsc_1604c",
    "resc_1604c",
    "wesc_1604c",
    "rsct_1604c",
    "resct_1604c",
    "clrpr_1604c",
    "clrrd_1604c",
    "fakefus_1604c",
    "psnl_1604c",
    "chk_1604c",
    // secure memory cards with authentication (1608)
    "reset_1608",
    "chk_1608",
    "init_auth_1608",
    "srd_1608",
    "swr_1608",
    "srdconfig_1608",
    "swrconfig_1608",
    "srfus_1608",
    "csc_1608",
    "wsc_1608",
    "rsc_1608",
    "rsct_1608",
    "rac_1608",
    "wac_1608",
    "psnl_1608",
    "SetInit",
    "Authenticate",
    // three-wire EEPROM, AT45D041 flash and SSF1101 cards
    // script executor
    "exp_dis",
    // DES
    "DES_Encrypt",
    "DES_Decrypt",
    "ic_encrypt",
    "ic_decrypt",
    // processor cards and SAMs
    "set_code",
    "cpu_reset",
    "cpu_protocol",
    "cpu_comres",
    "set_card_baud",
    "sam_power_on",
    "sam_power_down",
    "sam_reset",
    "sam_slt_reset",
    "sam_select",
    "sam_protocol",
    "sam_slt_protocol",
    "sam_comres",
};

// Names that share one entry point.
const std::pair<const char*, const char*> kSameEntry[] = {
    {"srd_4432", "srd_4442"}, {"srd_2042", "srd_4442"},           {"swr_2042", "swr_4442"},
    {"pwr_4432", "pwr_4442"}, {"prd_2042", "prd_4442"},           {"chk_4432", "chk_4442"},
    {"auto_chk", "chk_4418"}, {"fakefus_1604c", "fakefus_1604b"}, {"psnl_1604c", "psnl_1604b"},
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
  using StrError = const char* (*)(int);
  EXPECT_STREQ(reinterpret_cast<StrError>(dlsym(lib, "corvil_strerror"))(-143),
               "a length or count argument is out of range; nothing was sent");
  for (auto [alias, target] : kSameEntry) EXPECT_EQ(dlsym(lib, alias), dlsym(lib, target)) << alias;
  dlclose(lib);
}

TEST(SharedLibrary, ExportsNothingElse) {
  std::string command = std::string("nm -D --defined-only ") + CORVIL_LIBRARY_PATH;
  // The command is built from the build's own library path, not from input.
  FILE* p = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  ASSERT_NE(p, nullptr);
  // The set gives a quick look-up and drops repeated names, so its size is the number of distinct
  // exports.
  std::set<std::string> expected(std::begin(kExports), std::end(kExports));
  char line[512];
  int seen = 0;
  while (fgets(line, sizeof line, p)) {
    // Each width in the sscanf format is one less than its array, leaving room for the terminator.
    // Lines without all three fields are skipped.
    char address[64], kind[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, kind, name) != 3) continue;
    EXPECT_TRUE(expected.count(name)) << "unexpected export " << name;
    ++seen;
  }
  // A failing nm is reported as such, not just as a wrong count.
  EXPECT_EQ(pclose(p), 0);
  // Unexpected names are caught in the loop, while a missing one shows up here as a lower count.
  EXPECT_EQ(seen, static_cast<int>(expected.size()));
}

}  // namespace
