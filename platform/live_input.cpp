// Live: the window's input. Key events become keys in PollKey's form
// (characters come from the text input), but for the port's own: Alt+Enter
// toggles full screen, F12 takes a screenshot, Pause stands still.
#include <SDL.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/live_internal.h"

namespace live_detail {

bool WindowClosed = false;

}  // namespace live_detail

using namespace live_detail;

namespace {

// A window key in PollKey's form, or "" for a key that the text input
// reports (characters) or that makes no key.
std::string WindowKey(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_RETURN: case SDLK_KP_ENTER: return "\r";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return "\t";
    case SDLK_UP: return ScanKey(ScanUp);
    case SDLK_DOWN: return ScanKey(ScanDown);
    case SDLK_LEFT: return ScanKey(ScanLeft);
    case SDLK_RIGHT: return ScanKey(ScanRight);
    case SDLK_HOME: return ScanKey(ScanHome);
    case SDLK_END: return ScanKey(ScanEnd);
    case SDLK_PAGEUP: return ScanKey(ScanPageUp);
    case SDLK_PAGEDOWN: return ScanKey(ScanPageDown);
    case SDLK_INSERT: return ScanKey(ScanInsert);
    case SDLK_DELETE: return ScanKey(ScanDelete);
    case SDLK_F11: return ScanKey(ScanFunction(11));
    default:
      if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) return ScanKey(ScanFunction(1 + (key.sym - SDLK_F1)));
      return "";
  }
}

}  // namespace

namespace live_detail {

// Handles the window's events; returns the number of keys entered.
int PumpWindow() {
  if (!WindowOpen()) return 0;
  int keys = 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        WindowClosed = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) WindowClosed = true;
        RedrawWindow();  // exposed, resized, shown again: draw it anew
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        RedrawWindow();
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
          if (!event.key.repeat) ToggleFullScreen();
          break;
        }
        if (key.sym == SDLK_F12) {
          if (!event.key.repeat) TakeScreenshot();
          break;
        }
        if (key.sym == SDLK_PAUSE) {
          if (!event.key.repeat) PauseRequested = !PauseRequested;
          break;
        }
        std::string text = WindowKey(key);
        if (!text.empty()) {
          PushKey(text);
          ++keys;
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Characters of ASCII; the show asks for no others.
        for (const char* p = event.text.text; *p; ++p) {
          if (static_cast<unsigned char>(*p) < 0x80) {
            PushKey(std::string(1, *p));
            ++keys;
          }
        }
        break;
      default:
        break;
    }
  }
  return keys;
}

}  // namespace live_detail
