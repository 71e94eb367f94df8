// A program under an X server of its own (`xvfb-run -a`), on an 80 x 25
// pseudo-terminal that the test reads and types into. The run's folder gets
// display.txt (DISPLAY and XAUTHORITY, once the server is up), pid.txt (the
// program's process) and status.txt (the program's own exit status).
//
// xvfb-run's own status is not the program's: its clean-up, after the
// program, may fail and replace it (exit 5 when it cannot remove its
// temporary folder, and then it leaves its X server running). So the status
// is taken where the program ends, and whatever xvfb-run leaves behind ends
// with the session.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class XvfbSession {
 public:
  XvfbSession() = default;
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;
  ~XvfbSession() { Stop(); }

  // Starts `command` (shell words, redirections allowed) in `folder` under a
  // new X server, after the shell lines of `setup`, with the environment
  // variables given set (an empty value unsets one). The session's files go
  // into `dir`.
  bool Start(const std::string& dir, const std::string& folder, const std::string& command,
             const std::vector<std::pair<std::string, std::string>>& env, const std::string& setup = "") {
    dir_ = dir;
    {
      std::ofstream script(dir + "/run.sh");
      script << "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > '" << dir << "/display.new'\n"
             << "mv '" << dir << "/display.new' '" << dir << "/display.txt'\n"
             << setup << (setup.empty() || setup.back() == '\n' ? "" : "\n")
             << "cd '" << folder << "' || exit 126\n"
             << "sh -c 'echo $$ > \"$0\"; exec \"$@\"' '" << dir << "/pid.txt' " << command << "\n"
             << "echo $? > '" << dir << "/status.new'\n"
             << "mv '" << dir << "/status.new' '" << dir << "/status.txt'\n";
      if (!script) return false;
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) return false;
    if (child_ == 0) {
      for (const char* name : {"ULTRASND", "BLASTER", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        unsetenv(name);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("TERM", "xterm", 1);
      for (const auto& [name, value] : env) {
        if (value.empty())
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      const std::string errors = dir + "/xvfb.txt", run = dir + "/run.sh";
      execlp("xvfb-run", "xvfb-run", "-a", "-e", errors.c_str(), "-s", "-screen 0 1024x768x24", "sh",
             run.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  // Takes in what the program has written so far, waiting up to `ms`.
  // False once the terminal is closed (everything on it has gone).
  bool Drain(int ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    terminal_.append(buffer, size_t(n));
    return true;
  }

  // The program's exit status once the session has ended (the program, then
  // xvfb-run's clean-up), within `limit` seconds; -1 if it did not end in
  // time or the program's status was not recorded.
  int Wait(int limit) {
    if (finished_) return ProgramStatus();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      if (!Drain(50)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Finish();
    return ProgramStatus();
  }

  // Ends what still runs: the program (SIGTERM, then SIGKILL), then
  // xvfb-run and what it left.
  void Stop() {
    if (child_ > 0 && !finished_) {
      const std::string pid = ReadText(dir_ + "/pid.txt");
      for (int signal : {SIGTERM, SIGKILL}) {
        if (Ended() || !ReadText(dir_ + "/status.txt").empty()) break;
        if (!pid.empty()) kill(std::atoi(pid.c_str()), signal);
        for (int i = 0; i < 100 && !Ended(); ++i)
          if (!Drain(50)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!Ended()) {
        kill(-child_, SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(-child_, SIGKILL);
      }
      Finish();
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  const std::string& Terminal() const { return terminal_; }
  int Master() const { return master_; }
  // xvfb-run's own exit status, for the log (-1 before the end).
  int XvfbRunStatus() const { return xvfbRunStatus_; }
  bool Finished() const { return finished_; }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // xvfb-run has ended; it is left unreaped, so that its process group (the
  // terminal's session) cannot be taken by another process yet.
  bool Ended() {
    siginfo_t info{};
    return waitid(P_PID, id_t(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child_;
  }

  int ProgramStatus() const {
    const std::string status = ReadText(dir_ + "/status.txt");
    return status.empty() ? -1 : std::atoi(status.c_str());
  }

  // The X server that a failed clean-up of xvfb-run leaves, and anything
  // else still in the session, ends; the rest of the output is read; then
  // xvfb-run is reaped. The server has its time to remove its lock file
  // before anything left is killed.
  void Finish() {
    kill(-child_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && Drain(100)) {
    }
    const std::string display = ReadText(dir_ + "/display.txt");
    if (display.size() > 1 && display[0] == ':') {
      const std::string lock = "/tmp/.X" + display.substr(1, display.find('\n') - 1) + "-lock";
      for (int i = 0; i < 50 && access(lock.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-child_, SIGKILL);
    int status = 0;
    if (waitpid(child_, &status, 0) == child_) xvfbRunStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished_ = true;
  }

  std::string dir_, terminal_;
  pid_t child_ = -1;
  int master_ = -1;
  bool finished_ = false;
  int xvfbRunStatus_ = -1;
};
