// Windows: the capture's hold on its output folder, which Windows cannot lock.
#pragma once

// Takes the named mutex `name` for the rest of the run; false when another
// process holds it.
bool FolderMutex(const char* name);
