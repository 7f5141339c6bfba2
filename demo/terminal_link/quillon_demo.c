/* A host program as a catering application would write it: open the
 * terminal line on COM1, collect what terminal '1' has recorded, list its
 * files, and set its clock to the host's time; fetch the terminal's
 * SALES.DAT into the directory named by QUILLON_DEMO_DIR (if set) block by
 * block with progress, and send it back to the terminal as SALES.BAK; then
 * ask for a file the terminal does not hold and call a terminal that is not
 * on the line, to show how results that are not 0 read. Every result code
 * shown comes with the library's text for it (quillon_strerror). Exits 0
 * when the steps up to the transfers succeeded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quillon.h"

#define PORT 1
#define TERMINAL '1'
#define BAUD_9600 6
#define NO_PARITY 0
#define ONE_STOP_BIT 1

static void show_result(const char* step, int32_t code) {
  printf("%s: %d (%s)\n", step, (int)code, quillon_strerror(code));
}

static int step_failed(const char* step, int32_t code) {
  fprintf(stderr, "quillon_demo: %s failed with code %d (%s)\n", step, (int)code,
          quillon_strerror(code));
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
    fprintf(stderr,
            "quillon_demo: cannot open COM1 (set COM1 to the terminal's device;"
            " QUILLON_DEBUG=1 shows why)\n");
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
    if (code == QUILLON_NOTHING_TO_SEND) {
      show_result("poll", code);
      break;
    }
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

  /* Fetch SALES.DAT block by block, showing progress, and send it back. */
  if (getenv("QUILLON_DEMO_DIR") != NULL) {
    char host_path[QUILLON_UPLOAD_PATH_SIZE];
    int32_t total = 0;
    int32_t blocks = 0;
    if (snprintf(host_path, sizeof host_path, "%s/SALES.DAT", getenv("QUILLON_DEMO_DIR")) >=
        (int)sizeof host_path) {
      fprintf(stderr, "quillon_demo: QUILLON_DEMO_DIR is too long for a host path\n");
      return 1;
    }
    if ((code = HM_upload1(PORT, TERMINAL, "SALES.DAT", host_path)) != QUILLON_OK) {
      return step_failed("upload of SALES.DAT", code);
    }
    while ((code = HM_upload2(&total, &blocks)) == QUILLON_MORE_BLOCKS) {
      printf("upload: %d bytes in %d blocks\n", (int)total, (int)blocks);
    }
    if (code != QUILLON_OK) return step_failed("upload of SALES.DAT", code);
    printf("SALES.DAT fetched into %s\n", host_path);
    if ((code = HM_download(PORT, TERMINAL, host_path, "SALES.BAK")) != QUILLON_OK) {
      return step_failed("download of SALES.BAK", code);
    }
    printf("sent back as SALES.BAK\n");
  }

  /* A name the terminal does not hold: the terminal answers with a refusal. */
  show_result("file NOSUCH.DAT exists", HM_file_exist(PORT, TERMINAL, "NOSUCH.DAT"));
  /* An address no terminal on the line answers to. */
  HM_set_time_out(200);
  show_result("warm start of terminal 9", HM_warm_start(PORT, '9'));

  HM_CloseCommPort(PORT);
  return 0;
}
