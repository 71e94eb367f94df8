#include "program/card.h"

#include <cstdlib>

namespace {

enum class Sets { Nothing, Ultrasnd, Blaster };

// Who takes a name: --card, the page's ?card=, or both.
enum Takers { CardOption = 1, PageCard = 2 };

struct Card {
  const char* name;
  Sets sets;
  const char* typeAhead;  // the model's key at the Sound Blaster prompt, or ""
  int takers;
};

constexpr Card Cards[] = {
    {"gus", Sets::Ultrasnd, "", CardOption | PageCard},
    {"sb1x", Sets::Blaster, "1", CardOption},
    {"sb2x", Sets::Blaster, "2", CardOption},
    {"sbpro", Sets::Blaster, "3", CardOption},
    {"sb16", Sets::Blaster, "4", CardOption},
    {"sb", Sets::Blaster, "", PageCard},
    {"none", Sets::Nothing, "", PageCard},
};

// What the cards' set-up programs wrote into AUTOEXEC.BAT: port 240, DMA 1
// and 1, IRQ 11 and 5; port 220, IRQ 5, DMA 1. The show reads only whether
// a variable is set.
constexpr const char* UltrasndValue = "240,1,1,11,5";
constexpr const char* BlasterValue = "A220 I5 D1";

const Card* Find(const std::string& name, int taker) {
  for (const Card& card : Cards)
    if ((card.takers & taker) && name == card.name) return &card;
  return nullptr;
}

void SetUnlessSet(const char* name, const char* value) {
  const char* current = std::getenv(name);
  if (current == nullptr || current[0] == '\0') setenv(name, value, 1);
}

CardChoice Apply(const Card& card) {
  if (card.sets == Sets::Ultrasnd) {
    SetUnlessSet("ULTRASND", UltrasndValue);
  } else if (card.sets == Sets::Blaster) {
    unsetenv("ULTRASND");
    SetUnlessSet("BLASTER", BlasterValue);
  }
  return {card.typeAhead, {}};
}

// The names one taker takes: "gus|sb1x|...", or "?card=gus, ?card=sb or ?card=none".
std::string Names(int taker, const char* prefix, const char* between, const char* last) {
  std::string names;
  int count = 0, total = 0;
  for (const Card& card : Cards) total += (card.takers & taker) != 0;
  for (const Card& card : Cards) {
    if (!(card.takers & taker)) continue;
    if (count > 0) names += count + 1 == total ? last : between;
    names += prefix;
    names += card.name;
    ++count;
  }
  return names;
}

}  // namespace

std::string CardNames() { return Names(CardOption, "", "|", "|"); }

bool IsCardName(const std::string& name) { return Find(name, CardOption) != nullptr; }

std::string CardError(const std::string& name) { return "--card wants one of " + CardNames() + ", not '" + name + "'"; }

CardChoice ApplyCard(const std::string& name) {
  if (const Card* card = Find(name, CardOption)) return Apply(*card);
  return {{}, CardError(name)};
}

CardChoice ApplyPageCard(const std::string& name) {
  if (const Card* card = Find(name, PageCard)) return Apply(*card);
  return {{}, "Unknown card \"" + name + "\": use " + Names(PageCard, "?card=", ", ", " or ") + "."};
}
