/*
 * Saves a picture as the next numbered PNG in a folder and words the outcome for the terminal.
 * SaveScreenshot scans the folder through ShotNumber for the highest number in use, claims the
 * next free name from ShotName, then has WriteIndexedPng fill that file. Failures come back as
 * text in the result, and ScreenshotLine tells the two outcomes apart by whether that text is
 * empty.
 */
#include "program/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/png_file.h"

namespace {

namespace fs = std::filesystem;

// NNNN of quox-NNNN.png, or -1 for any other name.
long ShotNumber(const std::string& name) {
  constexpr const char* Prefix = "quox-";
  constexpr const char* Suffix = ".png";
  if (name.size() < 5 + 4 + 4 || name.compare(0, 5, Prefix) != 0 ||
      name.compare(name.size() - 4, 4, Suffix) != 0)
    return -1;
  // The prefix and suffix take 9 characters: quox-0042.png has 13, so 4 digits are cut out and
  // give 42.
  const std::string digits = name.substr(5, name.size() - 9);
  // Nine digits keep n below 1000000000, which fits even a 32-bit long with room for the numbers
  // tried above it.
  if (digits.size() > 9) return -1;
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string ShotName(long n) {
  char name[32];
  std::snprintf(name, sizeof name, "quox-%04ld.png", n);
  return name;
}

}  // namespace

SavedScreenshot SaveScreenshot(const std::string& dir, const IndexedPicture& picture) {
  SavedScreenshot saved;
  const fs::path folder = dir.empty() ? fs::path(".") : fs::path(dir);
  std::error_code error;
  if (!dir.empty()) fs::create_directories(folder, error);
  if (error) {
    saved.error = "cannot create " + folder.string() + ": " + error.message();
    return saved;
  }
  // Other names count as -1, so a folder without screenshots leaves 0 and the first file is
  // quox-0001.png.
  long highest = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    highest = std::max(highest, ShotNumber(it->path().filename().string()));
  if (error) {
    saved.error = "cannot read " + folder.string() + ": " + error.message();
    return saved;
  }
  // Claim the name first, so that another program's file is never written over.
  for (long n = highest + 1; n < highest + 1000; ++n) {
    const fs::path path = folder / ShotName(n);
    // O_EXCL makes the open fail with EEXIST when the name is taken, even by a file made since the
    // scan; the loop then tries the next number.
    const int fd = open(path.string().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      saved.error = "cannot write " + path.string() + ": " + std::strerror(errno);
      return saved;
    }
    close(fd);
    std::string reason;
    if (!WriteIndexedPng(path.string(), picture, {}, &reason)) {
      saved.error = "cannot write " + path.string() + ": " + reason;
      return saved;
    }
    saved.path = dir.empty() ? ShotName(n) : path.string();
    return saved;
  }
  saved.error = "no free name for a screenshot in " + folder.string();
  return saved;
}

std::string ScreenshotLine(const SavedScreenshot& saved) {
  return saved.error.empty() ? "screenshot: " + saved.path : "screenshot not saved: " + saved.error;
}
