// The period machine: a virtual clock that every surface and engine operation
// charges its cost to, and the single place where the show meets the platform
// (the yield). See platform/costs.cpp for the cost table.
#pragma once

#include <cstdint>
#include <string>

// Virtual time since program start, in nanoseconds.
extern int64_t VirtualNanos;
// When VirtualNanos reaches this value, PlatformYield runs. The active
// platform moves it forward on every yield.
extern int64_t NextYieldNanos;

void PlatformYield();

// The period machine as at program start: virtual time 0, a yield due at
// once, no trace sink, no scene passes counted.
void ResetMachine();

inline void Charge(int64_t nanos) {
  VirtualNanos += nanos;
  if (VirtualNanos >= NextYieldNanos) PlatformYield();
}

// The VGA shows 70 frames a second: the live window refreshes at that rate,
// the headless platform takes a frame at every 1/70 s of virtual time, and the
// text screen's blink counts its frames.
constexpr int64_t FramesPerSecond = 70;
// Start of frame k: k / 70 s, rounded down to the nanosecond.
constexpr int64_t FrameNanos(int64_t frame) { return frame * 1'000'000'000 / FramesPerSecond; }
// One frame, rounded down to the nanosecond (14,285,714 ns).
constexpr int64_t FrameLengthNanos = 1'000'000'000 / FramesPerSecond;

// Costs in nanoseconds of virtual time, one per kind of operation.
struct CostTable {
  int64_t plotPoint;        // PlotPoint of a point (on or off the screen)
  int64_t linePixel;        // each pixel DrawLine sets
  int64_t lineSetup;        // each DrawLine call
  int64_t boxPixel;         // each pixel FillBox sets
  int64_t boxSetup;         // each FillBox call
  int64_t circlePoint;      // each point of a circle or arc that is drawn
  int64_t circleSkip;       // each point of a circle or arc that is skipped
  int64_t circleSetup;      // each DrawCircle / DrawArc call
  int64_t fillPixel;        // each pixel FloodFill paints or scans
  int64_t fillSetup;        // each FloodFill call
  int64_t copyByte;         // each byte CopyRect / PasteRect moves
  int64_t pixelRead;        // ReadPixelByte
  int64_t pixelWrite;       // WritePixelByte
  int64_t paletteWrite;     // SetPaletteEntry (index and three components)
  int64_t resetPalette;     // ResetPalette
  int64_t modeSwitch;       // SetGraphicsMode / SetTextMode / SetTextGeometry
  int64_t clearScreen;      // ClearScreen
  int64_t textCell;         // each character cell PrintText writes
  int64_t textCall;         // each PrintText call
  int64_t scrollRow;        // each text row a scroll moves
  int64_t moveCursor;       // MoveCursor
  int64_t setColour;        // SetTextColour
  int64_t readCell;         // ReadCellCode
  int64_t keyPoll;          // PollKey
  int64_t clockRead;        // ReadClock
  int64_t random;           // Random
  int64_t seedRandom;       // SeedRandom
  int64_t convert;          // RoundToInteger, Floor
  int64_t power;            // Power (x ^ y)
  int64_t squareRoot;       // SquareRoot
  int64_t trig;             // Sine, Cosine, ArcTangent
  int64_t songQuery;        // SongRow, SongOrder
  int64_t songControl;      // the other engine operations
  int64_t countStep;        // one counting step of CountDelay
};

extern const CostTable Cost;

// Ends the program with an exit status: unwinds to the entry point, which
// shuts the platform down and returns the status to the host.
struct ProgramEnd {
  int status;
};
[[noreturn]] void EndProgram(int status);

// Exit statuses the platform ends the program with.
constexpr int NoDisplayStatus = 1;     // no window can be opened
constexpr int WindowClosedStatus = 1;  // the window was closed during the show
// Ended by a signal, as a shell reports it.
constexpr int SignalStatus(int signal) { return 128 + signal; }
