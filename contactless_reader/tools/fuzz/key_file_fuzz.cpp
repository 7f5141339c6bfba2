// The key file as the tools read it (ferrund and ferrund-dump), from
// arbitrary bytes: its lines split exactly as the library splits its
// key-load code file; an accepted file holds exactly the keys its lines
// name, and reads again the same once written out; a refused one is
// refused with a message that repeats no key-like word (eight or more hex
// digits) of the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "card_dump.h"
#include "card_format.h"
#include "key_load_codes.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string hex_key(const ferrund_dump::Key& key) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : key) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto ours = ferrund_dump::key_file_lines(text);
  const auto library = ferrund::key_file_lines(text);
  check(ours.size() == library.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    check(ours[i].number == library[i].number && ours[i].fields == library[i].fields);
  }

  std::string error;
  const auto keys = ferrund_dump::parse_key_file(text, error);
  if (!keys) {
    check(!error.empty());
    for (const auto& line : ours) {
      for (const std::string& field : line.fields) {
        const bool key_like =
            field.size() >= 8 &&
            field.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        check(!key_like || error.find(field) == std::string::npos);
      }
    }
    return 0;
  }
  // Every line names one key; written out again, the file reads the same.
  size_t named = 0;
  std::string again;
  for (int sector = 0; sector < 40; ++sector) {
    for (auto type : {ferrund_dump::KeyType::a, ferrund_dump::KeyType::b}) {
      const auto key = keys->key(sector, type);
      if (!key) continue;
      ++named;
      again +=
          std::to_string(sector) + " " + ferrund_dump::name_of(type) + " " + hex_key(*key) + "\n";
    }
  }
  check(named == ours.size());
  const auto reread = ferrund_dump::parse_key_file(again, error);
  check(reread.has_value());
  for (int sector = 0; sector < 40; ++sector) {
    for (auto type : {ferrund_dump::KeyType::a, ferrund_dump::KeyType::b}) {
      check(reread->key(sector, type) == keys->key(sector, type));
    }
  }
  return 0;
}
