// surface-script's language: a script of surface calls, one a line, read and
// checked whole before anything runs, then run call by call on the surface.
// The operations, their arguments and their help are one table (script.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <variant>
#include <vector>

// An argument as written: a text in double quotes, or a word (a number or a
// name), told apart by each operation's argument kinds.
struct ScriptText {
  std::string value;
};
struct ScriptWord {
  std::string value;
};
using ScriptArgument = std::variant<ScriptText, ScriptWord>;

struct ScriptCall {
  int line;
  std::string name;
  std::vector<ScriptArgument> arguments;
};

// A malformed script or a file that cannot be written: the message says
// where and what ("line 3: MoveCursor takes 2 arguments, not 1").
struct ScriptError {
  std::string message;
};

// Limits of a script: what is longer is refused, not read on for ever.
constexpr size_t MaxScriptLineBytes = 64 * 1024;
constexpr size_t MaxScriptBytes = 4 * 1024 * 1024;

// Reads and checks a whole script; throws ScriptError at the first fault.
// `name` names the source in a read error ("standard input").
std::vector<ScriptCall> ParseScript(std::istream& in, const std::string& name);

// Where a run's results go: each result line (without its line end), and the
// files of Dump (writeFile throws ScriptError when it cannot write).
struct ScriptOutput {
  std::function<void(const std::string& line)> print;
  std::function<void(const std::string& path, const void* data, size_t size)> writeFile;
  std::function<void(const std::string& path)> removeFile;
};

// What stopped a run early: the line of the call, and the status (the
// run-time error's number, or 2 for a file that cannot be written).
struct ScriptStop {
  int line = 0;
  int status = 0;
  std::string message;  // for a file error; empty after a run-time error
};

// Runs the calls in order on the active platform's surface. Returns true when
// all of them ran; otherwise fills in `stop`.
bool RunScript(const std::vector<ScriptCall>& calls, const ScriptOutput& output, ScriptStop& stop);

// The --help text: the format, each operation with its arguments, the results.
std::string ScriptHelp();
