// Layout of a sound driver item of the resource block (offsets from the item's
// start). This engine runs on the host, so an item carries no code: the loader
// checks the identity texts and reads the card's output form. Constants only,
// shared by the engine's loader and the build's make_drivers.
//   0   16  title "QUOX DRIVER ITEM"
//   44  14  DriverIdentity1 (compared)
//   58   7  record version "V1.00\0\0" (not compared)
//   65  21  DriverIdentity2 (compared)
//   88  16  output form record (fields below)
//   131  2  memory the item needs in bytes (the item's size)
//   147  1  entries of the entry table - 1 (68)
//   148 20  device name, zero-padded
//   168 276 entry table: 69 u32 operation numbers 0 to 68
//   the rest zero
// All numbers are little-endian and unsigned.
#pragma once

#include <cstdint>

constexpr uint32_t DriverTitleOffset = 0;
constexpr const char DriverTitle[] = "QUOX DRIVER ITEM";
constexpr uint32_t DriverIdentity1Offset = 44;
constexpr const char DriverIdentity1[] = "QUOX MUSIC KIT";  // 14 bytes
constexpr uint32_t DriverIdentity1Size = sizeof DriverIdentity1 - 1;
constexpr uint32_t DriverVersionOffset = 58;
constexpr const char DriverVersion[] = "V1.00";
constexpr uint32_t DriverIdentity2Offset = 65;
constexpr const char DriverIdentity2[] = "Quox sound driver 1.0";  // 21 bytes
constexpr uint32_t DriverIdentity2Size = sizeof DriverIdentity2 - 1;
constexpr uint32_t DriverFormOffset = 88;
constexpr uint32_t DriverMemoryOffset = 131;  // u16
constexpr uint32_t DriverEntryCountOffset = 147;
constexpr uint32_t DriverNameOffset = 148;
constexpr uint32_t DriverNameSize = 20;
constexpr uint32_t DriverEntryTableOffset = 168;
constexpr uint32_t DriverEntryCount = 69;
// Bytes the loader needs: everything up to the end of the device name.
constexpr uint32_t DriverFieldsSize = DriverNameOffset + DriverNameSize;

// The output form record, offsets from its start (DriverFormOffset).
constexpr uint32_t FormTagOffset = 0;
constexpr const char FormTag[] = "FORM";  // 4 bytes
constexpr uint32_t FormTagSize = sizeof FormTag - 1;
constexpr uint32_t FormBitsOffset = 4;           // 8 or 16
constexpr uint32_t FormChannelsOffset = 5;       // 1 or 2
constexpr uint32_t FormMaxRateOffset = 6;        // u32, Hz
constexpr uint32_t FormInterpolationOffset = 10; // taps: 1 none, 2 linear, 4, 8
constexpr uint32_t FormDeviceOffset = 11;        // 0 GUS, 1 SB1x, 2 SB2x, 3 SBPro, 4 SB16
constexpr uint32_t FormPortOffset = 12;          // u16: default port
constexpr uint32_t FormIrqOffset = 14;
constexpr uint32_t FormDmaOffset = 15;
constexpr uint32_t FormSize = 16;

static_assert(DriverIdentity1Size == 14 && DriverIdentity2Size == 21);
static_assert(DriverIdentity1Offset + DriverIdentity1Size == DriverVersionOffset);
static_assert(DriverFormOffset + FormSize <= DriverMemoryOffset);
