// Which output SDL_AUDIODRIVER leaves the sound to: the program's own
// PipeWire and PulseAudio outputs, where it names their servers' drivers (or
// none); its own ALSA output, where it names SDL's ALSA driver first; else
// SDL2's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/audio_out.h"
#include "tests/audio/sound_server.h"
#include "tests/support/files.h"

namespace {

TEST(OutputChoice, SdlAudioDriverNamingAnotherDriverLeavesTheDeviceToSdl) {
  struct Case {
    const char* value;  // nullptr: unset
    bool leftToSdl, alsa;
  };
  const Case cases[] = {
      {nullptr, false, false},          {"", false, false},
      {"pulseaudio", false, false},     {"PulseAudio", false, false},
      {"pulse", false, false},          {"pipewire", false, false},
      {"pipewire,alsa", false, false},  {",pulseaudio", false, false},
      {"alsa", true, true},             {"ALSA", true, true},
      {",alsa", true, true},            {"alsa,pulseaudio", true, true},
      {"dsp", true, false},             {"dummy", true, false},
      {"pulseaudiox", true, false},     {"pipe", true, false},
      {"als", true, false},             {"alsax", true, false},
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
    EXPECT_EQ(AudioDriverNamesAlsa(), c.alsa);
  }
  if (restore)
    setenv("SDL_AUDIODRIVER", restore->c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
}

void RenderSilence(int16_t* out, size_t frames, int64_t) { std::fill(out, out + 2 * frames, int16_t(0)); }

// An ALSA device that does not open is not chosen: the sound goes on to
// SDL's path, whose ALSA driver cannot open it either, and the music plays
// silently with the reason given.
TEST(OutputChoice, AnAlsaDeviceThatDoesNotOpenIsNotChosen) {
  const ScratchFolder scratch;
  sound_server::ServerEnvironment environment(scratch.path());
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "quox-none", 1);
  std::string reason;
  EXPECT_FALSE(OpenAudioDevice(OutputForm{16, 2, 44100}, RenderSilence, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_STREQ(AudioBackendName(), "");
}

}  // namespace
