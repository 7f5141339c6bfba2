// The script executor's command table: one row per command a script may
// name, with the form of its arguments, the export it calls and the size cap
// of its card area. The caps are the executor's own figures (a script's
// count rule works against them) and are not the catalogue's bounds: the
// export still checks its own bounds and answers for itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "corvil.h"

namespace corvil::script {

enum class Form : uint8_t {
  kAddressWrite,        // f(h, A0, n, data)
  kAddressRead,         // f(h, A0, n, buffer) -> file
  kZoneWrite,           // f(h, A0, A1, n, data), cap by zone A0
  kZoneRead,            // f(h, A0, A1, n, buffer) -> file
  kZoneErase,           // f(h, A0, A1, n)
  kAddressErase,        // f(h, A0, n)
  kCodeIn,              // f(h, A0, data): A0 bytes
  kCodeInSelected,      // f(h, A0, A1, data): A1 bytes
  kCodeOut,             // f(h, A0, buffer) -> file: A0 bytes
  kCodeOutSelected,     // f(h, A0, A1, buffer) -> file: A1 bytes
  kCounterOut,          // f(h, &counter) -> file: 2 bytes
  kCounterOutSelected,  // f(h, A0, &counter) -> file: 2 bytes
  kByteOut,             // f(h, buffer) -> file: 1 byte
  kOneNumber,           // f(h, A0)
  kNoArgument,          // f(h)
  kPageWrite,           // f(h, page, byte, piece, data) in pieces
  kPageRead,            // f(h, page, byte, piece, buffer) -> file in pieces
  kCpuReset,
  kCpuProtocol,
};

using AddressWriteFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, const unsigned char*);
using AddressReadFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, unsigned char*);
using ZoneWriteFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, int16_t, const unsigned char*);
using ZoneReadFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, int16_t, unsigned char*);
using ZoneEraseFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, int16_t);
using AddressEraseFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t);
using CodeInFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, const unsigned char*);
using CodeInSelectedFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, const unsigned char*);
using CodeOutFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, unsigned char*);
using CodeOutSelectedFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, unsigned char*);
using CounterOutFn = int16_t(CORVIL_CALL*)(int32_t, int16_t*);
using CounterOutSelectedFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t*);
using ByteOutFn = int16_t(CORVIL_CALL*)(int32_t, unsigned char*);
// Through a small adapter per row: the exports take the number as int16_t
// or, set_baud, uint32_t.
using OneNumberFn = int16_t (*)(int32_t, int32_t);
using NoArgumentFn = int16_t(CORVIL_CALL*)(int32_t);
using PageWriteFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, int32_t, const unsigned char*);
using PageReadFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, int16_t, int32_t, unsigned char*);
using CpuResetFn = int16_t(CORVIL_CALL*)(int32_t, unsigned char*);
using CpuProtocolFn = int16_t(CORVIL_CALL*)(int32_t, int16_t, const unsigned char*, unsigned char*);

// Caps of a zoned card by zone number; zones past `count` have none.
struct ZoneCaps {
  int32_t cap[5];
  int count;
};

struct Command {
  std::string_view name;
  Form form;
  int32_t cap = 0;                  // in the command's units (words for the 93C46A)
  const ZoneCaps* zones = nullptr;  // zone forms
  bool words = false;               // counts in 16-bit words: 2 bytes each
  bool pieces = false;              // large transfer: pieces of the buffer's size
  uint8_t out_per_unit = 1;         // bytes written to the file per counted unit
  // The export, in the member of the row's form.
  AddressWriteFn address_write = nullptr;
  AddressReadFn address_read = nullptr;
  ZoneWriteFn zone_write = nullptr;
  ZoneReadFn zone_read = nullptr;
  ZoneEraseFn zone_erase = nullptr;
  AddressEraseFn address_erase = nullptr;
  CodeInFn code_in = nullptr;
  CodeInSelectedFn code_in_selected = nullptr;
  CodeOutFn code_out = nullptr;
  CodeOutSelectedFn code_out_selected = nullptr;
  CounterOutFn counter_out = nullptr;
  CounterOutSelectedFn counter_out_selected = nullptr;
  ByteOutFn byte_out = nullptr;
  OneNumberFn one_number = nullptr;
  NoArgumentFn no_argument = nullptr;
  PageWriteFn page_write = nullptr;
  PageReadFn page_read = nullptr;
  CpuResetFn cpu_reset = nullptr;
  CpuProtocolFn cpu_protocol = nullptr;
};

// The rows in the order names are matched.
std::span<const Command> command_table();

// The first row whose whole name `name` begins with; null when none does.
const Command* find_command(std::string_view name);

}  // namespace corvil::script
