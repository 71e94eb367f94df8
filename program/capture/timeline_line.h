// One event of the timeline as one line of JSON, as timeline.jsonl holds it
// (and the page's trace shows it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/trace.h"
#include "sound/engine.h"

// Whether the event has a line: all but the marks, which are for the
// capture's figures only.
bool InTimeline(const TraceEvent& event);

// `nanos` is the virtual time of the event; no line end.
std::string TimelineLine(int64_t nanos, const SongPosition& position, const TraceEvent& event);
