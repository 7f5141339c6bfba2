/* A host program built outside the source tree against the installed corvil.h
 * and libcorvil: opens the reader on COM1 at 9600 Bd, reads the library's
 * and the reader's version texts and the card state, and closes the reader.
 * Prints what it read, one "name value" line each; any failing call ends it
 * with status 1. */
#include <corvil.h>
#include <stdio.h>

int main(void) {
  char library[32] = {0};
  unsigned char reader_version[19] = {0};
  int16_t state = -1;
  int16_t status;
  int32_t reader;

  status = lib_ver(library);
  if (status != 0) {
    fprintf(stderr, "lib_ver: %d\n", status);
    return 1;
  }
  reader = ic_init(0, 9600); /* port 0 = COM1 */
  if (reader < 0) {
    fprintf(stderr, "ic_init: %d\n", (int)reader);
    return 1;
  }
  status = srd_ver(reader, 18, reader_version);
  if (status != 0) {
    fprintf(stderr, "srd_ver: %d\n", status);
    return 1;
  }
  status = get_status(reader, &state);
  if (status != 0) {
    fprintf(stderr, "get_status: %d\n", status);
    return 1;
  }
  status = ic_exit(reader);
  if (status != 0) {
    fprintf(stderr, "ic_exit: %d\n", status);
    return 1;
  }
  printf("library %s\nreader %s\nstate %d\n", library, (const char*)reader_version, state);
  return 0;
}
