// Test helper: prints the X server's current time, the clock that panels and
// launchers stamp user actions with, read from a property change.
//
//   x_time

#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_time: cannot open display\n");
    return 1;
  }
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0,
                                      InputOnly, CopyFromParent, CWEventMask, &attributes);
  const Atom atom = XInternAtom(display, "DORV_X_TIME", False);
  XChangeProperty(display, window, atom, atom, 8, PropModeReplace, nullptr, 0);
  XEvent event{};
  do {
    XNextEvent(display, &event);
  } while (event.type != PropertyNotify);
  std::printf("%lu\n", event.xproperty.time);
  XCloseDisplay(display);
  return 0;
}
