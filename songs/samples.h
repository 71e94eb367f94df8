// Sample synthesis for the songs: every sound is computed here, 8-bit
// unsigned, with a fixed pseudo-random generator, so the bytes never vary.
#pragma once

#include <string>
#include <vector>

#include "songs/gdm_writer.h"

// The samples of a named set ("song1", "song2"), in instrument order.
// Throws std::runtime_error for an unknown name.
std::vector<gdm::Sample> SynthesizeSamples(const std::string& set);
