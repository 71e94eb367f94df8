// The program entry: QUOX.EXE runs the show live; the same image started as
// quox-capture runs the capture tool.
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "show/timeline.h"
#include "sound/engine.h"
#include "tools/capture/capture.h"

int main(int argc, char** argv) {
  const char* name = argc > 0 && argv[0] ? argv[0] : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (std::strcmp(name, "quox-capture") == 0) return CaptureMain(argc, argv);

  // QUOX.EXE reads no arguments.
  StartLivePlatform();
  int status = 0;
  try {
    RunShow();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "QUOX.EXE: %s\n", error.what());
    status = 1;
  }
  // Shutting down may still charge the clock and so yield; a second request
  // to end changes nothing now.
  try {
    FreeDriver();
  } catch (const ProgramEnd&) {
  }
  TraceEnd(status);
  StopPlatform(status);
  return status;
}
