// How a simulated terminal takes part in file transfers: uploads of its files
// to the host, downloads from the host into its file store, and the tester
// stream, with the faults a test arms at the k-th block.
#include <algorithm>

#include "platform/clock.h"
#include "terminal_simulator.h"

namespace quillon_sim {
namespace {

// The upper-case letters drive a transfer with one terminal. Lower-case 'l' also goes to one
// terminal, which then joins the tester stream, while 'y' and 'z' are the stream's own packets.
constexpr uint8_t kStartUpload = 'U';
constexpr uint8_t kStartDownload = 'L';
constexpr uint8_t kBlock = 'Y';
constexpr uint8_t kEnd = 'Z';
constexpr uint8_t kStartTester = 'l';
constexpr uint8_t kTesterBlock = 'y';
constexpr uint8_t kTesterEnd = 'z';
// Same byte as kEnd, but compared with a packet's address, not with its command.
constexpr uint8_t kTesterAddress = 'Z';
// The host sends at most this many file bytes in one block.
constexpr size_t kLargestHostBlock = 120;

// Upload frames: a header byte (the terminal's address), the letter, data.
Reply upload_frame(uint8_t address, uint8_t letter, const std::string& data) {
  // The braces build a two-character string, so the address and the letter are both kept as bytes
  // whatever their values.
  std::string bytes{static_cast<char>(address), static_cast<char>(letter)};
  return Reply::frame(bytes + data);
}

// A transfer still under way is replaced, and its record stays in the history as not completed.
// From here until the next begin, transfers.back() is the record of the current transfer, which
// the step methods rely on.
TransferRecord& begin(Terminal& terminal, TransferKind kind, const std::string& file) {
  terminal.transfer = Transfer{};
  terminal.transfer.kind = kind;
  terminal.transfer.file = file;
  terminal.transfers.push_back(TransferRecord{kind, file, {}, false});
  return terminal.transfers.back();
}

void drop_transfer(Terminal& terminal) {
  terminal.transfer = Transfer{};
}

}  // namespace

// Blocks count from 1, and a block or a count below 1 is ignored. With block 3, nak and 2 times,
// the third block is refused twice and goes through on the third try, because a refused block does
// not move the transfer on.
void TerminalSimulator::fault_block(int block, BlockFault fault, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block < 1 || times < 1) return;
  block_faults_.push_back({block, fault, times});
}

void TerminalSimulator::clear_block_faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  block_faults_.clear();
}

TesterStream TerminalSimulator::tester_stream() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tester_;
}

// The block a transfer is at: blocks moved so far, plus one.
bool TerminalSimulator::take_block_fault(const Terminal& terminal, BlockFault fault) {
  if (terminal.transfer.kind == TransferKind::none || terminal.transfers.empty()) return false;
  // With two sizes recorded the transfer is at block 3. After the last block the number is one
  // past it, so a fault armed there hits the end of the transfer.
  const int block = static_cast<int>(terminal.transfers.back().block_sizes.size()) + 1;
  auto armed = std::find_if(block_faults_.begin(), block_faults_.end(),
                            [&](const auto& a) { return a.block == block && a.fault == fault; });
  if (armed == block_faults_.end()) return false;
  if (--armed->times == 0) block_faults_.erase(armed);
  return true;
}

Reply TerminalSimulator::transfer_answer(Terminal& terminal, uint8_t address,
                                         const Packet& packet) {
  const std::string& text = packet.data;
  switch (packet.command) {
    case kStartUpload: {
      auto file = terminal.files.find(text);
      if (text.empty() || file == terminal.files.end()) return Reply::eot();
      begin(terminal, TransferKind::upload, text);
      // The upload works on its own copy, so a later change to the stored file does not alter
      // blocks still to be sent.
      terminal.transfer.content = file->second;
      return Reply::ack();
    }
    case kStartDownload:
      if (text.empty()) return Reply::eot();
      begin(terminal, TransferKind::download, text);
      return Reply::ack();
    // The stream record is shared by the terminals, so each start clears it. Terminals that joined
    // before keep their own transfer.
    case kStartTester:
      begin(terminal, TransferKind::tester, text);
      tester_ = TesterStream{};
      tester_seen_packet_ = false;
      return Reply::ack();
    default:
      break;
  }
  const TransferKind kind = terminal.transfer.kind;
  // Faults apply to steps of uploads and downloads. An upload's end frame is itself an answer to
  // 'Y', so 'Z' from the host counts as a step for downloads alone.
  const bool stepping =
      (packet.command == kBlock && kind != TransferKind::tester && kind != TransferKind::none) ||
      (packet.command == kEnd && kind == TransferKind::download);
  if (stepping) {
    // When several faults are armed for one block, eot wins, then nak, then silence, and one
    // packet uses up one of them. The fault must be taken before the transfer is dropped, since
    // the lookup reads its kind.
    if (take_block_fault(terminal, BlockFault::eot)) {
      drop_transfer(terminal);
      return Reply::eot();
    }
    if (take_block_fault(terminal, BlockFault::nak)) return Reply::nak();
    if (take_block_fault(terminal, BlockFault::silence)) return Reply::silence();
  }
  if (packet.command == kBlock) {
    if (kind == TransferKind::upload) return upload_step(terminal, address);
    if (kind == TransferKind::download) return download_block(terminal, text);
    return Reply::eot();
  }
  return transfer_end(terminal);
}

