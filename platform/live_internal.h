// What the units of the live platform share: the window and its drawing
// (live_window.cpp, live_x11.cpp), its input (live_input.cpp), the pacing
// (live.cpp) and the closing screen (live_closing.cpp).
#pragma once

#include <SDL.h>

#include <chrono>
#include <string>

#include "platform/machine.h"
#include "platform/pacer.h"
#include "platform/platform.h"

namespace live_detail {

// What the program asked for at start (live.cpp).
extern LiveOptions Options;

// The wall clock, in nanoseconds as the pacer takes it.
using Clock = std::chrono::steady_clock;
inline int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The pacing and the screen's refreshes (live.cpp).
extern Pacer Pacing;

// Window and drawing.
bool WindowOpen();
// Opens the window on the first call; without a display it says so on
// stderr and ends the program with status 1.
void OpenWindow();
void CloseWindow();
// Shows the screen (with the blink phase of `now`), unless the window already
// shows the same picture at the same size; true when it drew.
bool Present(int64_t now);
void ToggleFullScreen();
// Full screen is a request to the window manager; with none (on X11), the
// window would keep its size while SDL draws for the whole screen. It is
// then laid over its display by hand, or, on the way back, centred there at
// its windowed size.
void PlaceUnmanagedWindow(SDL_Window* window, bool full, int windowedW, int windowedH);
// The next few Presents draw even an unchanged picture.
void RedrawWindow();
// A note in the window's title for a few seconds; then the title is the
// program's name again, at the first EndWindowNote after that.
void ShowWindowNote(const std::string& note);
void EndWindowNote(int64_t now);
// After a pause: the blinking goes on from where it stood.
void ShiftBlinkClock(int64_t paused);

// The keys of the port (live.cpp).
// Pause was pressed: the platform stands still at its next yield, until
// Pause again.
extern bool PauseRequested;
// F12: the picture on screen to the program's screenshot, and its line to
// the terminal; without one, a failure to stderr and the window's title.
void TakeScreenshot();
// A key from the terminal that is the port's own (F12): handled here, not
// entered for the show.
bool TerminalPortKey(const std::string& key);

// Input.
extern bool WindowClosed;  // the user closed the window
// Handles the window's events; returns the number of keys entered.
int PumpWindow();

// The closing screen: written to the terminal, or kept in the window until a
// key is pressed or the window is closed.
void LeaveClosingScreen();

}  // namespace live_detail
