// The shared library as a host loads it: the names it exports and the
// argument order a host calls them with.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
using ElfHeader = Elf64_Ehdr;
using ElfSection = Elf64_Shdr;
using ElfSymbol = Elf64_Sym;
#else
using ElfHeader = Elf32_Ehdr;
using ElfSection = Elf32_Shdr;
using ElfSymbol = Elf32_Sym;
#endif

const std::set<std::string> kInterface = {
    "rf_init",       "rf_exit",       "set_host_check", "rf_comm_check", "set_host_485",
    "rf_set_485",    "rf_get_status", "rf_beep",        "rf_disp",       "rf_disp8",
    "rf_disp_mode",  "rf_setbright",  "rf_ctl_mode",    "rf_settime",    "rf_gettime",
    "rf_settimehex", "rf_gettimehex", "srd_alleeprom",  "swr_alleeprom", "rf_srd_eeprom",
    "rf_swr_eeprom", "rf_srd_snr",    "rf_swr_snr",     "rf_setport",    "rf_getport",
    "lib_ver",       "rf_encrypt",    "rf_decrypt",     "hex_a",         "a_hex"};

// The names the library file defines in its dynamic symbol table, read from
// the file itself so that nothing the loader hides can mask an extra export.
std::vector<std::string> defined_dynamic_symbols(const char* path) {
  std::vector<std::string> names;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return names;
  struct stat info {};
  std::vector<char> file;
  if (fstat(fd, &info) == 0) {
    file.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < file.size()) {
      const ssize_t got = read(fd, file.data() + done, file.size() - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    file.resize(done);
  }
  close(fd);
  if (file.size() < sizeof(ElfHeader)) return names;
  const auto* header = reinterpret_cast<const ElfHeader*>(file.data());
  if (header->e_shoff + size_t{header->e_shnum} * sizeof(ElfSection) > file.size()) return names;
  const auto* sections = reinterpret_cast<const ElfSection*>(file.data() + header->e_shoff);
  for (size_t s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != SHT_DYNSYM || sections[s].sh_link >= header->e_shnum) continue;
    const ElfSection& strings = sections[sections[s].sh_link];
    if (sections[s].sh_offset + sections[s].sh_size > file.size() ||
        strings.sh_offset + strings.sh_size > file.size())
      return names;
    const auto* symbols = reinterpret_cast<const ElfSymbol*>(file.data() + sections[s].sh_offset);
    const size_t count = sections[s].sh_size / sizeof(ElfSymbol);
    for (size_t i = 0; i < count; ++i) {
      if (symbols[i].st_shndx == SHN_UNDEF || symbols[i].st_name >= strings.sh_size) continue;
      const unsigned bind = ELF64_ST_BIND(symbols[i].st_info);
      if (bind == STB_LOCAL) continue;
      const char* name = file.data() + strings.sh_offset + symbols[i].st_name;
      names.emplace_back(name, strnlen(name, strings.sh_size - symbols[i].st_name));
    }
  }
  return names;
}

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

// Template code of the C++ standard library carries default visibility; a
// host must not find it (or bind to it) in our export table.
TEST(SharedLibrary, DynamicSymbolTableHoldsOnlyTheInterfaceNames) {
  const std::vector<std::string> defined = defined_dynamic_symbols(FERRUND_LIBRARY_PATH);
  ASSERT_FALSE(defined.empty()) << "no dynamic symbols read from " << FERRUND_LIBRARY_PATH;
  EXPECT_EQ(std::set<std::string>(defined.begin(), defined.end()), kInterface);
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

}  // namespace
