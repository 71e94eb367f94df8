// The program entry: QUOX.EXE runs the show live; the same image started as
// quox-capture runs the capture tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/platform.h"
#include "program/card.h"
#include "program/icon.h"
#include "program/option_reader.h"
#include "program/options.h"
#include "program/play.h"
#include "program/screenshot.h"
#include "program/capture/capture.h"
#ifdef _WIN32
#include "platform/windows/console.h"
#endif

int main(int argc, char** argv) {
  const char* name = argc > 0 && argv[0] ? argv[0] : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
#ifdef _WIN32
  // C:\folder\quox-capture.exe, in any case.
  if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
  if (_stricmp(name, "quox-capture.exe") == 0 || _stricmp(name, "quox-capture") == 0) return CaptureMain(argc, argv);
#endif
  if (std::strcmp(name, "quox-capture") == 0) return CaptureMain(argc, argv);

  // The options are the program's own; the show reads none.
  const ParsedOptions parsed = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return OptionError("quox", parsed.error);
  const ProgramOptions& options = parsed.options;
  if (options.help || options.version)
    return WriteUsage("quox", options.help ? ProgramUsage() : ProgramVersion());
  std::string typeAhead;
  if (!options.card.empty()) typeAhead = ApplyCard(options.card).typeAhead;
#ifdef _WIN32
  // Started from Explorer with no card named: the UltraSound, as the desktop
  // entry chooses on Linux.
  const char* gus = std::getenv("ULTRASND");
  const char* blaster = std::getenv("BLASTER");
  if (options.card.empty() && !(gus && *gus) && !(blaster && *blaster) && StartedFromExplorer())
    typeAhead = ApplyCard("gus").typeAhead;
#endif

  LiveOptions live;
  live.fullscreen = options.fullscreen;
  live.windowWidth = options.windowWidth;
  live.windowHeight = options.windowHeight;
  live.iconRgba = WindowIconRgba;
  live.iconSize = WindowIconSize;
  live.onScreenshot = [folder = options.screenshots](const IndexedPicture& picture) {
    const SavedScreenshot saved = SaveScreenshot(folder, picture);
    return ScreenshotReport{ScreenshotLine(saved), !saved.error.empty()};
  };
  StartLivePlatform(live);
  // As if the card's key had been typed before the prompt.
  PushKey(typeAhead);
  return PlayShow();
}
