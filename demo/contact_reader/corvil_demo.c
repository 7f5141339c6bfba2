/* A host program written against corvil.h in plain C: opens the reader on
 * COM1 (point the COM1 environment variable at a device or at corvil-sim),
 * reads its version, beeps, reads and writes the reader's EEPROM and its
 * stored value, and closes. */
#include <stdio.h>
#include <string.h>

#include "corvil.h"

static int check(const char* what, int16_t status) {
  printf("  %-28s %s (%d)\n", what, status == 0 ? "ok" : "FAILED", status);
  return status == 0;
}

int main(void) {
  unsigned char version[19] = {0};
  char library[24] = {0};
  unsigned char note[32];
  unsigned char back[32] = {0};
  char hex[65];
  int32_t value = 0;
  int16_t state = 0;
  int ok = 1;

  lib_ver(library);
  printf("Corvil %s\n", library);

  int32_t reader = ic_init(0, 9600); /* port 0 = COM1 */
  if (reader <= 0) {
    printf("  ic_init failed: %d\n", reader);
    return 1;
  }
  printf("  reader handle %d\n", reader);

  ok &= check("srd_ver", srd_ver(reader, 18, version));
  printf("  version text \"%.18s\"\n", (const char*)version);
  ok &= check("dv_beep 100 ms", dv_beep(reader, 10));
  ok &= check("get_status", get_status(reader, &state));
  printf("  card state %d\n", state);

  memset(note, 0, sizeof note);
  strcpy((char*)note, "Table 12: 2 x tea, 1 x cake");
  ok &= check("swr_eeprom 32 bytes at 100", swr_eeprom(reader, 100, 32, note));
  ok &= check("srd_eeprom 32 bytes at 100", srd_eeprom(reader, 100, 32, back));
  hex_asc(back, hex, 32);
  printf("  read back \"%s\"\n  as hex %s\n", (const char*)back, hex);
  ok &= memcmp(note, back, sizeof note) == 0;

  ok &= check("val_set 1000", val_set(reader, 1000));
  ok &= check("val_inc 250", val_inc(reader, 250));
  ok &= check("val_dec 75", val_dec(reader, 75));
  ok &= check("val_read", val_read(reader, &value));
  printf("  stored value %d\n", value);
  ok &= value == 1175;
  printf("  val_dec 5000 (would go negative): %d\n", val_dec(reader, 5000));

  ok &= check("ic_exit", ic_exit(reader));
  printf("Corvil demo %s\n", ok ? "succeeded" : "FAILED");
  return ok ? 0 : 1;
}
