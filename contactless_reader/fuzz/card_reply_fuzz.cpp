// Fuzz target for what the card functions do with a reader's replies: the
// Mifare Classic operations (card type, serial, size byte, block data, value
// blocks and 16-bit copies, the seven-byte serial), the one-call
// transactions that chain up to fourteen exchanges and compare what they
// read, and the processor card and SAM channel, whose reply data go to the
// caller unchanged.
//
// The reader is played from the input as in ferrund_reply_fuzz (see
// player_port.h). Input layout:
//   byte 0  bits 0-1: the check mode (XOR, CRC-16, CRC-8, CRC-8); bit 2:
//           raw line (go-ahead and receipt from the input too)
//   byte 1  the exported call (or, for the last value, all of them in turn)
//   bytes 2-3  the call's argument (block, mode, amount, count)
//   the rest   the bytes the reader sends
//
// Every output has exactly its documented size between guard bytes; a call
// that fails leaves its outputs as they were (rf_get_snr may have written
// bytes 0-2 before its second read failed); a call's result is one of the
// codes ferrund.h lists; a success rests on a last reply the library
// answered with its receipt, except where the last step's result does not
// count (rf_HL_read ignores how its closing halt went).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ferrund.h"
#include "frame_codec.h"
#include "link_state.h"
#include "platform/clock.h"
#include "player_port.h"
#include "reader_ports.h"

