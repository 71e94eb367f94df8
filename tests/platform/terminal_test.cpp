#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace {

std::string Scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

struct DecodeCase {
  const char* name;
  std::string bytes;
  bool final;
  size_t used;
  std::string key;
};

class DecodeTerminalKeyTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTerminalKeyTest, DecodesTheFirstKey) {
  const DecodeCase& c = GetParam();
  TerminalKey key = DecodeTerminalKey(c.bytes, c.final);
  EXPECT_EQ(key.used, c.used);
  EXPECT_EQ(key.key, c.key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeTerminalKeyTest,
    testing::Values(
        DecodeCase{"LoneEscFinal", "\x1b", true, 1, "\x1b"},
        DecodeCase{"LoneEscMayContinue", "\x1b", false, 0, ""},
        DecodeCase{"EscEsc", "\x1b\x1b", false, 1, "\x1b"},
        DecodeCase{"AltDigitIsEscFirst", "\x1b" "1", false, 1, "\x1b"},
        DecodeCase{"CsiUp", "\x1b[A", false, 3, Scan(0x48)},
        DecodeCase{"CsiDown", "\x1b[B", false, 3, Scan(0x50)},
        DecodeCase{"CsiRight", "\x1b[C", false, 3, Scan(0x4D)},
        DecodeCase{"CsiLeft", "\x1b[D", false, 3, Scan(0x4B)},
        DecodeCase{"Ss3Up", "\x1bOA", false, 3, Scan(0x48)},
        DecodeCase{"CtrlUpIgnoresModifier", "\x1b[1;5A", false, 6, Scan(0x48)},
        DecodeCase{"F1", "\x1bOP", false, 3, Scan(0x3B)},
        DecodeCase{"F2", "\x1bOQ", false, 3, Scan(0x3C)},
        DecodeCase{"F3", "\x1bOR", false, 3, Scan(0x3D)},
        DecodeCase{"F4", "\x1bOS", false, 3, Scan(0x3E)},
        DecodeCase{"F5", "\x1b[15~", false, 5, Scan(0x3F)},
        DecodeCase{"F6", "\x1b[17~", false, 5, Scan(0x40)},
        DecodeCase{"F7", "\x1b[18~", false, 5, Scan(0x41)},
        DecodeCase{"F8", "\x1b[19~", false, 5, Scan(0x42)},
        DecodeCase{"F9", "\x1b[20~", false, 5, Scan(0x43)},
        DecodeCase{"F10", "\x1b[21~", false, 5, Scan(0x44)},
        DecodeCase{"F11", "\x1b[23~", false, 5, Scan(0x85)},
        DecodeCase{"F12", "\x1b[24~", false, 5, Scan(0x86)},
        DecodeCase{"ShiftF5", "\x1b[15;2~", false, 7, Scan(0x3F)},
        DecodeCase{"LinuxConsoleF1", "\x1b[[A", false, 4, Scan(0x3B)},
        DecodeCase{"SequenceThenMore", "\x1b[Axyz", false, 3, Scan(0x48)},
        DecodeCase{"UnknownTildeMakesNoKey", "\x1b[99~", false, 5, ""},
        DecodeCase{"UnknownFinalMakesNoKey", "\x1b[2J", false, 4, ""},
        DecodeCase{"CsiIncomplete", "\x1b[", false, 0, ""},
        DecodeCase{"CsiNumberIncomplete", "\x1b[1", false, 0, ""},
        DecodeCase{"CsiCutOffIsEsc", "\x1b[15", true, 1, "\x1b"},
        DecodeCase{"Ss3Incomplete", "\x1bO", false, 0, ""},
        DecodeCase{"Ss3CutOffIsEsc", "\x1bO", true, 1, "\x1b"},
        DecodeCase{"Digit", "1", false, 1, "1"},
        DecodeCase{"Letter", "q", false, 1, "q"},
        DecodeCase{"Return", "\r", false, 1, "\r"},
        DecodeCase{"NewlineIsReturn", "\n", false, 1, "\r"},
        DecodeCase{"DeleteIsBackspace", "\x7f", false, 1, "\b"},
        DecodeCase{"Utf8MakesNoKey", "\xc3\xa9", false, 2, ""},
        DecodeCase{"Utf8Incomplete", "\xe2\x82", false, 0, ""},
        DecodeCase{"Utf8CutOff", "\xe2\x82", true, 2, ""},
        DecodeCase{"Empty", "", true, 0, ""}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

// All keys of a byte string, as the terminal reader takes them.
std::vector<std::string> DecodeAll(std::string bytes) {
  std::vector<std::string> keys;
  while (!bytes.empty()) {
    TerminalKey key = DecodeTerminalKey(bytes, true);
    if (key.used == 0) break;
    if (!key.key.empty()) keys.push_back(key.key);
    bytes.erase(0, key.used);
  }
  return keys;
}

TEST(DecodeTerminalKey, OneKeyPerSequenceInAStream) {
  EXPECT_EQ(DecodeAll("1\x1b[A\x1bOP\x1b[24~\x1b"),
            (std::vector<std::string>{"1", Scan(0x48), Scan(0x3B), Scan(0x86), "\x1b"}));
}

TEST(DecodeTerminalKey, CutOffSequenceGivesEscThenItsCharacters) {
  EXPECT_EQ(DecodeAll("\x1b[1"), (std::vector<std::string>{"\x1b", "[", "1"}));
}

// --- The closing text screen on the terminal ---

struct Screen {
  std::vector<TextCell> cells;
  int cols, rows;
  Screen(int c, int r) : cells(size_t(c) * r, TextCell{32, 7}), cols(c), rows(r) {}
  void Put(int row, int col, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i)
      cells[size_t(row - 1) * cols + (col - 1) + i] = {static_cast<uint8_t>(text[i]), attribute};
  }
  std::string Format() const { return FormatTextScreen(cells.data(), cols, rows); }
};

TEST(FormatTextScreen, ClosingScreen) {
  Screen screen(80, 25);
  const std::string sentence =
      "This intro was brought to you by the letters Q and V, and the number 8.";
  screen.Put(1, 1, sentence, 7);
  screen.Put(25, 74, "quox!", 0x84);  // red, blinking
  std::string expected = "\x1b[0;37m" + sentence + "\x1b[0m\n";
  for (int row = 2; row <= 24; ++row) expected += "\n";
  expected += std::string(73, ' ') + "\x1b[0;5;31mquox!\x1b[0m\n";
  expected += "\x1b[0m";
  EXPECT_EQ(screen.Format(), expected);
}

// Where the terminal holds the whole screen, its cursor is left where the
// text cursor is; otherwise the screen is written as FormatTextScreen does.
struct ClosingCase {
  const char* name;
  int terminalRows, cursorRow, cursorCol;
  const char* ending;  // what follows the last row's text ("" = as FormatTextScreen,
                       // "-": blank rows dropped, see ClosingScreenOnShortTerminals)
};

class FormatClosingScreenTest : public testing::TestWithParam<ClosingCase> {};

TEST_P(FormatClosingScreenTest, LeavesTheCursorAsTheTextScreenDoes) {
  Screen screen(80, 25);
  screen.Put(1, 1, "first", 7);
  screen.Put(4, 2, "last", 7);
  const ClosingCase& c = GetParam();
  const std::string rows = "\x1b[0;37mfirst\x1b[0m\n\n\n \x1b[0;37mlast\x1b[0m";
  std::string formatted =
      FormatClosingScreen(screen.cells.data(), screen.cols, screen.rows, c.cursorRow, c.cursorCol, c.terminalRows);
  if (std::string(c.ending) == "-") return;
  EXPECT_EQ(formatted, *c.ending ? rows + "\x1b[0m" + c.ending : screen.Format());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FormatClosingScreenTest,
    testing::Values(ClosingCase{"SizeNotKnown", 0, 2, 1, ""},
                    ClosingCase{"FewerRowsThanWritten", 3, 2, 1, "-"},
                    ClosingCase{"JustTallEnough", 4, 2, 1, "\x1b[2A\r"},
                    ClosingCase{"Taller", 50, 2, 1, "\x1b[2A\r"},
                    ClosingCase{"CursorOnTheLastRow", 25, 4, 6, "\r\x1b[5C"},
                    ClosingCase{"CursorBelowTheText", 25, 6, 1, "\n\n\r"},
                    ClosingCase{"CursorBelowTheTerminal", 5, 6, 1, "-"}),
    [](const testing::TestParamInfo<ClosingCase>& testInfo) { return std::string(testInfo.param.name); });

// What a terminal of `rows` rows shows after `output`, written from its
// bottom row (below earlier output, as after the start-up lines): the text of
// each row (attributes left out) and the cursor. The tty turns a line end
// into a carriage return and a line feed.
struct TerminalView {
  std::vector<std::string> lines;
  int row = 0, col = 0;  // from 0
};

TerminalView Show(const std::string& output, int rows) {
  TerminalView view;
  view.lines.assign(size_t(rows), std::string(80, ' '));
  view.row = rows - 1;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      size_t end = i + 2;
      int n = 0;
      while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) n = n * 10 + (output[end++] - '0');
      while (end < output.size() && (output[end] == ';' || std::isdigit(static_cast<unsigned char>(output[end])))) ++end;
      const char final = output[end];
      if (final == 'A') view.row = std::max(0, view.row - std::max(1, n));
      if (final == 'C') view.col = std::min(79, view.col + std::max(1, n));
      i = end;
    } else if (c == '\n') {
      view.col = 0;
      if (++view.row == rows) {
        view.lines.erase(view.lines.begin());
        view.lines.push_back(std::string(80, ' '));
        view.row = rows - 1;
      }
    } else if (c == '\r') {
      view.col = 0;
    } else if (view.col < 80) {
      view.lines[size_t(view.row)][size_t(view.col++)] = c;
    }
  }
  return view;
}

