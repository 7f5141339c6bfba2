/*
 * Turns the text of a batch file into pairs of number and text and measures them against two
 * limits. parse_batch needs no login: it splits the lines, checks each field against the byte size
 * of its SmsRecord member and gives up at the first bad line. first_entry_longer_than_a_part comes
 * after the login, because the part length is the service's, and it counts UTF-16 units instead of
 * bytes.
 */
#include "batch_file.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>

#include "parleto.h"

namespace parleto_tool {
namespace {

// The fields of a batch record; a full field needs no terminator.
constexpr size_t kNumberField = sizeof(SmsRecord::number);
constexpr size_t kTextField = sizeof(SmsRecord::text);

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Numbers not beginning "13" or "15" in their normal form lose 12 units of
// every part to the service.
constexpr int32_t kOtherNumberShortfall = 12;

// Removes at most one prefix, so the longer ones must stand before the shorter: with "+" tried
// first, "+8613..." would become "8613..." and not count as mobile. "+86013..." becomes "013...",
// then "13...", and does count.
bool mobile_number(std::string number) {
  for (const char* prefix : {"+86", "0086", "86", "+", "00"}) {
    if (number.rfind(prefix, 0) == 0) {
      number.erase(0, std::strlen(prefix));
      break;
    }
  }
  if (number.rfind("013", 0) == 0 || number.rfind("015", 0) == 0) number.erase(0, 1);
  return number.rfind("13", 0) == 0 || number.rfind("15", 0) == 0;
}

// UTF-16 code units of a text in the locale's character set; the "C"
// locale counts as UTF-8, as for the library.
size_t utf16_units(const std::string& text) {
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = !std::strcmp(codeset, "UTF-8") || !std::strcmp(codeset, "ANSI_X3.4-1968");
  size_t units = 0;
  if (utf8) {
    // A byte that starts no whole, well-formed sequence counts as one (the
    // library cannot convert it either).
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length of the sequence: 0xE4 & 0xF0 is 0xE0, so three bytes. A
      // continuation byte (0x80 to 0xBF) in this place gives 0 and is counted alone.
      const size_t length = lead < 0x80                    ? 1
                            : (lead & 0xE0) == 0xC0        ? 2
                            : (lead & 0xF0) == 0xE0        ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                           : 0;
      // The length is held against the end of the text first, so the loop below cannot read past
      // it.
      bool whole = length > 0 && i + length <= text.size();
      for (size_t k = 1; whole && k < length; ++k)
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (!whole) {
        ++units;
        ++i;
        continue;
      }
      units += length == 4 ? 2 : 1;  // four bytes: a surrogate pair
      i += length;
    }
    return units;
  }
  std::mbstate_t state{};
  for (size_t i = 0; i < text.size();) {
    wchar_t c = 0;
    const size_t length = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
    // -1 is an invalid sequence, -2 one cut off by the end of the text. 0 is a NUL character,
    // which has to move i by one as well or the loop would not end.
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      state = {};  // a byte that is no character counts as one
      ++i;
      ++units;
      continue;
    }
    units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace

std::optional<std::vector<BatchEntry>> parse_batch(const std::string& name,
                                                   const std::string& content, std::string& error) {
  std::vector<BatchEntry> entries;
  size_t line_number = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // Files with CRLF line ends are read like those with LF; without this the CR would be sent as
    // part of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    const std::string where = name + ":" + std::to_string(line_number) + ": ";
    size_t number_end = first;
    while (number_end < line.size() && !blank(line[number_end])) ++number_end;
    size_t text_start = number_end;
    while (text_start < line.size() && blank(line[text_start])) ++text_start;
    // Blanks inside and after the text are kept, only those before it go. A line with nothing but
    // a number has text_start at its end and so gives an empty text.
    BatchEntry entry{line_number, line.substr(first, number_end - first), line.substr(text_start)};
    if (entry.text.empty()) {
      error = where + "no text after the number";
      return std::nullopt;
    }
    // batch_command copies both fields into a record by their own size, so this check and the next
    // one keep those copies inside the record.
    if (entry.number.size() > kNumberField) {
      error = where + "the number is longer than " + std::to_string(kNumberField) + " bytes";
      return std::nullopt;
    }
    if (entry.text.size() > kTextField) {
      error = where + "the text is longer than a batch record's " + std::to_string(kTextField) +
              " bytes (send it with parleto send)";
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) {
    error = name + ": no message in it";
    return std::nullopt;
  }
  return entries;
}

const BatchEntry* first_entry_longer_than_a_part(const std::vector<BatchEntry>& entries,
                                                 int32_t part_length, size_t& units) {
  for (const BatchEntry& entry : entries) {
    // With a part length of 70 a mobile number may have 70 units and another number 58. A limit of
    // zero or less finds no entry too long.
    const int32_t limit = part_length - (mobile_number(entry.number) ? 0 : kOtherNumberShortfall);
    units = utf16_units(entry.text);
    if (limit > 0 && units > static_cast<size_t>(limit)) return &entry;
  }
  return nullptr;
}

}  // namespace parleto_tool
