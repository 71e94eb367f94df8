/*
 * Runs ffmpeg through the Win32 calls behind a POSIX-like face of process ids and errno.
 * SpawnFfmpeg builds one command line, hands the child its three standard handles and files the
 * process handle under its id. WaitForFfmpeg and EndFfmpeg both finish in Reap, which takes that
 * entry out, so an id can be reaped once. The mutex guards the map alone and is not held during a
 * wait.
 */
#include "program/capture/windows/ffmpeg_process.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "program/capture/video.h"

namespace {

// The processes running, by id.
std::mutex Lock;
// The open handle also keeps Windows from giving the id to another process before Reap closes it.
std::map<pid_t, HANDLE> Running;

// One argument as CreateProcess's command line takes it back apart (the C
// runtime's rules): quoted when it has a space, tab or quote; backslashes
// doubled before a quote.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a letter
    // they go out unchanged; one before a quote becomes three, two for itself and one to escape
    // the quote.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so a folder ending in one backslash gets two here; with one, the
  // quote would be read as part of the argument.
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

std::wstring Wide(const std::string& utf8) {
  // Length -1 makes the count include the terminating null, so the callers pass the result on as a
  // C string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
  return wide;
}

HANDLE Inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

pid_t SpawnFfmpeg(const std::vector<std::string>& args, const std::string& logPath, int* input, pid_t) {
  std::string command;
  for (const std::string& arg : args) command += (command.empty() ? "" : " ") + Quoted(arg);
  HANDLE read = INVALID_HANDLE_VALUE, write = INVALID_HANDLE_VALUE;
  if (input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 1 << 20)) {
      errno = EMFILE;
      return -1;
    }
    // The child must not inherit the writing end: holding a copy of it, ffmpeg would never see its
    // input end when this program closes the pipe.
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  } else {
    read = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  }
  HANDLE null = Inheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  HANDLE log = Inheritable(Wide(logPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = read;
  start.hStdOutput = null;
  start.hStdError = log;
  PROCESS_INFORMATION process{};
  // A string of its own, because CreateProcessW may write into the command line it is given.
  std::wstring line = Wide(command);
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &start, &process);
  // Read before the handles are closed, since those calls can replace the error.
  const DWORD error = GetLastError();
  for (HANDLE handle : {read, null, log})
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!started) {
    if (write != INVALID_HANDLE_VALUE) CloseHandle(write);
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return -1;
  }
  CloseHandle(process.hThread);
  if (input) *input = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
  const pid_t pid = static_cast<pid_t>(process.dwProcessId);
  std::lock_guard<std::mutex> hold(Lock);
  Running[pid] = process.hProcess;
  return pid;
}

namespace {

// Waits for the process and forgets it; its exit code, or -1.
long Reap(pid_t pid) {
  HANDLE process;
  {
    std::lock_guard<std::mutex> hold(Lock);
    const auto found = Running.find(pid);
    if (found == Running.end()) return -1;
    process = found->second;
    Running.erase(found);
  }
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return known ? static_cast<long>(code) : -1;
}

}  // namespace

std::string WaitForFfmpeg(pid_t& pid, const std::string& logPath) {
  const long code = Reap(pid);
  pid = -1;
  const std::string said = FfmpegLastLine(logPath);
  if (!said.empty()) return "ffmpeg: " + said;
  if (code != 0) return "ffmpeg ended with status " + std::to_string(code);
  return "";
}

void EndFfmpeg(pid_t pid) {
  {
    std::lock_guard<std::mutex> hold(Lock);
    const auto found = Running.find(pid);
    // Done under the lock: Reap removes the entry under it before closing the handle, so the
    // handle found here is still open.
    if (found != Running.end()) TerminateProcess(found->second, 1);
  }
  Reap(pid);
}

std::string CannotRunFfmpeg(int error) {
  if (error == ENOENT)
    return "cannot run ffmpeg: there is no ffmpeg.exe on the PATH (Windows builds of ffmpeg: "
           "https://ffmpeg.org/download.html)";
  return std::string("cannot run ffmpeg: ") + std::strerror(error);
}
