// surface-script, run as a program on small scripts: its output, its dumps,
// and its errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// QUOX_BINARY_DIR has to be a string literal supplied by the build: the two literals join at
// compile time into the tool's full path.
const std::string ScriptTool = QUOX_BINARY_DIR "/surface-script";

// status is the exit code, or -1 if the shell itself did not exit normally. The two strings hold
// the complete standard output and standard error of one run.
struct ScriptRun {
  int status;
  std::string out, err;
};

class ScriptTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so a missing tool gives one clear message
  // instead of a string of wrong outputs.
  void SetUp() override { ASSERT_TRUE(fs::exists(ScriptTool)) << ScriptTool << " is not built"; }

  // Runs the script from a file (or from standard input).
  ScriptRun RunScript(const std::string& script, bool fromStdin = false) {
    const fs::path file = dir / "script.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the shell starts the tool. Binary mode keeps CR LF line ends and odd bytes as the test wrote
    // them.
    std::ofstream(file, std::ios::binary) << script;
    // The cd makes relative Dump prefixes land in the scratch folder, where the tests read them
    // back. Single quotes keep paths with spaces whole.
    std::string command = "cd '" + dir.string() + "' && '" + ScriptTool + "' ";
    command += fromStdin ? "< script.txt" : "script.txt";
    command += " > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    ScriptRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "out.txt"), ReadFile(dir / "err.txt")};
    return run;
  }

  // Must stay declared before dir: members are initialised in order of declaration, and dir reads
  // scratch.path(). gtest builds a new fixture for each test, so no test sees another's files.
  const ScratchFolder scratch;
  const fs::path dir = scratch.path();
};

