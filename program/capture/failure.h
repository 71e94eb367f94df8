// The first output of a run that could not be written whole. A writer notes
// it and carries on quietly; the run stops at its next frame and ends with
// one line naming the file and the error, and status 1.
#pragma once

#include <string>

void NoteWriteFailure(const std::string& path, const std::string& error);
// With the text of errno.
void NoteWriteErrno(const std::string& path);
bool WriteFailed();
// "cannot write 'PATH': ERROR".
std::string WriteFailureLine();
void ClearWriteFailure();
