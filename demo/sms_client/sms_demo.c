/*
 * Logs in to an SMS service with Parleto, the way a host application does,
 * and prints what each result it gets means.
 *
 *   sms_demo HOST USER PASSWORD [ACCOUNT]
 *
 * Exit status 0 when the login was accepted.
 */
#include <stdio.h>
#include <stdlib.h>

#include "parleto.h"

/* What the results of Sms_Connect and Sms_DisConnect mean. */
static const struct {
  int32_t result;
  const char* meaning;
} result_meanings[] = {
    {SMS_OK, "done"},
    {SMS_CONNECT_FAILED, "the connection could not be opened"},
    {SMS_LOGIN_TIMEOUT, "no answer to the login in time"},
    {SMS_LOGIN_REFUSED, "the service refused the login"},
    {SMS_LOGIN_REFUSED_6, "the service refused the login (code 6)"},
};

static const char* meaning_of(int32_t result) {
  size_t i;
  for (i = 0; i < sizeof result_meanings / sizeof result_meanings[0]; ++i) {
    if (result_meanings[i].result == result) return result_meanings[i].meaning;
  }
  return "not a result of these functions";
}

int main(int argc, char** argv) {
  int32_t account;
  int32_t result;
  int32_t closed;
  const uint32_t timeout_seconds = 10;
  if (argc < 4) {
    fprintf(stderr, "usage: sms_demo HOST USER PASSWORD [ACCOUNT]\n");
    return 2;
  }
  account = argc > 4 ? (int32_t)strtol(argv[4], NULL, 10) : 1001;

  result = Sms_Connect(argv[1], account, argv[2], argv[3], timeout_seconds, NULL);
  printf("Sms_Connect(%s, account %d, user %s): %d (%s)\n", argv[1], (int)account, argv[2],
         (int)result, meaning_of(result));
  closed = Sms_DisConnect();
  printf("Sms_DisConnect: %d (%s)\n", (int)closed, meaning_of(closed));
  return result == SMS_OK ? 0 : 1;
}
