/*
 * Logs in to an SMS service with Parleto, the way a host application does.
 *
 *   sms_demo HOST USER PASSWORD [ACCOUNT]
 *
 * Exit status 0 when the login was accepted.
 */
#include <stdio.h>
#include <stdlib.h>

#include "parleto.h"

static const char* describe(int32_t result) {
  switch (result) {
    case SMS_OK:
      return "logged in";
    case SMS_CONNECT_FAILED:
      return "the connection could not be opened";
    case SMS_LOGIN_TIMEOUT:
      return "no answer to the login in time";
    case SMS_LOGIN_REFUSED:
      return "the service refused the login";
    case SMS_LOGIN_REFUSED_6:
      return "the service refused the login (code 6)";
    default:
      return "unexpected result";
  }
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: sms_demo HOST USER PASSWORD [ACCOUNT]\n");
    return 2;
  }
  int32_t account = argc > 4 ? (int32_t)strtol(argv[4], NULL, 10) : 1001;
  const uint32_t timeout_seconds = 10;

  int32_t result = Sms_Connect(argv[1], account, argv[2], argv[3], timeout_seconds, NULL);
  printf("Sms_Connect(%s, account %d, user %s): %d, %s\n", argv[1], (int)account, argv[2],
         (int)result, describe(result));
  Sms_DisConnect();
  printf("Sms_DisConnect: connection closed\n");
  return result == SMS_OK ? 0 : 1;
}
