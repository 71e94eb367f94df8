// The console the program was started from, in terminal.h's terms: keys read
// from its input records without waiting, its modes and code page restored at
// exit, Ctrl+C as SIGINT, and text written whole (Windows 10's console, and
// Wine's, take ANSI sequences only in one piece) or, on a console without
// them, with the sequences turned into text attributes and cursor moves.
#include "platform/terminal.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/windows/console.h"

volatile std::sig_atomic_t PendingSignal = 0;

namespace {

HANDLE Input = INVALID_HANDLE_VALUE, Output = INVALID_HANDLE_VALUE;
DWORD SavedInputMode = 0, SavedOutputMode = 0;
UINT SavedOutputCodePage = 0;
std::atomic<bool> RawMode{false};
bool OutputIsConsole = false;
bool ExitHookSet = false;
bool HandlerSet = false;
bool Alone = false;  // the console was made for this program (Explorer)

// The Windows numbers of the signals a console gives.
constexpr int Interrupt = 2, Hangup = 1;

BOOL WINAPI HandleControl(DWORD event) {
  const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? Interrupt : Hangup;
  if (PendingSignal) {
    RestoreTerminal();
    ExitProcess(static_cast<UINT>(SignalStatus(signal)));
  }
  PendingSignal = signal;
  // Closing the console ends the process once this returns: give the program
  // a moment to end by itself first.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(2000);
  return TRUE;
}

// Whether the process that started this one is Explorer.
bool ParentIsExplorer() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  bool explorer = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == parent) explorer = _wcsicmp(entry.szExeFile, L"explorer.exe") == 0;
  CloseHandle(snapshot);
  return explorer;
}

// A console that Windows made for this program alone, as for a program
// started from Explorer: no other process shares it, and it has a window of
// its own on the screen (or Explorer started the program, which a console in
// Windows Terminal does not show). A terminal that Wine runs in has neither.
bool ConsoleOfItsOwn() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  const HWND window = GetConsoleWindow();
  return (window != nullptr && IsWindowVisible(window)) || ParentIsExplorer();
}

