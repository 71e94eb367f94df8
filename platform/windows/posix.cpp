/*
 * Carries a few POSIX calls over to the Windows C runtime, with results in POSIX form.
 */
#include "platform/windows/posix.h"

#include <cstdarg>
#include <cstdlib>

extern "C" {

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  // _read rejects counts above INT_MAX, so a 3 GiB request yields at most 1 GiB per call.
  const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
  return _read(fd, buffer, chunk);
}

int fcntl(int, int, ...) { return 0; }

int lstat(const char* path, struct stat* info) { return stat(path, info); }

int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  // An empty value removes the variable, which is what unsetenv relies on.
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

struct tm* localtime_r(const time_t* time, struct tm* out) {
  return localtime_s(out, time) == 0 ? out : nullptr;
}

}
