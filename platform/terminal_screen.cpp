// Text cells as terminal text: ANSI attributes for colours and blinking,
// code page 437 in UTF-8.
#include <algorithm>
#include <string>
#include <vector>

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

// One row of cells, its trailing blanks dropped, without a line end.
std::string FormatRow(const TextCell* row, int cols) {
  std::string out;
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
  return out;
}

bool BlankRow(const TextCell* row, int cols) {
  return std::all_of(row, row + cols, IsBlank);
}

// The last row (from 1) that is not blank, 0 for none.
int LastTextRow(const TextCell* cells, int cols, int rows) {
  for (int r = rows; r >= 1; --r)
    if (!BlankRow(cells + (r - 1) * cols, cols)) return r;
  return 0;
}

}  // namespace

std::string FormatTextScreen(const TextCell* cells, int cols, int rows) {
  const int lastRow = LastTextRow(cells, cols, rows);
  std::string out;
  for (int r = 0; r < lastRow; ++r) out += FormatRow(cells + r * cols, cols) + '\n';
  out += "\x1b[0m";
  return out;
}

std::string FormatClosingScreen(const TextCell* cells, int cols, int rows, int cursorRow, int cursorCol,
                                int terminalRows) {
  const int lastRow = LastTextRow(cells, cols, rows);
  const int row = std::clamp(cursorRow, 1, rows), col = std::clamp(cursorCol, 1, cols);
  if (lastRow == 0 || terminalRows <= 0) return FormatTextScreen(cells, cols, rows);
  // The rows down to the text and the cursor. Where the terminal has fewer,
  // blank rows go, the lowest first, so that the text stays in view; the
  // cursor's row stays.
  std::vector<int> shown;
  for (int r = 1; r <= std::max(lastRow, row); ++r) shown.push_back(r);
  for (int r = int(shown.size()); r >= 1 && int(shown.size()) > terminalRows; --r) {
    if (r != row && (r > lastRow || BlankRow(cells + (r - 1) * cols, cols)))
      shown.erase(std::find(shown.begin(), shown.end(), r));
  }
  std::string out;
  int written = 0;  // lines of text written
  for (int r : shown) {
    if (r > lastRow) break;
    out += FormatRow(cells + (r - 1) * cols, cols) + '\n';
    ++written;
  }
  // The cursor's line among the rows shown.
  const int cursorLine = int(std::find(shown.begin(), shown.end(), row) - shown.begin()) + 1;
  if (terminalRows < std::max(written, cursorLine)) return out + "\x1b[0m";
  // Every row ends in a line end but the last, which would scroll the first
  // one away.
  out.erase(out.size() - 1);
  out += "\x1b[0m";
  if (cursorLine < written) out += "\x1b[" + std::to_string(written - cursorLine) + "A";
  for (int r = written; r < cursorLine; ++r) out += '\n';
  out += '\r';
  if (col > 1) out += "\x1b[" + std::to_string(col - 1) + "C";
  return out;
}
