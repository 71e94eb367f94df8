// The program's icon, drawn at build time by make_icon from the logo glyphs.
#pragma once

#include <cstdint>

extern const int WindowIconSize;  // pixels across and down
extern const uint8_t WindowIconRgba[];
