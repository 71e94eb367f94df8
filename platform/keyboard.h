// The keyboard buffer: keys wait here, oldest first, in PollKey's form (one
// character, or "\0" plus the PC scan code) until the surface takes them.
#pragma once

#include <string>

// Enters a key; an empty one is dropped.
void PushKey(const std::string& key);
// Takes the oldest key; false when none waits.
bool TakeKey(std::string& key);
void ClearKeys();
