#include "openers.h"

#include <array>
#include <string>

#include "corvil.h"
#include "frame.h"
#include "link.h"
#include "link_state.h"
#include "open_trace.h"
#include "platform/clock.h"
#include "reader_commands.h"

namespace corvil {
namespace {

constexpr int16_t kFirstParallelBase = 101;
constexpr uint32_t kDefaultBaud = 9600;
constexpr uint32_t kQueueBytes = 1024;
constexpr uint32_t kProbedQueueBytes = 2124;

constexpr std::array<uint32_t, 9> kReaderSpeeds = {1200,  2400,  4800,  9600,  19200,
                                                   28800, 38400, 57600, 115200};

bool is_reader_speed(uint32_t baud) {
  for (uint32_t s : kReaderSpeeds)
    if (s == baud) return true;
  return false;
}

// Ports 0..19 are COM1..COM20; 20..100 and negative ports are COM1.
std::string com_name_for(int16_t port) {
  return platform::windows_com_name(port >= 0 && port <= 19 ? port + 1 : 1);
}

// The read time-out multiplier follows the speed asked for (before it is
// validated): slow lines need longer per byte.
uint32_t probed_read_multiplier(uint32_t baud) {
  // The two exact matches come first because both rates would also pass the range test below.
  // 19200 gives 200 and 28800 gives 150.
  if (baud == 4800) return 600;
  if (baud == 9600) return 300;
  if (baud <= 22800) return 200;
  return 150;
}

// Here `baud` is no speed but picks the transfer mode: 1 gives the byte handle, any other value
// the nibble handle. `port` itself is the I/O base address.
int32_t open_parallel(int16_t port, uint32_t baud) {
  lpt_open(static_cast<uint16_t>(port));
  return baud == 1 ? kLptByte : kLptNibble;
}

int32_t open_serial(int16_t port, uint32_t baud, uint32_t queue_bytes,
                    uint32_t read_multiplier_ms) {
  const std::string name = com_name_for(port);
  platform::OpenResult result;
  platform::OpenFailure failure;
  auto serial = platform::open_serial_port(name, result, failure);
  if (!serial) {
    trace_open_failure(name, failure);
    return result == platform::OpenResult::access_denied ? kAccessDenied : kPortFailed;
  }
  serial->set_queue_sizes(queue_bytes, queue_bytes);
  serial->set_timeouts({.read_interval_ms = 200,
                        .read_total_multiplier_ms = read_multiplier_ms,
                        .read_total_constant_ms = 0,
                        .write_total_multiplier_ms = 0,
                        .write_total_constant_ms = 200});
  platform::LineSettings settings;
  if (!serial->get_settings(settings)) {
    trace_step_failure(name, failure.path, "reading the line settings", kPortFailed);
    return kPortFailed;
  }
  settings.baud = is_reader_speed(baud) ? baud : kDefaultBaud;
  settings.data_bits = 8;
  settings.parity = platform::Parity::none;
  settings.stop_bits = platform::StopBits::one;
  settings.xon_xoff_in = settings.xon_xoff_out = false;
  if (!serial->set_settings(settings)) {  // closed with `serial`
    trace_step_failure(name, failure.path, "setting the line", kPortFailed);
    return kPortFailed;
  }
  serial->purge(true, true);
  return link().serial_ports.add(std::move(serial));
}

// Closes every serial port the library holds on the device `port` names.
// The lock a held port keeps (the open is exclusive) would otherwise refuse
// the new open with -149, and go on refusing it for the rest of the process.
void close_held_ports_on(int16_t port) {
  const std::string name = com_name_for(port);
  link().serial_ports.remove_if(
      [&](const platform::SerialPort& held) { return platform::is_same_device(held, name); });
}

}  // namespace

int32_t open_port(int16_t port, uint32_t baud) {
  if (port >= kFirstParallelBase) return open_parallel(port, baud);
  return open_serial(port, baud, kQueueBytes, 200);
}

int32_t open_port_probed(int16_t port, uint32_t baud) {
  unsigned char version[18] = {};
  if (port >= kFirstParallelBase) {
    int32_t handle = open_parallel(port, baud);
    if (Status s = srd_ver(handle, 10, version); s != kOk) {
      int16_t state = 0;
      if (get_status0(handle, &state) != kStatus83) {
        trace_step_failure(parallel_port_name(static_cast<uint16_t>(port)), {},
                           "asking the reader for its version", s);
        close_port(handle);
        return kPortFailed;
      }
    }
    if (handle == kLptNibble && std::equal(version, version + 4, "SRD1")) {
      link().ext_reader = true;
    }
    return handle;
  }
  int32_t handle = open_serial(port, baud, kProbedQueueBytes, probed_read_multiplier(baud));
  if (handle < 0) return handle;
  Status s = srd_ver(handle, 10, version);
  if (reader_answered(s)) return handle;
  const std::string name = com_name_for(port);
  trace_step_failure(name, platform::resolve_serial_port_name(name),
                     "asking the reader for its version", s);
  close_port(handle);
  return s;
}

bool close_port(int32_t handle) {
  if (is_parallel_handle(handle)) {
    // On Linux the port is claimed through ppdev, and a claim kept after
    // closing would lock every other program out of the port.
    link().release_parallel_port();
    return true;
  }
  return link().serial_ports.remove(handle);
}

// Only the host's side changes; the reader keeps its speed until set_baud reaches it.
bool set_port_speed(int32_t handle, uint32_t baud) {
  platform::SerialPort* port = link().serial_ports.find(handle);
  if (!port) return false;
  platform::LineSettings settings;
  if (!port->get_settings(settings)) return false;
  settings.baud = baud;
  return port->set_settings(settings);
}

// The handle matters as much as the mode byte, since lpt_receive reads the reply as bytes or
// nibbles according to it.
Status set_lpt_mode(int32_t handle, bool byte_mode) {
  const uint8_t mode = byte_mode ? 0xF0 : 0x0F;
  CommandFrame frame(kWriteConfig, {kReaderChannel, 0, 0, 0, 0, mode});
  ServiceReply reply;
  return transact(handle, frame, reply);
}

}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_API int32_t CORVIL_CALL ic_init(int16_t port, uint32_t baud) {
  LinkState& state = link();
  state.link_mode = kLinkUsb;
  // A second ic_init replaces the device opened by the first, also when it
  // falls back to a port: the earlier device is closed either way.
  state.usb.reset();
  platform::OpenFailure usb_failure;
  if (auto usb = platform::open_usb_reader(usb_failure)) {
    state.usb = std::move(usb);
    state.usb_handle = state.next_usb_handle();
    return state.usb_handle;
  }
  trace_open_failure("USB reader", usb_failure);
  state.link_mode = kLinkPort;
  // A host that opens again after an error without ic_exit gets the port
  // back: the earlier handle on it is closed (and refused from then on).
  if (port < kFirstParallelBase) close_held_ports_on(port);
  int32_t result = open_port_probed(port, baud);
  if (result > 0) return result;
  state.link_mode = kLinkNone;
  return result;
}

