/*
 * Holds key strings in one unbounded queue, appended at the back and taken from the front.
 */
#include "platform/keyboard.h"

#include <deque>
#include <utility>

namespace {

std::deque<std::string> KeyQueue;

}  // namespace

void PushKey(const std::string& key) {
  if (!key.empty()) KeyQueue.push_back(key);
}

bool TakeKey(std::string& key) {
  if (KeyQueue.empty()) return false;
  // Moved out first, because pop_front destroys the element.
  key = std::move(KeyQueue.front());
  KeyQueue.pop_front();
  return true;
}

void ClearKeys() { KeyQueue.clear(); }
