// Which back end SDL_AUDIODRIVER leaves the sound to: the program's own
// PipeWire and PulseAudio outputs, where it names their servers' drivers (or
// none), else SDL2's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/audio_out.h"

namespace {

TEST(OutputChoice, SdlAudioDriverNamingAnotherDriverLeavesTheDeviceToSdl) {
  struct Case {
    const char* value;  // nullptr: unset
    bool leftToSdl;
  };
  const Case cases[] = {
      {nullptr, false},          {"", false},           {"pulseaudio", false},  {"PulseAudio", false},
      {"pulse", false},          {"pipewire", false},   {"pipewire,alsa", false}, {",pulseaudio", false},
      {"alsa", true},            {"alsa,pulseaudio", true}, {"dsp", true},       {"dummy", true},
      {"pulseaudiox", true},     {"pipe", true},
  };
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("SDL_AUDIODRIVER=") + c.value : "SDL_AUDIODRIVER unset");
    if (c.value)
      setenv("SDL_AUDIODRIVER", c.value, 1);
    else
      unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(AudioDriverLeftToSdl(), c.leftToSdl);
  }
  if (restore)
    setenv("SDL_AUDIODRIVER", restore->c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