bool IsConsole(HANDLE handle, DWORD& mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The key of a key-down record in PollKey's form, or "".
std::string RecordKey(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_ESCAPE: return "\x1b";
    case VK_RETURN: return "\r";
    case VK_BACK: return "\b";
    case VK_TAB: return "\t";
    case VK_UP: return ScanKey(ScanUp);
    case VK_DOWN: return ScanKey(ScanDown);
    case VK_LEFT: return ScanKey(ScanLeft);
    case VK_RIGHT: return ScanKey(ScanRight);
    case VK_HOME: return ScanKey(ScanHome);
    case VK_END: return ScanKey(ScanEnd);
    case VK_PRIOR: return ScanKey(ScanPageUp);
    case VK_NEXT: return ScanKey(ScanPageDown);
    case VK_INSERT: return ScanKey(ScanInsert);
    case VK_DELETE: return ScanKey(ScanDelete);
    default: break;
  }
  if (key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F12)
    return ScanKey(ScanFunction(1 + (key.wVirtualKeyCode - VK_F1)));
  const wchar_t c = key.uChar.UnicodeChar;
  // Characters of ASCII; the show asks for no others.
  if (c > 0 && c < 0x80) return std::string(1, static_cast<char>(c));
  return "";
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

void WriteWide(const std::wstring& text, HANDLE to = Output) {
  for (size_t done = 0; done < text.size();) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<size_t>(text.size() - done, 16384));
    if (!WriteConsoleW(to, text.data() + done, part, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// Console attributes of the ANSI colours 0-7 (black, red, green, yellow,
// blue, magenta, cyan, white).
constexpr WORD AttributeOfAnsi[8] = {0, FOREGROUND_RED, FOREGROUND_GREEN, FOREGROUND_RED | FOREGROUND_GREEN,
                                     FOREGROUND_BLUE, FOREGROUND_RED | FOREGROUND_BLUE,
                                     FOREGROUND_GREEN | FOREGROUND_BLUE,
                                     FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE};

// A console without ANSI sequences: the text between them written as it is,
// SGR colours as text attributes (no blinking), cursor up and forward as
// cursor moves. These are the sequences terminal_screen.cpp writes.
void WriteInterpreted(const std::wstring& text) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const WORD plain = GetConsoleScreenBufferInfo(Output, &info) ? info.wAttributes : 7;
  size_t i = 0;
  while (i < text.size()) {
    const size_t escape = text.find(L'\x1b', i);
    WriteWide(text.substr(i, escape == std::wstring::npos ? std::wstring::npos : escape - i));
    if (escape == std::wstring::npos) break;
    size_t end = escape + 1;
    if (end < text.size() && text[end] == L'[') ++end;
    while (end < text.size() && ((text[end] >= L'0' && text[end] <= L'9') || text[end] == L';')) ++end;
    if (end >= text.size()) break;
    const std::wstring parameters = text.substr(escape + 2, end - escape - 2);
    const wchar_t final = text[end];
    i = end + 1;
    std::vector<int> numbers;
    for (size_t p = 0; p <= parameters.size();) {
      const size_t semicolon = std::min(parameters.find(L';', p), parameters.size());
      numbers.push_back(semicolon > p ? std::wcstol(parameters.substr(p, semicolon - p).c_str(), nullptr, 10) : 0);
      p = semicolon + 1;
    }
    if (final == L'm') {
      WORD attribute = plain;
      for (int n : numbers) {
        if (n == 0) attribute = plain;
        else if (n >= 30 && n <= 37) attribute = (attribute & 0xF0) | AttributeOfAnsi[n - 30];
        else if (n >= 90 && n <= 97) attribute = (attribute & 0xF0) | AttributeOfAnsi[n - 90] | FOREGROUND_INTENSITY;
        else if (n >= 40 && n <= 47) attribute = (attribute & 0x0F) | (AttributeOfAnsi[n - 40] << 4);
      }
      SetConsoleTextAttribute(Output, attribute);
    } else if ((final == L'A' || final == L'C') && GetConsoleScreenBufferInfo(Output, &info)) {
      const int n = std::max(1, numbers[0]);
      COORD at = info.dwCursorPosition;
      if (final == L'A') at.Y = static_cast<SHORT>(std::max(0, at.Y - n));
      else at.X = static_cast<SHORT>(std::min<int>(info.dwSize.X - 1, at.X + n));
      SetConsoleCursorPosition(Output, at);
    }
  }
}

}  // namespace

bool StartTerminal() {
  Input = GetStdHandle(STD_INPUT_HANDLE);
  Output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inputMode = 0, outputMode = 0;
  OutputIsConsole = IsConsole(Output, outputMode);
  const bool inputIsConsole = IsConsole(Input, inputMode);
  // Started from Explorer, the program has a console of its own, which it
  // gives back: its text screens are shown in the window.
  Alone = (OutputIsConsole || inputIsConsole) && ConsoleOfItsOwn();
  if (Alone) {
    FreeConsole();
    OutputIsConsole = false;
    return false;
  }
  if (OutputIsConsole) {
    SavedOutputMode = outputMode;
    SavedOutputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  if (!ExitHookSet) {
    std::atexit(RestoreTerminal);
    ExitHookSet = true;
  }
  if (!inputIsConsole) return false;
  SavedInputMode = inputMode;
  // Key by key, without echo; Ctrl+C stays the console's (HandleControl).
  if (!SetConsoleMode(Input, ENABLE_PROCESSED_INPUT)) return false;
  FlushConsoleInputBuffer(Input);
  RawMode = true;
  return true;
}

int TerminalRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!OutputIsConsole || !GetConsoleScreenBufferInfo(Output, &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

bool TerminalInput() { return RawMode; }
bool TerminalOutput() { return OutputIsConsole; }

int ReadTerminalKeys(bool (*portKey)(const std::string& key)) {
  if (!RawMode) return 0;
  // Wine's console reads the terminal it runs in only for a wait on its
  // input; on Windows this only looks.
  WaitForSingleObject(Input, 0);
  int keys = 0;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(Input, &waiting) || waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (!ReadConsoleInputW(Input, records, 64, &read) || read == 0) break;
    for (DWORD r = 0; r < read; ++r) {
      if (records[r].EventType != KEY_EVENT || !records[r].Event.KeyEvent.bKeyDown) continue;
      const std::string key = RecordKey(records[r].Event.KeyEvent);
      if (key.empty()) continue;
      for (WORD n = 0; n < std::max<WORD>(1, records[r].Event.KeyEvent.wRepeatCount); ++n) {
        if (portKey && portKey(key)) continue;
        PushKey(key);
        ++keys;
      }
    }
  }
  return keys;
}

void RestoreTerminal() {
  if (RawMode.exchange(false)) SetConsoleMode(Input, SavedInputMode);
  if (OutputIsConsole && SavedOutputCodePage != 0) {
    SetConsoleMode(Output, SavedOutputMode);
    SetConsoleOutputCP(SavedOutputCodePage);
    SavedOutputCodePage = 0;
  }
}

void WriteTerminal(const std::string& text) {
  std::fflush(stdout);
  if (!OutputIsConsole) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The code page and the mode may have been given back already.
  const UINT codePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  DWORD mode = 0;
  GetConsoleMode(Output, &mode);
  const bool sequences = SetConsoleMode(Output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  if (sequences) WriteWide(Wide(text));
  else WriteInterpreted(Wide(text));
  SetConsoleMode(Output, mode);
  SetConsoleOutputCP(codePage);
}

void InstallSignalHandlers() {
  if (HandlerSet) return;
  SetConsoleCtrlHandler(HandleControl, TRUE);
  HandlerSet = true;
}

bool StartedFromExplorer() { return Alone || ConsoleOfItsOwn(); }

std::string WindowsExecutablePath() {
  char path[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameA(nullptr, path, sizeof path);
  return size > 0 && size < sizeof path ? std::string(path, size) : std::string();
}

bool ConsoleTakesSequences(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (!IsConsole(handle, mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void WriteConsoleWhole(DWORD which, const std::string& text) {
  std::fflush(stderr);
  WriteWide(Wide(text), GetStdHandle(which));
}
