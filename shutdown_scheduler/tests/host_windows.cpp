/*
 * Creates real X windows from a list of setups and answers close requests for them on a background
 * thread. The constructor builds the windows and then starts the thread, which alone reads events
 * from the main connection until a byte in the wake pipe stops it. The set of closed indexes is
 * shared under the mutex, and the destructor joins the thread before it touches that connection
 * again. The client list calls open short-lived connections instead.
 */
#include "host_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace velmora::testing {

HostWindows::HostWindows(const std::string& display_name,
                         const std::vector<HostWindowSetup>& setups)
    : setups_(setups) {
  XInitThreads();  // the windows are served from their own thread
  display_ = XOpenDisplay(display_name.c_str());
  // After an early return no thread has been started, so the destructor skips the join and
  // releases just what was opened.
  if (!display_ || pipe(wake_pipe_) != 0) return;
  Window root = DefaultRootWindow(display_);
  Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8_string = XInternAtom(display_, "UTF8_STRING", False);
  wm_delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  for (const HostWindowSetup& setup : setups_) {
    Window parent = root;
    if (setup.inside_frame) {
      parent = XCreateSimpleWindow(display_, root, 0, 0, 120, 80, 0, 0, 0);
      frames_.push_back(parent);
      XMapWindow(display_, parent);
    }
    Window window = XCreateSimpleWindow(display_, parent, 0, 0, 100, 60, 0, 0, 0);
    const auto* title = reinterpret_cast<const unsigned char*>(setup.title.data());
    int length = static_cast<int>(setup.title.size());
    if (setup.net_wm_name) {
      XChangeProperty(display_, window, net_wm_name, utf8_string, 8, PropModeReplace, title,
                      length);
    } else {
      XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, title, length);
    }
    if (setup.takes_delete) XSetWMProtocols(display_, window, &wm_delete_window_, 1);
    XMapWindow(display_, window);
    windows_.push_back(window);
  }
  // Waits until the server has handled the requests above, so the windows exist for other
  // connections when the constructor returns.
  XSync(display_, False);
  server_ = std::thread([this] { serve(); });
}

HostWindows::~HostWindows() {
  if (server_.joinable()) {
    char stop = 0;
    (void)!write(wake_pipe_[1], &stop, 1);
    server_.join();
  }
  for (int fd : wake_pipe_) {
    if (fd >= 0) close(fd);
  }
  if (!display_) return;
  // Gone before the next test looks: closing the connection alone frees them
  // only when the server gets round to it.
  std::set<size_t> destroyed = closed();
  // A window already destroyed on request must be skipped: destroying its id again raises
  // BadWindow, and Xlib's default handler for that ends the process.
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (!destroyed.count(i)) XDestroyWindow(display_, windows_[i]);
  }
  for (XWindowId frame : frames_) XDestroyWindow(display_, frame);
  XSync(display_, False);
  XCloseDisplay(display_);
}

void HostWindows::serve() {
  for (;;) {
    // Drain Xlib's own queue before polling. Events already read into it no longer make the socket
    // readable, so poll could sleep with a request waiting.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage ||
          static_cast<Atom>(event.xclient.data.l[0]) != wm_delete_window_) {
        continue;
      }
      auto it = std::find(windows_.begin(), windows_.end(), event.xclient.window);
      if (it == windows_.end()) continue;
      // windows_ and setups_ are filled in the same order, so one index serves both.
      size_t index = static_cast<size_t>(it - windows_.begin());
      if (!setups_[index].honours_delete) continue;
      {
        // Recorded before the window is destroyed, so a test that sees the window gone also finds
        // its index in closed().
        std::lock_guard lock(mutex_);
        closed_.insert(index);
      }
      XDestroyWindow(display_, event.xclient.window);
      XFlush(display_);
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[1].revents) return;
  }
}

std::set<size_t> HostWindows::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void HostWindows::publish_client_list(const std::vector<size_t>& indexes) {
  // Uses its own connection: the served one belongs to the server thread.
  Display* display = XOpenDisplay(DisplayString(display_));
  // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
  std::vector<unsigned long> listed;
  for (size_t index : indexes) listed.push_back(windows_.at(index));
  Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  XChangeProperty(display, DefaultRootWindow(display), client_list, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(listed.data()), static_cast<int>(listed.size()));
  XSync(display, False);
  XCloseDisplay(display);
}

void HostWindows::withdraw_client_list() {
  Display* display = XOpenDisplay(DisplayString(display_));
  XDeleteProperty(display, DefaultRootWindow(display),
                  XInternAtom(display, "_NET_CLIENT_LIST", False));
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace velmora::testing
