// surface-script: runs a script of surface calls and writes what they leave.
//
//   surface-script [FILE]                  headless; FILE or standard input
//   surface-script --live SECONDS [FILE]   shows the result in the window
//
// One call a line: the operation's name, then its arguments separated by
// blanks. A number with a point or an exponent is a real (single precision),
// otherwise an integer; a real given for an integer argument of an operation
// is rounded to the nearest integer, halves to even (overflow outside
// -32768..32767, error 6). Texts are in double quotes; inside them \" is a
// quote, \\ a backslash and \xHH the character of code HH. `#` begins a
// comment (not inside a text). A line may hold 64 KiB, a script 4 MiB.
//
// The operations are the surface's own (PlotPoint x y colour, ...) and three
// of the tool: CopyRect and PasteRect share one block buffer (2004 bytes
// unless CopyRect gives a size); Key NAME puts a key into the key queue;
// Dump PREFIX writes PREFIX.screen (65,536 bytes of screen memory),
// PREFIX.palette (768 bytes: red, green, blue of entries 0 to 255) and, while
// a text screen is shown, PREFIX.text (code and attribute of each cell, row
// by row), and prints `mode graphics|text COLSxROWS cursor ROW COL colour C`.
// Each operation, its arguments and its help are in the table of
// tools/script/script.cpp; `surface-script --help` lists them.
//
// Results are printed one a line: integers as such (ReadPixelByte,
// ReadCellCode, RoundToInteger, Floor), ReadClock with two decimals, Random
// exactly (every digit of seed / 2^24, trailing zeros left out), PollKey as
// the character codes of the key separated by blanks ("27" for ESC, "0 72"
// for up, an empty line when no key is waiting).
//
// Exit status: 0; the error number after a run-time error (its report on
// standard error); 2 for a malformed script or bad arguments.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "tools/script/script.h"

namespace {

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw ScriptError{"cannot write " + path};
}

const ScriptOutput ToFiles = {
    .print =
        [](const std::string& line) {
          std::printf("%s\n", line.c_str());
          std::fflush(stdout);
        },
    .writeFile = WriteFile,
    .removeFile = [](const std::string& path) { std::remove(path.c_str()); },
};

int Usage() {
  std::fprintf(stderr, "usage: surface-script [--live SECONDS] [FILE]   (--help for the script format)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool live = false;
  double seconds = 0;
  int next = 1;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(ScriptHelp().c_str(), stdout);
    return 0;
  }
  if (next < argc && std::strcmp(argv[next], "--live") == 0) {
    if (next + 1 >= argc) return Usage();
    char* end = nullptr;
    seconds = std::strtod(argv[next + 1], &end);
    if (*argv[next + 1] == '\0' || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) {
      std::fprintf(stderr, "surface-script: SECONDS must be a number from 0 to 86400\n");
      return 2;
    }
    live = true;
    next += 2;
  }
  if (argc - next > 1 || (next < argc && argv[next][0] == '-' && argv[next][1] != '\0')) return Usage();

  std::vector<ScriptCall> calls;
  try {
    if (next < argc && std::strcmp(argv[next], "-") != 0) {
      std::ifstream file(argv[next]);
      if (!file) {
        std::fprintf(stderr, "surface-script: cannot open %s: %s\n", argv[next], std::strerror(errno));
        return 2;
      }
      calls = ParseScript(file, argv[next]);
    } else {
      calls = ParseScript(std::cin, "standard input");
    }
  } catch (const ScriptError& error) {
    std::fprintf(stderr, "surface-script: %s\n", error.message.c_str());
    return 2;
  }

  if (live)
    StartLivePlatform();
  else
    StartHeadlessPlatform(HeadlessOptions{});
  int status = 0;
  ScriptStop stop;
  if (!RunScript(calls, ToFiles, stop)) {
    status = stop.status;
    if (!stop.message.empty())
      std::fprintf(stderr, "surface-script: line %d: %s\n", stop.line, stop.message.c_str());
    else if (stop.line > 0)
      std::fprintf(stderr, "surface-script: stopped at line %d\n", stop.line);
  } else if (live) {
    // Let the virtual clock run; the live platform holds it to the wall
    // clock and shows the screen meanwhile.
    try {
      const int64_t until = VirtualNanos + static_cast<int64_t>(seconds * 1e9);
      while (VirtualNanos < until) Charge(1'000'000);
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
  }
  StopPlatform(status);
  return status;
}
