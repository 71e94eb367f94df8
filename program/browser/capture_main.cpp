// The capture tool of the browser's build, run with node
// (build-web/quox-capture.js): the same capture as the native quox-capture,
// on the headless platform, but for --fps and --video, which it refuses.
#include "program/capture/capture.h"

int main(int argc, char** argv) { return CaptureMain(argc, argv); }
