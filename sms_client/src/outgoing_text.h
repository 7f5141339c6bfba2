// How a host's message text becomes the texts of submit items: parts of a
// fixed number of UTF-16 code units, the "HEX16:" form sent whole, the
// caption joined before or after each part, and the checks against the
// service's filter word and blocked number lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "body_layouts.h"

namespace parleto {

// Texts that begin with this prefix are sent as one item, cut to
// kHex16Characters characters, prefix included.
constexpr char kHex16Prefix[] = "HEX16:";
constexpr size_t kHex16Characters = 146;
// A part to a number that is not a mobile number ("13"/"15") is this much
// shorter, leaving room for what the service adds to fixed-line messages.
constexpr int32_t kFixedLineShortening = 12;
// Longest single-send text, in wire bytes.
constexpr size_t kMaxSingleTextBytes = 511;
// Longest item text: the 180-byte field less its terminator.
constexpr size_t kMaxItemTextBytes = kSubmitTextSize - 1;

// UTF-16 code units per part for a number in normal form.
int32_t units_per_part(int32_t max_part_length, const std::string& number);

// The host text cut into parts of `units` UTF-16 code units each, converted
// to wire bytes. A surrogate pair is never split: a part that would end
// inside one ends before it. A "HEX16:" text gives one part. An empty text
// gives no part. Nothing when the text is not valid in the host's character
// set or has a character the wire character set lacks.
std::optional<std::vector<std::string>> message_parts(const std::string& host_text, size_t units);

// Whether the caption goes in front: setting 1 always, 0 as the service's
// CM record says, any other value never.
bool caption_in_front(int32_t location_setting, uint32_t cm_in_front);
std::string join_caption(const std::string& part, const std::string& caption, bool in_front);

// A filter word entry matches when its word occurs in the text (mode '0'),
// or, in any other mode, when each of its characters occurs somewhere in
// the text. Entries with an empty word match nothing. Both texts are wire
// bytes.
bool matches_filter_words(const std::string& wire_text, const std::vector<ListEntry>& words);
// The number equals an entry of the blocked number list, byte for byte.
bool number_blocked(const std::string& number, const std::vector<ListEntry>& blocked);

}  // namespace parleto
