#include <X11/Xlib.h>

#include <initializer_list>

// The window properties the framework names when it creates a window: a display with no window
// manager has never heard of them, and the framework only looks them up. The connection stays open
// for the life of the process: a server whose last client leaves resets and forgets them again.
void internWindowManagerAtoms()
{
  static Display* display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return;
  for (const char* name :
       {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE"})
    XInternAtom(display, name, False);
  XSync(display, False);
}
