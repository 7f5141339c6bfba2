/*
 * Logs in to an SMS service with Parleto, the way a host application does,
 * sends one message, fetches the messages the service delivered, and prints
 * each result it gets with the library's text for it (parleto_strerror).
 * With PARLETO_DEBUG=1 the library traces the messages on standard error,
 * and which service a failed connect tried and why it failed.
 *
 *   sms_demo HOST USER PASSWORD [ACCOUNT]
 *
 * Exit status 0 when the login was accepted and the message sent.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "parleto.h"

/* The library calls this on a thread of its own when messages arrived; the
 * main thread waits for it. */
static pthread_mutex_t arrived_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t arrived_changed = PTHREAD_COND_INITIALIZER;
static int arrived = 0;

static void on_inbound(void* context, int32_t queued) {
  (void)context;
  pthread_mutex_lock(&arrived_lock);
  arrived = queued;
  pthread_cond_signal(&arrived_changed);
  pthread_mutex_unlock(&arrived_lock);
}

/* Waits up to `seconds` for the notification; the number of messages it
 * announced, 0 when none came. */
static int wait_for_inbound(int seconds) {
  struct timespec until;
  int announced;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&arrived_lock);
  while (arrived == 0) {
    if (pthread_cond_timedwait(&arrived_changed, &arrived_lock, &until) != 0) break;
  }
  announced = arrived;
  pthread_mutex_unlock(&arrived_lock);
  return announced;
}

int main(int argc, char** argv) {
  int32_t account;
  int32_t result;
  int32_t closed;
  int32_t sent = SMS_NOT_LOGGED_IN;
  const uint32_t timeout_seconds = 10;
  if (argc < 4) {
    fprintf(stderr, "usage: sms_demo HOST USER PASSWORD [ACCOUNT]\n");
    return 2;
  }
  account = argc > 4 ? (int32_t)strtol(argv[4], NULL, 10) : 1001;

  Sms_SetNotify(on_inbound, NULL);
  result = Sms_Connect(argv[1], account, argv[2], argv[3], timeout_seconds, NULL);
  printf("Sms_Connect(%s, account %d, user %s): %d (%s)\n", argv[1], (int)account, argv[2],
         (int)result, parleto_strerror(result));
  if (result == SMS_OK) {
    char number[32] = "+8613800138000";
    char sender[SMS_NUMBER_BUFFER], text[SMS_TEXT_BUFFER], time_text[SMS_TIME_BUFFER];
    int32_t message_id = 0;
    int32_t left;
    sent = Sms_Send(number, "Table 5: lunch is ready", &message_id);
    printf("Sms_Send(%s): %d (%s), message id %d\n", number, (int)sent, parleto_strerror(sent),
           (int)message_id);
    /* The library asks for waiting messages right after the login. */
    printf("notified: %d message(s) waiting\n", wait_for_inbound(5));
    while ((left = Sms_Get(sender, text, time_text)) >= 0)
      printf("Sms_Get: %s from %s: %s (%d left)\n", time_text, sender, text, (int)left);
  }
  closed = Sms_DisConnect();
  printf("Sms_DisConnect: %d (%s)\n", (int)closed, parleto_strerror(closed));
  Sms_SetNotify(NULL, NULL);
  return result == SMS_OK && sent > 0 ? 0 : 1;
}
