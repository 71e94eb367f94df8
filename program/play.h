// The show from its start to its end, then the platform stopped: the part
// of the program entry that the desktop and the page share.
#pragma once

// Runs the show on the platform already started and stops the platform.
// Returns the exit status: the show's, or 1 after an error, which is told on
// stderr in one line.
int PlayShow();
