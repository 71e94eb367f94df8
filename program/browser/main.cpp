// The page's program entry: the show on the browser platform. The page
// hands over its ?card= as the one argument (none: gus), which sets the
// environment the show reads (program/card.h), and may ask for the trace:
// every timeline event on the browser's console as "quox " and the line
// timeline.jsonl would hold.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "platform/browser/browser.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "program/card.h"
#include "program/play.h"
#include "sound/engine.h"
#include "program/capture/timeline_line.h"

EM_JS(int, PageWantsTrace, (), { return Module['quoxTrace'] ? 1 : 0; });
EM_JS(void, ConsoleTrace, (const char* line), { console.info('quox ' + UTF8ToString(line)); });
EM_JS(void, PageEnded, (int status), {
  if (Module['quoxEnded']) Module['quoxEnded'](status);
});

int main(int argc, char** argv) {
  // A card the page does not know: its line on the page, and nothing started.
  const CardChoice card = ApplyPageCard(argc > 1 ? argv[1] : "gus");
  if (!card.error.empty()) {
    std::fprintf(stderr, "%s\n", card.error.c_str());
    PageEnded(2);
    return 2;
  }
  StartBrowserPlatform();
  if (PageWantsTrace()) {
    TraceSink = [](const TraceEvent& event) {
      if (!InTimeline(event)) return;
      ConsoleTrace(TimelineLine(VirtualNanos, PeekSongPosition(), event).c_str());
    };
  }
  return PlayShow();
}
