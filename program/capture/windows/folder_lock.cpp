#include "program/capture/windows/folder_lock.h"

#include <windows.h>

bool FolderMutex(const char* name) {
  // Held, not closed: it goes with the process.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
  return mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}
