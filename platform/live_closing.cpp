// Live: the closing text screen stays after the program, on the terminal
// (colours and blinking included) or, without one, in the window.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/live_internal.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace live_detail {

void LeaveClosingScreen() {
  if (TerminalOutput()) {
    RestoreTerminal();
    std::fflush(stdout);
    std::string text =
        FormatClosingScreen(TextScreen, TextCols, TextRows, CursorRow, CursorCol, TerminalRows());
    WriteTerminal(text);
  } else if (WindowOpen()) {
    // No terminal to leave it on: the window keeps the closing screen until a
    // key is pressed or the window is closed.
    while (!WindowClosed && !PendingSignal) {
      const int64_t now = WallNanos();
      if (PumpWindow() > 0 || ReadTerminalKeys(TerminalPortKey) > 0) break;
      if (PacerRefreshDue(Pacing, now)) {
        Present(now);
        PacerRefreshHeld(Pacing, now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace live_detail