// The closing texts on terminals of fewer rows than the 25 of the text
// screen: blank rows go, not text; the cursor stays under the sentence.
TEST(FormatClosingScreen, ClosingScreenOnShortTerminals) {
  Screen screen(80, 25);
  const std::string sentence =
      "This intro was brought to you by the letters Q and V, and the number 8.";
  screen.Put(1, 1, sentence, 7);
  screen.Put(25, 74, "quox!", 0x84);
  for (int rows : {3, 4, 10, 23, 24, 25, 26, 50}) {
    SCOPED_TRACE(rows);
    const TerminalView view =
        Show(FormatClosingScreen(screen.cells.data(), 80, 25, 2, 1, rows), rows);
    // A taller terminal holds all 25 rows at its bottom; a shorter one holds
    // the sentence on its first row and "quox!" on its last.
    const int top = std::max(0, rows - 25);
    EXPECT_EQ(view.lines[size_t(top)], sentence + std::string(80 - sentence.size(), ' '));
    EXPECT_EQ(view.lines[size_t(rows - 1)].substr(73, 5), "quox!");
    for (int r = top + 1; r < rows - 1; ++r) {
      EXPECT_EQ(view.lines[size_t(r)], std::string(80, ' ')) << "row " << r;
    }
    EXPECT_EQ(view.row, top + 1);
    EXPECT_EQ(view.col, 0);
  }
  // Text in more rows than the terminal's: the blank rows go but the cursor's,
  // and the text scrolls as it must.
  Screen full(80, 25);
  for (int r = 1; r <= 25; r += 2) full.Put(r, 1, "row " + std::to_string(r), 7);
  const TerminalView view = Show(FormatClosingScreen(full.cells.data(), 80, 25, 2, 1, 10), 10);
  EXPECT_EQ(view.lines[8].substr(0, 6), "row 25");
  EXPECT_EQ(view.lines[0].substr(0, 6), "row 9 ");
}

