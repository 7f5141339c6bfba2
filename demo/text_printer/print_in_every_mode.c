/* The tessaly demo's host program: starts tessaly the way a host application
 * does, once per size mode, printing a GB2312 text file to one file per mode,
 * and checks the exit statuses, also for a file that does not exist, printing
 * what each one means.
 *
 *   tessaly_demo_host <tessaly> <text file> <output directory>
 */
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tessaly.h"

extern char** environ;

/* Runs tessaly with port, mode and file; its exit status, or -1. */
static int run_tessaly(const char* tessaly, const char* port, const char* mode, const char* file) {
  char* argv[] = {(char*)tessaly, (char*)port, (char*)mode, (char*)file, NULL};
  pid_t pid;
  int status;
  if (posix_spawn(&pid, tessaly, NULL, NULL, argv, environ) != 0) return -1;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

/* What each exit status of tessaly means, for the lines this demo prints. */
static const struct {
  int status;
  const char* meaning;
} exit_meanings[] = {
    {TESSALY_EXIT_SUCCESS, "every line was sent"},
    {TESSALY_EXIT_FILE_MISSING, "the file to print does not exist"},
    {TESSALY_EXIT_FILE_UNREADABLE, "the file could not be read"},
    {TESSALY_EXIT_LINES_NOT_SENT, "a line did not reach the port"},
    {TESSALY_EXIT_ARGUMENTS_EMPTY, "the port or mode argument is empty"},
    {TESSALY_EXIT_NO_GLYPH_TABLES, "a glyph table is missing"},
    {TESSALY_EXIT_BAD_OPTION, "an option is wrong, unknown or out of place"},
    {TESSALY_EXIT_PREVIEW_FAILED, "the preview picture could not be written"},
    {TESSALY_EXIT_BAD_PORT, "the port names a device that is no printer"},
};

static const char* exit_meaning(int status) {
  size_t i;
  if (status < 0) return "tessaly did not start or did not end normally";
  for (i = 0; i < sizeof exit_meanings / sizeof exit_meanings[0]; ++i) {
    if (exit_meanings[i].status == status) return exit_meanings[i].meaning;
  }
  return "not an exit status of tessaly";
}

static long file_size(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? (long)info.st_size : -1;
}

int main(int argc, char** argv) {
  const char* modes[] = {"0", "1", "2", "3"};
  char port[4096];
  char missing[4096];
  int failures = 0;
  int status;
  size_t i;
  if (argc != 4) {
    fprintf(stderr, "usage: %s <tessaly> <text file> <output directory>\n", argv[0]);
    return 2;
  }
  for (i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    snprintf(port, sizeof port, "%s/mode%s.prn", argv[3], modes[i]);
    status = run_tessaly(argv[1], port, modes[i], argv[2]);
    printf("mode %s: exit status %d (%s), %ld bytes of ESC/P in %s\n", modes[i], status,
           exit_meaning(status), file_size(port), port);
    if (status != TESSALY_EXIT_SUCCESS || file_size(port) <= 0) ++failures;
  }

  snprintf(missing, sizeof missing, "%s/no-such-file.txt", argv[3]);
  snprintf(port, sizeof port, "%s/never.prn", argv[3]);
  printf("a file that does not exist (the usage message follows):\n");
  fflush(stdout);
  status = run_tessaly(argv[1], port, "0", missing);
  printf("exit status %d (%s)\n", status, exit_meaning(status));
  if (status != TESSALY_EXIT_FILE_MISSING || file_size(port) != -1) ++failures;
  printf(failures ? "FAILED\n" : "all modes printed\n");
  return failures ? 1 : 0;
}
