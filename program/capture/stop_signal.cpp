#include "program/capture/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

#ifdef _WIN32
constexpr int StopSignals[] = {SIGINT, SIGTERM};  // Windows has no SIGHUP
#else
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

volatile std::sig_atomic_t firstSignal = 0;
bool onTerminal = false;  // stderr, which may hold the progress line
std::atomic<pid_t> childGroup{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// The temporaries, in fixed storage that the handler reads as it stands.
constexpr int MaxTemporaries = 8;
constexpr size_t MaxPath = 4096;
char temporaries[MaxTemporaries][MaxPath];
std::atomic<int> temporaryCount{0};

const char* Name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifndef _WIN32
    case SIGHUP: return "SIGHUP";
#endif
  }
  return "a signal";
}

void Say(const char* text) {
  const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void OnStopSignal(int signal) {
#ifdef _WIN32
  // The console's Ctrl+C reaches ffmpeg.exe too; a handler lasts one signal.
  std::signal(signal, OnStopSignal);
#else
  // The video is abandoned: its encoders go now, so that nothing waits on
  // them (a write to a pipe they no longer read returns).
  const pid_t group = childGroup.load();
  if (group > 0) kill(-group, SIGKILL);
#endif
  if (firstSignal == 0) {
    firstSignal = signal;
    return;
  }
  const int count = temporaryCount.load();
  for (int i = 0; i < count; ++i) unlink(temporaries[i]);
  if (onTerminal) Say("\n");
  Say("quox-capture: ");
  Say(Name(signal));
  Say(" again: ended at once, the files being written may be cut\n");
  _exit(128 + signal);
}

}  // namespace

void CatchStopSignals() {
  firstSignal = 0;
  onTerminal = isatty(STDERR_FILENO) != 0;
#ifdef _WIN32
  for (int signal : StopSignals) std::signal(signal, OnStopSignal);
#else
  for (int signal : StopSignals) {
    struct sigaction was;
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int other : StopSignals) sigaddset(&action.sa_mask, other);
    // Writes and waits go on; the run looks at StopSignal() where it can stop.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
#endif
}

int StopSignal() { return firstSignal; }

std::string StopSignalName(int signal) { return Name(signal); }

void SetStopChildGroup(pid_t group) { childGroup.store(group); }

void SetStopTemporaries(const std::vector<std::string>& paths) {
  temporaryCount.store(0);
  int count = 0;
  for (const std::string& path : paths) {
    if (count == MaxTemporaries || path.empty() || path.size() >= MaxPath) continue;
    std::memcpy(temporaries[count], path.c_str(), path.size() + 1);
    ++count;
  }
  temporaryCount.store(count);
}
