// tessaly_virtual_printer <picture.png> [--stream <file>] [--ready <file>]
//
// A stand-in for a dot-matrix printer on a printer port: opens a
// pseudo-terminal, prints the path of its device side on standard output (and
// into the --ready file, written once the device is usable), takes
// everything written to it, and on SIGTERM or SIGINT draws what it received
// as a PNG picture (and saves the raw stream with --stream). Point tessaly at
// it with LPT1=<device path>.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dot_raster.h"
#include "platform/pseudo_terminal.h"
#include "png_picture.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
constexpr int kPollIntervalMs = 100;
constexpr size_t kReadChunk = 4096;
constexpr const char* kUsage =
    "usage: tessaly_virtual_printer <picture.png> [--stream <file>] [--ready <file>]\n";

void request_stop(int) {
  stop_requested = 1;
}

// Reads what is waiting on the master side; false once nothing more comes.
bool take_waiting_bytes(int master_fd, tessaly::DotRaster& raster, std::vector<uint8_t>& stream,
                        int wait_ms) {
  pollfd watch{master_fd, POLLIN, 0};
  if (poll(&watch, 1, wait_ms) <= 0) return false;
  uint8_t chunk[kReadChunk];
  const ssize_t got = read(master_fd, chunk, sizeof chunk);
  if (got <= 0) return false;
  raster.feed({chunk, static_cast<size_t>(got)});
  stream.insert(stream.end(), chunk, chunk + got);
  return true;
}

bool write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string picture_path, stream_path, ready_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage
                << "Takes what is printed on a new pseudo-terminal (its path is the first line\n"
                   "of output) and on SIGTERM or SIGINT draws it as a PNG picture.\n"
                   "  --stream <file>  also save the raw stream received\n"
                   "  --ready <file>   write the device path to file once it is usable\n"
                   "  --help           show this text\n";
      return 0;
    }
    if ((arg == "--stream" || arg == "--ready") && i + 1 < argc) {
      (arg == "--stream" ? stream_path : ready_path) = argv[++i];
    } else if (picture_path.empty() && !arg.starts_with("--")) {
      picture_path = arg;
    } else {
      picture_path.clear();
      break;
    }
  }
  if (picture_path.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  struct sigaction action {};
  action.sa_handler = request_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  platform::PseudoTerminal printer;
  std::cout << printer.slave_path() << std::endl;
  // Written under another name and renamed, so a watcher never sees it half done.
  const std::string ready_draft = ready_path + ".draft";
  if (!ready_path.empty() &&
      (!write_file(ready_draft, printer.slave_path().data(), printer.slave_path().size()) ||
       std::rename(ready_draft.c_str(), ready_path.c_str()) != 0)) {
    std::cerr << "tessaly_virtual_printer: cannot write " << ready_path << "\n";
    return 1;
  }

  tessaly::DotRaster raster;
  std::vector<uint8_t> stream;
  while (!stop_requested) take_waiting_bytes(printer.master_fd(), raster, stream, kPollIntervalMs);
  while (take_waiting_bytes(printer.master_fd(), raster, stream, 0)) {
  }

  if (!stream_path.empty() && !write_file(stream_path, stream.data(), stream.size())) {
    std::cerr << "tessaly_virtual_printer: cannot write " << stream_path << "\n";
    return 1;
  }
  std::string error;
  if (!tessaly::write_png_picture(raster, picture_path, {}, error)) {
    std::cerr << "tessaly_virtual_printer: " << error << "\n";
    return 1;
  }
  std::cerr << "tessaly_virtual_printer: " << stream.size() << " bytes received, picture "
            << picture_path << "\n";
  return 0;
}
