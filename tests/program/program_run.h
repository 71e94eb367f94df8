// The real program on a pseudo-terminal without a display, for the tests of
// its options and of the installed program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
  int status = -1;  // -1: did not end in time
  std::string terminal, errors;
};

// The program started in `folder` with the arguments, on an 80 x 25
// pseudo-terminal without a display; stderr apart. `input` is typed once
// the prompt is seen.
inline ProgramRun RunProgram(const std::string& program, const std::string& folder,
                             const std::vector<std::string>& args,
                             const std::vector<std::pair<const char*, const char*>>& env,
                             const std::string& input = "") {
  ProgramRun run;
  int errors[2];
  if (pipe(errors) != 0) return run;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    dup2(errors[1], 2);
    close(errors[0]);
    close(errors[1]);
    for (const char* name : {"ULTRASND", "BLASTER", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
      unsetenv(name);
    for (const auto& [name, value] : env) setenv(name, value, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(errors[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool typed = input.empty(), terminalOpen = true, errorsOpen = true;
  while ((terminalOpen || errorsOpen) && std::chrono::steady_clock::now() < deadline) {
    pollfd p[2] = {{terminalOpen ? master : -1, POLLIN, 0}, {errorsOpen ? errors[0] : -1, POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    char buffer[4096];
    if (p[0].revents) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) terminalOpen = false; else run.terminal.append(buffer, size_t(n));
    }
    if (p[1].revents) {
      ssize_t n = read(errors[0], buffer, sizeof buffer);
      if (n <= 0) errorsOpen = false; else run.errors.append(buffer, size_t(n));
    }
    if (!typed && run.terminal.find("SB16") != std::string::npos) {
      typed = write(master, input.data(), input.size()) == ssize_t(input.size());
    }
  }
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 20);
  if (done == child) {
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  } else {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(master);
  close(errors[0]);
  return run;
}

// The lines of `text` in order, each somewhere after the one before.
inline bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = text.find(line, at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

