// Keys of an SDL2 window, on the desktop or on a page, in PollKey's form.
#pragma once

#include <SDL.h>

#include <string>

// A window key in PollKey's form, or "" for a key that the text input
// reports (characters) or that makes no key (F12 is the window's own:
// the live window takes a screenshot with it).
std::string WindowKey(const SDL_Keysym& key);
