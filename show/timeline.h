// The chain of scenes and the music cues of the starfield.
#pragma once

[[noreturn]] void RunShow();
void PollRowCues();

// The show's state as at program start: start-up's and every scene's.
void ResetShow();
