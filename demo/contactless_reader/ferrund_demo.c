/* A host program for the contactless reader library, in plain C: opens the
 * reader on COM1, shows a value on its display, sets and reads its clock,
 * writes and reads its memory, beeps and closes. Exits 0 when every step
 * worked. Point COM1 at a reader, for example COM1=/dev/ttyUSB0, or at the
 * device path ferrund_reader_sim prints. */
#include <stdio.h>
#include <string.h>

#include "ferrund.h"

static int failed(const char* step, int result) {
  fprintf(stderr, "%s failed: %d\n", step, result);
  return 1;
}

int main(void) {
  char version[19];
  lib_ver(version);
  printf("library %s\n", version);

  ReaderHandle reader = rf_init(0, 9600); /* port 0 is "COM1" */
  if (reader < 0) return failed("rf_init", reader);

  unsigned char status[FERRUND_MAX_REPLY_DATA + 1];
  memset(status, 0, sizeof status);
  StatusCode result = rf_get_status(reader, status);
  if (result != FERRUND_OK) return failed("rf_get_status", result);
  printf("reader status text: %s\n", (const char*)status);

  result = rf_disp(reader, 2, 1234); /* the point lights on the tens digit: 123.4 */
  if (result != FERRUND_OK) return failed("rf_disp", result);
  printf("display shows 1234 with point 2\n");

  result = rf_settimehex(reader, "20261215064500");
  if (result != FERRUND_OK) return failed("rf_settimehex", result);
  char clock_text[15];
  result = rf_gettimehex(reader, clock_text);
  if (result != FERRUND_OK) return failed("rf_gettimehex", result);
  clock_text[14] = '\0'; /* rf_gettimehex writes no terminating zero */
  printf("reader clock: %s\n", clock_text);
  if (strcmp(clock_text, "20261215064500") != 0) return failed("clock read-back", -1);

  const char note[] = "canteen till 3, menu v7";
  result = rf_swr_eeprom(reader, 0x20, (uint16_t)sizeof note, (const unsigned char*)note);
  if (result != FERRUND_OK) return failed("rf_swr_eeprom", result);
  char back[sizeof note];
  result = rf_srd_eeprom(reader, 0x20, (uint16_t)sizeof back, (unsigned char*)back);
  if (result != FERRUND_OK) return failed("rf_srd_eeprom", result);
  printf("user memory at 0x20: %s\n", back);
  if (memcmp(back, note, sizeof note) != 0) return failed("memory read-back", -1);

  unsigned char serial[FERRUND_SERIAL_NUMBER_SIZE + 1];
  result = rf_srd_snr(reader, FERRUND_SERIAL_NUMBER_SIZE, serial);
  if (result != FERRUND_OK) return failed("rf_srd_snr", result);
  serial[FERRUND_SERIAL_NUMBER_SIZE] = '\0';
  printf("reader serial number: %s\n", (const char*)serial);

  result = rf_beep(reader, 5); /* 50 ms */
  if (result != FERRUND_OK) return failed("rf_beep", result);

  result = rf_exit(reader);
  if (result != FERRUND_OK) return failed("rf_exit", result);
  printf("done\n");
  return 0;
}
