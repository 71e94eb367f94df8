// The browser back end (platform/browser/browser.cpp), for the page's program entry.
#pragma once

// Shows the starting text screen with the page's invitation on the canvas,
// waits for the start gesture (a key or a click, not given to the show) and
// makes the browser the active platform.
void StartBrowserPlatform();