TEST(FormatClosingScreen, BlankScreenIsOnlyAReset) {
  Screen screen(80, 25);
  EXPECT_EQ(FormatClosingScreen(screen.cells.data(), 80, 25, 1, 1, 25), "\x1b[0m");
}

TEST(FormatTextScreen, RowsAfterTheLastTextAreDropped) {
  Screen screen(40, 25);
  screen.Put(3, 2, "ab", 7);
  EXPECT_EQ(screen.Format(), "\n\n \x1b[0;37mab\x1b[0m\n\x1b[0m");
}

TEST(FormatTextScreen, BlankScreenIsOnlyAReset) {
  Screen screen(80, 50);
  screen.cells[10].code = 0;  // code 0 shows as a blank
  EXPECT_EQ(screen.Format(), "\x1b[0m");
}

TEST(FormatTextScreen, ColoursBackgroundsAndCodePage437) {
  Screen screen(80, 25);
  screen.Put(1, 1, "a", 14);        // yellow: bright
  screen.Put(1, 2, "b", 1);         // blue
  screen.Put(1, 3, "c", 0x1F);      // white on blue
  screen.Put(1, 4, "\xdb", 6);      // full block, brown
  screen.Put(1, 5, " ", 0x40);      // a blank on red shows (black on red)
  EXPECT_EQ(screen.Format(),
            "\x1b[0;93ma\x1b[0;34mb\x1b[0;97;44mc\x1b[0;33m\u2588\x1b[0;30;41m \x1b[0m\n\x1b[0m");
}

TEST(FormatTextScreen, BlanksBetweenWordsKeepTheAttribute) {
  Screen screen(80, 25);
  screen.Put(1, 1, "a b", 4);
  EXPECT_EQ(screen.Format(), "\x1b[0;31ma b\x1b[0m\n\x1b[0m");
}

}  // namespace
