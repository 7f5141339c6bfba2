#include "tool_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "card_transfer.h"
#include "hex_dump.h"
#include "sector_access.h"

namespace ferrund_tool {
namespace {

using ferrund_dump::Block;

constexpr int kPollMs = 100;
constexpr int kProgressWidth = 30;

void message(const std::string& text) {
  std::cerr << "ferrund: " << text << "\n";
}

// The reader for one command, closed when it is done.
class OpenReader {
 public:
  explicit OpenReader(const Settings& settings)
      : where_(describe(settings.address)), handle_(open_reader(settings.address)) {}
  ~OpenReader() {
    if (handle_ > 0) rf_exit(handle_);
  }
  OpenReader(const OpenReader&) = delete;
  OpenReader& operator=(const OpenReader&) = delete;

  bool is_open() const { return handle_ > 0; }
  ReaderHandle handle() const { return handle_; }
  int open_failure() const {
    message("cannot open the reader on " + where_ + ": " + result_text(handle_));
    return exit_status_for(handle_);
  }
  // Names the device, then `text`.
  void say(const std::string& text) const { message(where_ + ": " + text); }
  int failure(const std::string& what, int result) const {
    say(what + " gave " + result_text(result));
    return exit_status_for(result);
  }
  int no_card() const {
    say("no card in the field");
    return kExitNoCard;
  }

