// The program's own options: the parser, the statuses and texts of the real
// program started with them on a terminal without a display, and the
// command-line reader both programs share, QUOX.EXE and quox-capture run
// with the same and with their own wrong options.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program/options.h"
#include "tests/program/program_run.h"
#include "tests/support/files.h"
#include "tests/support/support.h"

namespace {

// Tables of argument lists drive the checks here. The first test hands its rows straight to
// ParseProgramOptions, while the later ones start the built executables and compare exit status,
// standard output and standard error. RunProgram gives QUOX.EXE a pseudo-terminal, for what is
// shown on the text screen and for typed input. RunLine goes through the shell with plain files
// instead, so that output can be compared whole or sent to a device such as /dev/full. The rows
// run under a trace of their name or arguments, so a failure tells which command line it belongs
// to.
struct ParseCase {
  std::vector<std::string> args;
  std::string error;  // "" when the arguments are good
  // Compared only when `error` is empty; the rows that expect an error leave it at its defaults.
  ProgramOptions expected;
};

// Starts from default options, so a row names just the fields its arguments change, and the
// comparison also shows that the others kept their defaults.
ProgramOptions With(const std::function<void(ProgramOptions&)>& set) {
  ProgramOptions options;
  set(options);
  return options;
}

TEST(ProgramOptions, ParsesEachOptionAndRejectsWhatIsWrong) {
  std::vector<ParseCase> cases = {
      {{}, "", {}},
      {{"--help"}, "", With([](auto& o) { o.help = true; })},
      {{"-h"}, "", With([](auto& o) { o.help = true; })},
      {{"--version"}, "", With([](auto& o) { o.version = true; })},
      {{"--fullscreen"}, "", With([](auto& o) { o.fullscreen = true; })},
      {{"--window", "1280x960"}, "", With([](auto& o) { o.windowWidth = 1280, o.windowHeight = 960; })},
      {{"--window=320x240"}, "", With([](auto& o) { o.windowWidth = 320, o.windowHeight = 240; })},
      {{"--window", "16384x16384"}, "", With([](auto& o) { o.windowWidth = o.windowHeight = 16384; })},
      {{"--card", "sbpro"}, "", With([](auto& o) { o.card = "sbpro"; })},
      {{"--card=gus"}, "", With([](auto& o) { o.card = "gus"; })},
      {{"--screenshots", "shots dir"}, "", With([](auto& o) { o.screenshots = "shots dir"; })},
      {{"--screenshots=--fullscreen"}, "", With([](auto& o) { o.screenshots = "--fullscreen"; })},
      {{"--fullscreen", "--window", "800x600", "--card", "sb16", "--screenshots", "/tmp"},
       "",
       With([](auto& o) {
         o.fullscreen = true, o.windowWidth = 800, o.windowHeight = 600, o.card = "sb16", o.screenshots = "/tmp";
       })},
      {{"--card", "sb1x", "--card", "gus"}, "", With([](auto& o) { o.card = "gus"; })},
      {{"--window=0640x0480"}, "", With([](auto& o) { o.windowWidth = 640, o.windowHeight = 480; })},
      {{"--screenshots="}, "--screenshots needs a folder", {}},

      {{"--bogus"}, "unknown option '--bogus' (see --help)", {}},
      {{"-x"}, "unknown option '-x' (see --help)", {}},
      {{"--help=yes"}, "option --help takes no value", {}},
      {{"--fullscreen=1"}, "option --fullscreen takes no value", {}},
      {{"song.gdm"}, "unexpected argument 'song.gdm' (see --help)", {}},
      {{"-"}, "unexpected argument '-' (see --help)", {}},
      {{"--window"}, "option --window needs a value", {}},
      {{"--card"}, "option --card needs a value", {}},
      {{"--screenshots"}, "option --screenshots needs a value", {}},
      {{"--card", "sb32"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'sb32'", {}},
      {{"--card", "sb"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'sb'", {}},
      {{"--card", "GUS"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'GUS'", {}},
      {{"--card="}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not ''", {}},
      {{"--bogus=1"}, "unknown option '--bogus' (see --help)", {}},
      {{"-h=1"}, "unknown option '-h=1' (see --help)", {}},
      // The whole line is read: its first wrong option wins, also over --help.
      {{"--help", "--bogus"}, "unknown option '--bogus' (see --help)", {}},
      {{"--version", "--card"}, "option --card needs a value", {}},
      {{"--card=awe32", "--bogus"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'awe32'", {}},
      {{"--bogus", "--card=awe32"}, "unknown option '--bogus' (see --help)", {}},
      {{"--fullscreen", "--window=big", "--help=1"},
       "--window wants WIDTHxHEIGHT from 320x240 to 16384x16384, not 'big'", {}},
  };
  // Each of these breaks the form or the range. 319x240 and 320x239 lie one below the smallest
  // size and 16385x480 one above the largest. 0x280 is 640 in hexadecimal and 1e3 is 1000, so a
  // number reader that took those notations would let them through; 99999999999 does not fit in 32
  // bits.
  for (const char* size : {"", "640", "640x", "x480", "640x480x2", "640X480", "+640x480", " 640x480",
                           "640x-480", "319x240", "320x239", "0x0", "16385x480", "99999999999x480",
                           "640.5x480", "1e3x480", "0x280x480", "640x 480", "640x480 ", "640x+480", "640,480"}) {
    // The size goes in as an argument of its own, so "" is a value that was given but is wrong. It
    // gets the size message, not the "needs a value" of a line that ends after --window.
    cases.push_back({{"--window", size},
                     "--window wants WIDTHxHEIGHT from 320x240 to 16384x16384, not '" + std::string(size) + "'",
                     {}});
  }
  for (const ParseCase& c : cases) {
    std::string joined;
    // The brackets show where an argument ends: "shots dir" appears as one [shots dir], and an
    // empty argument as [].
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const ParsedOptions parsed = ParseProgramOptions(c.args);
    EXPECT_EQ(parsed.error, c.error);
    // After an expected error nothing is asked of the options, so the parser may leave them half
    // filled.
    if (!c.error.empty()) continue;
    const ProgramOptions& o = parsed.options;
    EXPECT_EQ(o.help, c.expected.help);
    EXPECT_EQ(o.version, c.expected.version);
    EXPECT_EQ(o.fullscreen, c.expected.fullscreen);
    EXPECT_EQ(o.windowWidth, c.expected.windowWidth);
    EXPECT_EQ(o.windowHeight, c.expected.windowHeight);
    EXPECT_EQ(o.card, c.expected.card);
    EXPECT_EQ(o.screenshots, c.expected.screenshots);
  }
}

// --- The real program -------------------------------------------------------

const char* const GusLine = "G.U.Z. mUltimEdia deTecTed. kEWLCOOL!";
const char* const MissingLine = "GUS (ULTRASND=) or SB (BLASTER=) required.";
const char* const BlasterLine = "sOunDbLAStER muLTiMeDia deTeCTed.";
// Holds the "SB16" that RunProgram waits for before it types a row's input; if the prompt loses
// that text, the Esc row gets no key.
const char* const PromptLine = "sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16";
const char* const AnalyzingLine = "Analyzing system quox factor....";
// Compared as the start of stderr, so the program may add more after it.
const char* const NoDisplay = "no display: DISPLAY and WAYLAND_DISPLAY are not set";

struct ProgramCase {
  const char* name;
  std::vector<std::string> args;
  // Name and value pairs that RunProgram adds to the child's environment.
  std::vector<std::pair<const char*, const char*>> env;
  // When empty, RunProgram neither waits for the prompt nor types anything.
  std::string input;  // typed at the prompt
  int status;
  std::vector<std::string> terminal;  // in order
  std::string errors;                 // the start of stderr
  std::string absent = "";            // never on the terminal
};

TEST(Program, OptionsGiveTheirTextsAndStatuses) {
  // An ASSERT, so that a missing program ends the test here with one clear message and not with a
  // failure in every row.
  ASSERT_EQ(access(QUOX_BINARY_DIR "/QUOX.EXE", X_OK), 0) << "QUOX.EXE not built";
  const ScratchFolder scratch;
  const std::string folder = scratch.path();
  // The version row ends in \r\n because a terminal by default turns a written newline into that
  // pair; stderr is kept apart from the terminal, so its rows have a plain \n. In the last row
  // nothing is typed, yet AnalyzingLine must follow the prompt: the answer has to come from
  // --card=sb2x, which also has to win over ULTRASND.
  const std::vector<ProgramCase> cases = {
      {"help", {"--help"}, {}, "", 0, {"Usage: quox [OPTION]...", "--card CARD", "--fullscreen", "--window WxH",
        "--screenshots DIR", "--version", "Keys:", "F12", "Pause", "Environment:", "ULTRASND", "BLASTER",
        "Exit status:", "128+N"}, ""},
      {"version", {"--version"}, {}, "", 0, {"quox " QUOX_VERSION "\r\n"}, ""},
      {"unknown", {"--bogus", "--help"}, {}, "", 2, {}, "quox: unknown option '--bogus' (see --help)\n"},
      {"malformed", {"--window", "big"}, {}, "", 2, {},
       "quox: --window wants WIDTHxHEIGHT from 320x240 to 16384x16384, not 'big'\n"},
      {"argument", {"QUOX.EXE"}, {}, "", 2, {}, "quox: unexpected argument 'QUOX.EXE' (see --help)\n"},
      // Without options the show is as ever: no card, the message and the end.
      {"no card", {}, {}, "", 0, {MissingLine}, ""},
      {"esc at the prompt", {}, {{"BLASTER", "A220"}}, "\x1b", 0, {BlasterLine, PromptLine}, ""},
      // A chosen card goes on through start-up to the graphics screen, where
      // there is no display here.
      {"card gus", {"--card", "gus"}, {}, "", 1, {GusLine, AnalyzingLine}, NoDisplay},
      {"card sb2x over ULTRASND", {"--card=sb2x"}, {{"ULTRASND", "1"}}, "", 1,
       {BlasterLine, PromptLine, AnalyzingLine}, NoDisplay, GusLine},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Waits up to 60 seconds for the end. A program that does not start leaves status at -1, which
    // no row expects, so it fails at the next line.
    const ProgramRun run = RunProgram(QUOX_BINARY_DIR "/QUOX.EXE", folder, c.args, c.env, c.input);
    EXPECT_EQ(run.status, c.status);
    // An empty list passes with whatever is on the terminal; the rows with status 2 are held to an
    // empty terminal further down.
    EXPECT_TRUE(InOrder(run.terminal, c.terminal)) << run.terminal;
    // Only as many characters as the row gives are compared. If stderr is shorter, substr returns
    // what there is and the comparison fails.
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors) << run.errors;
    // Any text starts with the empty string, so the check above says nothing for these rows; here
    // stderr must really be empty.
    if (c.errors.empty()) {
      EXPECT_EQ(run.errors, "");
    }
    if (c.status == 2) {
      EXPECT_EQ(run.terminal, "");
    }
    // The guard is needed because find("") succeeds at position 0, which would fail each row that
    // names no absent text.
    if (!c.absent.empty()) {
      EXPECT_EQ(run.terminal.find(c.absent), std::string::npos) << run.terminal;
    }
  }
}

// --- Both programs' command lines -------------------------------------------

const std::string Quox = QUOX_BINARY_DIR "/QUOX.EXE";
const std::string QuoxCapture = QUOX_BINARY_DIR "/quox-capture";

struct Ran {
  // Stays -1 unless the shell ended by exiting.
  int status = -1;
  std::string out, err;
};

// Between single quotes the shell takes everything literally except the quote itself, which is
// written by closing the word, adding an escaped quote and opening it again: don't becomes
// 'don'\''t'. An empty text becomes '', so it still arrives as an argument, as the row with --card
// and "" needs.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The program with the arguments in `folder`, without a card or a display;
// its stdout to `out` when given (such as /dev/full), else kept.
Ran RunLine(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
            const std::string& out = "") {
  // The four variables are unset so that the result does not depend on the card or display
  // settings of whoever runs the tests. With && the program is not started when the folder cannot
  // be entered.
  std::string command = "cd " + ShellWord(folder) +
                        " && env -u ULTRASND -u BLASTER -u DISPLAY -u WAYLAND_DISPLAY " + ShellWord(program);
  for (const std::string& a : args) command += " " + ShellWord(a);
  const std::string outFile = out.empty() ? folder + "/out.txt" : out;
  // The redirections belong to the program and empty both files first, so a run does not see the
  // output of the one before. Input from /dev/null means that a program reading its input gets the
  // end of it at once and does not wait for a key.
  command += " >" + ShellWord(outFile) + " 2>" + ShellWord(folder + "/err.txt") + " </dev/null";
  Ran ran;
  const int raw = std::system(command.c_str());
  // std::system gives a wait status and not the exit code: on Linux an exit with 2 comes back as
  // 512, from which WEXITSTATUS takes the 2.
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // A given target is not read back: /dev/full, for one, yields zero bytes without end.
  if (out.empty()) ran.out = ReadFile(outFile, IfMissing::Empty);
  ran.err = ReadFile(folder + "/err.txt", IfMissing::Empty);
  return ran;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += "[" + a + "]";
  return joined;
}

class CommandLine : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_EQ(access(Quox.c_str(), X_OK), 0) << "QUOX.EXE not built"; }
  ScratchFolder scratch_;
  // Must stay below scratch_: members are initialised in the order of their declaration, and this
  // one reads the other.
  const std::string folder_ = scratch_.path().string();
};

struct Program {
  const char* name;  // as its lines begin
  // A reference to one of the path strings above, which live as long as the test program.
  const std::string& path;
};
// The order counts: the option test below takes Both[0] for QUOX.EXE and Both[1] for quox-capture.
const Program Both[] = {{"quox", Quox}, {"quox-capture", QuoxCapture}};

// A wrong command line is one line on stderr, the program's name and the
// first wrong option's line, with status 2 and nothing on stdout. The lines
// both programs share are the same words.
TEST_F(CommandLine, FirstWrongOptionIsOneLineAndStatus2InBothPrograms) {
  struct LineCase {
    std::vector<std::string> args;
    // Without the program's name in front and the newline at the end; `check` adds both.
    std::string line;
  };
  const std::string cards = "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not ";
  // The pair --bogus and --card=awe32 stands here in both orders, with a different line for each:
  // the place on the line decides, not the kind of mistake.
  const std::vector<LineCase> shared = {
      {{"--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"--bogus=1"}, "unknown option '--bogus' (see --help)"},
      {{"-x"}, "unknown option '-x' (see --help)"},
      {{"show.gdm"}, "unexpected argument 'show.gdm' (see --help)"},
      {{"-"}, "unexpected argument '-' (see --help)"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"-h", "--card"}, "option --card needs a value"},
      {{"--card=sb32"}, cards + "'sb32'"},
      {{"--card", ""}, cards + "''"},
      {{"--card", " gus"}, cards + "' gus'"},
      // The whole line is read first: --help before a wrong option prints nothing.
      {{"--help", "--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"--card=gus", "--help", "--card", "awe32"}, cards + "'awe32'"},
      {{"--bogus", "--card=awe32"}, "unknown option '--bogus' (see --help)"},
      {{"--card=awe32", "--bogus"}, cards + "'awe32'"},
  };
  const std::string window = "--window wants WIDTHxHEIGHT from 320x240 to 16384x16384, not ";
  // 0x140 is 320 in hexadecimal, so 0x140x240 would be just the smallest size if that notation
  // were taken.
  const std::vector<LineCase> quoxOnly = {
      {{"--fullscreen=1"}, "option --fullscreen takes no value"},
      {{"--window", "1e3x240"}, window + "'1e3x240'"},
      {{"--window=0x140x240"}, window + "'0x140x240'"},
      {{"--window", " 640x480"}, window + "' 640x480'"},
      {{"--window=+640x480"}, window + "'+640x480'"},
      {{"--window="}, window + "''"},
      {{"--help", "--window", "big"}, window + "'big'"},
      {{"--version", "--screenshots="}, "--screenshots needs a folder"},
  };
  auto fps = [](const std::string& v) { return "--fps wants a whole number from 0 to 1000, not '" + v + "'"; };
  auto until = [](const std::string& v) {
    return "--until wants a number of seconds from 0 to 900, not '" + v + "'";
  };
  auto clock = [](const std::string& v) { return "--clock wants HH:MM:SS.hh, not '" + v + "'"; };
  // Quotes only what stands before the key's own '=': for 1e1=esc the line names '1e1'.
  auto keyTime = [](const std::string& v) { return "--keys: '" + v + "' is not a time in seconds"; };
  // 1e3 is 1000 and 0x10 is 16, both within the range of --fps, so those rows fail by their
  // notation alone, while 1001 fails by its value and the row of twenty nines does not fit in 64
  // bits. The rows with a wrong --video-fps or --video-size also name a --video, so that the value
  // is the one thing wrong with them.
  const std::vector<LineCase> captureOnly = {
      {{"--no-audio=1"}, "option --no-audio takes no value"},
      {{"--fps", "1e3"}, fps("1e3")},
      {{"--fps=0x10"}, fps("0x10")},
      {{"--fps", " 5"}, fps(" 5")},
      {{"--fps", "+5"}, fps("+5")},
      {{"--fps="}, fps("")},
      {{"--fps", "5.0"}, fps("5.0")},
      {{"--fps", "1001"}, fps("1001")},
      {{"--fps", "99999999999999999999"}, fps("99999999999999999999")},
      {{"--video-fps=1e3", "--video", "v.mp4"}, "--video-fps wants a whole number from 1 to 1000, not '1e3'"},
      {{"--video-fps", "0", "--video", "v.mp4"}, "--video-fps wants a whole number from 1 to 1000, not '0'"},
      {{"--until", "1e3"}, until("1e3")},
      {{"--until=0x10"}, until("0x10")},
      {{"--until", " 5"}, until(" 5")},
      {{"--until", "5 "}, until("5 ")},
      {{"--until", "+5"}, until("+5")},
      {{"--until", "-1"}, until("-1")},
      {{"--until", ""}, until("")},
      {{"--until", ".5"}, until(".5")},
      {{"--until", "5."}, until("5.")},
      {{"--until", "inf"}, until("inf")},
      {{"--until", "nan"}, until("nan")},
      {{"--until=900.5"}, until("900.5")},
      {{"--hold", "1e1"}, "--hold wants a number of seconds from 0 to 3600, not '1e1'"},
      {{"--hold=3600.5"}, "--hold wants a number of seconds from 0 to 3600, not '3600.5'"},
      {{"--clock", " 1:00:00.00"}, clock(" 1:00:00.00")},
      {{"--clock=+1:00:00.00"}, clock("+1:00:00.00")},
      {{"--clock", "0x:00:00.00"}, clock("0x:00:00.00")},
      {{"--clock", "24:00:00.00"}, clock("24:00:00.00")},
      {{"--keys", "1e1=esc"}, keyTime("1e1")},
      {{"--keys= 1=esc"}, keyTime(" 1")},
      {{"--keys", "+1=esc"}, keyTime("+1")},
      {{"--keys", "0x1=esc"}, keyTime("0x1")},
      {{"--out="}, "--out needs a folder"},
      {{"--video-size=640x480x2", "--video", "v.mp4"},
       "--video-size wants WIDTHxHEIGHT, even numbers, from 16x16 to 3840x2880, not '640x480x2'"},
      // Options that need another: checked once the whole line is read.
      {{"--help", "--lossless"}, "--lossless needs --video FILE"},
      {{"--video-size=640x480", "-h"}, "--video-size needs --video FILE"},
      {{"--lossless", "--video=v.mp4"}, "--lossless writes Matroska: name the video .mkv, not 'v.mp4'"},
      {{"--lossless", "--bogus"}, "unknown option '--bogus' (see --help)"},
  };
  auto check = [&](const Program& program, const LineCase& c) {
    SCOPED_TRACE(std::string(program.name) + " " + Joined(c.args));
    const Ran ran = RunLine(program.path, folder_, c.args);
    EXPECT_EQ(ran.status, 2);
    // Compared whole, so a second message or a usage text after the line fails too.
    EXPECT_EQ(ran.err, std::string(program.name) + ": " + c.line + "\n");
    EXPECT_EQ(ran.out, "");
  };
  for (const LineCase& c : shared)
    for (const Program& program : Both) check(program, c);
  for (const LineCase& c : quoxOnly) check(Both[0], c);
  for (const LineCase& c : captureOnly) check(Both[1], c);
}

// Only a line with no wrong option prints the help; a help that cannot be
// written is status 1 and one line.
TEST_F(CommandLine, HelpIsStatus0AndAFailedWriteOfItStatus1InBothPrograms) {
  const std::vector<std::vector<std::string>> helps = {
      {"--help"}, {"-h"}, {"--card=gus", "--help"}, {"--help", "--card", "sb16"}, {"--help", "--help"}};
  for (const Program& program : Both) {
    // The plain --help run is the model; the other lines that ask for help must print exactly the
    // same text.
    const std::string usage = RunLine(program.path, folder_, {"--help"}).out;
    // Without this, a program that printed no help at all would pass, since empty output equals
    // empty output.
    EXPECT_NE(usage.find("--card"), std::string::npos) << usage;
    for (const std::vector<std::string>& args : helps) {
      SCOPED_TRACE(std::string(program.name) + " " + Joined(args));
      const Ran ran = RunLine(program.path, folder_, args);
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.err, "");
      EXPECT_EQ(ran.out, usage);
    }
    SCOPED_TRACE(std::string(program.name) + " --help >/dev/full");
    // Every write to /dev/full fails with ENOSPC, so the program has to notice that its output was
    // lost and may not end with 0.
    const Ran full = RunLine(program.path, folder_, {"--help"}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              std::string(program.name) + ": cannot write to the standard output: No space left on device\n");
  }
  EXPECT_EQ(RunLine(Quox, folder_, {"--version"}, "/dev/full").status, 1);
  // The capture's help follows its own table of options.
  const std::string capture = RunLine(QuoxCapture, folder_, {"-h"}).out;
  // rfind with position 0 looks only at the start, so this asks that the text begins with the
  // usage line.
  EXPECT_EQ(capture.rfind("usage: quox-capture", 0), 0u) << capture;
  EXPECT_NE(capture.find("gus|sb1x|sb2x|sbpro|sb16"), std::string::npos) << capture;
}

// The '=' form and the next argument give the same run of the capture.
TEST_F(CommandLine, CaptureTakesEachValueAfterEqualsToo) {
  // In --keys=0.5=x only the first '=' ends the option's name; the value is 0.5=x, key x at half a
  // second.
  const Ran ran = RunLine(QuoxCapture, folder_,
                          {"--out=run", "--card=sb2x", "--until=1.5", "--no-audio", "--keys=0.5=x",
                           "--clock=23:59:59.00", "--hold=0"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  // --out=run is a relative name, and RunLine has changed to folder_, so the files are found below
  // it.
  const std::string console = ReadFile(folder_ + "/run/console.txt");
  EXPECT_TRUE(InOrder(console, {"sOunDbLAStER muLTiMeDia deTeCTed.", "sELECT: 1) SB 1.x"})) << console;
  const std::string timeline = ReadFile(folder_ + "/run/timeline.jsonl");
  // The "2" is not among the --keys: it is the prompt's number for SB 2.x, the card --card=sb2x
  // asks for, and it has to come before the x.
  EXPECT_TRUE(InOrder(timeline, {"\"key\":\"2\"", "\"key\":\"x\""})) << timeline;
  std::filesystem::remove_all(folder_ + "/run");
}

}  // namespace
