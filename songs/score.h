// Score notation of the songs: a small text tracker language, parsed into a
// GDM module (without its samples, which come from the synthesis in
// songs/samples.cpp).
//
// A score is a stream of words; a word that begins with '#' starts a
// comment to the line end.
//   title "text"  composer "text"  size N  pan p1 p2 ...  master N
//   speed N  tempo N  format N  samples NAME  order a b c ...
//   phrase NAME [i=INST] [v=VOL] [n=NOTE]  cells...
//   pattern N [= M]   CH: refs...   (CH 1-based; refs fill 64 rows)
// Cells, one row each:
//   .          nothing
//   C-4 C#4    a note (with the phrase's instrument and volume), optionally
//              followed by :INST, vVOL and /EEPP (effect EE, parameter PP, hex)
//   vVOL /EEPP a volume or effect without a note;  ^  volume 0 (cut)
//   |x..o..X.g one row per character: x the phrase note, X at volume 64,
//              o at 40, g at 20, . nothing
// Refs: NAME, NAME+T / NAME-T (transposed by T semitones), NAME*K (K times),
//   _N (N empty rows). "pattern 5 = 2" starts pattern 5 as a copy of 2, whose
//   channels the following CH: lines replace.
#pragma once

#include <string>

#include "songs/gdm_writer.h"

struct Score {
  gdm::Module module;        // samples left empty
  std::string sampleSet;     // name of the synthesis set
  uint32_t size = 0;         // exact file size
  int sampleCount = 0;
};

// Throws std::runtime_error with "line N: reason" on bad input.
Score ParseScore(const std::string& text);
