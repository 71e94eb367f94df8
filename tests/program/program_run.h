// The real program on a pseudo-terminal without a display, for the tests of
// its options and of the installed program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_program.h"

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
  Launch launch{program, args, {}, folder};
  for (const auto& [name, value] : env) launch.env.emplace_back(name, value);
  launch.errorsApart = true;
  ChildProgram child;
  ProgramRun run;
  if (!child.Start(launch)) return run;
  if (!input.empty() && child.ReadUntil("SB16", 60)) child.Type(input);
  run.status = child.Wait(60);
  run.terminal = child.Output();
  run.errors = child.Errors();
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
