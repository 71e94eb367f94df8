// The program's own options: the parser, and the statuses and texts of the
// real program started with them on a terminal without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "program/options.h"
#include "tests/program/program_run.h"
#include "tests/support/files.h"

namespace {

struct ParseCase {
  std::vector<std::string> args;
  std::string error;  // "" when the arguments are good
  ProgramOptions expected;
};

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

      {{"--bogus"}, "unknown option '--bogus' (see --help)", {}},
      {{"-x"}, "unknown option '-x' (see --help)", {}},
      {{"--help=yes"}, "option --help takes no value", {}},
      {{"--fullscreen=1"}, "option --fullscreen takes no value", {}},
      {{"song.gdm"}, "unexpected argument 'song.gdm' (see --help)", {}},
      {{"-"}, "unexpected argument '-' (see --help)", {}},
      {{"--window"}, "option --window needs a value", {}},
      {{"--card"}, "option --card needs a value", {}},
      {{"--screenshots"}, "option --screenshots needs a value", {}},
      {{"--screenshots="}, "--screenshots needs a folder", {}},
      {{"--card", "sb32"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'sb32'", {}},
      {{"--card", "sb"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'sb'", {}},
      {{"--card", "GUS"}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not 'GUS'", {}},
      {{"--card="}, "--card wants one of gus|sb1x|sb2x|sbpro|sb16, not ''", {}},
  };
  for (const char* size : {"", "640", "640x", "x480", "640x480x2", "640X480", "+640x480", " 640x480",
                           "640x-480", "319x240", "320x239", "0x0", "16385x480", "99999999999x480",
                           "640.5x480"}) {
    cases.push_back({{"--window", size},
                     "--window wants WIDTHxHEIGHT from 320x240 to 16384x16384, not '" + std::string(size) + "'",
                     {}});
  }
  for (const ParseCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const ParsedOptions parsed = ParseProgramOptions(c.args);
    EXPECT_EQ(parsed.error, c.error);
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
const char* const PromptLine = "sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16";
const char* const AnalyzingLine = "Analyzing system quox factor....";
const char* const NoDisplay = "no display: DISPLAY and WAYLAND_DISPLAY are not set";

struct ProgramCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<const char*, const char*>> env;
  std::string input;  // typed at the prompt
  int status;
  std::vector<std::string> terminal;  // in order
  std::string errors;                 // the start of stderr
  std::string absent = "";            // never on the terminal
};

TEST(Program, OptionsGiveTheirTextsAndStatuses) {
  ASSERT_EQ(access(QUOX_BINARY_DIR "/QUOX.EXE", X_OK), 0) << "QUOX.EXE not built";
  const ScratchFolder scratch;
  const std::string folder = scratch.path();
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
    const ProgramRun run = RunProgram(QUOX_BINARY_DIR "/QUOX.EXE", folder, c.args, c.env, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(InOrder(run.terminal, c.terminal)) << run.terminal;
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors) << run.errors;
    if (c.errors.empty()) {
      EXPECT_EQ(run.errors, "");
    }
    if (c.status == 2) {
      EXPECT_EQ(run.terminal, "");
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(run.terminal.find(c.absent), std::string::npos) << run.terminal;
    }
  }
}

}  // namespace
