/*
 * Simulates a paged flash memory card that answers a reader's commands. handle() takes framed
 * commands and handle_raw() takes bare data messages; both let fault() replace the answer first,
 * then run the command and pass its reply through delayed(). On a card with raw data writes, a
 * write request only checks the range and leaves pending_ behind, and the next raw message
 * delivers the bytes. The public entry points take the mutex, so the private helpers expect it to
 * be held and must not lock it again.
 */
#include "corvil_sim/cards/paged_flash_card.h"

#include <algorithm>

namespace corvil_sim {
namespace {

constexpr uint8_t kRead = 0x61;
constexpr uint8_t kWrite = 0x60;
constexpr uint8_t kStatus = kCmdFlashStatus;
constexpr uint8_t kEraseAll = 0x78;

// Payload offsets behind the channel byte.
constexpr size_t kPageHigh = 1;
constexpr size_t kPageLow = 2;
constexpr size_t kByteHigh = 3;
constexpr size_t kByteLow = 4;
constexpr size_t kCountHigh = 5;
constexpr size_t kCountLow = 6;
// Shares offset 5 with the count: a write that carries its data inline has data bytes where a
// counted request has its length.
constexpr size_t kData = 5;
constexpr size_t kAddressingBlock = 5;
constexpr size_t kCountedPayload = 7;
constexpr size_t kRawOverhead = 2;  // lead byte and check byte

constexpr uint8_t kErased = 0xFF;

// Big-endian pair: 0x01 0x02 gives 258. The caller must have checked that the payload reaches both
// offsets.
size_t field(const std::vector<uint8_t>& p, size_t high, size_t low) {
  return size_t{p[high]} << 8 | p[low];
}

Reply status(uint8_t s) {
  return {s, {}};
}

}  // namespace

PagedFlashConfig at45d041_config() {
  return {.name = "at45d041"};
}

PagedFlashConfig ssf1101_config() {
  return {
      .name = "ssf1101",
      .channel = kSsf1101Channel,
      .pages = 512,
      .page_size = 1024,
      .status_byte = kSsf1101Status,
      .basic_reader_piece = 1024,
      .extended_reader_piece = 1024,
      .raw_data_writes = true,
      .erase_all = true,
  };
}

// The size is read from config_, not from the moved-from parameter, so config_ has to be declared
// ahead of memory_ in the class.
PagedFlashCard::PagedFlashCard(PagedFlashConfig config)
    : config_(std::move(config)), memory_(config_.pages * config_.page_size, kErased) {}

std::vector<ChannelRange> PagedFlashCard::channels() const {
  return {{config_.channel, config_.channel}};
}

// Only a half-finished write is lost; memory contents, counters and armed faults survive.
void PagedFlashCard::power_off() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

Reply PagedFlashCard::refuse(uint8_t s, const std::string& violation) const {
  Reply reply = status(s);
  reply.violation = config_.name + ": " + violation;
  return reply;
}

// Counts each message, even one whose answer is then replaced. Forced statuses are used up before
// withheld replies: with one of each armed, the first message gets the status and the second gets
// silence. A replaced message is not carried out, and it also drops a pending write.
std::optional<Reply> PagedFlashCard::fault() {
  ++received_;
  if (forced_ > 0) {
    --forced_;
    pending_.reset();
    return status(forced_status_);
  }
  if (withheld_ > 0) {
    --withheld_;
    pending_.reset();
    Reply none;
    none.withheld = true;
    return none;
  }
  return std::nullopt;
}

// Takes the longer of the two delays, so an erase keeps its own time if that is greater. Replies
// replaced by fault() do not pass here and use up none of the count.
Reply PagedFlashCard::delayed(Reply reply) {
  if (delayed_ > 0) {
    --delayed_;
    reply.delay_ms = std::max(reply.delay_ms, delay_ms_);
  }
  return reply;
}

Reply PagedFlashCard::handle(const Command& c) {
  std::lock_guard lock(mutex_);
  if (std::optional<Reply> replaced = fault()) return *replaced;
  // A new request gives up a write whose data never came.
  pending_.reset();
  return delayed(dispatch(c));
}

Reply PagedFlashCard::handle_raw(const std::vector<uint8_t>& message, bool /*extended_reader*/) {
  std::lock_guard lock(mutex_);
  if (std::optional<Reply> replaced = fault()) return *replaced;
  return delayed(raw_write(message));
}

// The length check lets write() read the page and byte fields and subtract kData without wrapping
// below zero.
Reply PagedFlashCard::dispatch(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  if (p.size() < kAddressingBlock) return refuse(kStatusUnknownCommand, "a request too short");
  switch (c.code) {
    case kRead:
      return read(c);
    case kWrite:
      return write(c);
    case kStatus:
    case kEraseAll: {
      if (c.code == kEraseAll && !config_.erase_all)
        return refuse(kStatusUnknownCommand, "an erase-all request to a card without one");
      // Byte 0 is the channel, so only the four bytes after it must be zero.
      const bool plain = p.size() == kAddressingBlock &&
                         std::all_of(p.begin() + 1, p.end(), [](uint8_t b) { return b == 0; });
      if (!plain) return refuse(kStatusUnknownCommand, "a status or erase request not 00 00 00 00");
      if (c.code == kStatus) return {kStatusOk, {config_.status_byte}};
      // The memory is blank at once; the erase time appears only as a delay on the reply.
      std::fill(memory_.begin(), memory_.end(), kErased);
      ++erases_;
      Reply done = status(kStatusOk);
      done.delay_ms = config_.erase_time_ms;
      return done;
    }
    default:
      return refuse(kStatusUnknownCommand, "a command the card does not know");
  }
}

// Refuses a start outside the card, an empty transfer and one above the reader's limit. Running
// past the page end is reported as a violation but keeps the OK status, because the transfer then
// wraps: with 1024-byte pages, 100 bytes from byte 1000 use the last 24 bytes and then the first
// 76 of the same page.
Reply PagedFlashCard::check_transfer(const Command& c, size_t count) const {
  const std::vector<uint8_t>& p = c.payload;
  const size_t page = field(p, kPageHigh, kPageLow);
  const size_t byte = field(p, kByteHigh, kByteLow);
  const size_t piece =
      c.extended_reader ? config_.extended_reader_piece : config_.basic_reader_piece;
  if (page >= config_.pages || byte >= config_.page_size)
    return refuse(kStatusAddressRange, "a page or byte beyond the card");
  if (count == 0) return refuse(kStatusUnknownCommand, "a transfer of no bytes");
  if (count > piece)
    return refuse(kStatusUnknownCommand,
                  c.extended_reader ? "more data in one request than the reader takes"
                                    : "more data in one request than the basic reader takes");
  Reply ok = status(kStatusOk);
  if (byte + count > config_.page_size)
    ok.violation = config_.name + ": a transfer across a page end";
  return ok;
}

Reply PagedFlashCard::read(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  if (p.size() != kCountedPayload) return refuse(kStatusUnknownCommand, "a read not of 7 bytes");
  const size_t count = field(p, kCountHigh, kCountLow);
  // The checked reply is also the one filled with data, so a page-end violation travels along with
  // the bytes.
  Reply reply = check_transfer(c, count);
  if (reply.status != kStatusOk) return reply;
  const size_t page = field(p, kPageHigh, kPageLow);
  const size_t byte = field(p, kByteHigh, kByteLow);
  const size_t base = page * config_.page_size;
  reply.data.reserve(count);
  for (size_t i = 0; i < count; ++i)
    reply.data.push_back(memory_[base + (byte + i) % config_.page_size]);
  return reply;
}

Reply PagedFlashCard::write(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  const size_t page = field(p, kPageHigh, kPageLow);
  const size_t byte = field(p, kByteHigh, kByteLow);
  if (config_.raw_data_writes) {
    if (p.size() != kCountedPayload)
      return refuse(kStatusUnknownCommand, "a write request not of 7 bytes");
    const size_t count = field(p, kCountHigh, kCountLow);
    Reply reply = check_transfer(c, count);
    if (reply.status != kStatusOk) return reply;
    // Nothing is stored yet. handle() has already cleared an older request, so a refused one
    // leaves no write waiting.
    pending_ = PendingWrite{page, byte, count};
    // Tells the reader side what to send next: 16 data bytes make an 18-byte message.
    reply.raw_message_length = count + kRawOverhead;
    reply.raw_message_lead = kRawDataLead;
    return reply;
  }
  // With no data after the address the count is 0, which check_transfer() refuses.
  const size_t count = p.size() - kData;
  Reply reply = check_transfer(c, count);
  if (reply.status != kStatusOk) return reply;
  store(page, byte, p.data() + kData, count);
  return reply;
}

Reply PagedFlashCard::raw_write(const std::vector<uint8_t>& message) {
  if (!pending_) return refuse(kStatusFrameError, "a data message without its write request");
  // The request is used up before the message is checked, so after a bad message the reader must
  // send the write request again.
  const PendingWrite w = *pending_;
  pending_.reset();
  // The count is at least 1, so the size test rejects an empty message before front() is reached.
  if (message.size() != w.count + kRawOverhead || message.front() != kRawDataLead)
    return refuse(kStatusFrameError, "a data message that is not 0x66, data, check byte");
  uint8_t x = 0;
  // The XOR covers the lead byte and the check byte too, so a good message ends at 0: 66 01 02
  // needs check byte 65.
  for (uint8_t b : message) x ^= b;
  if (x != 0) return refuse(kStatusFrameError, "a data message whose check byte is wrong");
  store(w.page, w.byte, message.data() + 1, w.count);
  Reply reply = status(kStatusOk);
  // PendingWrite holds no violation text, so the page-end test is repeated for this second reply.
  if (w.byte + w.count > config_.page_size)
    reply.violation = config_.name + ": a transfer across a page end";
  return reply;
}

// Overwrites bytes directly, with no erase needed first, and wraps inside the page just as read()
// does.
void PagedFlashCard::store(size_t page, size_t byte, const uint8_t* data, size_t count) {
  const size_t base = page * config_.page_size;
  for (size_t i = 0; i < count; ++i) memory_[base + (byte + i) % config_.page_size] = data[i];
}

std::vector<uint8_t> PagedFlashCard::memory(size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  // Clamping the address first keeps the subtraction on the next line from wrapping; a range
  // beyond the end gives fewer bytes or none.
  address = std::min(address, memory_.size());
  count = std::min(count, memory_.size() - address);
  const auto first = memory_.begin() + static_cast<std::ptrdiff_t>(address);
  return {first, first + static_cast<std::ptrdiff_t>(count)};
}

void PagedFlashCard::set_memory(size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  // Compares against the room left rather than adding address and i, which could overflow. Bytes
  // past the end are dropped.
  for (size_t i = 0; i < bytes.size() && address < memory_.size() && i < memory_.size() - address;
       ++i)
    memory_[address + i] = bytes[i];
}

size_t PagedFlashCard::commands_received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t PagedFlashCard::erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}

void PagedFlashCard::set_erase_time(uint32_t ms) {
  std::lock_guard lock(mutex_);
  config_.erase_time_ms = ms;
}

// Replaces what is left of an earlier setting instead of adding to it; a negative count disarms
// it.
void PagedFlashCard::answer_status(int count, uint8_t s) {
  std::lock_guard lock(mutex_);
  forced_ = std::max(count, 0);
  forced_status_ = s;
}

void PagedFlashCard::withhold_replies(int count) {
  std::lock_guard lock(mutex_);
  withheld_ = std::max(count, 0);
}

void PagedFlashCard::delay_replies(int count, uint32_t delay_ms) {
  std::lock_guard lock(mutex_);
  delayed_ = std::max(count, 0);
  delay_ms_ = delay_ms;
}

}  // namespace corvil_sim
