// Windows: ffmpeg.exe as a child process, for the capture's video
// (video.cpp), in the form of its POSIX calls: a process id, the writing end
// of a pipe to its standard input as a C runtime file descriptor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs ffmpeg.exe, found on the PATH, with `args` (args[0] is its name):
// standard input from a new pipe whose writing end goes to *input when input
// is given, output to NUL, its log to logPath. Returns its process id, or -1
// with errno set (ENOENT: there is no ffmpeg.exe on the PATH). Windows has no
// process groups: the group is not used.
pid_t SpawnFfmpeg(const std::vector<std::string>& args, const std::string& logPath, int* input, pid_t group);
// Waits for it: "" when it ended well, else what went wrong; pid is -1 then.
std::string WaitForFfmpeg(pid_t& pid, const std::string& logPath);
// Ends it at once and waits for it.
void EndFfmpeg(pid_t pid);
// What to say when ffmpeg.exe cannot be run for the reason errno gives.
std::string CannotRunFfmpeg(int error);
