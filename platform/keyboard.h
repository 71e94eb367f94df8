// The keyboard buffer: keys wait here, oldest first, in PollKey's form (one
// character, or "\0" plus the PC scan code) until the surface takes them.
#pragma once

#include <string>

// PC scan codes of the keys without a character.
constexpr char ScanF1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
constexpr char ScanF11 = static_cast<char>(0x85), ScanF12 = static_cast<char>(0x86);
constexpr char ScanHome = 0x47, ScanUp = 0x48, ScanPageUp = 0x49, ScanLeft = 0x4B, ScanRight = 0x4D;
constexpr char ScanEnd = 0x4F, ScanDown = 0x50, ScanPageDown = 0x51, ScanInsert = 0x52, ScanDelete = 0x53;
// Function key n (1 to 12).
constexpr char ScanFunction(int n) {
  return n <= 10 ? static_cast<char>(ScanF1 + (n - 1)) : static_cast<char>(ScanF11 + (n - 11));
}
// The key of a scan code in PollKey's form.
inline std::string ScanKey(char scan) { return std::string(1, '\0') + scan; }

// Enters a key; an empty one is dropped.
void PushKey(const std::string& key);
// Takes the oldest key; false when none waits.
bool TakeKey(std::string& key);
void ClearKeys();
