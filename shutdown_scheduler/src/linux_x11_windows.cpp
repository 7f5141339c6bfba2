/*
 * Finds windows by title over Xlib and, if wanted, asks them to close and counts those that go.
 * Each run opens its own connection, ignores X errors while it lasts, gathers candidates from the
 * window manager's list or the whole tree, and compares their titles. Matches that support the
 * delete message are sent it and put on a pending list, from which destroy and unmap events strike
 * them off until the list is empty or time is up. Events must be selected on a window before it is
 * asked to close.
 */
#include "linux_x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "platform/clock.h"

namespace velmora {
namespace {

// Windows of other programs may vanish at any moment between listing and
// using them; the BadWindow errors that follow are expected and ignored.
int ignore_x_error(Display*, XErrorEvent*) {
  // Xlib's default handler would end the process on such an error; the value returned here is not
  // used.
  return 0;
}

// Must end before the display is closed, because its destructor still talks to the server. The
// handler belongs to the whole process, not to one connection, so the previous one is put back.
class IgnoredErrorsScope {
 public:
  explicit IgnoredErrorsScope(Display* display)
      : display_(display), previous_(XSetErrorHandler(ignore_x_error)) {}
  ~IgnoredErrorsScope() {
    XSync(display_, False);  // collect late errors while still ignoring them
    XSetErrorHandler(previous_);
  }
  IgnoredErrorsScope(const IgnoredErrorsScope&) = delete;
  IgnoredErrorsScope& operator=(const IgnoredErrorsScope&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

struct DisplayDeleter {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayDeleter>;

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

// Each Latin-1 byte is its own code point, so bytes from 0x80 up become two UTF-8 bytes: 0xE9
// gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string latin1_to_utf8(const unsigned char* text, unsigned long length) {
  std::string out;
  for (unsigned long i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

class TitleReader {
 public:
  // The atoms are looked up once here, which saves a round trip to the server for each window
  // read.
  explicit TitleReader(Display* display)
      : display_(display),
        net_wm_name_(XInternAtom(display, "_NET_WM_NAME", False)),
        utf8_string_(XInternAtom(display, "UTF8_STRING", False)) {}

  std::optional<std::string> title(Window window) const {
    // Only a missing or unreadable property falls through to WM_NAME; a title read as an empty
    // string still counts as one.
    if (auto text = property_text(window, net_wm_name_)) return text;
    return property_text(window, XA_WM_NAME);
  }

 private:
  // Converts by the encoding the property declares: UTF8_STRING is taken as it is, XA_STRING is
  // Latin-1, and others such as COMPOUND_TEXT go through Xlib.
  std::optional<std::string> property_text(Window window, Atom property) const {
    XTextProperty prop{};
    if (!XGetTextProperty(display_, window, &prop, property) || !prop.value) return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(prop.value);
    if (prop.format != 8) return std::nullopt;
    if (prop.encoding == utf8_string_) {
      return std::string(reinterpret_cast<char*>(prop.value), prop.nitems);
    }
    if (prop.encoding == XA_STRING) return latin1_to_utf8(prop.value, prop.nitems);
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &prop, &list, &count) != Success || count < 1) {
      return std::nullopt;
    }
    // A text property may hold several strings; the first is taken as the title and copied before
    // the list is freed.
    std::string text = list[0];
    XFreeStringList(list);
    return text;
  }

  Display* display_;
  Atom net_wm_name_;
  Atom utf8_string_;
};

std::optional<std::vector<Window>> managed_client_list(Display* display, Window root) {
  // With True the atom is not created, so None means that no client on this server has ever used
  // the name.
  Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (client_list == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units; LONG_MAX / 4 is large enough to fetch the whole list in one
  // call.
  if (XGetWindowProperty(display, root, client_list, 0, LONG_MAX / 4, False, XA_WINDOW, &type,
                         &format, &count, &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  // A missing property also returns Success, but with type None; this test is what then sends
  // run() to the tree walk.
  if (type != XA_WINDOW || format != 32 || !data) return std::nullopt;
  // Format-32 properties come back as an array of long.
  auto* windows = reinterpret_cast<unsigned long*>(data);
  return std::vector<Window>(windows, windows + count);
}

// Every window below `top`, each before its children (depth first). Walked
// with a list of pending windows, not by recursion: how deep windows nest is
// up to the other X clients.
void walk_tree(Display* display, Window top, std::vector<Window>& out) {
  std::vector<Window> pending{top};
  while (!pending.empty()) {
    const Window parent = pending.back();
    pending.pop_back();
    if (parent != top) out.push_back(parent);
    Window root_return = 0, parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed since it was listed fails here; it stays in the output but adds no
    // children.
    if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) continue;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    // Pushed last to first so that the first child is popped first: with children A and B, all of
    // A's subtree comes out before B.
    for (unsigned int i = count; i > 0; --i) pending.push_back(children[i - 1]);
  }
}

// A window that does not list WM_DELETE_WINDOW among its protocols has not agreed to handle the
// message, so run() counts it as found but does not ask it.
bool takes_delete_message(Display* display, Window window, Atom wm_delete_window) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
  std::unique_ptr<Atom, XFreeDeleter> owned(protocols);
  return std::find(protocols, protocols + count, wm_delete_window) != protocols + count;
}

void send_delete_message(Display* display, Window window, Atom wm_protocols,
                         Atom wm_delete_window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wm_protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(wm_delete_window);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
}

struct PendingWindow {
  Window window;
  bool was_mapped;  // then unmapping counts as gone, else only destruction
};

// Waits for StructureNotify events until every pending window is gone or the
// limit passes; returns how many went.
int wait_until_gone(Display* display, std::vector<PendingWindow> pending, int wait_limit_ms) {
  int gone = 0;
  platform::Deadline deadline(static_cast<uint32_t>(wait_limit_ms));
  while (!pending.empty()) {
    // Xlib may already have read events into its own queue. The queue is emptied before poll,
    // which sees only the socket and would sleep although events are waiting in memory.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      Window subject = 0;
      bool unmapped = false;
      if (event.type == DestroyNotify) {
        subject = event.xdestroywindow.window;
      } else if (event.type == UnmapNotify) {
        subject = event.xunmap.window;
        unmapped = true;
      } else {
        continue;
      }
      auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingWindow& p) {
        return p.window == subject && (!unmapped || p.was_mapped);
      });
      // Erased at its first matching event, so a window that is unmapped and then destroyed counts
      // once.
      if (it != pending.end()) {
        pending.erase(it);
        ++gone;
      }
    }
    // Checked after the queue is drained, so events that arrived just before the limit still
    // count.
    if (pending.empty() || deadline.expired()) break;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // The result needs no check: data, a timeout or a signal all lead back to the loop, which
    // looks at the queue and the deadline again.
    poll(&fd, 1, platform::clock().real_wait_ms(deadline.remaining_ms()));
  }
  return gone;
}

}  // namespace

X11WindowCloser::X11WindowCloser(std::string display_name, int wait_limit_ms)
    : display_name_(std::move(display_name)), wait_limit_ms_(wait_limit_ms) {}

WindowCloseReport X11WindowCloser::close_windows_titled(
    const std::vector<std::string>& titles) const {
  return run(titles, true);
}

WindowCloseReport X11WindowCloser::find_windows_titled(
    const std::vector<std::string>& titles) const {
  return run(titles, false);
}

WindowCloseReport X11WindowCloser::run(const std::vector<std::string>& titles, bool close) const {
  WindowCloseReport report;
  DisplayPtr display(XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str()));
  if (!display) return report;
  report.display_available = true;
  Display* dpy = display.get();
  // Declared after the display pointer and so destroyed before it, while the connection its XSync
  // needs is still open.
  IgnoredErrorsScope ignore_errors(dpy);

