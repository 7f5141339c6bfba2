// The key-load codes: the 6-byte code of a sector that accompanies every key
// the library loads into a reader (command 0x4C). One table per reader kind
// (Set_Reader_Mode 0 or 1), 17 entries each, indexed by sector number:
// entries 0 to 15 hold a code without zero bytes, entry 16 is all zero.
//
// The codes belong to the reader family served and cannot be derived here.
// The built-in tables are placeholders ("PLCH" + kind digit + sector letter)
// that keep the rules above; a host that serves real readers names a file
// with the family's codes in the environment variable FERRUND_KEY_CODES.
//
// File format (text): one entry per line, "<kind> <sector> <12 hex digits>",
// kind 0 or 1, sector 0 to 15, no zero byte in the code; blank lines and
// text from '#' to the end of a line are ignored. Entries the file does not
// name keep their placeholder; an entry named twice, a bad line or an
// unreadable file makes the whole file invalid, and rf_load_key then refuses
// to send (-48) rather than load a key with a code nobody chose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferrund {

// The text of a key file, this one and ferrund-dump's key file alike: text
// from '#' to the end of a line is a comment, blank lines are skipped, the
// rest of each line is split into fields at white space.
struct KeyFileLine {
  int number;  // from 1
  std::vector<std::string> fields;
};
std::vector<KeyFileLine> key_file_lines(const std::string& text);
// A number of one or two decimal digits, below `limit`.
std::optional<size_t> parse_small_number(const std::string& text, size_t limit);
// Six bytes written as 12 hex digits (either case).
std::optional<std::array<uint8_t, 6>> parse_six_bytes(const std::string& digits);

constexpr size_t kKeyLoadCodeSize = 6;
constexpr size_t kKeyLoadCodeEntries = 17;
constexpr size_t kReaderKinds = 2;
constexpr const char* kKeyCodesVariable = "FERRUND_KEY_CODES";

using KeyLoadCode = std::array<uint8_t, kKeyLoadCodeSize>;
using KeyLoadTable = std::array<KeyLoadCode, kKeyLoadCodeEntries>;

struct KeyLoadCodes {
  std::array<KeyLoadTable, kReaderKinds> tables;
};

// The placeholder tables.
KeyLoadCodes placeholder_key_load_codes();

// The placeholders overlaid with the entries of a file's text; nullopt when
// the text is not valid (see above).
std::optional<KeyLoadCodes> parse_key_load_codes(const std::string& text);

// The codes in force: read once, at the first use, from the file named by
// FERRUND_KEY_CODES, else the placeholders. nullopt: the file is invalid.
const std::optional<KeyLoadCodes>& key_load_codes();
// Reads the variable and the file again (for tests).
void reload_key_load_codes();

// The code sent with a key for `sector` to a reader of `reader_kind`: the
// table's entry, or six zero bytes (the "no code" of entry 16) for sectors
// above 16 and for a reader kind that has no table (other than 0 and 1).
KeyLoadCode key_load_code(const KeyLoadCodes& codes, uint8_t reader_kind, uint8_t sector);

}  // namespace ferrund