CORVIL_API int16_t CORVIL_CALL ic_exit(int32_t handle) {
  LinkState& state = link();
  // A serial port is closed whatever link_mode says: an ic_init that failed
  // or chose USB after the port was opened must not leave it open (and
  // locked against every later open) for the rest of the process.
  const bool usb_handle = state.link_mode == kLinkUsb && state.usb && handle == state.usb_handle;
  if (!usb_handle && state.serial_ports.remove(handle)) return kOk;
  switch (state.link_mode) {
    case kLinkUsb:
      if (state.usb && handle == state.usb_handle) state.usb.reset();
      return kOk;
    case kLinkPort:
      return close_port(handle) ? kOk : kPortFailed;
    default:
      return kNoReader;
  }
}

// Brings a reader at an unknown speed to `baud`: try that speed, search others from the host's
// side, then reprogram the reader and follow it. Failures after opening go through `fail`, which
// closes the port and restores the mode.
CORVIL_API int32_t CORVIL_CALL auto_init(int16_t port, uint32_t baud) {
  LinkState& state = link();
  const int8_t previous_mode = state.link_mode;
  state.link_mode = kLinkPort;
  auto fail = [&](int32_t handle, int32_t code) {
    close_port(handle);
    state.link_mode = previous_mode;
    return code;
  };

  int32_t handle = open_port(port, baud);
  if (handle < 0) {
    state.link_mode = previous_mode;
    return handle;
  }
  int16_t card_state = 0;
  if (reader_answered(get_status0(handle, &card_state))) return handle;

  // Speeds a reader is commonly left at; 9600 is worth a second try.
  constexpr uint32_t kSearch[] = {9600, 115200, 19200, 9600, 57600};
  bool found = false;
  for (uint32_t speed : kSearch) {
    if (!set_port_speed(handle, speed)) return fail(handle, kPortFailed);
    if (reader_answered(get_status0(handle, &card_state))) {
      found = true;
      break;
    }
  }
  if (!found) return fail(handle, kNothingFound);

  // The order matters: the reader must get the command at the speed just found, and only then may
  // the host's side move. The status request below decides whether the change worked, not this
  // call's result.
  set_baud(handle, baud);
  platform::sleep_ms(5);
  if (!set_port_speed(handle, baud)) return fail(handle, kPortFailed);
  Status s = get_status0(handle, &card_state);
  if (reader_answered(s)) return handle;
  return fail(handle, s);
}