  Window root = DefaultRootWindow(dpy);
  std::vector<Window> candidates;
  if (auto clients = managed_client_list(dpy, root)) {
    candidates = std::move(*clients);
  } else {
    walk_tree(dpy, root, candidates);
  }

  TitleReader titles_of(dpy);
  Atom wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom wm_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  std::vector<PendingWindow> pending;
  for (Window window : candidates) {
    std::optional<std::string> title = titles_of.title(window);
    if (!title || std::find(titles.begin(), titles.end(), *title) == titles.end()) continue;
    // Counted before the tests below, so found >= asked >= gone: of three matches, one without
    // delete support gives found 3 and asked 2.
    ++report.found;
    if (!close || !takes_delete_message(dpy, window, wm_delete_window)) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, window, &attributes)) continue;  // already gone
    // Listen before asking, so that a quick close is not missed.
    XSelectInput(dpy, window, StructureNotifyMask);
    send_delete_message(dpy, window, wm_protocols, wm_delete_window);
    pending.push_back({window, attributes.map_state != IsUnmapped});
    ++report.asked;
  }
  XFlush(dpy);
  // When no window was asked, nothing is waited for and gone stays 0.
  if (!pending.empty()) report.gone = wait_until_gone(dpy, std::move(pending), wait_limit_ms_);
  return report;
}

}  // namespace velmora
