/* A host that holds both reader libraries: both headers in one file, both
 * libraries linked, each library's version reached through its own name.
 * Built twice: headers and libraries in the contact library's order first
 * (CORVIL_FIRST) and in the contactless library's order first. The plain
 * lib_ver the headers then declare is the first-linked library's, and the
 * process resolves it to that library too. */
/* The order of the two headers is what is tested. */
/* clang-format off */
#ifdef CORVIL_FIRST
#include "corvil.h"
#include "ferrund.h"
#else
#include "ferrund.h"
#include "corvil.h"
#endif
/* clang-format on */

#include <stdio.h>
#include <string.h>

enum { kGuard = 0x5A, kBufferSize = 64 };

static const char kCorvilVersion[] = "RDP###DUVIRA-V1.00A";  /* and its zero: 20 bytes */
static const char kFerrundVersion[] = "RF###DUVIRA-V4.01\0"; /* and its zero: 19 bytes */

/* The call wrote exactly `expected` (length bytes) at the start of the
 * buffer and nothing after it. */
static int check(const char* what, const unsigned char* buffer, const char* expected,
                 size_t length) {
  if (memcmp(buffer, expected, length) != 0) {
    fprintf(stderr, "%s: wrong version text \"%.*s\"\n", what, (int)length, (const char*)buffer);
    return 1;
  }
  for (size_t i = length; i < kBufferSize; ++i) {
    if (buffer[i] != kGuard) {
      fprintf(stderr, "%s: byte %zu past the version written\n", what, i);
      return 1;
    }
  }
  return 0;
}

static void fill(unsigned char* buffer) {
  memset(buffer, kGuard, kBufferSize);
}

int main(void) {
  unsigned char buffer[kBufferSize];
  int failures = 0;

  fill(buffer);
  if (corvil_lib_ver((char*)buffer) != 0) ++failures;
  failures += check("corvil_lib_ver", buffer, kCorvilVersion, sizeof kCorvilVersion);

  fill(buffer);
  if (ferrund_lib_ver(0, (char*)buffer) != FERRUND_OK) ++failures;
  failures += check("ferrund_lib_ver", buffer, kFerrundVersion, sizeof kFerrundVersion);

  fill(buffer);
#ifdef CORVIL_FIRST
  if (lib_ver((char*)buffer) != 0) ++failures;
  failures +=
      check("lib_ver, contact library first", buffer, kCorvilVersion, sizeof kCorvilVersion);
#else
  if (lib_ver(0, (char*)buffer) != FERRUND_OK) ++failures;
  failures +=
      check("lib_ver, contactless library first", buffer, kFerrundVersion, sizeof kFerrundVersion);
#endif
  return failures == 0 ? 0 : 1;
}
