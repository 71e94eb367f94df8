// The browser back end (platform/browser/browser.cpp), for the page's program entry.
#pragma once

#include <cstdint>

// Shows the starting text screen with the page's invitation on the canvas,
// waits for the start gesture (a key or a click, not given to the show) and
// makes the browser the active platform.
void StartBrowserPlatform();

// The show's yields so far, and the wall clock (performance.now, in ns) at the
// last one: the position queries between two yields, many to a millisecond,
// take the frame heard and the picture's lead as they stood then.
extern int64_t BrowserYields;
extern int64_t BrowserYieldWall;
