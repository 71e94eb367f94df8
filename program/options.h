// The program's own command line: none of it reaches the show.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool fullscreen = false;
  int windowWidth = 0;  // 0: the platform's own first size
  int windowHeight = 0;
  std::string card;         // empty: the environment and the prompt choose
  std::string screenshots;  // empty: the current folder
};

struct ParsedOptions {
  ProgramOptions options;
  std::string error;  // empty on success; else one line for stderr
};

// The smallest window the live platform opens, and the largest size taken.
constexpr int MinWindowWidth = 320;
constexpr int MinWindowHeight = 240;
constexpr int MaxWindowSide = 16384;

// Parses the arguments after the program name (program/option_reader.h:
// `--opt value` or `--opt=value`; the first wrong option's line wins, even
// after --help). The program reads no other argument.
ParsedOptions ParseProgramOptions(const std::vector<std::string>& args);

// `quox --help` and `quox --version`.
std::string ProgramUsage();
std::string ProgramVersion();
