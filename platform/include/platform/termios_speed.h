// Line speeds of a terminal device, standard or not (28800 baud has no B
// constant), read and set through the kernel's termios2 interface.
#pragma once

#include <cstdint>

namespace platform {

// Sets input and output speed of the open terminal `fd`. False on failure.
bool set_line_speed(int fd, uint32_t baud);
// Reads the output speed of the open terminal `fd`; 0 on failure. On a
// pseudo-terminal's master side this is the speed the slave side was set to,
// which lets a simulator notice the speed its host chose.
uint32_t get_line_speed(int fd);

}  // namespace platform
