#include "platform/platform.h"

#include <fcntl.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <climits>
#include <deque>
#include <utility>

#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/screen.h"
#ifdef _WIN32
#include "platform/windows/console.h"
#endif

#ifdef __EMSCRIPTEN__
// The program's own executable: the packed image beside the script that runs
// it (QUOX.EXE next to quox-capture.js under node). A page has none; its
// QUOX.EXE is in the current folder.
EM_JS(int, OwnExecutablePath, (char* buffer, int size), {
  var path = typeof __dirname === 'string' ? __dirname + "/QUOX.EXE" : "";
  stringToUTF8(path, buffer, size);
  return lengthBytesUTF8(path);
});
#endif

namespace {

// Until a platform is started, the headless one runs with its defaults, so
// that the surface works in tests without any start-up.
const PlatformOps* Active = &HeadlessOps;
std::deque<std::pair<int64_t, std::string>> ScheduledKeys;

std::string OwnExecutable() {
#ifdef __EMSCRIPTEN__
  char path[4096];
  if (OwnExecutablePath(path, sizeof path) >= static_cast<int>(sizeof path)) return "";
  return path;
#elif defined(_WIN32)
  return WindowsExecutablePath();
#else
  return "/proc/self/exe";
#endif
}

// The own executable as it was run.
std::string OwnExecutableName() {
#if defined(__EMSCRIPTEN__) || defined(_WIN32)
  return OwnExecutable();
#else
  return program_invocation_name;
#endif
}

}  // namespace

void UsePlatform(const PlatformOps& ops) {
  Active = &ops;
  ClearScheduledKeys();
}

const char* PlatformName() { return Active->name; }
bool SoundOnVirtualClock() { return Active->soundOnVirtualClock; }
void StopPlatform(int status) { Active->stop(status); }
void PlatformYield() { Active->yield(); }
int64_t TimeOfDayHundredths() { return Active->timeOfDay(); }
int64_t PictureLeadNanos() { return Active->pictureLead(); }
void OnGraphicsModeSet() { Active->graphicsModeSet(); }
void OnStartupText(const std::string& text, bool lineEnd) { Active->startupText(text, lineEnd); }

void ResetPlatform() {
  StopPlatform(0);
  ResetMachine();
  StartHeadlessPlatform(HeadlessOptions{});
  ClearKeys();
  ResetScreen();
}

void ScheduleKey(int64_t atNanos, const std::string& key) {
  // Keys come in time order; one out of order still goes in its place, after
  // the keys of the same time.
  auto at = std::upper_bound(ScheduledKeys.begin(), ScheduledKeys.end(), atNanos,
                             [](int64_t t, const auto& entry) { return t < entry.first; });
  ScheduledKeys.insert(at, {atNanos, key});
  NextYieldNanos = std::min(NextYieldNanos, atNanos);
}

int64_t NextScheduledKeyNanos() {
  return ScheduledKeys.empty() ? INT64_MAX : ScheduledKeys.front().first;
}

void PushScheduledKeys(int64_t nanos) {
  while (!ScheduledKeys.empty() && ScheduledKeys.front().first <= nanos) {
    PushKey(ScheduledKeys.front().second);
    ScheduledKeys.pop_front();
  }
}

void ClearScheduledKeys() { ScheduledKeys.clear(); }

int OpenShowFileByName(const char* name) {
  // Without blocking: opening a FIFO would wait for a writer.
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0) return fd;
    close(fd);  // a directory, a FIFO or a device is no show file
    return -1;
  }
  // Only a file that is not there sends us to our own executable; one that
  // is there but cannot be read is an error.
  if (errno != ENOENT) return -1;
  struct stat info;
  if (lstat(name, &info) == 0) return -1;  // a dangling link is there, too
  return open(OwnExecutable().c_str(), O_RDONLY | O_CLOEXEC);
}

std::string ShowFileNameOf(int handle, const char* name) {
  struct stat opened, own;
  if (fstat(handle, &opened) == 0 && stat(OwnExecutable().c_str(), &own) == 0 && opened.st_dev == own.st_dev &&
      opened.st_ino == own.st_ino)
    return OwnExecutableName();
  return name;
}
