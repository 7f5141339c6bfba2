#include "result_texts.h"

#include <iterator>

#include "corvil.h"

namespace corvil {
namespace {

#define CONSTANT(name, text) \
  { name, #name, text }
#define READER_STATUS(status, text) \
  { -(status), nullptr, text }

// Where a reader status and a library code share a value (0x83 and -131,
// 0x84 and -132, 0x8B and -139), the row is the library's code and its text
// names both: the caller cannot tell them apart.
constexpr ResultText kResultTexts[] = {
    {0, nullptr, "success"},
    CONSTANT(CORVIL_E_NO_READER, "no reader open: ic_init was not called, or it failed"),
    CONSTANT(CORVIL_E_USB_SEND, "the USB reader took no request: it is unplugged or gone"),
    CONSTANT(CORVIL_E_READ, "reading from the serial port failed"),
    CONSTANT(CORVIL_E_WRITE,
             "writing to the port failed, or the bytes read back differ from those written"),
    READER_STATUS(0x82, "reader status 0x82: the reader or the card does not know the command"),
    CONSTANT(CORVIL_E_STATUS_83, "reader status 0x83: a reader answered, without the result"),
    CONSTANT(CORVIL_E_TIMEOUT,
             "no reply within the time limit, or a short block read (also reader status 0x84)"),
    CONSTANT(CORVIL_E_WRONG_CARD, "the card in the reader is of another type"),
    READER_STATUS(0x86, "reader status 0x86: no card in the reader"),
    CONSTANT(CORVIL_E_NEGATIVE_VALUE, "the stored value would go negative; nothing was written"),
    CONSTANT(CORVIL_E_PORT, "opening, setting up or closing the port failed"),
    READER_STATUS(0x89, "reader status 0x89: no card for that slot or channel"),
    CONSTANT(CORVIL_E_BCC,
             "the reply arrived damaged: its check byte (BCC) is wrong, or it brought fewer data "
             "bytes than asked for"),
    CONSTANT(CORVIL_E_REPLY_TOO_LONG,
             "the reply does not fit what the call can take; nothing of it was copied (also "
             "reader status 0x8B: the reader found the command frame broken)"),
    CONSTANT(CORVIL_E_NOT_FOUND,
             "no reader answered at any speed or parallel mode, or a text is not hexadecimal"),
    CONSTANT(CORVIL_E_START_BYTE, "no reply frame came back: the reply does not begin with 0x55"),
    CONSTANT(CORVIL_E_LENGTH, "a length or count argument is out of range; nothing was sent"),
    CONSTANT(CORVIL_E_ADDRESS, "an address or offset argument is out of range; nothing was sent"),
    READER_STATUS(0x91, "reader status 0x91: the address lies beyond the memory"),
    READER_STATUS(0x92, "reader status 0x92: wrong security code"),
    READER_STATUS(0x93, "reader status 0x93: the card is locked, no code attempts are left"),
    READER_STATUS(0x94, "reader status 0x94: the card's security code must be presented first"),
    CONSTANT(CORVIL_E_ACCESS_DENIED, "the serial port is held by another program"),
    CONSTANT(CORVIL_E_SLOT, "the card slot is outside 0 to 3; nothing was sent"),
};

#undef CONSTANT
#undef READER_STATUS

}  // namespace

const char* const kUnknownReaderStatusText =
    "unknown code: a reader status this library has no text for";
const char* const kUnknownResultText = "unknown code: not a result of this library";

std::span<const ResultText> result_texts() {
  return kResultTexts;
}

}  // namespace corvil

extern "C" CORVIL_API const char* CORVIL_CALL corvil_strerror(int result) {
  for (const corvil::ResultText& row : corvil::kResultTexts) {
    if (row.code == result) return row.text;
  }
  constexpr int kLowestReaderStatus = -255;
  if (result < 0 && result >= kLowestReaderStatus) return corvil::kUnknownReaderStatusText;
  return corvil::kUnknownResultText;
}
