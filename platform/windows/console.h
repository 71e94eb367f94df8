// Windows: how the program was started, and where from.
#pragma once

#include <string>

// Whether the program was given a console of its own, as Explorer (or a
// shortcut) starts a console program, rather than started from a command
// prompt. The live platform gives such a console back at its start.
bool StartedFromExplorer();

// The path of the program's own file, in the C runtime's (ANSI) form, which
// open() takes.
std::string WindowsExecutablePath();
