/* velmora_demo_host: opens the two windows of the catering host application
 * that Velmora closes before the shutdown ("ostlen" and "Menvara制作管理"),
 * prints "ready" once they are mapped, and ends when both were asked to close
 * (WM_DELETE_WINDOW) or when it is terminated. Written in plain C with Xlib,
 * as the host side of the demo. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

#define HOST_WINDOW_COUNT 2

static const char* const host_titles[HOST_WINDOW_COUNT] = {"ostlen", "Menvara制作管理"};

static Window open_titled_window(Display* display, const char* title, Atom net_wm_name,
                                 Atom utf8_string, Atom* wm_delete_window, int index) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20 + 200 * index, 20,
                                      180, 80, 1, BlackPixel(display, DefaultScreen(display)),
                                      WhitePixel(display, DefaultScreen(display)));
  XChangeProperty(display, window, net_wm_name, utf8_string, 8, PropModeReplace,
                  (const unsigned char*)title, (int)strlen(title));
  XChangeProperty(display, window, XA_WM_NAME, utf8_string, 8, PropModeReplace,
                  (const unsigned char*)title, (int)strlen(title));
  XSetWMProtocols(display, window, wm_delete_window, 1);
  XMapWindow(display, window);
  return window;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "velmora_demo_host: no X display\n");
    return 1;
  }
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window windows[HOST_WINDOW_COUNT];
  for (int i = 0; i < HOST_WINDOW_COUNT; ++i) {
    windows[i] =
        open_titled_window(display, host_titles[i], net_wm_name, utf8_string, &wm_delete_window, i);
  }
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  int open_count = HOST_WINDOW_COUNT;
  while (open_count > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || (Atom)event.xclient.data.l[0] != wm_delete_window) continue;
    for (int i = 0; i < HOST_WINDOW_COUNT; ++i) {
      if (windows[i] == event.xclient.window) {
        printf("closed \"%s\"\n", host_titles[i]);
        fflush(stdout);
        XDestroyWindow(display, windows[i]);
        windows[i] = None;
        --open_count;
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
