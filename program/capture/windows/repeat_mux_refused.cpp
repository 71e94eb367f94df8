// The lossless video's muxer where libavformat cannot be loaded (Windows):
// --lossless is refused with the options, so none of this runs.
#include "program/capture/repeat_mux.h"

std::string LoadMuxer() { return "this build makes no lossless video"; }

std::string MuxRepeating(const RepeatMux&) { return LoadMuxer(); }
