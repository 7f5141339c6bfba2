/*
 * Prepares and checks outgoing messages: it works out a part length from the number, cuts a text
 * into wire-encoded parts, places the caption, and compares texts and numbers with the service's
 * lists. The functions keep no state; a caller passing a shared list must hold its lock during the
 * call.
 */
#include "outgoing_text.h"

#include "wire_charset.h"

namespace parleto {
namespace {

constexpr size_t kFilterWordWidth = kFilterWordModeOffset;  // the word ends before the mode byte

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool begins_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string entry_text(const ListEntry& entry, size_t width) {
  return BodyReader(entry.data(), entry.size()).text(0, width);
}

}  // namespace

int32_t units_per_part(int32_t max_part_length, const std::string& number) {
  if (begins_with(number, "13") || begins_with(number, "15")) return max_part_length;
  return max_part_length - kFixedLineShortening;
}

std::optional<std::vector<std::string>> message_parts(const std::string& host_text, size_t units) {
  auto text = host_to_utf16(host_text);
  if (!text) return std::nullopt;
  std::vector<std::string> parts;
  // The prefix overrides the caller's length, even a 0, so this comes before the zero test. A
  // length of 0 would keep the loop from advancing.
  if (begins_with(host_text, kHex16Prefix)) units = kHex16Characters;
  if (units == 0) return std::nullopt;
  size_t at = 0;
  while (at < text->size()) {
    size_t count = std::min(units, text->size() - at);
    // Keeps a surrogate pair together: with 70 units and a high surrogate at index 69, the part
    // takes 69 and the pair opens the next. A count of 1 is not reduced, so the loop still moves
    // on.
    if (count > 1 && at + count < text->size() && is_high_surrogate((*text)[at + count - 1]))
      --count;
    auto part = utf16_to_wire(text->substr(at, count));
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    at += count;
    // A prefixed text yields one part at most.
    if (begins_with(host_text, kHex16Prefix)) break;
  }
  return parts;
}

bool caption_in_front(int32_t location_setting, uint32_t cm_in_front) {
  if (location_setting == 1) return true;
  if (location_setting == 0) return cm_in_front != 0;
  return false;
}

std::string join_caption(const std::string& part, const std::string& caption, bool in_front) {
  return in_front ? caption + part : part + caption;
}

bool matches_filter_words(const std::string& wire_text, const std::vector<ListEntry>& words) {
  for (const ListEntry& entry : words) {
    std::string word = entry_text(entry, kFilterWordWidth);
    // An empty word would be found in any text.
    if (word.empty()) continue;
    if (entry[kFilterWordModeOffset] == static_cast<uint8_t>(kFilterWordContiguous)) {
      if (wire_text.find(word) != std::string::npos) return true;
      continue;
    }
    // In the other mode the characters may stand anywhere, in any order: "ab" matches "b-a", which
    // the contiguous mode would not.
    bool every = true;
    for (const WireCharacter& character : wire_characters(word)) {
      if (wire_text.find(character.wire) == std::string::npos) {
        every = false;
        break;
      }
    }
    if (every) return true;
  }
  return false;
}

bool number_blocked(const std::string& number, const std::vector<ListEntry>& blocked) {
  for (const ListEntry& entry : blocked) {
    // The whole number must be equal; a shared beginning does not block it.
    if (entry_text(entry, kListEntrySize) == number) return true;
  }
  return false;
}

}  // namespace parleto
