// A private Xvfb server for the tests that need real X11 windows. It picks
// a free display number itself (-displayfd), so parallel runs do not clash.
#pragma once

#include <sys/types.h>

#include <string>

namespace velmora::testing {

class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", or empty when Xvfb could not be started.
  const std::string& display_name() const { return display_name_; }

 private:
  pid_t pid_ = -1;
  std::string display_name_;
};

}  // namespace velmora::testing
