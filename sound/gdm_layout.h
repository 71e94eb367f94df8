// Layout of a GDM module: the byte offsets of its header and sample headers,
// counted from the module's first byte. Constants only, so that the build's
// tools (the GDM writer) share them without the engine. All numbers are
// little-endian and unsigned.
#pragma once

#include <cstdint>

namespace gdm {

// --- Header -------------------------------------------------------------------

constexpr uint32_t HeaderSize = 157;

constexpr uint32_t SignatureOffset = 0;
constexpr char Signature[] = "GDM\xFE";  // 4 bytes
constexpr uint32_t SignatureSize = 4;
constexpr uint32_t TitleOffset = 4;       // 32 bytes, zero-filled
constexpr uint32_t ComposerOffset = 36;   // 32 bytes, zero-filled
constexpr uint32_t TextSize = 32;
constexpr uint32_t EndOfTextOffset = 68;  // 0x0D 0x0A 0x1A
constexpr uint32_t FormIdOffset = 71;
constexpr char FormId[] = "GMFS";  // 4 bytes
constexpr uint32_t FormIdSize = 4;
constexpr uint32_t FormatVersionOffset = 75;   // major, minor: 1, 0
constexpr uint32_t TrackerIdOffset = 77;       // u16
constexpr uint32_t TrackerVersionOffset = 79;  // major, minor
constexpr uint32_t PanMapOffset = 81;          // one byte per channel
constexpr uint32_t PanMapSize = 32;
constexpr uint8_t ChannelUnused = 255;  // pan map byte of a channel not used
constexpr uint32_t MasterVolumeOffset = 113;
constexpr uint32_t SpeedOffset = 114;           // ticks per row
constexpr uint32_t TempoOffset = 115;           // beats per minute
constexpr uint32_t OriginalFormatOffset = 116;  // u16
constexpr uint32_t OrderListOffset = 118;       // u32: offset of the order list
constexpr uint32_t OrderCountOffset = 122;      // order positions - 1
constexpr uint32_t PatternsOffset = 123;        // u32: offset of the first pattern
constexpr uint32_t PatternCountOffset = 127;    // patterns - 1
constexpr uint32_t SampleHeadersOffset = 128;   // u32: offset of the sample headers
constexpr uint32_t SampleDataOffset = 132;      // u32: offset of the sample data
constexpr uint32_t SampleCountOffset = 136;     // samples - 1
constexpr uint32_t MessageOffset = 137;         // u32 offset, u32 length
constexpr uint32_t ScrollScriptOffset = 145;    // u32 offset, u16 length
constexpr uint32_t TextPictureOffset = 151;     // u32 offset, u16 length

// --- Patterns -------------------------------------------------------------------

// Each pattern begins with its u16 length, which counts those 2 bytes.
constexpr uint32_t PatternLengthSize = 2;

// --- Sample headers -------------------------------------------------------------

constexpr uint32_t SampleHeaderSize = 62;
constexpr uint32_t SampleNameOffset = 0;       // 32 bytes
constexpr uint32_t SampleFileNameOffset = 32;  // 12 bytes
constexpr uint32_t SampleFileNameSize = 12;
constexpr uint32_t SampleLengthOffset = 45;     // u32, bytes
constexpr uint32_t SampleLoopStartOffset = 49;  // u32
constexpr uint32_t SampleLoopEndOffset = 53;    // u32
constexpr uint32_t SampleFlagsOffset = 57;      // 0x01 loop, 0x04 default volume used
constexpr uint32_t SampleRateOffset = 58;       // u16: C4 rate in Hz
constexpr uint32_t SampleVolumeOffset = 60;
constexpr uint32_t SamplePanOffset = 61;

}  // namespace gdm
