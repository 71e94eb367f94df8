// SIGINT, SIGTERM and SIGHUP during a capture. The first is noted, and the
// video's encoders are killed (their process group): the run stops at its
// next frame as at --until, finishes the files it can, abandons the video
// (its temporary files removed) and ends with 128 + the signal's number. A
// second one ends the program at once, with that signal's status, after
// killing the encoders and removing the video's temporary files.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Installs the handlers; a signal ignored when the program started (a
// background job's SIGINT, nohup's SIGHUP) stays ignored.
void CatchStopSignals();
// The first stop signal's number, 0 while none came.
int StopSignal();
// "SIGINT", "SIGTERM" or "SIGHUP".
std::string StopSignalName(int signal);

// The process group of the running encoders, killed by a second signal; 0
// when none runs.
void SetStopChildGroup(pid_t group);
// The files a second signal removes (the video's temporaries); an empty list
// once they are gone or in place.
void SetStopTemporaries(const std::vector<std::string>& paths);
