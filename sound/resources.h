// The resource block appended to the show's executable: two GDM modules and
// five sound driver items, back to back after the program image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Size of the executable image: read at start from a cell that the build
// writes into the program image. Tests may set it for another file.
extern uint32_t ResourceBase;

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

// Layout of a driver item (offsets from the item's start). This engine runs on
// the host, so an item carries no code: the loader checks the identity texts
// and reads the card's output form.
//   0   16  title "QUOX DRIVER ITEM"
//   44  14  DriverIdentity1 (compared)
//   58   7  record version "V1.00\0\0" (not compared)
//   65  21  DriverIdentity2 (compared)
//   88  16  output form record: "FORM", bits (8/16), channels (1/2),
//           maximum rate (u32 Hz), interpolation taps (1 none, 2 linear),
//           device number (0 GUS, 1 SB1x, 2 SB2x, 3 SBPro, 4 SB16),
//           default port (u16), irq, dma
//   131  2  memory the item needs in bytes (the item's size)
//   147  1  entries of the entry table - 1 (68)
//   148 20  device name, zero-padded
//   168 276 entry table: 69 u32 operation numbers 0 to 68
//   the rest zero
constexpr uint32_t DriverIdentity1Offset = 44;
constexpr const char DriverIdentity1[] = "QUOX MUSIC KIT";          // 14 bytes
constexpr uint32_t DriverIdentity2Offset = 65;
constexpr const char DriverIdentity2[] = "Quox sound driver 1.0";   // 21 bytes
constexpr uint32_t DriverFormOffset = 88;
constexpr uint32_t DriverMemoryOffset = 131;
constexpr uint32_t DriverEntryCountOffset = 147;
constexpr uint32_t DriverNameOffset = 148;
constexpr uint32_t DriverNameSize = 20;
constexpr uint32_t DriverEntryTableOffset = 168;
constexpr uint32_t DriverEntryCount = 69;
// Bytes the loader needs: everything up to the end of the device name.
constexpr uint32_t DriverFieldsSize = DriverNameOffset + DriverNameSize;
