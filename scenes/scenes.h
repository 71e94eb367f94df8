// The scenes of the show, in the order of the chain. Each runs once and ends
// by starting the next.
#pragma once

// Starfield
void InitStars();
[[noreturn]] void RunStarfield();
void StepStar(int i);
void RespawnStar(int i);
// Logo glyphs
void DrawGlyph1();
void DrawGlyph2();
void DrawGlyph3();
void DrawLogoInverted();
// Title
[[noreturn]] void RunTitleScene();
// Scroller
[[noreturn]] void RunScrollerScene();
void AdvanceScroller();
// Tunnel, word flashes, bobs, lens, exploding letter, credits
[[noreturn]] void RunTunnelScene();
[[noreturn]] void RunWordFlashScene();
[[noreturn]] void RunBobsScene();
[[noreturn]] void RunLensScene();
[[noreturn]] void RunLetterBurstScene();
[[noreturn]] void RunCreditsScene();

// The palette ramp of the bobs, entry c (1..255): red, green, blue.
void BobsRampEntry(int c, int rgb[3]);
