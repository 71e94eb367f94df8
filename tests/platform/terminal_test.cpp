#include <gtest/gtest.h>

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
  const char* ending;  // what follows the last row's text ("" = as FormatTextScreen)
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
  EXPECT_EQ(formatted, *c.ending ? rows + "\x1b[0m" + c.ending : screen.Format());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FormatClosingScreenTest,
    testing::Values(ClosingCase{"SizeNotKnown", 0, 2, 1, ""},
                    ClosingCase{"FewerRowsThanWritten", 3, 2, 1, ""},
                    ClosingCase{"JustTallEnough", 4, 2, 1, "\x1b[2A\r"},
                    ClosingCase{"Taller", 50, 2, 1, "\x1b[2A\r"},
                    ClosingCase{"CursorOnTheLastRow", 25, 4, 6, "\r\x1b[5C"},
                    ClosingCase{"CursorBelowTheText", 25, 6, 1, "\n\n\r"},
                    ClosingCase{"CursorBelowTheTerminal", 5, 6, 1, ""}),
    [](const testing::TestParamInfo<ClosingCase>& testInfo) { return std::string(testInfo.param.name); });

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
