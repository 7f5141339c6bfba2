// Every code an export returns, with its meaning. Values are shared: 0 and 1
// are also the failure and success of HM_OpenCommPort, HM_CloseCommPort and
// HC_putch, and the modem functions answer with codes of their own from 0 up,
// so a row tells each meaning its value has.
#include "result_codes.h"

#include "quillon.h"

namespace quillon {
namespace {

// Give each value a single row: result_text stops at the first match, so the text of a second row
// with the same value would not be found. A new constant that shares a value joins the names of
// the existing row, and its meaning goes into that row's text, with the function or group it
// belongs to, since the number alone does not tell which export returned it.
constexpr ResultCode kResultCodes[] = {
    {QUILLON_OK,
     {"QUILLON_OK", "QUILLON_MODEM_OK"},
     "done (modem: OK; HM_OpenCommPort, HM_CloseCommPort, HC_putch: failed)"},
    {QUILLON_MORE_BLOCKS,
     {"QUILLON_MORE_BLOCKS", "QUILLON_TESTER_STREAMED", "QUILLON_MODEM_CONNECT"},
     "a block moved, call again (tester download: file streamed; modem: CONNECT; "
     "HM_OpenCommPort, HM_CloseCommPort, HC_putch: done)"},
    {QUILLON_REFUSED,
     {"QUILLON_REFUSED", "QUILLON_MODEM_RING"},
     "the terminal refused with result 1 (modem: RING)"},
    {QUILLON_NAK,
     {"QUILLON_NAK", "QUILLON_MODEM_NO_CARRIER"},
     "NAK on every send, or too many bad frames (modem: NO CARRIER)"},
    {QUILLON_TIMEOUT,
     {"QUILLON_TIMEOUT", "QUILLON_MODEM_ERROR"},
     "time-out: no reply in time, or the port is not open (modem: ERROR)"},
    {QUILLON_UNEXPECTED_REPLY, {"QUILLON_UNEXPECTED_REPLY"}, "unexpected reply"},
    {QUILLON_BAD_FRAMES,
     {"QUILLON_BAD_FRAMES", "QUILLON_MODEM_NO_DIALTONE"},
     "more than 10 frames with a bad check (modem: NO DIALTONE)"},
    {QUILLON_NOTHING_TO_SEND,
     {"QUILLON_NOTHING_TO_SEND", "QUILLON_MODEM_BUSY"},
     "nothing to send (modem: BUSY)"},
    {QUILLON_MODEM_NO_ANSWER, {"QUILLON_MODEM_NO_ANSWER"}, "modem: NO ANSWER"},
    {QUILLON_NOT_WOKEN, {"QUILLON_NOT_WOKEN"}, "the terminal cannot be woken from power saving"},
    {QUILLON_TEXT_TOO_LONG,
     {"QUILLON_TEXT_TOO_LONG"},
     "too long: the text for the buffer, the listing, the host path or the host file"},
    {QUILLON_MODEM_DELAYED, {"QUILLON_MODEM_DELAYED"}, "modem: DELAYED"},
    {QUILLON_MODEM_BLACKLISTED, {"QUILLON_MODEM_BLACKLISTED"}, "modem: BLACKLISTED"},
    {QUILLON_MODEM_FAX, {"QUILLON_MODEM_FAX"}, "modem: FAX"},
    {QUILLON_MODEM_DATA, {"QUILLON_MODEM_DATA"}, "modem: DATA"},
    {QUILLON_MODEM_CARRIER, {"QUILLON_MODEM_CARRIER"}, "modem: CARRIER"},
    {QUILLON_RESULT_1,
     {"QUILLON_RESULT_1", "QUILLON_NO_FILE"},
     "no such file, or the terminal refused with result 1"},
    {QUILLON_RESULT_2, {"QUILLON_RESULT_2"}, "the terminal refused with result 2"},
    {QUILLON_NO_FREE_NAME, {"QUILLON_NO_FREE_NAME"}, "no free host file name for the upload"},
    {QUILLON_HOST_FILE_ERROR,
     {"QUILLON_HOST_FILE_ERROR"},
     "the host file cannot be opened, written or read"},
    {QUILLON_NO_PROGRAM, {"QUILLON_NO_PROGRAM"}, "the terminal names no program"},
    {QUILLON_EXE_SIZE_1, {"QUILLON_EXE_SIZE_1"}, "program size refused with result 1"},
    {QUILLON_EXE_SIZE_2, {"QUILLON_EXE_SIZE_2"}, "program size refused with result 2"},
    {QUILLON_UPLOAD_MODE_REFUSED, {"QUILLON_UPLOAD_MODE_REFUSED"}, "upload mode refused"},
    {QUILLON_MODEM_NO_RESULT,
     {"QUILLON_MODEM_NO_RESULT"},
     "modem: no answer line in time, or no result word fits it"},
    {QUILLON_NO_TRANSFER, {"QUILLON_NO_TRANSFER"}, "no transfer in progress"},
};

}  // namespace

// The span views the constant table itself, so it stays valid for the life of the program and a
// new row appears in it without a count to update.
std::span<const ResultCode> result_codes() {
  return kResultCodes;
}

// Meant for result codes only. HC_getch returns a byte and HM_delay a number of ticks, yet a value
// equal to some row's would still get that row's text. The 1 that HM_OpenCommPort returns on
// success finds the row of QUILLON_MORE_BLOCKS, whose text names both meanings.
const char* result_text(int32_t value) {
  for (const ResultCode& row : kResultCodes) {
    if (row.value == value) return row.text;
  }
  // Reached when no row has the value, for example after a code was added to the exports but not
  // to the table.
  return kUnknownResultText;
}

}  // namespace quillon
