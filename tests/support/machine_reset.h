// The whole machine back to its state at program start, as every test begins.
#pragma once

// The show and scenes, the music engine and resource base, the surface, then
// the platform (screen, keys, clock): each layer's own reset, from the top.
void ResetWholeMachine();
