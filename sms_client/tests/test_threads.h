// Threads of the test process, to see that no receive thread is left over.
#pragma once

#include <dirent.h>

namespace parleto_test {

inline int thread_count() {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

}  // namespace parleto_test
