#include "program/card.h"

#include <cstdlib>

namespace {

struct Card {
  const char* name;
  const char* typeAhead;  // empty for the UltraSound
};

constexpr Card Cards[] = {
    {"gus", ""}, {"sb1x", "1"}, {"sb2x", "2"}, {"sbpro", "3"}, {"sb16", "4"},
};

// What the cards' set-up programs wrote into AUTOEXEC.BAT; the show reads
// only whether the variable is set.
constexpr const char* UltrasndValue = "240,1,1,11,5";
constexpr const char* BlasterValue = "A220 I5 D1";

void SetUnlessSet(const char* name, const char* value) {
  const char* current = std::getenv(name);
  if (current == nullptr || current[0] == '\0') setenv(name, value, 1);
}

}  // namespace

bool IsCardName(const std::string& name) {
  for (const Card& card : Cards)
    if (name == card.name) return true;
  return false;
}

CardChoice ApplyCard(const std::string& name) {
  for (const Card& card : Cards) {
    if (name != card.name) continue;
    if (card.typeAhead[0] == '\0') {
      SetUnlessSet("ULTRASND", UltrasndValue);
    } else {
      unsetenv("ULTRASND");
      SetUnlessSet("BLASTER", BlasterValue);
    }
    return {card.typeAhead, {}};
  }
  return {{}, "--card wants one of " + std::string(CardNames) + ", not '" + name + "'"};
}
