// The chain of scenes and the music cues of the starfield.
#pragma once

[[noreturn]] void RunShow();
void PollRowCues();
