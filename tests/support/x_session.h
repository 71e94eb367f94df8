// An X server of a test's own: Xvfb, which picks a free display itself and
// says which (-displayfd), listening on its local socket only (-nolisten
// tcp) and letting in only the clients that hold its cookie (XAUTHORITY),
// with openbox as the window manager where a test needs one. It ends with
// the session, when the test ends, passed or failed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class XSession {
 public:
  XSession() = default;
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  ~XSession() { Stop(); }

  // Starts the server with one screen of `screen` (WIDTHxHEIGHTxDEPTH), its
  // cookie and messages in `folder`; false, with a failure, when it did not
  // come up.
  bool Start(const std::filesystem::path& folder, bool windowManager = false,
             const std::string& screen = "1024x768x24");
  // Ends the window manager and the server, and waits for them.
  void Stop();

  // ":N"
  const std::string& Display() const { return display_; }
  // DISPLAY and XAUTHORITY, for a program to start on this server.
  std::vector<std::pair<std::string, std::string>> Environment() const;
  // Runs a shell command as a client of this server, for `seconds` at most;
  // its standard output. Its errors go to the session's log.
  std::string Client(const std::string& command, double seconds = 20) const;
  // What the server, the window manager and the clients said.
  std::string Log() const;

 private:
  bool StartWindowManager();

  std::filesystem::path folder_;
  std::string display_, authority_;
  pid_t server_ = -1, windowManager_ = -1;
};
