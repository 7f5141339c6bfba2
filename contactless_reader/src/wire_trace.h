// Trace lines of frames that carry secrets (key bytes): the FERRUND_DEBUG
// trace must help a field engineer without handing out keys.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrund {

// Which data bytes of a command or a reply are secret (bit i: data byte i).
using SecretBytes = std::bitset<256>;

// A frame as it crossed the line, each line byte with the index of the body
// byte it carries (-1 for STX, the closing DLE and the byte after it; both
// bytes of a doubled DLE carry the same index).
struct TracedLine {
  std::vector<uint8_t> bytes;
  std::vector<int> body_index;
  void add(uint8_t byte, int index) {
    bytes.push_back(byte);
    body_index.push_back(index);
  }
};

// The line of a command body: STX, the stuffed body, DLE ETX.
TracedLine command_line(const std::vector<uint8_t>& body);

// "<tag> 02 ..." with the secret data bytes and the `check_bytes` check bytes
// at the end of the `body_size`-byte body (computed over the secret, so a
// clue to it) each shown once as "**", so not even a doubled 0x10 tells a
// key byte.
std::string masked_line(const char* tag, const TracedLine& line, size_t body_size,
                        size_t check_bytes, const SecretBytes& secret);

// The data bytes of a Mifare Classic block write or read that hold keys
// when the block is a sector trailer on a 1K or 4K card (blocks 4s + 3
// below 128, 16s + 15 above): key A (bytes 0-5) and key B (10-15), at
// `offset` in the command or reply data. None for other blocks.
SecretBytes trailer_key_bytes(uint8_t block, size_t offset);

}  // namespace ferrund
