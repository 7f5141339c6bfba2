#include "result_texts.h"

#include <iterator>

namespace parleto {
namespace {

// One row per code. The connect and the message operations share the
// numbers, so a text gives the meaning for each function that returns it.
constexpr ResultRow kRows[] = {
    {0, "SMS_OK", "success"},
    {-1, "SMS_CONNECT_FAILED, SMS_NOT_LOGGED_IN",
     "Sms_Connect: the connection could not be opened (host not resolved, connect refused or "
     "not answered in time, an argument too long, gateway mode, or overtaken by a later call); "
     "message operations: not logged in; Sms_Get*: no message queued"},
    {-2, "SMS_LOGIN_TIMEOUT, SMS_TIMEOUT",
     "no reply from the service within the time-out (Sms_Connect: to the login), or the request "
     "could not be sent in time, or the link was closed or rebuilt while waiting"},
    {-3, "SMS_LOGIN_REFUSED, SMS_ERROR_FLAG",
     "Sms_Connect: the service refused the login; sends: a login refusal came while waiting; "
     "Sms_CancelSms: refused by the service; Sms_ChangePasswd: the old password differs"},
    {-4, "SMS_LOGIN_REFUSED_6, SMS_REFUSED",
     "Sms_Connect: the service refused the login with its result code 6; Sms_CancelSms, "
     "Sms_ChangePasswd: refused by the service (or the new password cannot be sent)"},
    {-5, "SMS_BLOCKED",
     "single sends: the number is on the blocked number list, nothing sent; batch sends: count "
     "out of range, no records, or a record that cannot be sent; Sms_CancelSms: not cancelled"},
    {-6, "SMS_INVALID",
     "nothing sent: the number is invalid, or the text cannot be sent as given (too long, too "
     "many parts, or a character the wire encoding lacks)"},
};

}  // namespace

const char* const kPositiveResultText =
    "success: a count (parts accepted, messages still queued or available), 1 for done, or a "
    "status value of the service";
const char* const kUnknownResultText = "unknown result code: no function of libparleto returns it";

std::span<const ResultRow> result_rows() {
  return {kRows, std::size(kRows)};
}

const char* result_text(int32_t result) {
  if (result > 0) return kPositiveResultText;
  for (const ResultRow& row : kRows)
    if (row.value == result) return row.text;
  return kUnknownResultText;
}

}  // namespace parleto
