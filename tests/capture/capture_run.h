// Running quox-capture as a program from the tests, and reading its files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;

inline const std::string Capture = std::string(QUOX_BINARY_DIR) + "/quox-capture";
inline const std::string Program = std::string(QUOX_BINARY_DIR) + "/QUOX.EXE";

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs quox-capture in `dir` with an environment prefix and arguments.
inline Outcome RunCapture(const fs::path& dir, const std::string& env, const std::string& args) {
  fs::create_directories(dir);
  const fs::path errFile = dir / "stderr.txt";
  const std::string command = "cd '" + dir.string() + "' && env -u ULTRASND -u BLASTER " + env + " '" + Capture +
                              "' " + args + " 2>'" + errFile.string() + "' >/dev/null";
  Outcome run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = ReadFile(errFile);
  return run;
}

// One line of timeline.jsonl, its fields as text.
struct Event {
  std::map<std::string, std::string> f;
  std::string operator[](const std::string& k) const {
    auto it = f.find(k);
    return it == f.end() ? "" : it->second;
  }
  int Int(const std::string& k) const { return std::atoi((*this)[k].c_str()); }
  double T() const { return std::atof((*this)["t"].c_str()); }
};

// Parses the flat objects the timeline holds. A repeated key ("song" of a
// play event) is stored as "song#2".
inline std::vector<Event> ReadTimeline(const fs::path& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Event e;
    size_t i = 1;
    while (i < line.size() && line[i] != '}') {
      const size_t k0 = line.find('"', i) + 1, k1 = line.find('"', k0);
      std::string key = line.substr(k0, k1 - k0);
      size_t v0 = k1 + 2, v1;
      std::string value;
      if (line[v0] == '"') {
        v1 = line.find('"', v0 + 1);
        value = line.substr(v0 + 1, v1 - v0 - 1);
        ++v1;
      } else {
        v1 = line.find_first_of(",}", v0);
        value = line.substr(v0, v1 - v0);
      }
      if (e.f.count(key)) key += "#2";
      e.f[key] = value;
      i = v1 + (line[v1] == ',' ? 1 : 0);
    }
    events.push_back(e);
  }
  return events;
}

