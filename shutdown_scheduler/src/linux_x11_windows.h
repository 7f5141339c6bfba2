// Closing windows of other programs by exact title on an X11 display.
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct WindowCloseReport {
  bool display_available = false;  // false: no X11 session, nothing was looked at
  int found = 0;                   // windows with a matching title
  int asked = 0;                   // of these, the ones sent WM_DELETE_WINDOW
  int gone = 0;                    // of these, the ones unmapped or destroyed in time
};

class X11WindowCloser {
 public:
  // display_name: an X display such as ":1"; empty means $DISPLAY.
  explicit X11WindowCloser(std::string display_name = {}, int wait_limit_ms = 2000);

  // Finds the windows titled exactly as one of titles (UTF-8; _NET_WM_NAME,
  // else WM_NAME), sends each that takes part in WM_DELETE_WINDOW that
  // message and waits up to the wait limit for them to be unmapped or
  // destroyed. Windows are looked up in _NET_CLIENT_LIST when a window manager
  // keeps one, else by walking the window tree from the root.
  WindowCloseReport close_windows_titled(const std::vector<std::string>& titles) const;

  // Only counts the matching windows (dry run).
  WindowCloseReport find_windows_titled(const std::vector<std::string>& titles) const;

 private:
  WindowCloseReport run(const std::vector<std::string>& titles, bool close) const;

  std::string display_name_;
  int wait_limit_ms_;
};

}  // namespace velmora
