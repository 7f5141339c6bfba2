/*
 * Gives access to a parallel port's data, status and control registers through ioctl calls on a
 * ppdev device. Opening first asks an installed factory; without one it looks up the device path
 * for the I/O base, opens it and claims it. When a step of that fails, the caller gets an
 * empty-bus port and the cause in the failure record, so handshake code needs no separate path for
 * missing hardware.
 */
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/parallel_port.h"
#include "platform/serial_port.h"

namespace platform {
namespace {

// Shared by opening and installing; an empty function means that ppdev is used.
ParallelPortFactory& factory() {
  static ParallelPortFactory instance;
  return instance;
}

void short_pause() {
  // 50 us: far below the reader's handshake times, long enough that polling
  // a register for 800 ms costs almost no CPU.
  timespec ts{0, 50 * 1000};
  // A signal may end the sleep early, which merely makes the next poll come sooner.
  nanosleep(&ts, nullptr);
}

class AbsentParallelPort final : public ParallelPort {
 public:
  void write_data(uint8_t) override {}
  uint8_t read_data() override { return 0xFF; }
  uint8_t read_status() override { return 0xFF; }
  void write_control(uint8_t) override {}
  void pause_between_polls() override { short_pause(); }
};

// Takes over a descriptor that has already been claimed with PPCLAIM.
class PpdevParallelPort final : public ParallelPort {
 public:
  explicit PpdevParallelPort(int fd) : fd_(fd) {}
  ~PpdevParallelPort() override {
    // The release is an ioctl on the descriptor, so it has to come before the close.
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }
  void write_data(uint8_t value) override { ioctl(fd_, PPWDATA, &value); }
  uint8_t read_data() override {
    // The preset survives a failed ioctl, so a failed read looks like an empty bus.
    unsigned char value = 0xFF;
    ioctl(fd_, PPRDATA, &value);
    return value;
  }
  uint8_t read_status() override {
    unsigned char value = 0xFF;
    ioctl(fd_, PPRSTATUS, &value);
    return value;
  }
  void write_control(uint8_t value) override {
    // ppdev keeps only the four line bits of the control register; the data
    // direction bit has an ioctl of its own.
    int input = (value & 0x20) ? 1 : 0;
    // For example, 0x24 gives input 1 and line bits 0x04. The ioctl is skipped while the direction
    // stays the same.
    if (input != direction_input_) {
      ioctl(fd_, PPDATADIR, &input);
      direction_input_ = input;
    }
    unsigned char lines = value & 0x0F;
    ioctl(fd_, PPWCONTROL, &lines);
  }
  void pause_between_polls() override { short_pause(); }

 private:
  int fd_;
  // -1 equals neither direction, so the first control write sets it explicitly.
  int direction_input_ = -1;
};

// Base 0x378 is looked up as PARPORT_378; a variable set to an empty string counts as unset.
std::string find_ppdev_path(uint16_t io_base) {
  char variable[32];
  std::snprintf(variable, sizeof variable, "PARPORT_%X", io_base);
  if (const char* path = std::getenv(variable); path && *path) return path;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/sys/dev/parport", ec)) {
    std::ifstream in(entry.path() / "base-addr");
    unsigned long base = 0;
    // The file is parsed as decimal: 888 matches base 0x378.
    if (in >> base && base == io_base) {
      std::string name = entry.path().filename().string();  // "parport0"
      return "/dev/" + name;
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<ParallelPort> open_parallel_port(uint16_t io_base) {
  OpenFailure failure;
  return open_parallel_port(io_base, failure);
}

std::unique_ptr<ParallelPort> open_parallel_port(uint16_t io_base, OpenFailure& failure) {
  failure.path.clear();
  failure.reason.clear();
  if (factory()) return factory()(io_base);
  std::string path = find_ppdev_path(io_base);
  if (path.empty()) {
    char reason[96];
    std::snprintf(reason, sizeof reason,
                  "no parallel port has base address 0x%X (PARPORT_%X unset)", io_base, io_base);
    failure.reason = reason;
    return std::make_unique<AbsentParallelPort>();
  }
  failure.path = path;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    failure.reason = std::strerror(errno);
    return std::make_unique<AbsentParallelPort>();
  }
  if (ioctl(fd, PPCLAIM) == 0) return std::make_unique<PpdevParallelPort>(fd);
  // The text is built before close, which may overwrite errno.
  failure.reason = std::string("claiming the port failed: ") + std::strerror(errno);
  close(fd);
  return std::make_unique<AbsentParallelPort>();
}

void set_parallel_port_factory(ParallelPortFactory f) {
  factory() = std::move(f);
}

}  // namespace platform
