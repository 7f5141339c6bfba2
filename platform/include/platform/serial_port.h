// A serial port opened by its Windows name, with the line settings, the
// read/write time-out model and the queue operations of a Windows COM port.
//
// Port names: "COMn" (also written "\\.\COMn", any letter case) opens the
// device named by the environment variable `COMn` (for example
// COM1=/dev/ttyUSB0), or /dev/ttyS<n-1> when that variable is unset; "COM0"
// names no device. Any other name is opened as a path.
//
// Opening puts the line into raw mode at 9600 8N1 and keeps the device's flow
// control (XON/XOFF, RTS/CTS) as it was, as a COM port keeps its own.
//
// Opening is exclusive: a port that another program (or another handle of
// this process) holds fails with `OpenResult::access_denied`, as Windows
// refuses a second open of a COM port.
//
// Blocking: every call runs on the caller's thread; `read` and `write` block
// in the OS (poll) for at most the time their time-outs allow, measured on the
// platform clock. No call spins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The meaning of Windows' COMMTIMEOUTS, in milliseconds.
//
// A read of n bytes returns when n bytes have arrived, or
//  - when more than `read_interval_ms` pass between two bytes, once the first
//    has arrived (0: no interval limit), or
//  - when `read_total_multiplier_ms * n + read_total_constant_ms` have passed
//    since the read began (both 0: no total limit).
// `read_interval_ms == kMaxTimeout` with both totals 0 returns at once with
// what is there. With `kMaxTimeout` as interval and as multiplier and a
// constant between 1 and kMaxTimeout - 1, the read returns as soon as any byte
// is there, or after the constant with nothing.
// A write of n bytes gives up after `write_total_multiplier_ms * n +
// write_total_constant_ms` (both 0: no limit).
struct SerialTimeouts {
  static constexpr uint32_t kMaxTimeout = 0xFFFFFFFFu;
  uint32_t read_interval_ms = 0;
  uint32_t read_total_multiplier_ms = 0;
  uint32_t read_total_constant_ms = 0;
  uint32_t write_total_multiplier_ms = 0;
  uint32_t write_total_constant_ms = 0;
};

enum class Parity { none, odd, even, mark, space };
enum class StopBits { one, one_and_half, two };

struct LineSettings {
  uint32_t baud = 9600;   // any rate the device supports, standard or not
  uint8_t data_bits = 8;  // 5 to 8
  Parity parity = Parity::none;
  StopBits stop_bits = StopBits::one;
  bool xon_xoff_out = false;
  bool xon_xoff_in = false;
  bool rts_cts = false;
};

enum class OpenResult { ok, access_denied, not_found, failed };

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Accepted for compatibility: the Linux tty layer has queues of its own.
  virtual bool set_queue_sizes(uint32_t in_bytes, uint32_t out_bytes) = 0;
  virtual bool get_settings(LineSettings& settings) = 0;
  virtual bool set_settings(const LineSettings& settings) = 0;
  virtual void set_timeouts(const SerialTimeouts& timeouts) = 0;
  virtual SerialTimeouts timeouts() const = 0;

  // Reads up to n bytes under the time-outs. Returns the number of bytes read
  // (0 when none came in time) or -1 when the device failed.
  virtual long read(uint8_t* buffer, size_t n) = 0;
  // Waits up to `wait_ms` ticks for a byte, then returns at once with what is
  // there (at most n bytes) without waiting for more: the primitive a caller
  // with limits of its own (a limit per byte, say) reads in blocks with.
  // Returns the number of bytes read, 0 when none came within the wait, or -1
  // when the device failed or hung up. The port's time-outs do not apply and
  // are left as they were. Implemented on `read` and the time-outs; a port
  // may do it more directly.
  virtual long read_some(uint8_t* buffer, size_t n, uint32_t wait_ms);
  // Writes n bytes under the write time-out. Returns the number written
  // (fewer than n on a time-out) or -1 when the device failed.
  virtual long write(const uint8_t* data, size_t n) = 0;
  // Discards received and/or unsent bytes.
  virtual bool purge(bool receive, bool transmit) = 0;
  // Blocks until every written byte has left the transmitter.
  virtual bool wait_transmitter_empty() = 0;
  // Sends one byte ahead of anything queued.
  virtual bool transmit_char(uint8_t byte) = 0;
  virtual bool flush() = 0;
  // Bytes received and not yet read.
  virtual size_t bytes_waiting() = 0;
  // Blocks until a byte can be read or `timeout_ms` ticks pass; true if readable.
  virtual bool wait_readable(uint32_t timeout_ms) = 0;
  virtual int native_handle() const = 0;
};

// Maps a Windows port name to the Linux device path (see above).
std::string resolve_serial_port_name(std::string_view name);

// The Windows name of port number n (1 = "COM1"; from 10 on "\\.\COMn").
std::string windows_com_name(int number);

// True when `name` (a Windows port name or a path, as for open_serial_port)
// names the device `port` has open, also through another name or link. A
// library asks before it opens a port again, so that a handle it still holds
// does not lock out its own next open.
bool is_same_device(const SerialPort& port, std::string_view name);

// Opens the port by its Windows name (or path), exclusively, in raw binary
// mode at 9600 8N1 with no time-outs. Returns nullptr and sets `result` on
// failure.
std::unique_ptr<SerialPort> open_serial_port(std::string_view name, OpenResult& result);

// Why an open failed, for a library's trace: the device path tried and the
// cause in words ("No such file or directory", "held by another program").
struct OpenFailure {
  std::string path;
  std::string reason;
};

// The trace line of an open that failed: "open COM3 (/dev/ttyS2) failed:
// No such file or directory", without the parentheses when no path is known.
std::string failed_open_line(std::string_view name, std::string_view path, std::string_view reason);

// As above, and on failure also says which device was tried and why it could
// not be opened.
std::unique_ptr<SerialPort> open_serial_port(std::string_view name, OpenResult& result,
                                             OpenFailure& failure);

}  // namespace platform
