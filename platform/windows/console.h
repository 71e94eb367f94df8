// Windows: how the program was started, and where from.
#pragma once

#include <windows.h>

#include <string>

// Whether the program was given a console of its own, as Explorer (or a
// shortcut) starts a console program, rather than started from a command
// prompt. The live platform gives such a console back at its start.
bool StartedFromExplorer();

// The path of the program's own file, in the C runtime's (ANSI) form, which
// open() takes.
std::string WindowsExecutablePath();

// Whether the standard handle (STD_ERROR_HANDLE...) is a console that takes
// ANSI sequences; it is set to take them when it can.
bool ConsoleTakesSequences(DWORD handle);
// Writes UTF-8 text to the standard handle's console in one piece.
void WriteConsoleWhole(DWORD handle, const std::string& text);
