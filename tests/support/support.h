// Small helpers the test programs share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/png_file.h"
#include "platform/render.h"

// Whether a program of that name is on PATH.
inline bool HaveCommand(const char* name) {
  return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

// The most memory a running process has held at once (VmHWM), in MB; -1
// when it cannot be read.
inline long PeakMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return -1;
}

// Runs f and returns the run-time error it raised (0 for none), keeping what
// it wrote on stderr out of the test output (and in *report when given).
inline int ErrorOf(const std::function<void()>& f, std::string* report = nullptr) {
  testing::internal::CaptureStderr();
  int status = 0;
  try {
    f();
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  const std::string written = testing::internal::GetCapturedStderr();
  if (report) *report = written;
  return status;
}

// The pixels of a binary PPM (P6, 8 bits a component), as screenshots give them.
inline bool ReadPpm(const std::string& data, int& width, int& height, std::vector<uint8_t>& rgb) {
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return false;
  in.get();
  const size_t offset = size_t(in.tellg());
  const size_t bytes = size_t(width) * height * 3;
  if (data.size() < offset + bytes) return false;
  rgb.assign(data.begin() + offset, data.begin() + offset + bytes);
  return true;
}

// With QUOX_TEST_PICTURES set to a folder, writes the shown screen there as
// NAME.png, for a look at what a scene drew.
inline void SaveTestPicture(const std::string& name) {
  const char* dir = std::getenv("QUOX_TEST_PICTURES");
  if (!dir || !*dir) return;
  IndexedPicture picture;
  RenderShownScreen(picture, true);
  std::string reason;
  if (!WriteIndexedPng(std::string(dir) + "/" + name + ".png", picture, {}, &reason))
    ADD_FAILURE() << "cannot write " << dir << "/" << name << ".png: " << reason;
}
