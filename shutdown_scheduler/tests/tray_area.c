/* velmora_test_tray: a bare notification area on an X display, for the tests
 * and the demo. It takes the _NET_SYSTEM_TRAY_S<screen> selection, tells the
 * clients so (the MANAGER message), and docks every icon that asks
 * (SYSTEM_TRAY_REQUEST_DOCK) into a strip of its own at the top right of
 * the screen. It prints "ready" once it owns the selection and
 * "docked <window>" for each icon, on standard output. It ends on SIGTERM;
 * its windows and the selection go with its connection.
 *
 *   velmora_test_tray [display]
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

enum { kIconSize = 24, kMaxIcons = 16, kDockRequest = 0 };

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(argc > 1 ? argv[1] : NULL);
  if (!display) {
    fprintf(stderr, "velmora_test_tray: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  char selection_name[32];
  snprintf(selection_name, sizeof selection_name, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(display, selection_name, False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);

  /* A grey strip, wide enough for a few icons, where a panel would be. */
  const int strip_width = kIconSize * 4;
  const Window strip =
      XCreateSimpleWindow(display, root, DisplayWidth(display, screen) - strip_width, 0,
                          strip_width, kIconSize, 0, BlackPixel(display, screen), 0xC0C0C0);
  XStoreName(display, strip, "velmora_test_tray");
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, strip, CWOverrideRedirect, &attributes);
  const long horizontal = 0;
  XChangeProperty(display, strip, orientation, XA_CARDINAL, 32, PropModeReplace,
                  (const unsigned char*)&horizontal, 1);
  XMapRaised(display, strip);

  XSetSelectionOwner(display, selection, strip, CurrentTime);
  if (XGetSelectionOwner(display, selection) != strip) {
    fprintf(stderr, "velmora_test_tray: another tray owns %s\n", selection_name);
    return 1;
  }
  XEvent announce;
  memset(&announce, 0, sizeof announce);
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = manager;
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = (long)selection;
  announce.xclient.data.l[2] = (long)strip;
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
  XFlush(display);
  printf("ready\n");
  fflush(stdout);

  int docked = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode ||
        event.xclient.data.l[1] != kDockRequest) {
      continue;
    }
    const Window icon = (Window)event.xclient.data.l[2];
    const int slot = docked < kMaxIcons ? docked++ : kMaxIcons - 1;
    XReparentWindow(display, icon, strip, slot * kIconSize, 0);
    XResizeWindow(display, icon, kIconSize, kIconSize);
    XMapRaised(display, icon);
    XFlush(display);
    printf("docked 0x%lx\n", (unsigned long)icon);
    fflush(stdout);
  }
}
