/* A host program written against corvil.h in plain C: opens the reader on
 * COM1 (point the COM1 environment variable at a device or at corvil-sim),
 * reads its version, beeps, reads and writes the reader's EEPROM and its
 * stored value, and closes. A result other than 0 is shown with the
 * library's own text for it (corvil_strerror): the CORVIL_E_* codes and the
 * reader statuses, such as -148 for a write before the card's code. */
#include <stdio.h>
#include <string.h>

#include "corvil.h"

static int check(const char* what, int16_t status) {
  if (status == 0) {
    printf("  %-28s ok\n", what);
  } else {
    printf("  %-28s FAILED: %d, %s\n", what, status, corvil_strerror(status));
  }
  return status == 0;
}

static void print_hex(const char* label, const unsigned char* bytes, int count) {
  char hex[2 * 64 + 1];
  hex_asc(bytes, hex, count);
  printf("  %-28s %s\n", label, hex);
}

/* An SLE4442 card in the main slot: dump it, present its code, write and
 * protect bytes. */
static int sle4442_demo(int32_t reader) {
  unsigned char memory[256];
  unsigned char protection[4];
  unsigned char code[3] = {0xFF, 0xFF, 0xFF}; /* a new card's code */
  unsigned char table[16] = "TABLE-07 GUEST 4";
  unsigned char back[16];
  int16_t attempts = 0;
  int ok = 1;
  int row;

  int16_t status;

  printf("SLE4442 card\n");
  status = chk_4442(reader);
  if (status != 0) {
    printf("  no SLE4442 card in the reader: chk_4442 %d, %s\n", status, corvil_strerror(status));
    return 0;
  }
  ok &= check("srd_4442 whole card", srd_4442(reader, 0, 256, memory));
  for (row = 0; row < 64; row += 32)
    print_hex(row == 0 ? "bytes 0-31" : "bytes 32-63", memory + row, 32);
  ok &= check("rsct_4442", rsct_4442(reader, &attempts));
  printf("  attempts left %d\n", attempts);
  status = swr_4442(reader, 64, 16, table);
  printf("  swr_4442 before the code: %d, %s\n", status, corvil_strerror(status));
  ok &= status != 0; /* the card refuses */
  ok &= check("csc_4442", csc_4442(reader, 3, code));
  ok &= check("swr_4442 16 bytes at 64", swr_4442(reader, 64, 16, table));
  ok &= check("srd_4442 16 bytes at 64", srd_4442(reader, 64, 16, back));
  ok &= memcmp(back, table, 16) == 0;
  ok &= check("pwr_4442 bytes 16-19", pwr_4442(reader, 16, 4, table));
  ok &= check("prd_4442", prd_4442(reader, 4, protection));
  print_hex("protection bits", protection, 4);
  return ok;
}

/* A processor card: reset it and exchange one APDU (SELECT FILE 3F00)
 * through the T=1 block channel. */
static int cpu_card_demo(int32_t reader) {
  static const unsigned char select_mf[] = {0x00, 0x00, 0x07, 0x00, 0xA4, 0x00,
                                            0x00, 0x02, 0x3F, 0x00, 0x00};
  unsigned char block[sizeof select_mf];
  unsigned char atr[255];
  unsigned char result[259];
  int ok = 1;
  unsigned i;

  printf("Processor card\n");
  memcpy(block, select_mf, sizeof block);
  block[sizeof block - 1] = 0;
  for (i = 0; i + 1 < sizeof block; ++i) block[sizeof block - 1] ^= block[i]; /* EDC */
  memset(atr, 0, sizeof atr);
  ok &= check("cpu_reset", cpu_reset(reader, atr));
  print_hex("answer to reset (first 10)", atr, 10);
  ok &=
      check("cpu_protocol SELECT 3F00", cpu_protocol(reader, (int16_t)sizeof block, block, result));
  print_hex("result block", result, 3 + result[2] + 1);
  printf("  status word %02X %02X\n", result[3 + result[2] - 2], result[3 + result[2] - 1]);
  return ok;
}

int main(void) {
  unsigned char version[19] = {0};
  char library[24] = {0};
  unsigned char note[32];
  unsigned char back[32] = {0};
  char hex[65];
  int32_t value = 0;
  int16_t state = 0;
  int16_t status;
  int ok = 1;

  lib_ver(library);
  printf("Corvil %s\n", library);

  int32_t reader = ic_init(0, 9600); /* port 0 = COM1 */
  if (reader <= 0) {
    printf("  ic_init failed: %d, %s\n", reader, corvil_strerror(reader));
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
  status = val_dec(reader, 5000);
  printf("  val_dec 5000: %d, %s\n", status, corvil_strerror(status));
  ok &= status == CORVIL_E_NEGATIVE_VALUE;

  ok &= sle4442_demo(reader);
  ok &= cpu_card_demo(reader);

  ok &= check("ic_exit", ic_exit(reader));
  printf("Corvil demo %s\n", ok ? "succeeded" : "FAILED");
  return ok ? 0 : 1;
}
