// Windows: how the program was started.
#pragma once

// Whether the program was given a console of its own, as Explorer (or a
// shortcut) starts a console program, rather than started from a command
// prompt. The live platform gives such a console back at its start.
bool StartedFromExplorer();
