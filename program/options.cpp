/*
 * Turns the command line into a ProgramOptions, or into one line of error text, and holds the help
 * and version texts. The parser walks the arguments once, splits off a value given after '=',
 * fetches one from the next argument where the option needs it, then matches the name. It stops at
 * the first error. Window sizes and card names are checked here, so the caller gets only values
 * that passed.
 */
#include "program/options.h"

#include "program/card.h"

#ifndef QUOX_VERSION
// Must be a string literal, since ProgramVersion joins it to its neighbours at compile time.
#define QUOX_VERSION "unknown"
#endif

namespace {

// A whole number of 1 to 5 decimal digits, nothing else.
bool ParseSide(const std::string& text, int& value) {
  // Five digits reach at most 99999, so the sum below cannot overflow an int. Signs and spaces
  // fail the digit test.
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" fails because "480x2" is
// not all digits. The outputs may already be changed when it returns false.
bool ParseWindowSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height) &&
         width >= MinWindowWidth && height >= MinWindowHeight && width <= MaxWindowSide &&
         height <= MaxWindowSide;
}

}  // namespace

ParsedOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  ProgramOptions& options = parsed.options;
  // Returns a copy of the result that still holds the options read before the error, so callers
  // must look at error first.
  auto fail = [&](const std::string& message) {
    parsed.error = message;
    return parsed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    // Only arguments with two dashes are split at '=', so "-h=1" stays whole and ends as an
    // unknown option.
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        hasValue = true;
      }
    }
    const bool takesValue = arg == "--window" || arg == "--card" || arg == "--screenshots";
    if (takesValue && !hasValue) {
      if (i + 1 >= args.size()) return fail("option " + arg + " needs a value");
      // Takes the next argument whatever it looks like and steps over it: in "--card --help" the
      // card's value is "--help", which the card check then refuses.
      value = args[++i];
    } else if (!takesValue && hasValue &&
               (arg == "--help" || arg == "--version" || arg == "--fullscreen")) {
      return fail("option " + arg + " takes no value");
    }

    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after help or version, so a wrong option further along still gives an
      // error.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--fullscreen") {
      options.fullscreen = true;
    } else if (arg == "--window") {
      if (!ParseWindowSize(value, options.windowWidth, options.windowHeight))
        return fail("--window wants WIDTHxHEIGHT from 320x240 to 16384x16384, not '" + value + "'");
    } else if (arg == "--card") {
      if (!IsCardName(value))
        return fail("--card wants one of " + std::string(CardNames) + ", not '" + value + "'");
      // A repeated option replaces the earlier value.
      options.card = value;
    } else if (arg == "--screenshots") {
      if (value.empty()) return fail("--screenshots needs a folder");
      options.screenshots = value;
    } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
      // A single "-" is not taken for an option; like an empty argument, it falls through to the
      // unexpected-argument error.
      return fail("unknown option '" + arg + "' (see --help)");
    } else {
      return fail("unexpected argument '" + arg + "' (see --help)");
    }
  }
  return parsed;
}

std::string ProgramVersion() { return "quox " QUOX_VERSION "\n"; }

std::string ProgramUsage() {
  return R"(Usage: quox [OPTION]...
QUOX, a PC intro of 1997: two songs and a chain of effects in time with them,
in a window, with the start-up and closing text screens on the terminal it was
started from (or in the window, without one).

Options:
  --card CARD        the sound card, instead of the environment and the
                     prompt: gus, sb1x, sb2x, sbpro or sb16 (a Sound Blaster
                     still shows the prompt, with its model's key typed ahead)
  --fullscreen       start in full screen
  --window WxH       the window's first size in pixels (at least 320x240)
  --screenshots DIR  where F12 saves its pictures (default: the current folder)
  -h, --help         show this help and end
  --version          show the version and end

Keys:
  1 2 3 4    at the sound-device prompt: SB 1.x, SB 2.x, SB Pro, SB 16
  Esc        at the prompt: end; during the show: on to the next scene (the
             credits: the next page; after the last page, the end)
  Alt+Enter  full screen on and off
  F12        save the picture on screen as quox-NNNN.png (the next free number)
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
