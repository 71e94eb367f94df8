// The resource block appended to the show's executable: two GDM modules and
// five sound driver items, back to back after the program image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Size of the executable image: read at start from a cell that the build
// writes into the program image. Tests may set it for another file.
extern uint32_t ResourceBase;
// Back to the value of the program's own cell.
void ResetResourceBase();

constexpr uint32_t ResourceBlockSize = 173267;
constexpr uint32_t Module1Offset = 0, Module1Size = 85169;
constexpr uint32_t Module2Offset = 85169, Module2Size = 31960;
constexpr uint32_t GusDriverOffset = 117129, GusDriverSize = 12278;
constexpr uint32_t Sb1xDriverOffset = 129407, Sb1xDriverSize = 10430;
constexpr uint32_t Sb2xDriverOffset = 139837, Sb2xDriverSize = 10447;
constexpr uint32_t SbProDriverOffset = 150284, SbProDriverSize = 11567;
constexpr uint32_t Sb16DriverOffset = 161851, Sb16DriverSize = 11416;

// Order positions the show plays through in each module: the title scene's
// hand-over falls in module 1's first pass, the end on position 20 of module 2.
constexpr int Module1Orders = 1;
constexpr int Module2Orders = 21;

// Checks that the open show file holds this program's whole block: its size is
// ResourceBase + ResourceBlockSize; each module lies whole inside its item (every
// offset and length of its header, every order naming a pattern it has), the
// player loads it, and it has the order positions the show plays through.
// Returns an empty string when sound, else a one-line description of the
// fault that says which module is wrong and how.
std::string CheckResourceBlock(int handle);

// Why the show file of that name cannot be opened, in one line.
std::string ShowFileOpenFault(const char* name);
// Opens the show file by name and checks its block: "" when sound, else why
// it cannot be opened or what is wrong with its block.
std::string ShowFileFault(const char* name);

// Reads `size` bytes at `position` of an open file; false when the file ends first.
bool ReadShowFileAt(int handle, uint64_t position, uint8_t* buffer, size_t size);

// Reads the resource base cell of another program file (0 if the file cannot
// be read or does not hold the cell exactly once). For tests.
uint32_t ReadResourceBaseOf(const char* path);
