// The pace figures of a run (stats.json): each scene's passes per second and
// the timed spans inside the scenes, against the bands the cost table is
// tuned to.
#pragma once

#include <cstdint>
#include <string>

#include "platform/trace.h"

// Starts a run's figures afresh.
void ResetFigures();
// Every trace event of the show, before the timeline writes it.
void FiguresOnTrace(const TraceEvent& event);
// Every 1/70 s frame of the run.
void FiguresOnFrame(int64_t frame);
// At the end of the run: closes the last scene.
void FiguresEnd();
// stats.json's text, with the run's wall time.
std::string FiguresJson(double wallSeconds);
