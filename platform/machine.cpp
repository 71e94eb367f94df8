/*
 * Holds the virtual clock's shared state; ending throws, so destructors run on the way to the
 * catcher.
 */
#include "platform/machine.h"

#include "platform/trace.h"

int64_t VirtualNanos = 0;
int64_t NextYieldNanos = 0;
std::function<void(const TraceEvent&)> TraceSink;
int64_t ScenePasses = 0;

void ResetMachine() {
  VirtualNanos = 0;
  NextYieldNanos = 0;
  TraceSink = nullptr;
  ScenePasses = 0;
}

void EndProgram(int status) {
  throw ProgramEnd{status};
}
