// surface-script's reader and runner on any input: a script is read and
// checked whole, and a well-formed one runs on the headless surface from the
// machine's start state. Results go nowhere and Dump writes no files.
//
// Links surface_script (tools/script), which brings the surface and the
// platform.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "surface/graphics.h"
#include "tools/script/script.h"

namespace {

const ScriptOutput Nowhere = {
    .print = [](const std::string&) {},
    .writeFile = [](const std::string&, const void*, size_t) {},
    .removeFile = [](const std::string&) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<ScriptCall> calls;
  try {
    calls = ParseScript(in, "the input");
  } catch (const ScriptError&) {
    return 0;
  }
  ResetSurface();
  ResetPlatform();
  ScriptStop stop;
  RunScript(calls, Nowhere, stop);
  return 0;
}