// Gives the rate for a serial port, 0 (nibble) or 1 (byte) for a parallel one, or an error code.
// The mode is put back on every path.
CORVIL_API int32_t CORVIL_CALL chk_baud(int16_t port) {
  LinkState& state = link();
  const int8_t previous_mode = state.link_mode;
  state.link_mode = kLinkPort;
  int16_t card_state = 0;
  // Opens, asks for the status once, closes.
  auto answers = [&](int32_t handle) {
    Status s = get_status0(handle, &card_state);
    close_port(handle);
    return reader_answered(s);
  };
  int32_t result = kNothingFound;

  if (port >= 100) {
    int32_t handle = open_port(port, 0);
    if (handle > 0 && answers(handle)) {
      result = 0;
    } else {
      platform::sleep_ms(2000);
      handle = open_port(port, 1);
      result = handle > 0 && answers(handle) ? 1 : kNothingFound;
    }
    state.link_mode = previous_mode;
    return result;
  }

  int32_t handle = open_port(port, 9600);
  if (handle < 0) {
    state.link_mode = previous_mode;
    return handle;
  }
  if (answers(handle)) {
    state.link_mode = previous_mode;
    return 9600;
  }
  // 9600 is missing because it was just tried. If no rate answers, the pauses alone add up to 8 x
  // 500 ms = 4 s.
  constexpr uint32_t kSearch[] = {115200, 19200, 28800, 38400, 57600, 4800, 2400, 1200};
  for (uint32_t speed : kSearch) {
    handle = open_port_probed(port, speed);
    if (handle > 0) {
      close_port(handle);
      result = static_cast<int32_t>(speed);
      break;
    }
    platform::sleep_ms(500);
  }
  state.link_mode = previous_mode;
  return result;
}

CORVIL_API int32_t CORVIL_CALL Init_45(int16_t port) {
  LinkState& state = link();
  const int8_t previous_mode = state.link_mode;
  state.link_mode = kLinkPort;
  open_parallel(port, 0);
  struct Try {
    int32_t handle;
    bool byte_mode;
  };
  constexpr Try kTries[] = {
      {kLptByte, true}, {kLptByte, true}, {kLptNibble, false}, {kLptNibble, false}};
  for (size_t i = 0; i < std::size(kTries); ++i) {
    if (set_lpt_mode(kTries[i].handle, kTries[i].byte_mode) == kOk) return kTries[i].handle;
    if (i + 1 < std::size(kTries)) platform::sleep_ms(800);
  }
  int16_t card_state = 0;
  Status s = get_status0(kLptNibble, &card_state);
  if (reader_answered(s)) return kLptNibble;
  trace_step_failure(parallel_port_name(static_cast<uint16_t>(port)), {},
                     "finding the parallel mode", s);
  close_port(kLptNibble);
  state.link_mode = previous_mode;
  return kPortFailed;
}

}  // extern "C"
