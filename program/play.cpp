#include "program/play.h"

#include <cstdio>
#include <exception>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "show/timeline.h"
#include "sound/engine.h"

int PlayShow() {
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
