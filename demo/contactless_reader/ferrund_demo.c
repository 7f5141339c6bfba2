/* A host program for the contactless reader library, in plain C: opens the
 * reader on COM1, shows a value on its display, sets and reads its clock,
 * writes and reads its memory, beeps and closes, printing every result code
 * with the library's text for it (ferrund_strerror). Exits 0 when every step
 * worked. Point COM1 at a reader, for example COM1=/dev/ttyUSB0, or at the
 * device path ferrund-sim prints. */
#include <stdio.h>
#include <string.h>

#include "ferrund.h"

/* Prints the step's result code and its meaning; true when it failed. */
static int step_failed(const char* step, int result) {
  printf("%s: %d (%s)\n", step, result, ferrund_strerror(result));
  return result != FERRUND_OK;
}

static int mismatch(const char* what) {
  fprintf(stderr, "%s: what came back differs from what was written\n", what);
  return 1;
}

int main(void) {
  char version[19];
  /* lib_ver talks to no reader: the handle it takes first is ignored, and
   * there is none yet. */
  if (step_failed("lib_ver", lib_ver(0, version))) return 1;
  printf("library %s\n", version);

  ReaderHandle reader = rf_init(0, 9600); /* port 0 is "COM1" */
  if (reader < 0) {
    step_failed("rf_init", reader);
    return 1;
  }
  printf("rf_init: handle %d\n", (int)reader);

  unsigned char status[FERRUND_MAX_REPLY_DATA + 1];
  memset(status, 0, sizeof status);
  if (step_failed("rf_get_status", rf_get_status(reader, status))) return 1;
  printf("reader status text: %s\n", (const char*)status);

  /* The point lights on the tens digit: 123.4 */
  if (step_failed("rf_disp 1234, point 2", rf_disp(reader, 2, 1234))) return 1;

  /* The display holds 0 to 9999: the library refuses more and sends nothing. */
  StatusCode refused = rf_disp(reader, 0, 10000);
  printf("rf_disp 10000: %d (%s)\n", refused, ferrund_strerror(refused));
  if (refused != FERRUND_E_ARGUMENT) return 1;

  if (step_failed("rf_settimehex", rf_settimehex(reader, "20261215064500"))) return 1;
  char clock_text[15];
  if (step_failed("rf_gettimehex", rf_gettimehex(reader, clock_text))) return 1;
  clock_text[14] = '\0'; /* rf_gettimehex writes no terminating zero */
  printf("reader clock: %s\n", clock_text);
  if (strcmp(clock_text, "20261215064500") != 0) return mismatch("reader clock");

  const char note[] = "canteen till 3, menu v7";
  if (step_failed("rf_swr_eeprom",
                  rf_swr_eeprom(reader, 0x20, (uint16_t)sizeof note, (const unsigned char*)note)))
    return 1;
  char back[sizeof note];
  if (step_failed("rf_srd_eeprom",
                  rf_srd_eeprom(reader, 0x20, (uint16_t)sizeof back, (unsigned char*)back)))
    return 1;
  printf("user memory at 0x20: %s\n", back);
  if (memcmp(back, note, sizeof note) != 0) return mismatch("user memory");

  unsigned char serial[FERRUND_SERIAL_NUMBER_SIZE + 1];
  if (step_failed("rf_srd_snr", rf_srd_snr(reader, FERRUND_SERIAL_NUMBER_SIZE, serial))) return 1;
  serial[FERRUND_SERIAL_NUMBER_SIZE] = '\0';
  printf("reader serial number: %s\n", (const char*)serial);

  if (step_failed("rf_beep 50 ms", rf_beep(reader, 5))) return 1;
  if (step_failed("rf_exit", rf_exit(reader))) return 1;
  printf("done\n");
  return 0;
}
