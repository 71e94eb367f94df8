// What the sound server tests share: their servers and recorders as child
// processes, the environment they run in, and the checks that hold on every
// server.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_out.h"

namespace sound_server {

using Clock = std::chrono::steady_clock;

// A child process, killed and reaped when it goes.
struct Child {
  pid_t pid = -1;
  int output = -1;  // its stdout, when asked for
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (output >= 0) close(output);
    output = -1;
  }
};

// Starts `argv` (searched in PATH) with stdin on /dev/null and stderr there
// too, or appended to `errorLog` (a server's log, kept with a failed test's
// folder); with `pipeOutput`, its stdout comes back through child.output.
inline bool Spawn(Child& child, const std::vector<std::string>& argv, bool pipeOutput,
                  const std::string& errorLog = "") {
  int fds[2] = {-1, -1};
  if (pipeOutput && pipe(fds) != 0) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    // The server and the recorder go with the test, even when it is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(pipeOutput ? fds[1] : null, 1);
    const int log = errorLog.empty() ? -1 : open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(log >= 0 ? log : null, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pipeOutput) {
    close(fds[1]);
    child.output = fds[0];
  }
  return child.pid > 0;
}

inline bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command until it succeeds, for `seconds` at most (a loaded
// machine may take its time).
inline bool SucceedsWithin(const std::string& command, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The sound variables of the test's environment, set aside while a server
// of the test's own runs in `dir` (its XDG_RUNTIME_DIR and HOME), and put back.
class ServerEnvironment {
 public:
  explicit ServerEnvironment(const std::string& dir) {
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_SERVER", "PULSE_SINK", "PULSE_LATENCY_MSEC",
                             "SDL_AUDIODRIVER", "AUDIODEV", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_LATENCY",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    // Each test chooses its back end afresh.
    ForgetAudioBackendForTesting();
  }
  ~ServerEnvironment() {
    CloseAudioDevice();
    ForgetAudioBackendForTesting();
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  ServerEnvironment(const ServerEnvironment&) = delete;
  ServerEnvironment& operator=(const ServerEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A paused stream's heard frame stands still (once the server has stopped
// it, a few milliseconds after the call, or once what the server had taken
// has played out: `drainMs`); on resuming it goes on from there, not from
// where the pause would have taken it. `render` plays anything.
inline void ExpectPauseHoldsTheHeardFrame(AudioRender render, int rate, double drainMs) {
  std::string reason;
  ASSERT_TRUE(OpenAudioDevice(OutputForm{16, 2, rate}, render, reason)) << reason;
  auto heardMs = [rate] { return double(HeardAudioFrame()) * 1000 / rate; };
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (heardMs() < 200) {
    ASSERT_LT(Clock::now(), deadline) << "the stream did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PauseAudioDevice(true);
  const double pausing = heardMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double paused = heardMs();
  EXPECT_NEAR(paused, pausing, drainMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(heardMs(), paused);
  PauseAudioDevice(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double played = heardMs() - paused;
  EXPECT_GT(played, 150);
  EXPECT_LT(played, 330 + drainMs);
}

}  // namespace sound_server
