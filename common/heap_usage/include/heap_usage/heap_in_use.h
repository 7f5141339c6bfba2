// Heap bytes a process has in use, for tests that check memory stays flat
// over many rounds. Under AddressSanitizer or ThreadSanitizer, their allocator's own count (which
// leaves out the quarantine of freed blocks); otherwise glibc's.
#pragma once

#include <malloc.h>

#include <cstddef>

// Declared here: not every compiler installs the sanitizer interface headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace heap_usage {

inline size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace heap_usage