// The block after those the host acknowledged, or the end frame. The block
// counts as moved only when the host acknowledges its frame; a 'Y' without
// that ACK gets the same block again.
Reply TerminalSimulator::upload_step(Terminal& terminal, uint8_t address) {
  Transfer& transfer = terminal.transfer;
  // Remembers whose frame the next ACK belongs to; host_acknowledged gets no address.
  upload_awaiting_ack_ = address;
  // An empty file meets this at once and is answered with the end frame.
  if (transfer.acknowledged >= transfer.content.size()) {
    transfer.end_sent = true;
    transfer.block_in_flight = 0;
    return upload_frame(address, kEnd, "");
  }
  // At least one byte per block, or a setting of 0 would send empty blocks without ever reaching
  // the end.
  const size_t block_bytes = std::max<size_t>(terminal.upload_block_bytes, 1);
  // For 250 bytes in blocks of 100 this gives 100, 100 and, cut at the end of the content, 50.
  const std::string block = transfer.content.substr(transfer.acknowledged, block_bytes);
  transfer.end_sent = false;
  transfer.block_in_flight = block.size();
  return upload_frame(address, kBlock, block);
}

void TerminalSimulator::host_acknowledged() {
  if (upload_awaiting_ack_ == kNoUploadAwaitingAck) return;
  auto it = terminals_.find(static_cast<uint8_t>(upload_awaiting_ack_));
  // Cleared before anything else, so a second ACK for the same frame does not count the block
  // twice.
  upload_awaiting_ack_ = kNoUploadAwaitingAck;
  // The terminal may be gone, or have started another kind of transfer, since the frame was sent.
  if (it == terminals_.end() || it->second.transfer.kind != TransferKind::upload) return;
  Terminal& terminal = it->second;
  Transfer& transfer = terminal.transfer;
  if (transfer.end_sent) {
    terminal.transfers.back().completed = true;
    drop_transfer(terminal);
    return;
  }
  transfer.acknowledged += transfer.block_in_flight;
  terminal.transfers.back().block_sizes.push_back(transfer.block_in_flight);
  transfer.block_in_flight = 0;
}

Reply TerminalSimulator::download_block(Terminal& terminal, const std::string& escaped) {
  std::string bytes;
  // The limit is on the unescaped bytes: 120 control bytes arrive as 240 and are still accepted. A
  // refused block adds nothing to the content.
  if (!unescape_bytes(escaped, bytes) || bytes.size() > kLargestHostBlock) {
    ++terminal.refused_blocks;
    violation("a block escaped in a way that is not the one correct one, or longer than 120 bytes");
    return Reply::nak();
  }
  terminal.transfer.content += bytes;
  terminal.transfers.back().block_sizes.push_back(bytes.size());
  return Reply::ack();
}

// 'Z' ends a download (the file is stored) or closes a tester download.
Reply TerminalSimulator::transfer_end(Terminal& terminal) {
  switch (terminal.transfer.kind) {
    case TransferKind::download:
      // The store changes only here for a download, so an abandoned one leaves an existing file of
      // that name as it was.
      terminal.files[terminal.transfer.file] = terminal.transfer.content;
      terminal.transfers.back().completed = true;
      drop_transfer(terminal);
      return Reply::ack();
    case TransferKind::tester:
      // The record is not marked here: 'z' on the stream completes it, and a terminal closed
      // before that stays incomplete.
      drop_transfer(terminal);
      return Reply::ack();
    default:
      return Reply::eot();
  }
}

// Packets to the tester's address are heard by every terminal listening to
// the stream and answered by none.
void TerminalSimulator::tester_packet(const Packet& packet) {
  const uint32_t now = platform::tick_ms();
  // A block after the end begins a new stream, with no pause counted across the gap.
  if (packet.command == kTesterBlock && tester_.finished) {
    tester_ = TesterStream{};
    tester_seen_packet_ = false;
  }
  // Unsigned subtraction stays right when the tick count wraps. Packets at 1000, 1040 and 1100
  // give pauses of 40 and 60.
  if (tester_seen_packet_) tester_.pauses_ms.push_back(now - tester_last_tick_);
  tester_seen_packet_ = true;
  tester_last_tick_ = now;

  // A terminal keeps the tester kind after 'z' until it is closed, so the completed flag is what
  // stops it from taking more blocks. The kind is tested first because begin, which sets it, also
  // adds the record back() needs.
  auto listening = [](Terminal& t) {
    return t.transfer.kind == TransferKind::tester && !t.transfers.back().completed;
  };
  if (packet.command == kTesterEnd) {
    tester_.finished = true;
    for (auto& [address, terminal] : terminals_) {
      if (!listening(terminal)) continue;
      terminal.files[terminal.transfer.file] = terminal.transfer.content;
      terminal.transfers.back().completed = true;
    }
    return;
  }
  std::string bytes;
  const bool good = unescape_bytes(packet.data, bytes) && bytes.size() <= kLargestHostBlock;
  // The stream counts a bad block once, but each listening terminal refuses it too: with three
  // listeners that is 1 bad block, 3 refused blocks and 3 violations.
  if (!good) ++tester_.bad_blocks;
  if (good) {
    tester_.image += bytes;
    tester_.block_sizes.push_back(bytes.size());
  }
  for (auto& [address, terminal] : terminals_) {
    if (!listening(terminal)) continue;
    if (!good) {
      ++terminal.refused_blocks;
      violation(
          "a block escaped in a way that is not the one correct one, or longer than 120 bytes");
      continue;
    }
    terminal.transfer.content += bytes;
    terminal.transfers.back().block_sizes.push_back(bytes.size());
  }
}

bool TerminalSimulator::is_tester_packet(const Packet& packet) {
  return !packet.poll && packet.address == kTesterAddress &&
         (packet.command == kTesterBlock || packet.command == kTesterEnd);
}

}  // namespace quillon_sim
