/*
 * Turns an SDL key symbol into the string the key queue uses: a control character for Esc, Enter,
 * Backspace and Tab, a ScanKey string for cursor, editing and function keys, and an empty string
 * for the rest.
 */
#include "platform/window_keys.h"

#include "platform/keyboard.h"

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
      // Relies on SDL numbering F1 to F10 consecutively: SDLK_F3 gives 1 + 2 = 3.
      if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) return ScanKey(ScanFunction(1 + (key.sym - SDLK_F1)));
      return "";
  }
}
