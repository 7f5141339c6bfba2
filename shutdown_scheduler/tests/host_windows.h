// Windows of a pretend host application on an X display, owned by their own
// connection and served by their own thread, which destroys a window when it
// is asked to close (WM_DELETE_WINDOW), unless told to ignore the request.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Xlib's own types, named without its header, whose macros (Button1, ...)
// would clash with the form's control names in the tests that include both.
struct _XDisplay;

namespace velmora::testing {

using XWindowId = unsigned long;

struct HostWindowSetup {
  std::string title;
  bool net_wm_name = true;     // else the title is only in WM_NAME (Latin-1 STRING)
  bool takes_delete = true;    // advertises WM_DELETE_WINDOW in WM_PROTOCOLS
  bool honours_delete = true;  // closes when asked
  bool inside_frame = false;   // a child of an untitled frame, as under a window manager
};

class HostWindows {
 public:
  HostWindows(const std::string& display_name, const std::vector<HostWindowSetup>& setups);
  ~HostWindows();
  HostWindows(const HostWindows&) = delete;
  HostWindows& operator=(const HostWindows&) = delete;

  bool ok() const { return display_ != nullptr; }
  XWindowId window(size_t index) const { return windows_.at(index); }
  // Indexes (into setups) of the windows destroyed after a close request.
  std::set<size_t> closed() const;
  // Sets _NET_CLIENT_LIST on the root, as a window manager keeps it.
  void publish_client_list(const std::vector<size_t>& indexes);
  void withdraw_client_list();

 private:
  void serve();

  _XDisplay* display_ = nullptr;
  std::vector<XWindowId> windows_;
  std::vector<XWindowId> frames_;
  std::vector<HostWindowSetup> setups_;
  unsigned long wm_delete_window_ = 0;  // the WM_DELETE_WINDOW atom
  int wake_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::set<size_t> closed_;
  std::thread server_;
};

}  // namespace velmora::testing
