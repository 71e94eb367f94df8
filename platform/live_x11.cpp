// Live: the window's place on an X11 server that has no window manager.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include "platform/live_internal.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Whether a window manager runs: it names its own window in
// _NET_SUPPORTING_WM_CHECK on the root window.
bool ManagerRuns(Display* display) {
  // Passing True asks only for an existing atom. None means no client of this server has ever used
  // the name, so no manager can have set the property.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* value = nullptr;
  // A property that is absent or of another type still gives Success, with no items returned, so
  // the type and the count decide. The value must be freed whatever the outcome.
  const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &left, &value) == Success &&
                     type == XA_WINDOW && items == 1;
  if (value) XFree(value);
  return named;
}

}  // namespace

void live_detail::PlaceUnmanagedWindow(SDL_Window* window, bool full, int windowedW, int windowedH) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the version the caller filled in, so this comes first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  if (ManagerRuns(display)) return;
  SDL_Rect bounds;
  // The display index is negative on failure; display 0 then stands in.
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) != 0) return;
  if (full) {
    XMoveResizeWindow(display, info.info.x11.window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
  } else {
    // Centres the window: 960 wide on a 1920 wide display starts 480 from its left edge.
    XMoveWindow(display, info.info.x11.window, bounds.x + (bounds.w - windowedW) / 2,
                bounds.y + (bounds.h - windowedH) / 2);
  }
  // Xlib buffers requests; this sends them now.
  XFlush(display);
}

#else

void live_detail::PlaceUnmanagedWindow(SDL_Window*, bool, int, int) {}

#endif