namespace {

using namespace ferrund;
using ferrund_fuzz::Guarded;
using ferrund_fuzz::PlayerPort;

constexpr uint8_t kModes[4] = {kCheckXor, kCheckCrc16, kCheckCrc8, kCheckCrc8};

struct Call {
  ReaderHandle handle;
  PlayerPort* port;
  uint16_t arg;
  uint8_t low() const { return static_cast<uint8_t>(arg); }
  uint8_t high() const { return static_cast<uint8_t>(arg >> 8); }
};

bool known_result(StatusCode result) {
  switch (result) {
    case FERRUND_OK:
    case FERRUND_E_NO_LINK:
    case FERRUND_E_SHORT_REPLY:
    case FERRUND_E_ARGUMENT:
    case FERRUND_E_CONFIG_NOT_SENT:
    case FERRUND_E_NOT_VALUE_BLOCK:
    case FERRUND_E_VALUE_UNREADABLE:
    case FERRUND_E_VALUE_TOO_SMALL:
    case FERRUND_E_VALUE_OVERFLOW:
    case FERRUND_E_VERIFY:
      return true;
    default:
      return result >= 1 && result <= 255;
  }
}

enum class LastStep { counts, ignored };

void expect_result(const Call& call, StatusCode result, LastStep last = LastStep::counts) {
  if (!known_result(result)) std::abort();
  // A success rests on a last reply whose check verified, when the call's
  // result is that of its last step.
  if (result == FERRUND_OK && last == LastStep::counts && call.port->last_written() != kReceipt)
    std::abort();
}

// Outputs: guarded; untouched when the call failed.
void expect_outputs(const Call& call, StatusCode result, std::initializer_list<Guarded*> outputs,
                    LastStep last = LastStep::counts) {
  expect_result(call, result, last);
  for (Guarded* out : outputs) {
    out->check();
    if (result != FERRUND_OK) out->check_untouched();
  }
}

template <typename T>
T* as(Guarded& buffer) {
  return reinterpret_cast<T*>(buffer.area());
}

const unsigned char kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kBlock[16] = {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x10};
const char kBlockHex[] = "10010203040506070809a0B0c0D0E010";
const char kKeyHex[] = "FFffFF101010";

void request(const Call& call) {
  Guarded type(2);
  expect_outputs(call, rf_request(call.handle, call.low(), as<uint16_t>(type)), {&type});
}

void anticollision(const Call& call) {
  Guarded serial(4);
  expect_outputs(call, rf_anticoll(call.handle, call.low(), as<uint32_t>(serial)), {&serial});
}

void select(const Call& call) {
  Guarded size(1);
  expect_outputs(call, rf_select(call.handle, call.arg, size.area()), {&size});
}

void read_block(const Call& call) {
  Guarded data(16);
  expect_outputs(call, rf_read(call.handle, call.low(), data.area()), {&data});
}

void read_hex(const Call& call) {
  Guarded text(33);
  const StatusCode result = rf_read_hex(call.handle, call.low(), text.text());
  expect_outputs(call, result, {&text});
  if (result == FERRUND_OK && text.text()[32] != '\0') std::abort();
}

void card(const Call& call) {
  Guarded serial(4);
  expect_outputs(call, rf_card(call.handle, call.low(), as<uint32_t>(serial)), {&serial});
}

void seven_byte_serial(const Call& call) {
  Guarded serial(7);
  const StatusCode result = rf_get_snr(call.handle, serial.area());
  expect_result(call, result);
  serial.check();
  if (result != FERRUND_OK) serial.check_untouched(3);
}

void read_value(const Call& call) {
  Guarded value(4);
  expect_outputs(call, rf_readval(call.handle, call.low(), as<uint32_t>(value)), {&value});
}

void read_short_value(const Call& call) {
  Guarded value(2);
  expect_outputs(call, rf_readval_ml(call.handle, as<uint16_t>(value)), {&value});
}

void change_value(const Call& call) {
  const uint32_t amount = call.high();
  switch (call.low() % 5) {
    case 0:
      expect_result(call, rf_increment(call.handle, 5, amount));
      break;
    case 1:
      expect_result(call, rf_decrement(call.handle, 5, amount));
      break;
    case 2:
      expect_result(call, rf_decrement_ml(call.handle, static_cast<uint16_t>(amount)));
      break;
    case 3:
      expect_result(call, rf_initval(call.handle, 5, amount));
      break;
    default:
      expect_result(call, rf_initval_ml(call.handle, static_cast<uint16_t>(amount)));
      break;
  }
}

void card_commands(const Call& call) {
  switch (call.low() % 9) {
    case 0:
      expect_result(call, rf_load_key(call.handle, call.high() & 7, call.high(), kKey));
      break;
    case 6:
      expect_result(call, rf_load_key_hex(call.handle, call.high() & 7, call.high(), kKeyHex));
      break;
    case 7:
      expect_result(
          call, rf_authentication_2(call.handle, call.high() & 7, call.high() >> 3, call.high()));
      break;
    case 8:
      expect_result(call, rf_write_hex(call.handle, call.high(), kBlockHex));
      break;
    case 1:
      expect_result(call, rf_authentication(call.handle, call.high() & 7, 1));
      break;
    case 2:
      expect_result(call, rf_write(call.handle, call.high(), kBlock));
      break;
    case 3:
      expect_result(call,
                    rf_changeb3(call.handle, call.high() & 0x3F, kKey, 0, 0, 0, 1, 0x69, kKey));
      break;
    case 4:
      expect_result(call, rf_config(call.handle, call.high(), 0));
      break;
    case 5:
      expect_result(call, rf_halt(call.handle));
      break;
  }
}

void high_level_read(const Call& call) {
  // Data read twice alike are the result, however the halt after them went.
  Guarded out(20), serial(4);
  const StatusCode read = rf_HL_read(call.handle, call.high(), call.low(), 0x04030201, out.area(),
                                     as<uint32_t>(serial));
  expect_outputs(call, read, {&out, &serial}, LastStep::ignored);
  if (read == FERRUND_OK && std::memcmp(out.area() + 16, serial.area(), 4) != 0) std::abort();
  Guarded text(33), serial2(4);
  const StatusCode hex = rf_HL_readhex(call.handle, call.high(), call.low(), 0x04030201,
                                       text.text(), as<uint32_t>(serial2));
  expect_outputs(call, hex, {&text, &serial2}, LastStep::ignored);
  if (hex == FERRUND_OK && text.text()[32] != '\0') std::abort();
}

void high_level_authentication(const Call& call) {
  expect_result(call, rf_HL_authentication(call.handle, call.high(), 0x04030201, call.low() & 7,
                                           call.low() >> 3));
}

void high_level_write(const Call& call) {
  uint32_t serial = 0x04030201;
  expect_result(call, rf_HL_write(call.handle, call.high(), call.low(), &serial, kBlock));
  expect_result(call, rf_HL_writehex(call.handle, call.high(), call.low(), &serial, kBlockHex));
  expect_result(call, rf_HL_initval(call.handle, call.high(), call.low() & 0x3F, 100, &serial));
  expect_result(call, rf_check_write(call.handle, serial, call.high() & 7, call.low(), kBlock));
  expect_result(call,
                rf_check_writehex(call.handle, serial, call.high() & 7, call.low(), kBlockHex));
}

void high_level_value(const Call& call) {
  Guarded value(4), serial(4);
  const auto change = (call.high() & 1) ? rf_HL_increment : rf_HL_decrement;
  expect_outputs(call,
                 change(call.handle, call.high(), call.low(), call.low(), 0x04030201,
                        as<uint32_t>(value), as<uint32_t>(serial)),
                 {&value, &serial});
}

void processor_card(const Call& call) {
  Guarded reply(FERRUND_MAX_REPLY_DATA);
  uint8_t block[256] = {};
  std::memset(block, 0x10, sizeof block);
  StatusCode result = FERRUND_OK;
  switch (call.low() % 8) {
    case 0:
      result = rf_pro_rst(call.handle, reply.area());
      break;
    case 1:
      block[3] = call.high();
      result = rf_pro_trn(call.handle, block, reply.area());
      break;
    case 2:
      result = rf_cpu_rst(call.handle, call.high(), reply.area());
      break;
    case 3:
      block[2] = call.high();
      result = rf_cpu_trn(call.handle, block, reply.area());
      break;
    case 4:
      result = rf_sam_rst(call.handle, call.high(), reply.area());
      break;
    case 5:
      block[2] = call.high();
      result = rf_sam_trn(call.handle, block, reply.area());
      break;
    case 6:
      result = mf2_protocol(call.handle, call.arg, call.high() % 20, block);
      expect_result(call, result);
      return;
    default:
      expect_result(call, rf_pro_halt(call.handle));
      expect_result(call, rf_sam_off(call.handle));
      return;
  }
  expect_outputs(call, result, {&reply});
}

using Scenario = void (*)(const Call&);
constexpr Scenario kScenarios[] = {request,
                                   anticollision,
                                   select,
                                   read_block,
                                   read_hex,
                                   card,
                                   seven_byte_serial,
                                   read_value,
                                   read_short_value,
                                   change_value,
                                   card_commands,
                                   high_level_read,
                                   high_level_write,
                                   high_level_value,
                                   processor_card,
                                   high_level_authentication};
constexpr size_t kScenarioCount = sizeof kScenarios / sizeof kScenarios[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScaledClock instant(1000000);
  platform::ScopedClock use(instant);
  if (size < 4) return 0;
  const uint8_t mode = kModes[data[0] & 3];
  const bool raw = (data[0] & 4) != 0;
  const uint8_t pick = data[1];
  const uint16_t arg = static_cast<uint16_t>(data[2] | data[3] << 8);

  link_state() = LinkState{};
  link_state().check_mode = mode;
  auto port = std::make_unique<PlayerPort>(data + 4, size - 4, raw);
  PlayerPort* player = port.get();
  const Call call{register_port(std::move(port)), player, arg};
  if (pick % (kScenarioCount + 1) == kScenarioCount) {
    for (Scenario scenario : kScenarios) scenario(call);
  } else {
    kScenarios[pick % (kScenarioCount + 1)](call);
  }
  close_port(call.handle);
  return 0;
}
