// Result codes in words (ferrund_strerror): one row per code any export
// returns.
#include "result_texts.h"

#include <array>

#include "ferrund.h"
#include "result_codes.h"

namespace ferrund {
namespace {

constexpr std::array<ResultText, 16> kRows = {{
    {FERRUND_OK, "FERRUND_OK", "success"},
    {kNotHex, "", "a character that is not a hex digit, or an odd digit count (a_hex)"},
    {FERRUND_E_CONFIG_NOT_SENT, "FERRUND_E_CONFIG_NOT_SENT",
     "the configuration command cannot be sent to the reader (rf_config)"},
    {FERRUND_E_NO_LINK, "FERRUND_E_NO_LINK",
     "the reader does not answer, or the handle is not an open reader"},
    {FERRUND_E_SHORT_REPLY, "FERRUND_E_SHORT_REPLY",
     "the reader's reply carries fewer data bytes than the command's reply holds"},
    {FERRUND_E_OPEN, "FERRUND_E_OPEN", "the port cannot be opened, or no reader answers on it"},
    {FERRUND_E_GET_SETTINGS, "FERRUND_E_GET_SETTINGS", "the port's settings cannot be read"},
    {FERRUND_E_SET_SETTINGS, "FERRUND_E_SET_SETTINGS", "the port's settings cannot be set"},
    {FERRUND_E_CLOSE, "FERRUND_E_CLOSE", "the handle to close is not an open reader"},
    {FERRUND_E_ACCESS_DENIED, "FERRUND_E_ACCESS_DENIED", "another program holds the port"},
    {FERRUND_E_ARGUMENT, "FERRUND_E_ARGUMENT",
     "an argument is out of range or not valid (or a 16-bit value block holds no valid copy, or "
     "the key-load code file is invalid)"},
    {FERRUND_E_NOT_VALUE_BLOCK, "FERRUND_E_NOT_VALUE_BLOCK",
     "the block is not in value format, or the value is 0xFFFFFFFF, which that format cannot "
     "hold"},
    {FERRUND_E_VALUE_UNREADABLE, "FERRUND_E_VALUE_UNREADABLE", "the value block cannot be read"},
    {FERRUND_E_VALUE_TOO_SMALL, "FERRUND_E_VALUE_TOO_SMALL",
     "the value is smaller than the amount to take off"},
    {FERRUND_E_VALUE_OVERFLOW, "FERRUND_E_VALUE_OVERFLOW",
     "the increment would make the value 0xFFFFFFFF"},
    {FERRUND_E_VERIFY, "FERRUND_E_VERIFY",
     "what was read back differs from what was written, or the two copies of a value differ"},
}};

constexpr int kFirstReaderStatus = 1;
constexpr int kLastReaderStatus = 255;
constexpr const char* kReaderStatus =
    "the reader refused or failed the command (its status byte, whose meaning is the reader's; "
    "after three replies that failed their check, the byte that closed the last one)";
constexpr const char* kUnknown = "unknown result code: libferrund returns no such code";

}  // namespace

std::span<const ResultText> result_texts() {
  return kRows;
}

}  // namespace ferrund

extern "C" const char* ferrund_strerror(int result) {
  for (const ferrund::ResultText& row : ferrund::kRows) {
    if (row.code == result) return row.text;
  }
  if (result >= ferrund::kFirstReaderStatus && result <= ferrund::kLastReaderStatus) {
    return ferrund::kReaderStatus;
  }
  return ferrund::kUnknown;
}
