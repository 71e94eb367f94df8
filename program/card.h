// The sound cards: QUOX.EXE's and quox-capture's --card, and the page's
// ?card=. One table holds their names, the Sound Blaster models' keys and
// the environment each leaves.
#pragma once

#include <string>

// The names --card takes, for usage texts: "gus|sb1x|sb2x|sbpro|sb16".
std::string CardNames();

bool IsCardName(const std::string& name);
// The line for a name --card does not take.
std::string CardError(const std::string& name);

struct CardChoice {
  // The key to type ahead at the sound-device prompt ("1" to "4"), or empty
  // where the show has no prompt or asks for the model itself.
  std::string typeAhead;
  // Empty on success; otherwise one line saying what is wrong.
  std::string error;
};

// Sets the environment as if the card had been chosen there: `gus` sets
// ULTRASND; a Sound Blaster sets BLASTER and clears ULTRASND (which would
// otherwise win), and returns its model's key. A variable the user already
// set keeps its value. An unknown name changes nothing and gives an error.
CardChoice ApplyCard(const std::string& name);

// The page's ?card= in the same way: gus, sb (BLASTER set, and the show asks
// for the model at its prompt) or none (neither variable: the show says what
// it needs and ends). An unknown name changes nothing and gives the page's
// line.
CardChoice ApplyPageCard(const std::string& name);
