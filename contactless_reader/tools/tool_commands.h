// The ferrund tool's subcommands, each opening the reader, doing its work
// through the library's exports and returning the exit status (tool_reader.h).
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "card_dump.h"
#include "tool_reader.h"

namespace ferrund_tool {

struct Settings {
  ReaderAddress address;
  ferrund_dump::KeyFile keys;
  bool json = false;
  bool wait = false;
  int timeout_ms = -1;  // scan --wait: -1 waits as long as it takes
  bool force = false;   // write a trailer; restore a trailer that locks
  bool dry_run = false;
  int kilobytes = 0;  // dump: the size the card must have (0: its own)
  bool progress = false;
};

enum class ValueOperation { get, set, increment, decrement };

int run_info(const Settings& settings);
int run_scan(const Settings& settings);
// `sector` >= 0: the whole sector; else the one `block`.
int run_read(const Settings& settings, int block, int sector);
int run_write(const Settings& settings, int block, const ferrund_dump::Block& data);
int run_value(const Settings& settings, ValueOperation operation, int block, uint32_t amount);
int run_dump(const Settings& settings, const std::string& image);
int run_restore(const Settings& settings, const std::string& image);

}  // namespace ferrund_tool
