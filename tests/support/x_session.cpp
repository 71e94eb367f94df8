/*
 * Runs a private Xvfb, with openbox on request, as child processes and points shell commands at
 * it. Start writes the cookie, spawns the server and reads the display number from a pipe; only
 * then does display_ hold what Environment and Client pass on. Each child is put in a process
 * group of its own, through which End signals it together with its own children. Their messages
 * are appended to files in the session's folder, which Log joins into the text of a failure.
 */
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/time_limit.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& word) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Writes an authority file of one cookie for any display of this host (the
// display is not known before the server picks it).
bool WriteCookie(const fs::path& path) {
  unsigned char cookie[16];
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(cookie), sizeof cookie)) return false;
  const std::string name = "MIT-MAGIC-COOKIE-1";
  std::string entry;
  // A field is a two-byte length, high byte first, then the bytes: the 18-character name starts
  // with 0 and 18, and an empty field is two zero bytes.
  auto field = [&entry](const std::string& bytes) {
    entry += char(bytes.size() >> 8);
    entry += char(bytes.size() & 0xff);
    entry += bytes;
  };
  entry += "\xff\xff";  // FamilyWild
  field("");            // address
  field("");            // display number
  field(name);
  field(std::string(reinterpret_cast<char*>(cookie), sizeof cookie));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << entry;
  return bool(out.flush());
}

// Starts `argv` in a process group of its own, which the test program takes
// along when it dies, with stdin from /dev/null and stdout and stderr to
// `log`; `displayFd`, when given, becomes its file 3.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log,
            const std::vector<std::pair<std::string, std::string>>& env, int displayFd = -1) {
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The death signal covers only a parent that dies after the prctl. If it died before, the child
  // already has another parent and must end itself.
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDONLY);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  // dup2 onto the same number does nothing and would leave close-on-exec set, so a pipe end that
  // already is 3 has the flag cleared. A copy made by dup2 does not carry the flag.
  if (displayFd == 3)
    fcntl(3, F_SETFD, 0);
  else if (displayFd >= 0)
    dup2(displayFd, 3);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  execvp(argv[0], argv.data());
  dprintf(2, "cannot start %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Ends a process group's leader with SIGTERM (SIGKILL after `seconds`), and
// what is left of the group, and reaps the leader.
void End(pid_t& pid, int seconds) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
  siginfo_t info{};
  while (SteadyClock::now() < deadline) {
    info.si_pid = 0;
    // WNOWAIT leaves the ended leader unreaped, so its pid, which is also the group's id, cannot
    // be reused before the SIGKILL below. waitid also returns 0 when nothing has ended yet, hence
    // the check of si_pid.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    poll(nullptr, 0, 20);
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

}  // namespace

bool XSession::Start(const fs::path& folder, bool windowManager, const std::string& screen) {
  Stop();
  folder_ = folder;
  authority_ = (folder / "xauthority").string();
  if (!WriteCookie(authority_)) {
    ADD_FAILURE() << "cannot write the X cookie " << authority_;
    return false;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for Xvfb: " << std::strerror(errno);
    return false;
  }
  server_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-auth", authority_,
                   "-noreset"},
                  folder / "xserver.txt", {}, ready[1]);
  // Once the parent's copy of the write end is closed, a server that dies gives end of file in the
  // loop below instead of a wait until the deadline.
  close(ready[1]);
  if (server_ < 0) {
    close(ready[0]);
    ADD_FAILURE() << "cannot start Xvfb: " << std::strerror(errno);
    return false;
  }
  // The server writes its display number once it takes clients.
  std::string number;
  const auto deadline = DeadlineIn(30);
  // Only the newline completes the number: a 9 read alone could be the start of 97.
  while (number.empty() || number.back() != '\n') {
    pollfd p{ready[0], POLLIN, 0};
    if (TimeIsUp(deadline) || poll(&p, 1, 100) < 0) break;
    if (!p.revents) continue;
    char c;
    if (read(ready[0], &c, 1) != 1) break;
    number += c;
  }
  close(ready[0]);
  if (number.empty() || number.back() != '\n') {
    ADD_FAILURE() << "Xvfb did not come up\n" << Log();
    Stop();
    return false;
  }
  number.pop_back();
  display_ = ":" + number;
  return !windowManager || StartWindowManager();
}

// openbox, once it says on the root window that it manages the screen.
bool XSession::StartWindowManager() {
  // If openbox fails, Start returns false but the server keeps running until Stop, the next Start
  // or the destructor.
  windowManager_ = Spawn({"openbox"}, folder_ / "openbox.txt", Environment());
  const bool up = WaitFor(
      [this] { return Client("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 30,
      100);
  if (!up) ADD_FAILURE() << "openbox did not take the screen\n" << Log();
  return up;
}

void XSession::Stop() {
  End(windowManager_, 5);
  End(server_, 10);
  display_.clear();
}

std::vector<std::pair<std::string, std::string>> XSession::Environment() const {
  return {{"DISPLAY", display_}, {"XAUTHORITY", authority_}};
}

std::string XSession::Client(const std::string& command, double seconds) const {
  // The limit is rounded up to whole seconds: 0.5 becomes 1, not 0, which timeout takes as no
  // limit. The command is quoted as one word, so that the inner shell, not the outer one,
  // interprets it.
  const std::string line = "DISPLAY=" + display_ + " XAUTHORITY=" + Quoted(authority_) + " timeout " +
                           std::to_string(int(seconds + 0.999)) + " sh -c " + Quoted(command) + " 2>>" +
                           Quoted((folder_ / "clients.txt").string());
  std::string text;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

std::string XSession::Log() const {
  std::string log;
  for (const char* name : {"xserver.txt", "openbox.txt", "clients.txt"}) {
    const std::string text = ReadFile(folder_ / name, IfMissing::Empty);
    if (!text.empty()) log += std::string(name) + ":\n" + text;
  }
  return log;
}
