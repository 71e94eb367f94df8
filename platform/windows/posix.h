// The few POSIX calls and names the tree uses that mingw-w64 lacks, in their
// Windows form. The Windows build includes this header before every source
// file (cmake/windows.cmake).
#pragma once

#ifdef __cplusplus
#include <cstdint>
#include <ctime>
#else
#include <stdint.h>
#include <time.h>
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Files open in binary, and no child inherits them.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_BINARY | _O_NOINHERIT)
#endif
// Opening never blocks on Windows (there are no FIFOs among files).
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef S_ISFIFO
#define S_ISFIFO(mode) (((mode) & _S_IFMT) == _S_IFIFO)
#endif
#define F_SETFL 4

#ifdef __cplusplus
extern "C" {
#endif

// Reads at an offset; the file's own position moves, which nothing here
// relies on.
ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
// The status flags (O_NONBLOCK) are not Windows's: nothing to change.
int fcntl(int fd, int command, ...);
// Windows files have no symbolic links that the program would meet.
int lstat(const char* path, struct stat* info);
struct tm* localtime_r(const time_t* time, struct tm* out);
// The environment through the C runtime's own copy, which getenv reads.
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);

#ifdef __cplusplus
}
#endif
