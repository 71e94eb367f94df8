// The VGA's memory and registers, in the state the machine starts in: the
// default palette loaded, the text screen blank in light grey on black.
#include "platform/screen.h"

#include <algorithm>
#include <iterator>

uint8_t GraphicsScreen[65536];
uint8_t Palette[256][3];
ScreenKind ShownScreen = ScreenKind::Text;
TextCell TextScreen[80 * 50];
int TextCols = 80, TextRows = 25;
int CursorRow = 1, CursorCol = 1;
bool StartingTextScreen = true;

namespace {

// State of the palette write protocol.
int PortWriteIndex = 0;
// Stays 0 to 2 between writes: the component the next data write sets.
int PortComponent = 0;

// Intensity ramps of the nine hue blocks of the default palette.
constexpr uint8_t HueRamps[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

constexpr uint8_t StandardColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

constexpr uint8_t GreyLevels[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

void SetRgb(uint8_t rgb[3], uint8_t r, uint8_t g, uint8_t b) {
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

// Runs while statics are initialised, so palette and cells are filled without an explicit call.
// The state it writes has constant initialisers, so none of them can overwrite it later.
const bool PowerOnState = [] {
  ResetScreen();
  return true;
}();

}  // namespace

void WritePaletteIndexPort(int value) {
  PortWriteIndex = value & 0xFF;
  // A new index drops a half-written entry's position: the next data byte is red again.
  PortComponent = 0;
}

void WritePaletteDataPort(int value) {
  // Each component takes effect at once, without waiting for the third. After blue of entry 255
  // the index wraps to 0.
  Palette[PortWriteIndex][PortComponent] = static_cast<uint8_t>(value & 0x3F);
  if (++PortComponent == 3) {
    PortComponent = 0;
    PortWriteIndex = (PortWriteIndex + 1) & 0xFF;
  }
}

void DefaultPaletteEntry(int index, uint8_t rgb[3]) {
  index &= 0xFF;
  if (index < 16) {
    SetRgb(rgb, StandardColours[index][0], StandardColours[index][1], StandardColours[index][2]);
  } else if (index < 32) {
    uint8_t g = GreyLevels[index - 16];
    SetRgb(rgb, g, g, g);
  } else if (index < 248) {
    // 216 entries form nine blocks of 24 hues. In each, one component at a time climbs or falls
    // along the ramp: blue, magenta, red, yellow, green, cyan and back towards blue. Index 60 is
    // block 1, j = 4, giving (63, 31, 63).
    const uint8_t* L = HueRamps[(index - 32) / 24];
    int j = (index - 32) % 24;
    if (j <= 4)
      SetRgb(rgb, L[j], L[0], L[4]);
    else if (j <= 8)
      SetRgb(rgb, L[4], L[0], L[8 - j]);
    else if (j <= 12)
      SetRgb(rgb, L[4], L[j - 8], L[0]);
    else if (j <= 16)
      SetRgb(rgb, L[16 - j], L[4], L[0]);
    else if (j <= 20)
      SetRgb(rgb, L[0], L[4], L[j - 16]);
    else
      SetRgb(rgb, L[0], L[24 - j], L[4]);
  } else {
    // Entries 248 to 255 are black.
    SetRgb(rgb, 0, 0, 0);
  }
}

void LoadDefaultPalette() {
  for (int i = 0; i < 256; ++i) DefaultPaletteEntry(i, Palette[i]);
}

void ResetScreen() {
  std::fill(std::begin(GraphicsScreen), std::end(GraphicsScreen), uint8_t(0));
  LoadDefaultPalette();
  PortWriteIndex = PortComponent = 0;
  ShownScreen = ScreenKind::Text;
  // Code 32 is a space; attribute 7 is colour 7 on background 0, without blink.
  std::fill(std::begin(TextScreen), std::end(TextScreen), TextCell{32, 7});
  TextCols = 80;
  TextRows = 25;
  CursorRow = CursorCol = 1;
  StartingTextScreen = true;
}
