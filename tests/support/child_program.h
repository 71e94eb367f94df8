// A program of the tests' own choosing started as a child: on a
// pseudo-terminal that the test reads and types into, or without a terminal
// (stdin from /dev/null, its output through pipes). It runs in a process
// group of its own, which goes with it: what is still running when the test
// ends is stopped, and a test program that dies takes it along.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Launch {
  explicit Launch(std::string program_, std::vector<std::string> args_ = {},
                  std::vector<std::pair<std::string, std::string>> env_ = {}, std::string folder_ = "")
      : program(std::move(program_)), args(std::move(args_)), env(std::move(env_)), folder(std::move(folder_)) {}

  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;
  // Set over the test's environment, which loses the sound card and display
  // variables and gets SDL_AUDIODRIVER=dummy (TERM=xterm on a terminal); an
  // empty value unsets one.
  std::vector<std::pair<std::string, std::string>> env;
  std::string folder;           // its working folder ("": the test's)
  bool terminal = true;         // on a pseudo-terminal
  int rows = 25, columns = 80;  // the terminal's size; rows 0: no size
  bool errorsApart = false;     // stderr in Errors(), not in Output()
};

class ChildProgram {
 public:
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() { Stop(); }

  // False, with a failure, when it could not be started.
  bool Start(const Launch& launch);

  // Takes in what it wrote within `ms` (less once something came); false
  // once its output (the terminal or stdout) is closed.
  bool Read(int ms);
  // Reads until Output() holds `text`; false when it did not within
  // `seconds` or the output closed without it.
  bool ReadUntil(const std::string& text, double seconds);
  // Asks `done` until it holds, for `seconds` at most, reading between.
  bool Until(const std::function<bool()>& done, double seconds, int stepMs = 100);
  // Reads for `seconds`: a hold of a length that a test measures.
  void ReadFor(double seconds);

  // Keys typed on its terminal.
  void Type(const std::string& keys);

  // Its exit status once it has ended and its output is read, within
  // `seconds`; -1 when it did not end in time or a signal killed it.
  int Wait(double seconds);
  // Ends it and its group: SIGTERM, then SIGKILL after 5 s.
  void Stop();

  bool Running();
  pid_t Pid() const { return pid_; }
  // The terminal's modes: raw (no line editing, no echo) or cooked.
  bool Raw() const;
  bool Cooked() const;

  const std::string& Output() const { return output_; }
  const std::string& Errors() const { return errors_; }
  // How it ended, for a failure message.
  std::string Ending();

 private:
  bool Ended();
  void Reap();
  void CloseAll();

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;  // the terminal (or stdout), and stderr apart
  bool outOpen_ = false, errOpen_ = false;
  bool terminal_ = false, ended_ = false, reaped_ = false;
  int exitCode_ = -1, signal_ = 0;
  std::string program_, output_, errors_;
};
