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

// Checks that the open show file holds the whole block: size ResourceBase +
// ResourceBlockSize, both modules with signature and form identifier.
// Returns an empty string when sound, else a one-line description of the fault.
std::string CheckResourceBlock(int handle);

// Reads `size` bytes at `position` of an open file; false when the file ends first.
bool ReadShowFileAt(int handle, uint64_t position, uint8_t* buffer, size_t size);

// Reads the resource base cell of another program file (0 if the file cannot
// be read or does not hold the cell exactly once). For tests.
uint32_t ReadResourceBaseOf(const char* path);
