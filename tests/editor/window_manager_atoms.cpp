#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
// The connection stays open for the life of the process: a server whose last client leaves resets
// and forgets the atoms again.
Display* testDisplay()
{
  static Display* display = XOpenDisplay(nullptr);
  return display;
}
} // namespace

// The window properties the framework names when it creates a window: a display with no window
// manager has never heard of them, and the framework only looks them up.
void internWindowManagerAtoms()
{
  auto* display = testDisplay();
  if (display == nullptr)
    return;
  for (const char* name :
       {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE"})
    XInternAtom(display, name, False);
  XSync(display, False);
}

// Sends the window's owner a message nobody acts on. The framework reads X events only when its
// connection's socket wakes it; an event the library already pulled in with a reply (a focus-in
// read along with the answer to "who has the focus?") would otherwise wait for unrelated traffic.
void nudgeWindow(unsigned long window)
{
  auto* display = testDisplay();
  if (display == nullptr || window == 0)
    return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)window;
  event.xclient.message_type = XInternAtom(display, "GRAVELHORN_TEST_NUDGE", False);
  event.xclient.format = 32;
  XSendEvent(display, (Window)window, False, NoEventMask, &event);
  XSync(display, False);
}
