// The rows of the script executor's command table, in the order names are
// matched (a name selects the first row whose whole name it begins with, so
// srd_1604b stands before srd_1604).
#include <array>

#include "script_commands.h"

namespace corvil::script {
namespace {

constexpr ZoneCaps k102Caps{{22, 70, 86, 0, 0}, 3};
constexpr ZoneCaps k1604WriteCaps{{21, 1195, 256, 256, 258}, 5};
constexpr ZoneCaps k1604ReadCaps{{2007, 1980, 780, 519, 258}, 5};
constexpr ZoneCaps k1604bWriteCaps{{21, 512, 512, 512, 461}, 5};
constexpr ZoneCaps k1604bReadCaps{{2042, 2015, 1497, 979, 461}, 5};

constexpr Command address_write(std::string_view name, AddressWriteFn f, int32_t cap) {
  return Command{.name = name, .form = Form::kAddressWrite, .cap = cap, .address_write = f};
}
constexpr Command address_read(std::string_view name, AddressReadFn f, int32_t cap,
                               uint8_t out_per_unit = 1) {
  return Command{.name = name,
                 .form = Form::kAddressRead,
                 .cap = cap,
                 .out_per_unit = out_per_unit,
                 .address_read = f};
}
// A large transfer: in pieces at increasing addresses.
constexpr Command in_pieces(Command c) {
  c.pieces = true;
  return c;
}
constexpr Command zone_write(std::string_view name, ZoneWriteFn f, const ZoneCaps& caps) {
  return Command{.name = name, .form = Form::kZoneWrite, .zones = &caps, .zone_write = f};
}
constexpr Command zone_read(std::string_view name, ZoneReadFn f, const ZoneCaps& caps) {
  return Command{.name = name, .form = Form::kZoneRead, .zones = &caps, .zone_read = f};
}
constexpr Command zone_erase(std::string_view name, ZoneEraseFn f, const ZoneCaps& caps) {
  return Command{.name = name, .form = Form::kZoneErase, .zones = &caps, .zone_erase = f};
}
constexpr Command address_erase(std::string_view name, AddressEraseFn f, int32_t cap) {
  return Command{.name = name, .form = Form::kAddressErase, .cap = cap, .address_erase = f};
}
constexpr Command code_in(std::string_view name, CodeInFn f) {
  return Command{.name = name, .form = Form::kCodeIn, .code_in = f};
}
constexpr Command code_in_selected(std::string_view name, CodeInSelectedFn f) {
  return Command{.name = name, .form = Form::kCodeInSelected, .code_in_selected = f};
}
constexpr Command code_out(std::string_view name, CodeOutFn f) {
  return Command{.name = name, .form = Form::kCodeOut, .code_out = f};
}
constexpr Command code_out_selected(std::string_view name, CodeOutSelectedFn f) {
  return Command{.name = name, .form = Form::kCodeOutSelected, .code_out_selected = f};
}
constexpr Command counter_out(std::string_view name, CounterOutFn f) {
  return Command{.name = name, .form = Form::kCounterOut, .counter_out = f};
}
constexpr Command counter_out_selected(std::string_view name, CounterOutSelectedFn f) {
  return Command{.name = name, .form = Form::kCounterOutSelected, .counter_out_selected = f};
}
constexpr Command byte_out(std::string_view name, ByteOutFn f) {
  return Command{.name = name, .form = Form::kByteOut, .byte_out = f};
}
constexpr Command page_write(std::string_view name, PageWriteFn f) {
  return Command{.name = name, .form = Form::kPageWrite, .page_write = f};
}
constexpr Command page_read(std::string_view name, PageReadFn f) {
  return Command{.name = name, .form = Form::kPageRead, .page_read = f};
}
// The 93C46A counts in 16-bit words: its cap is 64 words, its data two
// bytes a word.
constexpr Command in_words(Command c) {
  c.words = true;
  if (c.form == Form::kAddressRead) c.out_per_unit = 2;
  return c;
}
constexpr Command one_number(std::string_view name, OneNumberFn f) {
  return Command{.name = name, .form = Form::kOneNumber, .one_number = f};
}
constexpr Command no_argument(std::string_view name, NoArgumentFn f) {
  return Command{.name = name, .form = Form::kNoArgument, .no_argument = f};
}

// The number as the export takes it.
#define CORVIL_SCRIPT_SHORT(fn) \
  [](int32_t h, int32_t v) -> int16_t { return fn(h, static_cast<int16_t>(v)); }

constexpr auto kTable = std::to_array<Command>({
    // I2C EEPROM cards; the 24C64 moves more than one buffer in pieces.
    address_write("swr_24c01a", swr_24c01a, 128),
    address_read("srd_24c01a", srd_24c01a, 128),
    no_argument("chk_24c01a", chk_24c01a),
    address_write("swr_24c02", swr_24c02, 256),
    address_read("srd_24c02", srd_24c02, 256),
    no_argument("chk_24c02", chk_24c02),
    address_write("swr_24c04", swr_24c04, 512),
    address_read("srd_24c04", srd_24c04, 512),
    no_argument("chk_24c04", chk_24c04),
    address_write("swr_24c08", swr_24c08, 1024),
    address_read("srd_24c08", srd_24c08, 1024),
    no_argument("chk_24c08", chk_24c08),
    address_write("swr_24c16", swr_24c16, 2048),
    address_read("srd_24c16", srd_24c16, 2048),
    no_argument("chk_24c16", chk_24c16),
    in_pieces(address_write("swr_24c64", swr_24c64, 8192)),
    in_pieces(address_read("srd_24c64", srd_24c64, 8192)),
    no_argument("chk_24c64", chk_24c64),
    // Three-wire EEPROMs and the paged flash.
    in_words(address_write("swr_93c46a", swr_93c46a, 64)),
    in_words(address_read("srd_93c46a", srd_93c46a, 64)),
    no_argument("eral_93c46a", eral_93c46a),
    no_argument("chk_93c46a", chk_93c46a),
    address_write("swr_93c46", swr_93c46, 128),
    address_read("srd_93c46", srd_93c46, 128),
    no_argument("eral_93c46", eral_93c46),
    no_argument("chk_93c46", chk_93c46),
    page_write("swr_45d041", swr_45d041),
    page_read("srd_45d041", srd_45d041),
    byte_out("rdstrg_45d041", rdstrg_45d041),
    no_argument("chk_45d041", chk_45d041),
    // SLE4442 and SLE4432.
    address_write("swr_4442", swr_4442, 256),
    address_read("srd_4442", srd_4442, 256),
    code_in("csc_4442", csc_4442),
    code_in("wsc_4442", wsc_4442),
    code_out("rsc_4442", rsc_4442),
    counter_out("rsct_4442", rsct_4442),
    address_write("pwr_4442", pwr_4442, 32),
    code_out("prd_4442", prd_4442),
    no_argument("chk_4442", chk_4442),
    address_write("swr_4432", swr_4432, 256),
    address_read("srd_4432", srd_4432, 256),
    address_write("pwr_4432", pwr_4432, 32),
    code_out("prd_4432", prd_4432),
    no_argument("chk_4432", chk_4432),
    // 4404: its erase takes an address and a count, capped at 14.
    address_write("swr_4404", swr_4404, 52),
    address_read("srd_4404", srd_4404, 52),
    code_in("csc_4404", csc_4404),
    code_in("wsc_4404", wsc_4404),
    code_out("rsc_4404", rsc_4404),
    counter_out("rsct_4404", rsct_4404),
    code_in("cesc_4404", cesc_4404),
    code_in("wesc_4404", wesc_4404),
    code_out("resc_4404", resc_4404),
    counter_out("resct_4404", resct_4404),
    address_erase("ser_4404", ser_4404, 14),
    one_number("fakefus_4404", CORVIL_SCRIPT_SHORT(fakefus_4404)),
    no_argument("clrpr_4404", clrpr_4404),
    no_argument("clrrd_4404", clrrd_4404),
    no_argument("psnl_4404", psnl_4404),
    no_argument("chk_4404", chk_4404),
    // 4406.
    address_write("swr_4406", swr_4406, 13),
    address_read("srd_4406", srd_4406, 13),
    code_in("csc_4406", csc_4406),
    code_in("wsc_4406", wsc_4406),
    code_out("rsc_4406", rsc_4406),
    counter_out("rsct_4406", rsct_4406),
    one_number("eswc_4406", CORVIL_SCRIPT_SHORT(eswc_4406)),
    no_argument("psnl_4406", psnl_4406),
    no_argument("chk_4406", chk_4406),
    // SLE4428 and SLE4418: the whole 1024 bytes, code and counter bytes
    // included; a protection read gives two bytes per address.
    address_write("swr_4428", swr_4428, 1024),
    address_read("srd_4428", srd_4428, 1024),
    address_write("wrwpb_4428", wrwpb_4428, 1024),
    address_read("rdwpb_4428", rdwpb_4428, 1024, 2),
    code_in("csc_4428", csc_4428),
    code_in("wsc_4428", wsc_4428),
    code_out("rsc_4428", rsc_4428),
    counter_out("rsct_4428", rsct_4428),
    address_write("pwr_4428", pwr_4428, 1024),
    no_argument("chk_4428", chk_4428),
    address_write("swr_4418", swr_4418, 1024),
    address_read("srd_4418", srd_4418, 1024),
    address_write("wrwpb_4418", wrwpb_4418, 1024),
    address_read("rdwpb_4418", rdwpb_4418, 1024, 2),
    address_write("pwr_4418", pwr_4418, 1024),
    no_argument("chk_4418", chk_4418),
    // 102: zones 0-2.
    zone_write("swr_102", swr_102, k102Caps),
    zone_read("srd_102", srd_102, k102Caps),
    zone_erase("ser_102", ser_102, k102Caps),
    code_in("csc_102", csc_102),
    code_in("wsc_102", wsc_102),
    code_out("rsc_102", rsc_102),
    counter_out("rsct_102", rsct_102),
    code_in_selected("cesc_102", cesc_102),
    code_in_selected("wesc_102", wesc_102),
    code_out_selected("resc_102", resc_102),
    counter_out_selected("resct_102", resct_102),
    one_number("clrpr_102", CORVIL_SCRIPT_SHORT(clrpr_102)),
    one_number("clrrd_102", CORVIL_SCRIPT_SHORT(clrrd_102)),
    one_number("fakefus_102", CORVIL_SCRIPT_SHORT(fakefus_102)),
    no_argument("psnl_102", psnl_102),
    no_argument("chk_102", chk_102),
    // 1604B before 1604, so that a name with the b is not taken by the
    // shorter one.
    zone_write("swr_1604b", swr_1604b, k1604bWriteCaps),
    zone_read("srd_1604b", srd_1604b, k1604bReadCaps),
    zone_erase("ser_1604b", ser_1604b, k1604bWriteCaps),
    code_in_selected("csc_1604b", csc_1604b),
    code_in_selected("wsc_1604b", wsc_1604b),
    code_out_selected("rsc_1604b", rsc_1604b),
    counter_out_selected("rsct_1604b", rsct_1604b),
    code_in_selected("cesc_1604b", cesc_1604b),
    code_in_selected("wesc_1604b", wesc_1604b),
    code_out_selected("resc_1604b", resc_1604b),
    counter_out_selected("resct_1604b", resct_1604b),
    one_number("clrpr_1604b", CORVIL_SCRIPT_SHORT(clrpr_1604b)),
    one_number("clrrd_1604b", CORVIL_SCRIPT_SHORT(clrrd_1604b)),
    one_number("fakefus_1604b", CORVIL_SCRIPT_SHORT(fakefus_1604b)),
    no_argument("psnl_1604b", psnl_1604b),
    no_argument("chk_1604b", chk_1604b),
    zone_write("swr_1604", swr_1604, k1604WriteCaps),
    zone_read("srd_1604", srd_1604, k1604ReadCaps),
    zone_erase("ser_1604", ser_1604, k1604WriteCaps),
    code_in_selected("csc_1604", csc_1604),
    code_in_selected("wsc_1604", wsc_1604),
    code_out_selected("rsc_1604", rsc_1604),
    counter_out_selected("rsct_1604", rsct_1604),
    code_in_selected("cesc_1604", cesc_1604),
    code_in_selected("wesc_1604", wesc_1604),
    code_out_selected("resc_1604", resc_1604),
    counter_out_selected("resct_1604", resct_1604),
    one_number("clrpr_1604", CORVIL_SCRIPT_SHORT(clrpr_1604)),
    one_number("clrrd_1604", CORVIL_SCRIPT_SHORT(clrrd_1604)),
    one_number("fakefus_1604", CORVIL_SCRIPT_SHORT(fakefus_1604)),
    no_argument("psnl_1604", psnl_1604),
    no_argument("chk_1604", chk_1604),
    // The reader itself.
    code_out("srd_ver", srd_ver),
    one_number(
        "set_baud",
        [](int32_t h, int32_t v) -> int16_t { return set_baud(h, static_cast<uint32_t>(v)); }),
    code_in("cmp_dvsc", cmp_dvsc),
    code_out("srd_dvsc", srd_dvsc),
    code_in("swr_dvsc", swr_dvsc),
    one_number("setsc_md", CORVIL_SCRIPT_SHORT(setsc_md)),
    no_argument("turn_on", turn_on),
    no_argument("turn_off", turn_off),
    no_argument("auto_pull", auto_pull),
    counter_out("get_status", get_status),
    address_write("swr_eeprom", swr_eeprom, 384),
    address_read("srd_eeprom", srd_eeprom, 384),
    code_out("srd_snr", srd_snr),
    one_number("dv_beep", CORVIL_SCRIPT_SHORT(dv_beep)),
    // The paged flash through the extended reader's own commands.
    page_write("write_45", Write_45),
    page_read("read_45", Read_45),
    // Processor card.
    Command{.name = "cpu_reset", .form = Form::kCpuReset, .cpu_reset = ::cpu_reset},
    Command{.name = "cpu_protocol",
            .form = Form::kCpuProtocol,
            .cap = 256,
            .cpu_protocol = ::cpu_protocol},
});

#undef CORVIL_SCRIPT_SHORT

}  // namespace

std::span<const Command> command_table() {
  return kTable;
}

const Command* find_command(std::string_view name) {
  for (const Command& c : kTable) {
    if (name.starts_with(c.name)) return &c;
  }
  return nullptr;
}

}  // namespace corvil::script
