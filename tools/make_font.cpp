// make_font: rasterizes the IBM PC 8 x 8 ROM font (Px_IBM_CGA, an outline
// font whose outlines lie on an 8-pixel grid) into the table Font8x8[256][8],
// one byte per glyph row, bit 7 the leftmost pixel, in code page 437 order.
//
//   make_font FONT.ttf OUT.cpp      writes the table as C++ source
//   make_font FONT.ttf --show CODE  prints the glyph of CODE as ASCII art
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Code page 437: the Unicode character shown for each code. Code 0 is blank.
constexpr uint16_t CodePage437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make_font: %s\n", message.c_str());
  std::exit(1);
}

// Renders every code into glyphs; any pixel outside the 8 x 8 cell or a
// missing character is an error, so the table is pixel-exact or not made.
void RasterizeFont(const char* path, uint8_t glyphs[256][8]) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library)) Fail("cannot start freetype");
  if (FT_New_Face(library, path, 0, &face)) Fail(std::string("cannot open font ") + path);
  if (FT_Set_Pixel_Sizes(face, 0, 8)) Fail("font has no 8-pixel size");
  // The cell's top edge: the ascender at 8 pixels per em, in whole pixels.
  const long top = FT_MulFix(face->ascender, face->size->metrics.y_scale);
  if (top % 64 != 0) Fail("ascender is not a whole number of pixels at 8 px");
  const int ascent = static_cast<int>(top / 64);

  std::memset(glyphs, 0, 256 * 8);
  for (int code = 0; code < 256; ++code) {
    const uint32_t unicode = CodePage437[code];
    if (unicode == 0) continue;
    const FT_UInt index = FT_Get_Char_Index(face, unicode);
    if (index == 0) Fail("no glyph for code " + std::to_string(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING))
      Fail("cannot render code " + std::to_string(code));
    const FT_GlyphSlot slot = face->glyph;
    if (slot->advance.x != 8 * 64) Fail("code " + std::to_string(code) + " is not 8 pixels wide");
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      for (unsigned x = 0; x < bitmap.width; ++x) {
        const uint8_t* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        if (!(row[x / 8] & (0x80 >> (x % 8)))) continue;
        const int cellX = slot->bitmap_left + static_cast<int>(x);
        const int cellY = ascent - slot->bitmap_top + static_cast<int>(y);
        if (cellX < 0 || cellX > 7 || cellY < 0 || cellY > 7)
          Fail("code " + std::to_string(code) + " has a pixel outside its 8 x 8 cell");
        glyphs[code][cellY] |= static_cast<uint8_t>(0x80 >> cellX);
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void ShowGlyph(const uint8_t glyph[8]) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) std::putchar(glyph[y] & (0x80 >> x) ? '#' : '.');
    std::putchar('\n');
  }
}

void WriteTable(const char* path, const uint8_t glyphs[256][8]) {
  FILE* out = std::fopen(path, "w");
  if (!out) Fail(std::string("cannot write ") + path);
  std::fprintf(out,
               "// Generated by make_font from Px_IBM_CGA: the 8 x 8 glyphs of code page 437.\n"
               "#include <cstdint>\n\n"
               "extern const uint8_t Font8x8[256][8];\n"
               "const uint8_t Font8x8[256][8] = {\n");
  for (int code = 0; code < 256; ++code) {
    std::fprintf(out, "    {");
    for (int y = 0; y < 8; ++y) std::fprintf(out, "0x%02X%s", glyphs[code][y], y < 7 ? ", " : "");
    std::fprintf(out, "},  // %d\n", code);
  }
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0) Fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[2], "--show") == 0) {
    char* end = nullptr;
    const long code = std::strtol(argv[3], &end, 0);
    if (*argv[3] == '\0' || *end != '\0' || code < 0 || code > 255) Fail("CODE must be 0 to 255");
    static uint8_t glyphs[256][8];
    RasterizeFont(argv[1], glyphs);
    ShowGlyph(glyphs[code]);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_font FONT.ttf OUT.cpp | make_font FONT.ttf --show CODE\n");
    return 2;
  }
  static uint8_t glyphs[256][8];
  RasterizeFont(argv[1], glyphs);
  WriteTable(argv[2], glyphs);
  return 0;
}
