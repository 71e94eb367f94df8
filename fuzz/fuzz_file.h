// What the fuzz targets share: the input as an open file in memory, which the
// engine reads through its handle or, as a file name, by /proc/self/fd.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class MemoryFile {
 public:
  MemoryFile() : handle_(memfd_create("quox-fuzz", MFD_CLOEXEC)) {
    if (handle_ < 0) std::abort();
    name_ = "/proc/self/fd/" + std::to_string(handle_);
  }
  // The file's bytes become `size` bytes of `data` after `prefix`.
  void Fill(const uint8_t* data, size_t size, const std::vector<uint8_t>& prefix = {}) {
    if (ftruncate(handle_, 0) != 0) std::abort();
    Write(0, prefix.data(), prefix.size());
    Write(prefix.size(), data, size);
  }
  int Handle() const { return handle_; }
  const char* Name() const { return name_.c_str(); }

 private:
  void Write(size_t at, const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
      ssize_t n = pwrite(handle_, data + done, size - done, off_t(at + done));
      if (n <= 0) std::abort();
      done += size_t(n);
    }
  }
  int handle_;
  std::string name_;
};

// A file the build generated (build/generated/NAME); the target stops if it is missing.
inline std::vector<uint8_t> GeneratedFile(const char* name) {
  const std::string path = std::string(QUOX_GENERATED_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "fuzz: %s is missing or empty\n", path.c_str());
    std::abort();
  }
  return bytes;
}

// Stops the run with a one-line reason: libFuzzer keeps the input that broke a promise.
inline void Broken(const char* promise) {
  std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
  std::abort();
}
