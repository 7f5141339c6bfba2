// Transports for the simulated reader: a serial reader and a USB reader on
// pseudo-terminals (each served by a thread of its own), and a register-level
// parallel-port reader (served synchronously by the caller's register
// accesses).
//
// Common to the pseudo-terminal links: bytes before a 0xAA start byte are
// dropped; a partial frame that stalls for more than kStallDiscardMs real
// milliseconds is discarded; the reply to each complete frame is written in
// one piece (after the slow-reply delay of an injected fault). Setting the
// environment variable CORVIL_SIM_DEBUG=1 logs every frame in hex on standard
// error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvil_sim/reader.h"
#include "platform/parallel_port.h"

namespace corvil_sim {

inline constexpr uint32_t kStallDiscardMs = 500;

class PtyServer;  // the thread that serves one pseudo-terminal

// Serial reader on a pseudo-terminal. It honours the host's line speed: every
// byte that arrives while the speed the host set on its side differs from the
// reader's own speed is dropped, as a real reader sees only garbage then.
// After 0xB1 it replies at the old speed, then switches.
// How fast the simulated line carries bytes.
enum class LinePace {
  kInstant,    // as fast as the pseudo-terminal goes (tests)
  kLineSpeed,  // at the reader's serial speed, 10 bit times per byte, both
               // ways: a command is answered once its last byte would have
               // arrived, and reply bytes leave one bit-time slot apart
               // (benchmarks that compare with the wire time)
};

class SerialLink {
 public:
  explicit SerialLink(Reader& reader, LinePace pace = LinePace::kInstant);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;
  // Path of the pseudo-terminal's slave side: point COMn at it.
  const std::string& device_path() const;

 private:
  std::unique_ptr<PtyServer> server_;
};

// USB reader channel: the same model on a pseudo-terminal without the speed
// check. Point CORVIL_USB_DEVICE at `device_path()`; the host writes one whole
// frame and reads one reply frame.
class UsbLink {
 public:
  explicit UsbLink(Reader& reader);
  ~UsbLink();
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;
  const std::string& device_path() const;

 private:
  std::unique_ptr<PtyServer> server_;
};

// Register-level parallel-port reader for platform::set_parallel_port_factory,
// for example
//   platform::set_parallel_port_factory(
//       [&reader](uint16_t) { return corvil_sim::make_parallel_port(reader); });
// Register reads and writes advance the reader's handshakes; there is no
// thread. Status bit 7 is the reader's signal line.
//
// Host to reader (control bit 5 clear), per byte: with control 0x0D the
// reader shows ready (bit 7 = 1); it latches the data register when control
// bit 1 rises (0x0F) and keeps bit 7 at 0 until bit 1 falls again. A change
// of control from a value with bit 5 set to one without starts a new frame.
// Reader to host (control bit 5 set): control bit 1 rising (0x26 or 0x27)
// asks for the next unit, bit 1 falling (0x24 or 0x25) acknowledges it. The
// reader answers in its own mode (configuration high nibble) whatever the
// host's bit 0 says:
//   nibble mode: the unit is a nibble, low nibble first, on status bits 3-6
//     with bit 7 = 1; the data lines stay idle (0xFF).
//   byte mode: the unit is a byte on the data register with bit 7 = 1; the
//     status nibble lines stay idle (all ones).
// So a host waiting in the other mode reads 0xFF as the start byte.
// A reply the host gives up on is dropped when it starts its next frame; a
// restart asked for by 0xB1 happens then or once the whole reply was read.
// A silent fault leaves bit 7 low; a slow one holds it low for the delay.
std::unique_ptr<platform::ParallelPort> make_parallel_port(Reader& reader);

}  // namespace corvil_sim
