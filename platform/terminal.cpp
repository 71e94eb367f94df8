// The terminal in raw mode: reads that do not wait, the mode restored at exit
// and on signals.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "platform/machine.h"

volatile std::sig_atomic_t PendingSignal = 0;

namespace {

struct termios SavedMode;
// Kept as a sig_atomic_t because the signal handler reads and clears it through RestoreTerminal.
volatile std::sig_atomic_t RawMode = 0;
bool Output = false;
std::string Pending;  // bytes read that do not make a whole key yet
std::chrono::steady_clock::time_point PendingSince;
bool ExitHookSet = false;

// How long the start of an escape sequence may wait for the rest of it.
constexpr auto SequenceWait = std::chrono::milliseconds(30);

void HandleSignal(int signal) {
  RestoreTerminal();
  // A closed output stays closed: the writes that follow fail quietly
  // rather than signal again.
  if (signal == SIGPIPE) std::signal(SIGPIPE, SIG_IGN);
  if (PendingSignal && signal != SIGPIPE) _exit(SignalStatus(signal));
  if (!PendingSignal) PendingSignal = signal;
}

}  // namespace

bool StartTerminal() {
  Output = isatty(STDOUT_FILENO);
  Pending.clear();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedMode) != 0) return false;
  struct termios raw = SavedMode;
  // ISIG stays on, so Ctrl+C still raises SIGINT. With ICRNL off Enter arrives as \r, and with
  // IXON off Ctrl+S and Ctrl+Q arrive as bytes.
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  RawMode = 1;
  if (!ExitHookSet) {
    std::atexit(RestoreTerminal);
    ExitHookSet = true;
  }
  return true;
}

int TerminalRows() {
  struct winsize size;
  if (!Output || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void WriteTerminal(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool TerminalInput() { return RawMode != 0; }
bool TerminalOutput() { return Output; }

int ReadTerminalKeys(bool (*portKey)(const std::string& key)) {
  if (!RawMode) return 0;
  char buffer[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    // The wait counts from the oldest undecoded byte; bytes added to an unfinished sequence do not
    // restart it.
    if (Pending.empty()) PendingSince = std::chrono::steady_clock::now();
    Pending.append(buffer, static_cast<size_t>(n));
  }
  int keys = 0;
  while (!Pending.empty()) {
    bool final = std::chrono::steady_clock::now() - PendingSince >= SequenceWait;
    TerminalKey key = DecodeTerminalKey(Pending, final);
    // An unfinished sequence stays in Pending for a later call. A lone ESC read at 0 ms gives no
    // key at 10 ms, but becomes the ESC key in a call at 30 ms or after.
    if (key.used == 0) break;
    Pending.erase(0, key.used);
    // What is left starts a wait of its own.
    PendingSince = std::chrono::steady_clock::now();
    if (!key.key.empty() && !(portKey && portKey(key.key))) {
      PushKey(key.key);
      ++keys;
    }
  }
  return keys;
}

void RestoreTerminal() {
  if (!RawMode) return;
  // Cleared first, so a later call, from the exit hook for instance, returns at once.
  RawMode = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedMode);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = HandleSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(signal, &action, nullptr);
}
