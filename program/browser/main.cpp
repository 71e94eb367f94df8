// The page's program entry: the show on the browser platform. The page
// chooses the sound card (the environment it gives the program) and may ask
// for the trace: every timeline event on the browser's console as "quox "
// and the line timeline.jsonl would hold.
#include <emscripten.h>


#include "platform/browser/browser.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "program/play.h"
#include "sound/engine.h"
#include "program/capture/timeline_line.h"

EM_JS(int, PageWantsTrace, (), { return Module['quoxTrace'] ? 1 : 0; });
EM_JS(void, ConsoleTrace, (const char* line), { console.info('quox ' + UTF8ToString(line)); });

int main() {
  StartBrowserPlatform();
  if (PageWantsTrace()) {
    TraceSink = [](const TraceEvent& event) {
      if (!InTimeline(event)) return;
      ConsoleTrace(TimelineLine(VirtualNanos, PeekSongPosition(), event).c_str());
    };
  }
  return PlayShow();
}
