// The VGA card's state as the platform keeps it: the 64 KiB of graphics
// screen memory, the palette registers, the text screen's cells, its geometry
// and cursor, which screen is shown, and what the BIOS carries (the 8 x 8 ROM
// font, the default palette). The surface draws into it; the platform shows it.
#pragma once

#include <cstdint>

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;

// Screen memory: pixel (x, y) at x + 320 * y; 64000..65535 are stored but not shown.
extern uint8_t GraphicsScreen[65536];
// 256 entries of red, green, blue, 6 bits each.
extern uint8_t Palette[256][3];

// The palette's write ports: 0x3C8 takes the write index, 0x3C9 red, green,
// blue in turn (6 bits kept), after which the index moves to the next entry.
void WritePaletteIndexPort(int value);
void WritePaletteDataPort(int value);

enum class ScreenKind { Text, Graphics };
extern ScreenKind ShownScreen;

struct TextCell {
  uint8_t code;
  uint8_t attribute;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// The text screen: TextCols x TextRows cells, row by row (row and column from 1
// in the interface, cell index (row - 1) * TextCols + (col - 1)).
extern TextCell TextScreen[80 * 50];
extern int TextCols, TextRows;
// Cursor; CursorCol may be TextCols + 1 (wrap pending). On the graphics
// screen the grid is 40 x 25.
extern int CursorRow, CursorCol;
// True until the first SetGraphicsMode: the text screen is the one the
// program was started from.
extern bool StartingTextScreen;

// 8 x 8 glyphs of code page 437: row bytes, bit 7 = leftmost pixel (the
// table is generated at build time from the IBM PC ROM font).
extern const uint8_t Font8x8[256][8];

// The default VGA palette of mode 13h; its first 16 entries are the colours
// of the text screen.
void DefaultPaletteEntry(int index, uint8_t rgb[3]);
void LoadDefaultPalette();

// The card as at power-on: screen memory clear, the default palette, the
// starting 80 x 25 text screen shown, blank in light grey on black, the
// cursor at the top left, the palette ports at entry 0.
void ResetScreen();
