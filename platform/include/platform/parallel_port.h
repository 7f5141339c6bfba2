// The three registers of a PC parallel port (data at base, status at base+1,
// control at base+2), reached through Linux ppdev instead of direct port I/O.
//
// The port whose I/O base is `io_base` is found by scanning
// /proc/sys/dev/parport/parport*/base-addr; the environment variable
// `PARPORT_<base in hex>` (for example PARPORT_378=/dev/parport1) overrides
// the search. When no port can be claimed, reads behave like an empty bus
// (every register reads 0xFF) and writes go nowhere, as on a PC without the
// card; the caller's handshakes then time out.
//
// Tests and simulators replace the hardware with `set_parallel_port_factory`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class ParallelPort {
 public:
  virtual ~ParallelPort() = default;
  virtual void write_data(uint8_t value) = 0;
  virtual uint8_t read_data() = 0;
  virtual uint8_t read_status() = 0;
  // Bit 5 (0x20) turns the data lines around for input, as on a
  // bidirectional port.
  virtual void write_control(uint8_t value) = 0;
  // Gives the CPU away briefly between two polls of the status register.
  virtual void pause_between_polls() = 0;
};

using ParallelPortFactory = std::function<std::unique_ptr<ParallelPort>(uint16_t io_base)>;

// Opens the port at `io_base`; never null (see above for a missing port).
std::unique_ptr<ParallelPort> open_parallel_port(uint16_t io_base);

struct OpenFailure;  // serial_port.h

// As above; when no port could be claimed (the empty-bus stand-in is
// returned) also says why, for the library's trace: the ppdev device tried
// (empty when none has that base) and the cause in words. Both stay empty
// when the port was claimed or a test's factory made it.
std::unique_ptr<ParallelPort> open_parallel_port(uint16_t io_base, OpenFailure& failure);

// Replaces how ports are opened (nullptr restores ppdev). Not thread-safe.
void set_parallel_port_factory(ParallelPortFactory factory);

}  // namespace platform
