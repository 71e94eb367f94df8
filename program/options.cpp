/*
 * Gives the program's options their meaning. ParseProgramOptions has the arguments split by the
 * Options table, then passes the words in order to Take, which fills ProgramOptions or returns the
 * line for a bad value. Nothing is acted on here: the caller looks at the error first and then at
 * the options. A new option needs its entry in the table, its branch in Take and its lines in the
 * usage text.
 */
#include "program/options.h"

#include "program/card.h"
#include "program/option_reader.h"

#ifndef QUOX_VERSION
// A build that defines this must include the quotes, as ProgramVersion joins it to the literals
// beside it.
#define QUOX_VERSION "unknown"
#endif

namespace {

// The options, and whether each takes a value.
const std::vector<KnownOption> Options = {
    {"--help", false},  {"-h", false},   {"--version", false},     {"--fullscreen", false},
    {"--window", true}, {"--card", true}, {"--screenshots", true},
};

// The even flag keeps its default, false, so odd sides such as 641x481 pass.
constexpr SizeRange WindowSizes = {MinWindowWidth, MinWindowHeight, MaxWindowSide, MaxWindowSide};

// The option's meaning, or its line when its value is wrong.
std::string Take(const OptionWord& word, ProgramOptions& options) {
  const std::string& name = word.name;
  if (name == "--help" || name == "-h") {
    options.help = true;
  } else if (name == "--version") {
    options.version = true;
  } else if (name == "--fullscreen") {
    options.fullscreen = true;
  } else if (name == "--window") {
    if (!ReadSize(word.value, WindowSizes, options.windowWidth, options.windowHeight))
      return WantsSize(word, WindowSizes);
  } else if (name == "--card") {
    if (!IsCardName(word.value)) return CardError(word.value);
    // Only the name is kept. The environment is changed later by ApplyCard, so a wrong option
    // further on ends the program with it untouched.
    options.card = word.value;
  } else if (name == "--screenshots") {
    // Reached by --screenshots= or by an empty argument after the option.
    if (word.value.empty()) return WantsText(word, "a folder");
    options.screenshots = word.value;
  }
  return {};
}

}  // namespace

ParsedOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  const OptionWords read = ReadOptionWords(args, Options);
  for (const OptionWord& word : read.words) {
    parsed.error = Take(word, parsed.options);
    // A bad value wins over a malformed word after it: for --window 9x9 --bogus the line is about
    // the window's size.
    if (!parsed.error.empty()) return parsed;
  }
  // Taken last, because the reader's error belongs to the argument after all the words just
  // accepted.
  parsed.error = read.error;
  return parsed;
}

std::string ProgramVersion() { return "quox " QUOX_VERSION "\n"; }

std::string ProgramUsage() {
  // A raw string: line breaks and spaces print as typed. The card names and the smallest window
  // size are written out by hand, so they must be changed along with the card table and the window
  // limits.
  return R"(Usage: quox [OPTION]...
QUOX, a PC intro of 1997: two songs and a chain of effects in time with them,
in a window, with the start-up and closing text screens on the terminal it was
started from (or in the window, without one).

Options:
  --card CARD        the sound card, instead of the environment and the
                     prompt: gus, sb1x, sb2x, sbpro or sb16 (a Sound Blaster
                     still shows the prompt, with its model's key typed ahead)
  --fullscreen       start in full screen
  --window WxH       the window's first size in pixels (at least 320x240, at
                     most the largest display's)
  --screenshots DIR  where F12 saves its pictures (default: the current folder)
  -h, --help         show this help and end
  --version          show the version and end
A value may also follow its option after '=', as in --card=sb16.

Keys:
  1 2 3 4    at the sound-device prompt: SB 1.x, SB 2.x, SB Pro, SB 16
  Esc        at the prompt: end; during the show: on to the next scene (the
             credits: the next page; after the last page, the end)
  Alt+Enter  full screen on and off
  F12        save the picture on screen as quox-NNNN.png (the next free number);
             without a terminal, a failure shows in the window's title
  Pause      stop picture and sound; Pause again goes on
  Ctrl+C in the terminal, or closing the window: end at once

Environment:
  ULTRASND   set and not empty: a Gravis UltraSound
  BLASTER    set and not empty (and ULTRASND not): a Sound Blaster, whose
             model the prompt asks for
  With neither and no --card, the show says which it needs and ends.

Files:
  QUOX.EXE in the current folder holds the songs and the sound drivers;
  without one there, the program reads them from its own file.

Exit status:
  0      the show ended; or Esc at the prompt; or no sound card was named
  1      a fault: no display, a damaged QUOX.EXE, or the window was closed
  2      a wrong option
  128+N  ended by signal N (130: Ctrl+C)
)";
}
