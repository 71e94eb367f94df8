// A test's files: its scratch folder, and reading a file back.
#pragma once

#include <filesystem>
#include <source_location>
#include <string>

// Whether a file that is not there is a test failure or just "".
enum class IfMissing { Fail, Empty };

// A file's bytes. One that cannot be read gives "", and a failure naming it
// and the reason unless it may be missing (a file a program writes later).
std::string ReadFile(const std::filesystem::path& path, IfMissing missing = IfMissing::Fail);

// A folder of a test's own, made fresh under the temporary folder and named
// after the test (or the suite, when made outside a test). At its end it is
// removed when its test (or suite) passed, and kept when it failed, with a
// failure line "kept for a look: PATH" at the place that made it.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::source_location made = std::source_location::current());
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file in it.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  std::source_location made_;
};