 private:
  std::string where_;
  ReaderHandle handle_;
};

std::string hex_of(uint32_t value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Finds the card; prints why not and gives the exit status, or 0.
int card_in_field(const OpenReader& reader, CardId& card) {
  const int result = find_card(reader.handle(), card);
  if (result == 0) return kExitOk;
  if (exit_status_for(result) == kExitNoCard) return reader.no_card();
  return reader.failure("finding the card", result);
}

int sector_failure(const OpenReader& reader, int sector, const SectorAccess& access, int result) {
  reader.say("sector " + std::to_string(sector) + ": " + access.failure());
  return exit_status_for(result);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

// A progress bar on standard error (when it is a terminal), and the stop
// of Ctrl-C between sectors.
std::function<bool(int, int)> sector_progress(const Settings& settings, const char* verb) {
  return [&settings, verb](int sector, int sectors) {
    if (stop_requested()) return false;
    if (settings.progress) {
      const int done = sectors ? sector * kProgressWidth / sectors : 0;
      std::fprintf(stderr, "\r%s sector %2d of %d [%s%s]", verb, sector + 1, sectors,
                   std::string(static_cast<size_t>(done), '#').c_str(),
                   std::string(static_cast<size_t>(kProgressWidth - done), ' ').c_str());
      std::fflush(stderr);
    }
    return true;
  };
}

void end_progress(const Settings& settings) {
  if (settings.progress) std::fprintf(stderr, "\r%*s\r", kProgressWidth + 40, "");
}

}  // namespace

int run_info(const Settings& settings) {
  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  unsigned char status[FERRUND_MAX_REPLY_DATA + 1] = {};
  const int result = rf_get_status(reader.handle(), status);
  if (result != 0) return reader.failure("the status request", result);
  char version[32] = {};
  ferrund_lib_ver(reader.handle(), version);
  // The reader's text has no terminating zero of its own: the buffer was
  // cleared, and it ends at the first zero byte.
  const std::string text(reinterpret_cast<const char*>(status));
  if (settings.json) {
    std::cout << "{\"reader\":" << json_string(text) << ",\"library\":" << json_string(version)
              << "}\n";
  } else {
    std::cout << "reader:  " << text << "\nlibrary: " << version << "\n";
  }
  return kExitOk;
}

int run_scan(const Settings& settings) {
  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  const auto start = std::chrono::steady_clock::now();
  CardId card;
  for (;;) {
    const int result = find_card(reader.handle(), card);
    if (result == 0) break;
    if (exit_status_for(result) != kExitNoCard) return reader.failure("finding the card", result);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    if (!settings.wait || (settings.timeout_ms >= 0 && waited >= settings.timeout_ms)) {
      return reader.no_card();
    }
    int pause = kPollMs;
    if (settings.timeout_ms >= 0) pause = std::min<int>(pause, settings.timeout_ms - waited);
    if (wait_or_stop(pause)) return kExitInterrupted;
  }
  rf_halt(reader.handle());
  const std::string serial = hex_of(card.serial, 8), type = hex_of(card.type, 4),
                    size = hex_of(card.size, 2);
  if (settings.json) {
    std::cout << "{\"serial\":\"" << serial << "\",\"type\":\"" << type << "\",\"size\":\"" << size
              << "\",\"kind\":" << json_string(card_kind(card.size)) << "}\n";
  } else {
    std::cout << "card " << serial << " type " << type << " size " << size << " ("
              << card_kind(card.size) << ")\n";
  }
  return kExitOk;
}

int run_read(const Settings& settings, int block, int sector) {
  const int first = sector >= 0 ? first_block(sector) : block;
  const int count = sector >= 0 ? blocks_in(sector) : 1;
  const int owner = sector_of(first);
  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  CardId card;
  if (const int status = card_in_field(reader, card)) return status;
  SectorAccess access(reader.handle(), settings.keys, owner);
  std::vector<Block> blocks(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto number = static_cast<uint8_t>(first + i);
    Block& data = blocks[static_cast<size_t>(i)];
    const int result = access.run("read of block " + std::to_string(number),
                                  [&] { return rf_read(reader.handle(), number, data.data()); });
    if (result != 0) return sector_failure(reader, owner, access, result);
  }
  rf_halt(reader.handle());
  if (!settings.json) {
    for (int i = 0; i < count; ++i) {
      std::cout << dump_line(first + i, blocks[static_cast<size_t>(i)].data(),
                             is_trailer(first + i))
                << "\n";
    }
    return kExitOk;
  }
  std::cout << "{\"serial\":\"" << hex_of(card.serial, 8) << "\"";
  if (sector >= 0) std::cout << ",\"sector\":" << sector;
  std::cout << ",\"blocks\":[";
  for (int i = 0; i < count; ++i) {
    const int number = first + i;
    const uint8_t* data = blocks[static_cast<size_t>(i)].data();
    const bool trailer = is_trailer(number);
    std::cout << (i ? "," : "") << "{\"block\":" << number << ",\"data\":\""
              << block_hex(data, trailer) << "\"";
    if (trailer) {
      std::cout << ",\"trailer\":true,\"access\":\""
                << block_hex(data, false).substr(2 * ferrund_dump::kTrailerAccessAt, 8) << "\"";
    }
    std::cout << "}";
  }
  std::cout << "]}\n";
  return kExitOk;
}

int run_write(const Settings& settings, int block, const Block& data) {
  const bool trailer = is_trailer(block);
  if (trailer && !settings.force) {
    message("block " + std::to_string(block) + " is the trailer of sector " +
            std::to_string(sector_of(block)) +
            " (its keys and access bits): a wrong trailer locks the sector for good; "
            "--force writes it");
    return kExitUsage;
  }
  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  CardId card;
  if (const int status = card_in_field(reader, card)) return status;
  const auto number = static_cast<uint8_t>(block);
  SectorAccess access(reader.handle(), settings.keys, sector_of(block));
  const int result = access.run("write of block " + std::to_string(block), [&] {
    int written = rf_write(reader.handle(), number, data.data());
    // A trailer does not read back as written (key A reads as zeros).
    if (written != 0 || trailer) return written;
    Block back{};
    written = rf_read(reader.handle(), number, back.data());
    if (written == 0 && back != data) written = FERRUND_E_VERIFY;
    return written;
  });
  if (result != 0) return sector_failure(reader, sector_of(block), access, result);
  rf_halt(reader.handle());
  std::cout << "block " << block << (trailer ? " written\n" : " written and read back\n");
  return kExitOk;
}

int run_value(const Settings& settings, ValueOperation operation, int block, uint32_t amount) {
  if (is_trailer(block)) {
    message("block " + std::to_string(block) + " is the trailer of sector " +
            std::to_string(sector_of(block)) + ": it holds keys, not a value");
    return kExitUsage;
  }
  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  CardId card;
  if (const int status = card_in_field(reader, card)) return status;
  const auto number = static_cast<uint8_t>(block);
  const ReaderHandle handle = reader.handle();
  uint32_t value = 0;
  SectorAccess access(handle, settings.keys, sector_of(block));
  const char* names[] = {"value read", "value set", "increment", "decrement"};
  const int result = access.run(
      std::string(names[static_cast<int>(operation)]) + " of block " + std::to_string(block), [&] {
        int done = 0;
        switch (operation) {
          case ValueOperation::get:
            break;
          case ValueOperation::set:
            done = rf_initval(handle, number, amount);
            break;
          case ValueOperation::increment:
            done = rf_increment(handle, number, amount);
            break;
          case ValueOperation::decrement:
            done = rf_decrement(handle, number, amount);
            break;
        }
        // The value the card holds now, read back.
        return done != 0 ? done : rf_readval(handle, number, &value);
      });
  if (result != 0) return sector_failure(reader, sector_of(block), access, result);
  rf_halt(handle);
  if (settings.json) {
    std::cout << "{\"serial\":\"" << hex_of(card.serial, 8) << "\",\"block\":" << block
              << ",\"value\":" << value << "}\n";
  } else {
    std::cout << "block " << block << ": " << value << "\n";
  }
  return kExitOk;
}

int run_dump(const Settings& settings, const std::string& image_path) {
  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  CardId card;
  if (const int status = card_in_field(reader, card)) return status;
  rf_halt(reader.handle());
  const auto layout = ferrund_dump::Layout::for_select_answer(card.size);
  if (!layout) {
    reader.say("the card in the field is no Mifare Classic 1K or 4K card (its select answer is " +
               hex_of(card.size, 2) + ")");
    return kExitRefused;
  }
  if (settings.kilobytes && layout->kilobytes() != settings.kilobytes) {
    reader.say("the card in the field is a " + std::to_string(layout->kilobytes()) +
               "K card, not " + std::to_string(settings.kilobytes) + "K as --size says");
    return kExitRefused;
  }
  ferrund_dump::Options options;
  options.reader = reader.handle();
  options.layout = *layout;
  options.keys = settings.keys;
  options.on_sector = sector_progress(settings, "reading");
  std::vector<uint8_t> image;
  const std::vector<int> missing = ferrund_dump::read_card(options, image, std::cerr);
  end_progress(settings);
  if (stop_requested()) {
    message("interrupted: " + image_path + " not written");
    return kExitInterrupted;
  }
  // What was read is kept even when some sectors were not.
  std::ofstream out(image_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
  out.close();
  if (!out) {
    message("cannot write " + image_path);
    return kExitFile;
  }
  if (missing.empty()) return kExitOk;
  std::string list;
  for (int sector : missing) list += (list.empty() ? "" : ", ") + std::to_string(sector);
  message(image_path + " written without " + (missing.size() > 1 ? "sectors " : "sector ") + list +
          " (blank trailers): see above");
  return kExitRefused;
}

int run_restore(const Settings& settings, const std::string& image_path) {
  const std::optional<std::string> image = read_file(image_path);
  if (!image) {
    message("cannot read " + image_path);
    return kExitFile;
  }
  const auto layout = ferrund_dump::Layout::for_image_size(image->size());
  if (!layout) {
    message(image_path + " holds " + std::to_string(image->size()) +
            " bytes, not a 1K (1024) or 4K (4096) card");
    return kExitFile;
  }
  const ferrund_dump::WritePlan plan =
      ferrund_dump::plan_write(*layout, std::vector<uint8_t>(image->begin(), image->end()));
  if (settings.dry_run) ferrund_dump::print_plan(plan, std::cout);
  const auto refusals = ferrund_dump::lock_refusals(plan, settings.force);
  for (const auto& refusal : refusals) message("refusing " + refusal + " (--force writes it)");
  if (!refusals.empty()) return kExitRefused;
  for (int sector : plan.blank_sectors) {
    message("sector " + std::to_string(sector) +
            ": not written: the image's trailer is blank (the dump that made it could not read "
            "the sector or did not know its keys)");
  }
  const int whole = plan.blank_sectors.empty() ? kExitOk : kExitRefused;
  if (settings.dry_run) return whole;

  OpenReader reader(settings);
  if (!reader.is_open()) return reader.open_failure();
  CardId card;
  if (const int status = card_in_field(reader, card)) return status;
  rf_halt(reader.handle());
  const auto card_layout = ferrund_dump::Layout::for_select_answer(card.size);
  if (!card_layout || card_layout->sectors < layout->sectors) {
    reader.say(image_path + " is the image of a " + std::to_string(layout->kilobytes()) +
               "K card; the card in the field is " +
               (card_layout ? "a " + std::to_string(card_layout->kilobytes()) + "K card"
                            : "no Mifare Classic card"));
    return kExitRefused;
  }
  ferrund_dump::Options options;
  options.reader = reader.handle();
  options.layout = *layout;
  options.keys = settings.keys;
  options.on_sector = sector_progress(settings, "writing");
  const bool ok = ferrund_dump::write_card(options, plan, std::cerr);
  end_progress(settings);
  if (stop_requested()) {
    message("interrupted: the sectors before the one named above are written");
    return kExitInterrupted;
  }
  return ok ? whole : kExitRefused;
}

}  // namespace ferrund_tool
