/*
 * Opens a connection of its own for each call, goes through the direct children of the root window
 * and compares their titles until one match yields a map state. Titles are read by title_of(),
 * which tries two properties through text_property().
 */
#include "x11_top_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmora::testing {
namespace {

// Returns the property's bytes, or an empty string when it is absent, of another type or not in
// 8-bit format. The length 1024 counts 32-bit units, so at most 4096 bytes are read.
std::string text_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &left, &data) != Success) {
    return {};
  }
  std::string text = data && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
  if (data) XFree(data);
  return text;
}

std::string title_of(Display* display, Window window) {
  std::string title = text_property(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                                    XInternAtom(display, "UTF8_STRING", False));
  return title.empty() ? text_property(display, window, XA_WM_NAME, XA_STRING) : title;
}

}  // namespace

std::optional<bool> top_window_mapped(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<bool> mapped;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    // The condition asks whether an answer exists, not what it is: a match found unmapped also
    // ends the loop.
    for (unsigned int i = 0; i < count && !mapped; ++i) {
      if (title_of(display, children[i]) != title) continue;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes)) {
        // A window that is mapped but hidden by an unmapped ancestor still counts as mapped.
        mapped = attributes.map_state != IsUnmapped;
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return mapped;
}

}  // namespace velmora::testing
