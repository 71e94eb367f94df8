// Live: the window's input. Key events become keys in PollKey's form
// (characters come from the text input), but for the port's own: Alt+Enter
// toggles full screen, F12 takes a screenshot, Pause stands still.
#include <SDL.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/live_internal.h"
#include "platform/window_keys.h"

namespace live_detail {

bool WindowClosed = false;

// Handles the window's events; returns the number of keys entered.
int PumpWindow() {
  if (!WindowOpen()) return 0;
  EndWindowNote(WallNanos());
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
