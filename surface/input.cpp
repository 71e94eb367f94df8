// The key queue and the clock.
#include <deque>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "surface/text.h"

namespace {

// Keys wait here, oldest first, until PollKey takes them.
std::deque<std::string> KeyQueue;

// The key's name for the timeline.
std::string KeyName(const std::string& key) {
  if (key == "\x1b") return "esc";
  if (key == "\r") return "enter";
  if (key == " ") return "space";
  if (key.size() == 1 && key[0] > 32 && key[0] < 127) return key;
  if (key.size() == 2 && key[0] == '\0') {
    const int scan = static_cast<uint8_t>(key[1]);
    if (scan >= 0x3B && scan <= 0x44) return "f" + std::to_string(scan - 0x3B + 1);
    switch (scan) {
      case 0x85: return "f11";
      case 0x86: return "f12";
      case 0x48: return "up";
      case 0x50: return "down";
      case 0x4B: return "left";
      case 0x4D: return "right";
      default: break;
    }
  }
  std::string name = "code";
  for (char c : key) name += "-" + std::to_string(static_cast<uint8_t>(c));
  return name;
}

}  // namespace

void PushKey(const std::string& key) {
  if (!key.empty()) KeyQueue.push_back(key);
}

std::string PollKey() {
  Charge(Cost.keyPoll);
  if (KeyQueue.empty()) return {};
  std::string key = std::move(KeyQueue.front());
  KeyQueue.pop_front();
  TraceKey(KeyName(key));
  return key;
}

float ReadClock() {
  Charge(Cost.clockRead);
  // Hundredths since midnight (below 8,640,000) are exact in single precision.
  return static_cast<float>(TimeOfDayHundredths()) / 100.0f;
}
