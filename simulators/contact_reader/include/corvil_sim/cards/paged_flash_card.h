// A simulated page-organised flash card: the AT45D041 (2,048 pages of 264
// bytes) and the SSF1101 (512 pages of 1,024 bytes) of the catalogue, each
// a `PagedFlashConfig`.
//
// Requests (payload offsets from the channel byte c): the page goes in the
// two selector bytes and the byte within the page in the address bytes.
//   0x61 read          c pH pL bH bL kH kL: answers the k bytes
//   0x60 write         c pH pL bH bL data (the AT45D041: data in the frame)
//                      c pH pL bH bL kH kL (the SSF1101, `raw_data_writes`):
//                      answers 0x00 and then takes the data as a raw
//                      message of k + 2 bytes: 0x66, the k bytes, and their
//                      check byte (0x66 XOR every data byte); a message
//                      that does not begin with 0x66 or whose check byte is
//                      wrong answers 0x8B and writes nothing
//   0x77 status        c 00 00 00 00: answers the status byte (the
//                      AT45D041: 0x9C, ready with the density code 0111 of a
//                      4-Mbit part; the SSF1101: 0x0F)
//   0x78 erase all     c 00 00 00 00 (the SSF1101, `erase_all`): every byte
//                      0xFF; the reply waits `erase_time_ms` (a slow erase)
// A new card is erased (all 0xFF). A write overwrites the bytes it reaches.
//
// Page ends: the chip's page buffer and its page read wrap at the end of
// the page, so a transfer that runs past a page end goes on at byte 0 of
// the same page (the bytes of the next page are not touched). Hosts cut
// their transfers at page ends; one that crosses is a protocol violation.
//
// Reader models: one request carries at most `basic_reader_piece` data
// bytes through the basic reader and `extended_reader_piece` through the
// extended one (Command::extended_reader); the AT45D041 65 and 264, the
// SSF1101 1,024 on both.
//
// Strict: every broken request is a protocol violation (Reply::violation,
// counted by the reader), answered as given and not carried out unless
// said: a command the card does not know (0x82), a payload that is not the
// request's length or a status or erase request with address bytes other
// than 0 (0x82), a count of 0 or above the reader's piece (0x82), a page or
// byte beyond the card (0x91), a transfer across a page end (carried out,
// wrapping), a bad raw message (0x8B).
//
// Fault hooks for the host's retry policies: `answer_status(n, s)` answers
// the next n requests and raw messages with status s (0x94: the flash is
// busy) and carries none of them out (a refused write request asks for no
// raw message); `withhold_replies(n)` gives no reply to the next n (not
// carried out); `delay_replies(n, ms)` delays the next n replies (carried
// out). Counted in that order. The reader's own faults (Reader::inject) damage
// the replies on the line.
//
// Threading: every member function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvil_sim/reader.h"

namespace corvil_sim {

inline constexpr uint8_t kAt45d041Channel = 0x6E;
inline constexpr uint8_t kSsf1101Channel = 0x6F;
inline constexpr uint8_t kAt45d041Status = 0x9C;
inline constexpr uint8_t kSsf1101Status = 0x0F;
inline constexpr uint8_t kRawDataLead = 0x66;

struct PagedFlashConfig {
  std::string name{};
  uint8_t channel = kAt45d041Channel;
  size_t pages = 2048;
  size_t page_size = 264;
  uint8_t status_byte = kAt45d041Status;  // what 0x77 answers
  size_t basic_reader_piece = 65;         // data bytes of one request, basic reader
  size_t extended_reader_piece = 264;     // ... and extended reader
  bool raw_data_writes = false;           // write data as a raw message after the request
  bool erase_all = false;                 // answers 0x78
  uint32_t erase_time_ms = 0;             // real milliseconds the erase takes
};

PagedFlashConfig at45d041_config();
PagedFlashConfig ssf1101_config();

class PagedFlashCard : public CardModel {
 public:
  explicit PagedFlashCard(PagedFlashConfig config);

  Reply handle(const Command& command) override;
  Reply handle_raw(const std::vector<uint8_t>& message, bool extended_reader) override;
  std::vector<ChannelRange> channels() const override;
  void power_off() override;  // a write waiting for its data is given up

  const PagedFlashConfig& config() const { return config_; }
  size_t size() const { return memory_.size(); }  // pages x page size, in bytes

  // The test's view: card bytes (page p byte b is address p x page size + b);
  // what lies beyond the memory is left out or ignored.
  std::vector<uint8_t> memory(size_t address = 0, size_t count = SIZE_MAX) const;
  void set_memory(size_t address, const std::vector<uint8_t>& bytes);
  size_t commands_received() const;  // requests and raw messages
  size_t erases() const;             // erase-all requests carried out
  void set_erase_time(uint32_t ms);

  // Fault hooks (see the top of this file).
  void answer_status(int count, uint8_t status);
  void withhold_replies(int count);
  void delay_replies(int count, uint32_t delay_ms);

 private:
  struct PendingWrite {
    size_t page, byte, count;
  };

  Reply refuse(uint8_t status, const std::string& violation) const;
  // The faults that replace the answer; nullopt when the card answers.
  std::optional<Reply> fault();
  Reply dispatch(const Command& c);
  // Checks page, byte and count of a transfer; status 0 when it may go on
  // (a violation set on the reply for a page-end crossing it carries out).
  Reply check_transfer(const Command& c, size_t count) const;
  Reply read(const Command& c);
  Reply write(const Command& c);
  Reply raw_write(const std::vector<uint8_t>& message);
  void store(size_t page, size_t byte, const uint8_t* data, size_t count);
  Reply delayed(Reply reply);

  mutable std::mutex mutex_;
  PagedFlashConfig config_;
  std::vector<uint8_t> memory_;
  std::optional<PendingWrite> pending_;
  size_t received_ = 0;
  size_t erases_ = 0;
  int forced_ = 0;
  uint8_t forced_status_ = 0;
  int withheld_ = 0;
  int delayed_ = 0;
  uint32_t delay_ms_ = 0;
};

}  // namespace corvil_sim
