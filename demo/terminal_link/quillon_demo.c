/* A host program as a catering application would write it: open the
 * terminal line on COM1, collect what terminal '1' has recorded, list its
 * files, and set its clock to the host's time. Exits 0 when every step
 * succeeded. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "quillon.h"

#define PORT 1
#define TERMINAL '1'
#define BAUD_9600 6
#define NO_PARITY 0
#define ONE_STOP_BIT 1

static int step_failed(const char* step, int32_t code) {
  fprintf(stderr, "quillon_demo: %s failed with code %d\n", step, (int)code);
  return 1;
}

int main(void) {
  char text[256];
  char listing[1024];
  char clock_text[16];
  int32_t length = 0;
  int32_t code;
  time_t now = time(NULL);

  if (!HM_OpenCommPort(PORT, BAUD_9600, 8, NO_PARITY, ONE_STOP_BIT)) {
    fprintf(stderr, "quillon_demo: cannot open COM1 (set COM1 to the terminal's device)\n");
    return 1;
  }
  HM_set_time_out(1000);
  HM_set_text_buffer_size((int32_t)sizeof listing);

  printf("terminal line open, library version %d\n", (int)HM_version());
  if ((code = HM_terminal_id(PORT, TERMINAL, text)) != QUILLON_OK) {
    return step_failed("terminal id", code);
  }
  printf("terminal %c: %s\n", TERMINAL, text);

  /* Poll until the terminal has nothing more to send. */
  for (;;) {
    code = HM_poll(PORT, TERMINAL, text, &length);
    if (code == QUILLON_NOTHING_TO_SEND) break;
    if (code != QUILLON_OK) return step_failed("poll", code);
    printf("record: %.*s\n", (int)length, text);
  }

  if ((code = HM_dir(PORT, TERMINAL, listing)) != QUILLON_OK) return step_failed("dir", code);
  printf("files: %s\n", listing);

  strftime(clock_text, sizeof clock_text, "%Y%m%d%H%M%S", localtime(&now));
  if ((code = HM_date_time(PORT, TERMINAL, clock_text)) != QUILLON_OK) {
    return step_failed("date and time", code);
  }
  printf("clock set to %s\n", clock_text);

  HM_CloseCommPort(PORT);
  return 0;
}
