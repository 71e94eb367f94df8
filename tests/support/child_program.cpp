/*
 * Runs a program as a child in a session of its own and gathers its output while the test waits.
 * Start forks it onto a pseudo-terminal or pipes and leaves this side's descriptors non-blocking;
 * Read polls them and fills the two output buffers. The waiting methods read as they wait, so that
 * a child with much to write does not block on a full pipe. Ended notes the exit without reaping,
 * and Stop then kills the group, reaps the child and closes the descriptors.
 */
#include "tests/support/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/time_limit.h"

extern char** environ;

namespace {

// The variables a child starts without unless the test gives them.
const char* const Cleared[] = {"ULTRASND", "BLASTER", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

// Later steps win: the test's environment, then the removals and fixed settings, then
// `launch.env`, so a launch can set BLASTER again or name another audio driver.
std::vector<std::string> ChildEnvironment(const Launch& launch) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Only the first '=' splits, so "A=b=c" gives the name A and the value "b=c".
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const char* name : Cleared) env.erase(name);
  env["SDL_AUDIODRIVER"] = "dummy";
  if (launch.terminal) env["TERM"] = "xterm";
  for (const auto& [name, value] : launch.env) {
    if (value.empty())
      env.erase(name);
    else
      env[name] = value;
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : env) list.push_back(name + "=" + value);
  return list;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// null at the end is how exec finds the end of a list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what is there on `fd` into `into`; false at its end.
bool Take(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, size_t(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;  // EIO on a terminal whose other side has gone
  }
}

}  // namespace

