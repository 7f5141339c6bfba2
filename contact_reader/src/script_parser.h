// The script executor's text side: splitting a script into blocks, the
// command part (name, numeric slots, output file and mode) and the data part
// (the bytes a block hands to its command). No card traffic here; include
// files named by a data part are the only files this part opens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvil::script {

// Field sizes of a block: longer names, file names, modes and tokens are
// refused rather than cut.
inline constexpr size_t kMaxName = 19;
inline constexpr size_t kMaxFileName = 19;
inline constexpr size_t kMaxMode = 11;
inline constexpr size_t kMaxToken = 199;
// The most bytes a data part may produce: a whole paged flash card and room
// to spare; a repeat or include beyond it is refused.
inline constexpr size_t kMaxData = size_t{1} << 20;

// What a data part that produced no byte stands for; a data part that
// produces exactly these ten bytes counts as empty too.
inline constexpr std::string_view kNoDataMarker = "@@@@@@@@@@";

// Number of '{' ... '}' pairs (a '{' inside a block and a '}' outside one
// count for nothing); -1 when the text ends inside a block.
long count_blocks(std::string_view script);

// The data part of a block's text: from the first '{' up to '}' or the byte
// 0xFF. On success `bytes` holds what it produced, or the ten-'@' marker.
bool parse_data_part(std::string_view block, std::vector<uint8_t>& bytes);

// D: -1 for the marker, else the number of bytes.
long data_length(const std::vector<uint8_t>& bytes);

struct CommandPart {
  std::string name;                // folded to lower case, separators dropped
  std::array<int32_t, 4> slots{};  // A0, A1, A2 and a fourth no command reads
  // Kept from the previous block when a block names no file.
  std::string file_name;
  std::string mode;
  bool has_file = false;
};

// Parses the command part of a block's text into `part`; the file name and
// mode it holds are replaced only when the block gives them.
bool parse_command_part(std::string_view block, CommandPart& part);

// Whether `mode` is one of the file-open modes of the C library.
bool valid_open_mode(std::string_view mode);

}  // namespace corvil::script
