// Keys and the clock: PollKey takes from the platform's key queue.
#include <cctype>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "surface/text.h"

namespace {

// Keys by name: a character, or (character 0) a PC scan code.
struct NamedKey {
  const char* name;
  char character;
  char scan;
};
constexpr NamedKey NamedKeys[] = {
    {"esc", '\x1b', 0},           {"enter", '\r', 0},           {"space", ' ', 0},
    {"f1", 0, ScanFunction(1)},   {"f2", 0, ScanFunction(2)},   {"f3", 0, ScanFunction(3)},
    {"f4", 0, ScanFunction(4)},   {"f5", 0, ScanFunction(5)},   {"f6", 0, ScanFunction(6)},
    {"f7", 0, ScanFunction(7)},   {"f8", 0, ScanFunction(8)},   {"f9", 0, ScanFunction(9)},
    {"f10", 0, ScanFunction(10)}, {"f11", 0, ScanFunction(11)}, {"f12", 0, ScanFunction(12)},
    {"up", 0, ScanUp},            {"down", 0, ScanDown},        {"left", 0, ScanLeft},
    {"right", 0, ScanRight},
};

// The key in PollKey's form.
std::string KeyOf(const NamedKey& named) {
  return named.character ? std::string(1, named.character) : ScanKey(named.scan);
}

}  // namespace

bool KeyFromName(const std::string& name, std::string& key) {
  // One character stands for itself (case counts); the names of the other
  // keys may be written in any case.
  if (name.size() == 1 && name[0] >= 32 && name[0] < 127) {
    key = name;
    return true;
  }
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& named : NamedKeys) {
    if (lower == named.name) {
      key = KeyOf(named);
      return true;
    }
  }
  return false;
}

std::string KeyName(const std::string& key) {
  for (const auto& named : NamedKeys)
    if (key == KeyOf(named)) return named.name;
  if (key.size() == 1 && key[0] > 32 && key[0] < 127) return key;
  std::string name = "code";
  for (char c : key) name += "-" + std::to_string(static_cast<uint8_t>(c));
  return name;
}

std::string PollKey() {
  Charge(Cost.keyPoll);
  std::string key;
  if (!TakeKey(key)) return {};
  TraceKey(KeyName(key));
  return key;
}

float ReadClock() {
  Charge(Cost.clockRead);
  // Hundredths since midnight (below 8,640,000) are exact in single precision.
  return static_cast<float>(TimeOfDayHundredths()) / 100.0f;
}