bool ChildProgram::Start(const Launch& launch) {
  // A child from an earlier Start is finished before its pid and descriptors are overwritten.
  Stop();
  program_ = launch.program;
  output_.clear();
  errors_.clear();
  ended_ = reaped_ = false;
  exitCode_ = -1;
  signal_ = 0;
  terminal_ = launch.terminal;

  std::vector<std::string> argStrings{launch.program};
  argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envStrings = ChildEnvironment(launch);
  std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  const auto closePipes = [&] {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      if (fd >= 0) close(fd);
  };
  // Close-on-exec drops the pipes' own descriptors in the new program; the copies dup2 makes do
  // not carry the flag and stay open.
  if ((!launch.terminal && pipe2(outPipe, O_CLOEXEC) != 0) ||
      (launch.errorsApart && pipe2(errPipe, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "no pipe for " << launch.program << ": " << std::strerror(errno);
    closePipes();
    return false;
  }
  const pid_t parent = getpid();
  if (launch.terminal) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(launch.rows);
    size.ws_col = static_cast<unsigned short>(launch.rows ? launch.columns : 0);
    pid_ = forkpty(&out_, nullptr, nullptr, launch.rows ? &size : nullptr);
  } else {
    pid_ = fork();
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start " << launch.program << ": " << std::strerror(errno);
    closePipes();
    out_ = -1;
    return false;
  }
  if (pid_ == 0) {
    // forkpty made it the leader of a session on the terminal; without one
    // it gets a session of its own.
    if (!launch.terminal) {
      // The new session makes the child's pid its group number too, which kill(-pid_) relies on.
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(outPipe[1], 1);
      dup2(outPipe[1], 2);
    }
    // This comes after the terminal or output pipe was put on 2, so it replaces that.
    if (launch.errorsApart) dup2(errPipe[1], 2);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. If it died before, the child
    // already has another parent and quits here.
    if (getppid() != parent) _exit(127);
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) {
      dprintf(2, "cannot enter %s: %s\n", launch.folder.c_str(), std::strerror(errno));
      _exit(126);
    }
    // Returns only on failure. A bare name is looked up on the PATH of this process, not the one
    // in `envp`; a relative path with a slash starts from the folder just entered.
    execvpe(argv[0], argv.data(), envp.data());
    dprintf(2, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    // _exit skips the exit handlers and stream buffers copied from the test program.
    _exit(127);
  }
  if (launch.terminal) {
    fcntl(out_, F_SETFD, FD_CLOEXEC);
  } else {
    // While this side held the writing end too, reading would never come to an end of file.
    close(outPipe[1]);
    out_ = outPipe[0];
  }
  if (launch.errorsApart) {
    close(errPipe[1]);
    err_ = errPipe[0];
  }
  // Take may then read without hanging, and Type gets EAGAIN instead of blocking when the terminal
  // takes no more.
  for (int fd : {out_, err_})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  outOpen_ = out_ >= 0;
  errOpen_ = err_ >= 0;
  return true;
}

// A closed terminal stays open on this side, for its modes.
bool ChildProgram::Read(int ms) {
  // poll skips negative descriptors, so a closed stream keeps its place in the array without
  // waking it.
  pollfd p[2] = {{outOpen_ ? out_ : -1, POLLIN, 0}, {errOpen_ ? err_ : -1, POLLIN, 0}};
  if (!outOpen_ && !errOpen_) {
    // With nothing left to read it still sleeps, or the loops that wait through Read would spin.
    if (ms > 0) poll(nullptr, 0, ms);
    return false;
  }
  if (poll(p, 2, ms) > 0) {
    if (p[0].revents && !Take(out_, output_)) outOpen_ = false;
    if (p[1].revents && !Take(err_, errors_)) errOpen_ = false;
  }
  return outOpen_;
}

// Searches all output since Start, so a text that was already read counts at once, even on a
// second call.
bool ChildProgram::ReadUntil(const std::string& text, double seconds) {
  const auto deadline = DeadlineIn(seconds);
  while (output_.find(text) == std::string::npos) {
    if (!outOpen_ || TimeIsUp(deadline)) return false;
    Read(100);
  }
  return true;
}

bool ChildProgram::Until(const std::function<bool()>& done, double seconds, int stepMs) {
  return WaitFor(done, seconds, stepMs, [this](int ms) { Read(ms); });
}

void ChildProgram::ReadFor(double seconds) {
  const auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                            std::chrono::duration<double>(seconds));
  // Read returns early when output comes, hence the loop. The added 1 rounds up: with 0.4 ms left
  // the cast gives 0, which would not wait at all.
  for (auto now = SteadyClock::now(); now < end; now = SteadyClock::now())
    Read(int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
}

void ChildProgram::Type(const std::string& keys) {
  if (!terminal_ || !outOpen_) {
    ADD_FAILURE() << program_ << " has no terminal to type on";
    return;
  }
  for (size_t at = 0; at < keys.size();) {
    const ssize_t n = write(out_, keys.data() + at, keys.size() - at);
    if (n > 0) {
      at += size_t(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      ADD_FAILURE() << "cannot type on " << program_ << "'s terminal: " << std::strerror(errno);
      return;
    } else {
      // Nothing was taken. Reading meanwhile frees a child that is blocked on its own output and
      // so not taking keys.
      Read(10);
    }
  }
}

// Whether it has ended; it stays unreaped, so that its process group, which
// its leftovers may still be in, keeps its number until they are gone.
bool ChildProgram::Ended() {
  if (pid_ <= 0) return true;
  if (ended_) return true;
  siginfo_t info{};
  // With WNOHANG a child that still runs also gives 0, but leaves si_pid at the 0 set above, so
  // the pid is compared too.
  if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) return false;
  ended_ = true;
  if (info.si_code == CLD_EXITED)
    exitCode_ = info.si_status;
  else
    signal_ = info.si_status;
  return true;
}

bool ChildProgram::Running() { return pid_ > 0 && !Ended(); }

int ChildProgram::Wait(double seconds) {
  const auto deadline = DeadlineIn(seconds);
  while (!Ended()) {
    if (TimeIsUp(deadline)) return -1;
    Read(50);
  }
  // The rest of its output; something it left running may hold it open.
  const auto rest = DeadlineIn(5);
  while ((outOpen_ || errOpen_) && SteadyClock::now() < rest) Read(50);
  return exitCode_;
}

void ChildProgram::Reap() {
  if (pid_ <= 0 || reaped_) return;
  kill(-pid_, SIGKILL);  // whatever is left of its group
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that ended only by the SIGKILL above has its status noted here, so that Ending can
  // tell it.
  if (!ended_) {
    ended_ = true;
    if (WIFEXITED(status))
      exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      signal_ = WTERMSIG(status);
  }
  reaped_ = true;
}

void ChildProgram::Stop() {
  if (pid_ > 0 && !reaped_) {
    if (!Ended()) {
      kill(-pid_, SIGTERM);
      const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
      while (!Ended() && SteadyClock::now() < deadline) Read(50);
    }
    // Also runs for a child that ended by itself, since others in its group may remain.
    Reap();
  }
  CloseAll();
}

// Setting each descriptor to -1 lets Stop run again, as the destructor does, without closing a
// number that has since been reused.
void ChildProgram::CloseAll() {
  for (int* fd : {&out_, &err_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  outOpen_ = errOpen_ = false;
}

// Both flags must be off here and both on in Cooked, so a terminal with just one of them set is
// neither.
bool ChildProgram::Raw() const {
  termios mode;
  return terminal_ && out_ >= 0 && tcgetattr(out_, &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO));
}

bool ChildProgram::Cooked() const {
  termios mode;
  return terminal_ && out_ >= 0 && tcgetattr(out_, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

std::string ChildProgram::Ending() {
  if (pid_ <= 0) return program_ + " not started";
  if (!Ended()) return program_ + " still running";
  if (signal_) return program_ + " killed by signal " + std::to_string(signal_) + " (" + strsignal(signal_) + ")";
  return program_ + " exited with " + std::to_string(exitCode_);
}