TEST_F(ScriptTest, PrintsResultsOneALine) {
  // Key prints nothing and only queues a key; PollKey takes the oldest one. Six keys are queued
  // and polled seven times, so the last poll, like the one before any key, prints an empty line.
  // Keys such as up and f12 come out as a 0 and a second code on one line.
  const ScriptRun run = RunScript(
      "# start state: the generator at its start seed\n"
      "Random\n"
      "\n"
      "RoundToInteger 2.5   # halves to even\n"
      "RoundToInteger 3.5\n"
      "RoundToInteger -2.5\n"
      "RoundToInteger 7\n"
      "Floor -2.5\n"
      "Floor 2\n"
      "SeedRandom 43200.0\n"
      "Random\n"
      "PollKey\n"
      "Key esc\n"
      "Key up\n"
      "Key q\n"
      "Key f12\n"
      "Key 1\n"
      "Key .\n"
      "PollKey\n"
      "PollKey\n"
      "PollKey\n"
      "PollKey\n"
      "PollKey\n"
      "PollKey\n"
      "PollKey\n"
      "ReadClock\n");
  EXPECT_EQ(run.status, 0) << run.err;
  // Seeding 43200 after one number: 0x58E5C3; the next seed is 7846266.
  EXPECT_EQ(run.out,
            "0.705547511577606201171875\n2\n4\n-2\n7\n-3\n2\n0.46767389774322509765625\n\n27\n0 72\n113\n0 "
            "134\n49\n46\n\n43200.00\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(ScriptTest, ReadsStandardInput) {
  // The same first number as in the test above shows that the start seed does not depend on how
  // the script is fed in.
  const ScriptRun run = RunScript("Random\n", true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0.705547511577606201171875\n");
}

TEST_F(ScriptTest, DumpsTheStartingTextScreen) {
  // The line end after "quox!" on row 25 puts the cursor at row 24, column 1, without scrolling:
  // the q is still found on row 25. The second text has nine characters once its escapes are read,
  // which leaves the cursor in column 10.
  const ScriptRun run = RunScript(
      "MoveCursor 25 74\n"
      "SetTextColour 20\n"
      "PrintText \"quox!\" 1\n"
      "PrintText \"a \\\"b\\\" \\\\ \\xDB\" 0\n"
      "ReadCellCode 25 74\n"
      "ReadCellCode 24 9\n"
      "Dump start\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "113\n219\nmode text 80x25 cursor 24 10 colour 132\n");
  const std::string text = ReadFile(dir / "start.text");
  ASSERT_EQ(text.size(), 80u * 25 * 2);
  // Rows and columns count from 1, and each cell is a character byte followed by a colour byte.
  // Cell (25, 74) starts at (24 * 80 + 73) * 2 = 3986.
  const auto cell = [&](int row, int col) { return text.substr(((row - 1) * 80 + col - 1) * 2, 2); };
  // Colour 20 is 16 + 4. It is stored as 0x84, which is 4 with the top bit set, and reported as
  // 132 in the dump line.
  EXPECT_EQ(cell(25, 74), "q\x84");
  EXPECT_EQ(cell(25, 78), "!\x84");
  EXPECT_EQ(cell(24, 1), "a\x84");
  EXPECT_EQ(cell(24, 3), "\"\x84");
  EXPECT_EQ(cell(24, 7), "\\\x84");
  EXPECT_EQ(cell(24, 9), "\xDB\x84");
  // A cell nothing has written to is a space in colour 7.
  EXPECT_EQ(cell(1, 1), " \x07");
  EXPECT_EQ(ReadFile(dir / "start.screen").size(), 65536u);
  // The palette holds the defaults from the start; entries 0-15 are the
  // text colours.
  const std::string palette = ReadFile(dir / "start.palette");
  ASSERT_EQ(palette.size(), 768u);
  EXPECT_EQ(palette.substr(7 * 3, 3), "\x2A\x2A\x2A");
  // The explicit length keeps the two zero bytes; without it the string would end after 0x3F.
  EXPECT_EQ(palette.substr(40 * 3, 3), std::string("\x3F\x00\x00", 3));
}

TEST_F(ScriptTest, DumpsTheGraphicsScreenAndItsPalette) {
  // A character cell is 8 x 8 pixels here, so the solid block 0xDB at row 2, column 3 covers pixel
  // rows 8 to 15 and columns 16 to 23.
  const ScriptRun run = RunScript(
      "SetGraphicsMode\n"
      "SetPaletteEntry 3 1 70 128\n"
      "SetTextColour 14\n"
      "MoveCursor 2 3\n"
      "PrintText \"\\xDB\" 0\n"
      "WritePixelByte 65535 9\n"
      "ReadPixelByte 65535\n"
      "ReadCellCode 2 3\n"
      "Dump pic\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "9\n219\nmode graphics 40x25 cursor 2 4 colour 14\n");
  const std::string screen = ReadFile(dir / "pic.screen");
  ASSERT_EQ(screen.size(), 65536u);
  // First and last pixel of the block, then the one just right of it, which must stay 0.
  EXPECT_EQ(screen[8 * 320 + 16], 14);
  EXPECT_EQ(screen[15 * 320 + 23], 14);
  EXPECT_EQ(screen[15 * 320 + 24], 0);
  // The visible picture ends at 320 * 200 = 64000 bytes; pixel writes and the dump both reach the
  // full 65536.
  EXPECT_EQ(screen[65535], 9);
  const std::string palette = ReadFile(dir / "pic.palette");
  ASSERT_EQ(palette.size(), 768u);
  // Only the low six bits of each component are kept: 70 is 0x46 and gives 6, 128 is 0x80 and
  // gives 0.
  EXPECT_EQ(palette.substr(3 * 3, 3), std::string("\x01\x06\x00", 3));
  EXPECT_EQ(palette.substr(15 * 3, 3), "\x3F\x3F\x3F");
  // The character dump is written in text mode only.
  EXPECT_FALSE(fs::exists(dir / "pic.text"));
}

TEST_F(ScriptTest, CopiesAndPastesThroughTheBlockBuffer) {
  // The block is 15 at its first pixel and 0 elsewhere. Pasted with Xor on a screen of 15, the
  // first pixel becomes 15 ^ 15 = 0 and its neighbour stays 15. The address is 90 * 320 + 140 =
  // 28940.
  const ScriptRun run = RunScript(
      "SetGraphicsMode\n"
      "PlotPoint 0 0 15\n"
      "CopyRect 0 0 50 10\n"
      "FillBox 0 0 319 199 15\n"
      "PasteRect 140 90 Xor\n"
      "ReadPixelByte 28940   # (140, 90)\n"
      "ReadPixelByte 28941\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\n15\n");
}

TEST_F(ScriptTest, MalformedLinesStopBeforeAnythingRuns) {
  const struct {
    const char* line;
    // A part of the message, not the whole: the loop checks the prefix separately.
    const char* says;
  } cases[] = {
      {"Frobnicate 1", "unknown operation 'Frobnicate'"},
      {"MoveCursor 1", "MoveCursor takes 2 arguments, not 1"},
      {"MoveCursor 1 2 3", "MoveCursor takes 2 arguments, not 3"},
      {"PrintText \"a\" 1.0", "argument 2 must be an integer"},
      {"CopyRect 0 0 1 1 8.0", "argument 5 must be an integer"},
      {"MoveCursor 1.5 x", "'x' is not a number"},
      {"PrintText hello 0", "argument 1 must be a text"},
      {"PrintText \"open 0", "closing quote"},
      {"PrintText \"a\\qb\" 0", "unknown escape"},
      {"PrintText \"a\" 2", "line end must be 0 or 1"},
      {"Key pgup", "unknown key 'pgup'"},
      {"PasteRect 0 0 Blend", "unknown mode 'Blend'"},
      {"PasteRect 0 0 5", "unknown mode '5'"},
      {"CopyRect 0 0 1 1 -4", "must not be negative"},
      {"FillBox 0 0 1 1x 5", "'1x' is not a number"},
      {"FillBox 0 0 1 99999999999 5", "out of range"},
      {"\"text\" first", "must begin with an operation's name"},
  };
  for (const auto& c : cases) {
    // The bad line is the third, so the comment line has to be counted. The Random before it must
    // print nothing, which shows that the whole script is checked before its first call runs.
    const ScriptRun run = RunScript(std::string("Random\n# comment\n") + c.line + "\nRandom\n");
    EXPECT_EQ(run.status, 2) << c.line;
    EXPECT_EQ(run.out, "") << c.line;
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("surface-script: line 3: ", 0), 0u) << c.line << " -> " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.line << " -> " << run.err;
    // The first line end is also the last character: the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.line << " -> " << run.err;
  }
}

TEST_F(ScriptTest, RunTimeErrorPrintsTheReportAndEnds) {
  // The exit status is the error number itself, unlike the 2 given for a malformed script. 32767.5
  // lies halfway between two integers and goes to the even one, 32768, which is past the 16-bit
  // limit of 32767.
  const struct {
    const char* script;
    int status;
    const char* report;
  } cases[] = {
      {"Random\nMoveCursor 26 1\nRandom\n", 5, "Error 05 occurred"},
      {"Random\nRoundToInteger 32767.5\nRandom\n", 6, "Error 06 occurred"},
      {"Random\nPlotPoint 1 1 1\nRandom\n", 5, "Error 05 occurred"},  // no graphics screen yet
      {"Random\nSetGraphicsMode\nCopyRect 0 0 50 10 100\n", 5, "Error 05 occurred"},
      {"Random\nSetGraphicsMode\nMoveCursor 32767.5 1\n", 6, "Error 06 occurred"},  // rounds to 32768
      {"Random\nSetGraphicsMode\nFloodFill 0 0 1 1\nPasteRect 0 0 Copy\n", 5, "Error 05 occurred"},  // no block yet
  };
  for (const auto& c : cases) {
    const ScriptRun run = RunScript(c.script);
    EXPECT_EQ(run.status, c.status) << c.script;
    EXPECT_EQ(run.out, "0.705547511577606201171875\n") << c.script;  // what ran before the error, and nothing after
    EXPECT_EQ(run.err.rfind(c.report, 0), 0u) << c.script << " -> " << run.err;
  }
}

TEST_F(ScriptTest, RandomIsPrintedExactly) {
  // Each value is seed / 2^24: every digit is printed, so the text reads back
  // as that very number.
  const ScriptRun run = RunScript(
      "Random\nRandom\nSeedRandom 0.0\nRandom\nRandom\nRandom\nRandom\nRandom\nRandom\nRandom\nRandom\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The start seed. One step takes it to 11837123, and 11837123 / 2^24 is the 0.7055... the other
  // tests expect.
  uint32_t seed = 327680;
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    if (i == 2) seed &= 0xFF;  // 0.0 is all zero bits: only the low byte stays
    // The product may wrap at 2^32. That does no harm, because only the low 24 bits are kept.
    seed = (seed * 16598013u + 12820163u) & 0xFFFFFFu;
    char digits[64];
    // A whole number divided by 2^24 has at most 24 decimals, so this format loses nothing.
    std::snprintf(digits, sizeof digits, "%.24f", seed / 16777216.0);
    std::string text = digits;
    // Trailing zeros go first, then a point left bare, so a seed of 0 would read "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    expected += text + "\n";
  }
  EXPECT_EQ(run.out, expected);
  size_t start = 0;
  for (int i = 0; i < 10; ++i) {
    const size_t end = run.out.find('\n', start);
    const double value = std::strtod(run.out.substr(start, end - start).c_str(), nullptr);
    // Multiplying by a power of two is exact in a double, so a whole product means no digit was
    // lost in printing.
    EXPECT_EQ(value * 16777216.0, std::floor(value * 16777216.0)) << run.out.substr(start, end - start);
    start = end + 1;
  }
}

TEST_F(ScriptTest, ArgumentForms) {
  // In the first case 2.5 and 3.5 become 2 and 4, and colours keep their low byte: 256 gives 0 and
  // 270 gives 14. The box shrinks to the pixel (0, 2), address 640, and its colour -1 takes the
  // current colour 15. In the paste case mode 4 gives 5 ^ 5 = 0 and mode 2 gives 255 - 5 = 250.
  const struct {
    const char* name;
    const char* script;
    const char* out;
  } cases[] = {
      {"a real for an integer argument rounds halves to even",
       "SetGraphicsMode\nMoveCursor 2.5 3.5\nPlotPoint 0 0 256.0\nWritePixelByte 1 270.4\nFillBox 0.5 1.5 0.5 1.5 "
       "-1.0\nReadPixelByte 0\nReadPixelByte 1\nReadPixelByte 640\nDump d\n",
       "0\n14\n15\nmode graphics 40x25 cursor 2 4 colour 15\n"},
      {"# inside a text is part of it",
       "PrintText \"a#b\" 0 # a comment\nReadCellCode 1 2\nPrintText \"#\" 1#\nReadCellCode 1 4\n", "35\n35\n"},
      {"an exponent makes a real", "RoundToInteger 25e-1\nRoundToInteger 35E-1\nFloor -25e-1\nRoundToInteger -0.5\n",
       "2\n4\n-3\n0\n"},
      {"quoted and upper-case key names", "Key \" \"\nKey \"#\"\nKey ESC\nKey Enter\nKey F1\nKey A\nPollKey\nPollKey\nPollKey\nPollKey\nPollKey\nPollKey\n",
       "32\n35\n27\n13\n0 59\n65\n"},
      {"a paste mode by its code; a buffer of any size",
       "SetGraphicsMode\nFillBox 0 0 319 199 5\nCopyRect 319 199 0 0 2000000000\nPasteRect 0 0 4\nReadPixelByte 63999\n"
       "PasteRect 0 0 2\nReadPixelByte 0\n",
       "0\n250\n"},
      {"blank lines, tabs and CR line ends", "\r\n\tRoundToInteger\t1.5\r\n   \n# only a comment\nFloor 2.5\r\n", "2\n2\n"},
  };
  for (const auto& c : cases) {
    const ScriptRun run = RunScript(c.script);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

TEST_F(ScriptTest, DumpsTheTunnelScreen) {
  // The show's way to the 80 x 50 screen: from graphics, text mode, clear,
  // geometry; then a blinking red block in the bottom right cell.
  const ScriptRun run = RunScript(
      "SetGraphicsMode\nSetTextMode\nClearScreen\nSetTextGeometry 80 50\nDump a\n"
      "SetTextColour 20\nMoveCursor 50 80\nPrintText \"\\xDB\" 0\nSetTextGeometry 80 -1\nDump b\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // Printing in the last column leaves the cursor at column 81 with no wrap or scroll. The -1
  // keeps the 50 rows, and that call neither clears the screen nor moves the cursor.
  EXPECT_EQ(run.out, "mode text 80x50 cursor 1 1 colour 7\nmode text 80x50 cursor 50 81 colour 132\n");
  const std::string text = ReadFile(dir / "b.text");
  ASSERT_EQ(text.size(), 80u * 50 * 2);
  EXPECT_EQ(text.substr(text.size() - 2), "\xDB\x84");
  // The top left cell is still blank, so the write in the last cell did not spill over.
  EXPECT_EQ(text.substr(0, 2), " \x07");
}

TEST_F(ScriptTest, HelpDescribesTheFormat) {
  const int raw = std::system(("'" + ScriptTool + "' --help > '" + (dir / "help.txt").string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string help = ReadFile(dir / "help.txt");
  for (const char* word : {"PasteRect", "Dump PREFIX", "PollKey", "Exit status"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(ScriptTest, ScriptsWithoutEndAreRefused) {
  // A line that never ends and a script that never ends: each is refused in
  // one line once past its limit (64 KiB a line, 4 MiB a script), not read
  // on for ever.
  const struct {
    const char* name;
    std::string input;  // a shell command whose output is the script
    const char* says;
  } cases[] = {
      {"zero bytes without a line end", "head -c 100000000 /dev/zero", "surface-script: line 1: longer than 65536 bytes\n"},
      {"a long second line", "printf 'Random\\nPrintText \"'; head -c 70000 /dev/zero | tr '\\0' x",
       "surface-script: line 2: longer than 65536 bytes\n"},
      {"calls without end", "yes Random", "surface-script: the script is longer than 4194304 bytes\n"},
  };
  for (const auto& c : cases) {
    // The parentheses join the output of all the input's commands into one pipe. The shell reports
    // the status of the last command, the tool, so a feeder cut off when the tool stops reading
    // does not count.
    const std::string command = "cd '" + dir.string() + "' && (" + c.input + ") | '" + ScriptTool +
                                "' > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.name;
    EXPECT_EQ(WEXITSTATUS(raw), 2) << c.name;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "") << c.name;
    EXPECT_EQ(ReadFile(dir / "err.txt"), c.says) << c.name;
  }
  // A script just within the limit runs.
  const ScriptRun run = RunScript(std::string(4 * 1024 * 1024 - 7, '\n') + "Random\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0.705547511577606201171875\n");
}

TEST_F(ScriptTest, MissingFileIsAnError) {
  const int raw = std::system(("'" + ScriptTool + "' /nonexistent/script.txt 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  // Only failure as such is required here, not a particular status.
  EXPECT_NE(WEXITSTATUS(raw), 0);
}

}  // namespace
