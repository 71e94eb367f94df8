// Text cells as terminal text: ANSI attributes for colours and blinking,
// code page 437 in UTF-8.
#include <algorithm>
#include <string>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace {

void AppendUtf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// A blank cell shows nothing but its background.
bool IsBlank(const TextCell& cell) {
  return (cell.code == ' ' || cell.code == 0) && (cell.attribute & 0x70) == 0;
}

// ANSI colour numbers of the PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Attributes(uint8_t attribute) {
  int fg = attribute & 15, bg = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  sgr += ';' + std::to_string((fg < 8 ? 30 : 90) + AnsiColour[fg & 7]);
  if (bg) sgr += ';' + std::to_string(40 + AnsiColour[bg]);
  return sgr + 'm';
}

}  // namespace

std::string FormatTextScreen(const TextCell* cells, int cols, int rows) {
  int lastRow = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (!IsBlank(cells[(r - 1) * cols + c])) lastRow = r;
  std::string out;
  for (int r = 0; r < lastRow; ++r) {
    const TextCell* row = cells + r * cols;
    int end = cols;
    while (end > 0 && IsBlank(row[end - 1])) --end;
    int current = -1;  // attribute in effect, -1 = the terminal's own
    for (int c = 0; c < end; ++c) {
      // Blanks keep whatever attribute is in effect; only what shows counts.
      if (!IsBlank(row[c]) && row[c].attribute != current) {
        current = row[c].attribute;
        out += Attributes(row[c].attribute);
      }
      AppendUtf8(out, CodePage437[row[c].code]);
    }
    if (current >= 0) out += "\x1b[0m";
    out += '\n';
  }
  out += "\x1b[0m";
  return out;
}

std::string FormatClosingScreen(const TextCell* cells, int cols, int rows, int cursorRow, int cursorCol,
                                int terminalRows) {
  std::string out = FormatTextScreen(cells, cols, rows);
  const int written = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  const int row = std::clamp(cursorRow, 1, rows), col = std::clamp(cursorCol, 1, cols);
  if (written == 0 || terminalRows < std::max(written, row)) return out;
  // Every row ends in a line end; the last one stands before the final reset.
  out.erase(out.rfind('\n'), 1);
  if (row < written) out += "\x1b[" + std::to_string(written - row) + "A";
  for (int r = written; r < row; ++r) out += '\n';
  out += '\r';
  if (col > 1) out += "\x1b[" + std::to_string(col - 1) + "C";
  return out;
}
