// --card: the sound card chosen on the command line instead of by the
// environment and the prompt. QUOX.EXE and quox-capture share it.
#pragma once

#include <string>

// The names --card takes, for usage texts.
constexpr const char* CardNames = "gus|sb1x|sb2x|sbpro|sb16";

bool IsCardName(const std::string& name);

struct CardChoice {
  // The key to type ahead at the sound-device prompt ("1" to "4"), or empty
  // for the UltraSound, which has no prompt.
  std::string typeAhead;
  // Empty on success; otherwise one line saying what is wrong.
  std::string error;
};

// Sets the environment as if the card had been chosen there: `gus` sets
// ULTRASND; a Sound Blaster sets BLASTER and clears ULTRASND (which would
// otherwise win), and returns its model's key. A variable the user already
// set keeps its value. An unknown name changes nothing and gives an error.
CardChoice ApplyCard(const std::string& name);
