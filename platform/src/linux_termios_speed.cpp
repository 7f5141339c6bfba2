// Kept apart on purpose: <asm/termbits.h> (termios2, BOTHER) cannot be
// included together with glibc's <termios.h>, and only termios2 can express
// rates such as 28800 that have no B constant.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/termios_speed.h"

namespace platform {

bool set_line_speed(int fd, uint32_t baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

uint32_t get_line_speed(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace platform
