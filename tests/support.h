// Small helpers the test programs share.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"

// The error number a call ends the program with, 0 if it returns.
inline int ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return 0;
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
