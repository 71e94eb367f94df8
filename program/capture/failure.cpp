/*
 * Keeps a run's first write failure in file-level state; later ones are dropped until
 * ClearWriteFailure resets it.
 */
#include "program/capture/failure.h"

#include <cerrno>
#include <cstring>

namespace {

bool failed = false;
std::string failureLine;

}  // namespace

void NoteWriteFailure(const std::string& path, const std::string& error) {
  if (failed) return;
  failed = true;
  failureLine = "cannot write '" + path + "': " + error;
}

void NoteWriteErrno(const std::string& path) {
  // Copied first, as building the strings below may change errno.
  const int error = errno;
  NoteWriteFailure(path, error ? std::strerror(error) : "write error");
}

bool WriteFailed() { return failed; }

std::string WriteFailureLine() { return failureLine; }

void ClearWriteFailure() {
  failed = false;
  failureLine.clear();
}
