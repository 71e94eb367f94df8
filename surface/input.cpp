// Keys and the clock: PollKey takes from the platform's key queue.
#include <cctype>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "surface/text.h"

// Keys by name, in PollKey's form: a character, or 0 and the PC scan code.
const struct {
  const char* name;
  const char* key;
} NamedKeys[] = {{"esc", "\x1b"},        {"enter", "\r"},         {"space", " "},           {"f1", "\0\x3b"},
                 {"f2", "\0\x3c"},       {"f3", "\0\x3d"},       {"f4", "\0\x3e"},       {"f5", "\0\x3f"},
                 {"f6", "\0\x40"},       {"f7", "\0\x41"},       {"f8", "\0\x42"},       {"f9", "\0\x43"},
                 {"f10", "\0\x44"},      {"f11", "\0\x85"},      {"f12", "\0\x86"},      {"up", "\0\x48"},
                 {"down", "\0\x50"},     {"left", "\0\x4b"},     {"right", "\0\x4d"}};

std::string KeyOf(const char* text) { return text[0] ? std::string(text) : std::string(text, 2); }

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
      key = KeyOf(named.key);
      return true;
    }
  }
  return false;
}

std::string KeyName(const std::string& key) {
  for (const auto& named : NamedKeys)
    if (key == KeyOf(named.key)) return named.name;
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
