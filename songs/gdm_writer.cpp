/*
 * Turns a song held in memory into the bytes of a GDM module: header, order list, sample headers,
 * packed patterns, sample data, then zeros up to the requested size. WriteModule checks the whole
 * song first, then packs the patterns, because their packed lengths decide the offsets stored in
 * the header. NaturalSize adds up the same parts and so gives the smallest target size that
 * WriteModule accepts for a valid song. NoteByte and AddEffect help callers to build events that
 * pass the check. Failures are thrown as std::runtime_error with a "gdm: " prefix.
 */
#include "songs/gdm_writer.h"

#include <algorithm>
#include <stdexcept>

#include "platform/little_endian.h"

namespace gdm {
namespace {

// Does not return: the callers rely on the throw to stop them before they use the rejected value.
void Fail(const std::string& reason) { throw std::runtime_error("gdm: " + reason); }

// The destination must already be zeroed and reach past the field. Shorter text leaves zeros
// behind it, while text of exactly the field's width has no terminator.
void PutText(std::vector<uint8_t>& out, uint32_t at, const std::string& text, size_t width, const char* what) {
  if (text.size() > width) Fail(std::string(what) + " longer than " + std::to_string(width) + " bytes");
  std::copy(text.begin(), text.end(), out.begin() + at);
}

// Runs before any output is built, so a rejected song leaves nothing half written. The upper limit
// of 256 for orders, patterns and samples exists because the header stores each count minus one in
// a single byte.
void CheckModule(const Module& m) {
  const size_t channels = m.panMap.size();
  if (channels < 1 || channels > MaxChannels) Fail("channel count must be 1 to 32");
  for (uint8_t pan : m.panMap)
    if (pan > 16) Fail("pan map value " + std::to_string(pan) + " out of range 0-16");
  if (m.masterVolume > 64) Fail("master volume above 64");
  if (m.speed == 0 || m.tempo == 0) Fail("speed and tempo must not be 0");
  if (m.originalFormat < 1 || m.originalFormat > 9) Fail("original format must be 1 to 9");
  if (m.orders.empty() || m.orders.size() > 256) Fail("order count must be 1 to 256");
  if (m.patterns.empty() || m.patterns.size() > 256) Fail("pattern count must be 1 to 256");
  if (m.samples.empty() || m.samples.size() > 256) Fail("sample count must be 1 to 256");
  for (uint8_t order : m.orders) {
    // With these two values reserved, patterns 254 and 255 can be stored but not named by an
    // order.
    if (order >= 0xFE) Fail("order entry 0xFE/0xFF is reserved");
    if (order >= m.patterns.size()) Fail("order names missing pattern " + std::to_string(order));
  }
  for (size_t p = 0; p < m.patterns.size(); ++p) {
    const Pattern& pattern = m.patterns[p];
    const std::string where = "pattern " + std::to_string(p);
    if (pattern.channels != int(channels)) Fail(where + " has a channel count other than the pan map's");
    if (pattern.cells.size() != size_t(RowsPerPattern * pattern.channels)) Fail(where + " is not 64 rows");
    for (const Event& e : pattern.cells) {
      if (e.note != 0) {
        // Mirrors NoteByte: the low four bits hold the semitone plus one, the next three the
        // octave, and the top bit stays clear.
        const int semitone = e.note & 0x0F;
        if (semitone < 1 || semitone > 12 || (e.note & 0x80)) Fail(where + ": bad note byte");
        if (e.instrument > m.samples.size()) Fail(where + ": instrument beyond the samples");
      } else if (e.instrument != 0) {
        Fail(where + ": instrument without a note");
      }
      // Must come before the loop below, which uses effectCount as its bound for the effect array.
      if (e.effectCount > 2) Fail(where + ": more than two effects");
      // libopenmpt keeps only the last of two effects unless one is a set volume.
      if (e.effectCount == 2 && e.effect[0] != SetVolume && e.effect[1] != SetVolume)
        Fail(where + ": two effects on one event, neither a set volume");
      for (int i = 0; i < e.effectCount; ++i)
        if (e.effect[i] == 0 || e.effect[i] > 0x1F) Fail(where + ": bad effect number");
    }
  }
  for (size_t s = 0; s < m.samples.size(); ++s) {
    const Sample& sample = m.samples[s];
    const std::string where = "sample " + std::to_string(s + 1);
    if (sample.volume > 64) Fail(where + ": volume above 64");
    if (sample.c4Rate == 0) Fail(where + ": C4 rate 0");
    // The first comparison guards the subtraction in the last one, which is reached only when the
    // end lies past the start. The end is exclusive, so it may equal the data size.
    if (sample.loop && (sample.loopStart >= sample.loopEnd || sample.loopEnd > sample.data.size() ||
                        sample.loopEnd - sample.loopStart < 2))
      Fail(where + ": loop points outside the data");
  }
}

}  // namespace

// Only the number of effects is checked here; the effect number itself is judged later by
// CheckModule.
void Event::AddEffect(uint8_t number, uint8_t parameter) {
  if (effectCount >= 2) Fail("more than two effects on one event");
  effect[effectCount] = number;
  param[effectCount] = parameter;
  ++effectCount;
}

Pattern::Pattern(int channelCount) : channels(channelCount), cells(size_t(RowsPerPattern * channelCount)) {}

// The semitone is stored plus one so that byte 0 stays free to mean no note: octave 4, semitone 0
// gives 0x41, and octave 7, semitone 11 gives 0x7C.
uint8_t NoteByte(int octave, int semitone) {
  if (octave < 0 || octave > 7 || semitone < 0 || semitone > 11) Fail("note out of range");
  return uint8_t((octave << 4) | (semitone + 1));
}

// Two bytes are held back for the total length, which is known only at the end and counts those
// two bytes as well. A pattern without events packs to 66 bytes: the length and 64 row ends.
std::vector<uint8_t> PackPattern(const Pattern& pattern) {
  std::vector<uint8_t> out = {0, 0};
  for (int row = 0; row < RowsPerPattern; ++row) {
    for (int ch = 0; ch < pattern.channels; ++ch) {
      const Event& e = pattern.At(row, ch);
      if (e.IsEmpty()) continue;
      // The channel, at most 31 in a checked module, fits the low five bits. A note or effect sets
      // a flag above them, so even on channel 0 the byte differs from the 0 that ends a row.
      uint8_t eventByte = uint8_t(ch);
      if (e.note != 0) eventByte |= 0x20;
      if (e.effectCount > 0) eventByte |= 0x40;
      out.push_back(eventByte);
      if (e.note != 0) {
        out.push_back(e.note);
        out.push_back(e.instrument);
      }
      for (int i = 0; i < e.effectCount; ++i) {
        // The low five bits hold the effect number, bit 5 says another effect follows, and the top
        // two bits hold the index. For effects 3 and 12 the bytes are 0x23 and 0x4C.
        uint8_t effectByte = uint8_t(e.effect[i] | (i << 6));
        if (i + 1 < e.effectCount) effectByte |= 0x20;
        out.push_back(effectByte);
        out.push_back(e.param[i]);
      }
    }
    out.push_back(0);
  }
  if (out.size() > 0xFFFF) Fail("packed pattern longer than 65535 bytes");
  WriteLe16(out, 0, uint32_t(out.size()));
  return out;
}

// Packs every pattern just to measure it and does not run CheckModule, so a size returned here
// does not mean the song is valid.
uint32_t NaturalSize(const Module& m) {
  uint32_t size = HeaderSize + uint32_t(m.orders.size()) + SampleHeaderSize * uint32_t(m.samples.size());
  for (const Pattern& p : m.patterns) size += uint32_t(PackPattern(p).size());
  for (const Sample& s : m.samples) size += uint32_t(s.data.size());
  return size;
}

std::vector<uint8_t> WriteModule(const Module& m, uint32_t targetSize) {
  CheckModule(m);
  std::vector<std::vector<uint8_t>> packed;
  uint32_t patternBytes = 0;
  for (const Pattern& p : m.patterns) {
    packed.push_back(PackPattern(p));
    patternBytes += uint32_t(packed.back().size());
  }
  const uint32_t orderOffset = HeaderSize;
  const uint32_t sampleHeaderOffset = orderOffset + uint32_t(m.orders.size());
  const uint32_t patternOffset = sampleHeaderOffset + SampleHeaderSize * uint32_t(m.samples.size());
  const uint32_t sampleDataOffset = patternOffset + patternBytes;
  uint32_t size = sampleDataOffset;
  for (const Sample& s : m.samples) size += uint32_t(s.data.size());
  // Because a larger song is refused here, the final resize can only add padding and never cuts
  // off sample data.
  if (size > targetSize)
    Fail("module needs " + std::to_string(size) + " bytes, more than the " + std::to_string(targetSize) +
         " allowed");

  // Starting from zeros matters: header fields that are not written below keep the value 0.
  std::vector<uint8_t> out(HeaderSize, 0);
  out.reserve(targetSize);
  std::copy_n(Signature, SignatureSize, &out[SignatureOffset]);
  PutText(out, TitleOffset, m.title, TextSize, "title");
  PutText(out, ComposerOffset, m.composer, TextSize, "composer");
  std::copy_n("\x0D\x0A\x1A", 3, &out[EndOfTextOffset]);
  std::copy_n(FormId, FormIdSize, &out[FormIdOffset]);
  out[FormatVersionOffset] = 1;  // format version 1.0
  out[FormatVersionOffset + 1] = 0;
  WriteLe16(out, TrackerIdOffset, 0);
  out[TrackerVersionOffset] = m.trackerMajor;
  out[TrackerVersionOffset + 1] = m.trackerMinor;
  for (int ch = 0; ch < MaxChannels; ++ch)
    out[PanMapOffset + ch] = ch < int(m.panMap.size()) ? m.panMap[ch] : ChannelUnused;
  out[MasterVolumeOffset] = m.masterVolume;
  out[SpeedOffset] = m.speed;
  out[TempoOffset] = m.tempo;
  WriteLe16(out, OriginalFormatOffset, m.originalFormat);
  WriteLe32(out, OrderListOffset, orderOffset);
  // Stored as count minus one, so 256 orders become 255. CheckModule has refused an empty list,
  // which would otherwise wrap to 255 too.
  out[OrderCountOffset] = uint8_t(m.orders.size() - 1);
  WriteLe32(out, PatternsOffset, patternOffset);
  out[PatternCountOffset] = uint8_t(m.patterns.size() - 1);
  WriteLe32(out, SampleHeadersOffset, sampleHeaderOffset);
  WriteLe32(out, SampleDataOffset, sampleDataOffset);
  out[SampleCountOffset] = uint8_t(m.samples.size() - 1);
  // Song message, scroll script, text picture: none (their offsets and lengths stay 0).

  out.insert(out.end(), m.orders.begin(), m.orders.end());
  for (const Sample& s : m.samples) {
    std::vector<uint8_t> header(SampleHeaderSize, 0);
    PutText(header, SampleNameOffset, s.name, TextSize, "sample name");
    PutText(header, SampleFileNameOffset, s.fileName, SampleFileNameSize, "sample file name");
    WriteLe32(header, SampleLengthOffset, uint32_t(s.data.size()));
    // Loop points are written as 0 when the loop is off, since CheckModule does not look at them
    // in that case.
    WriteLe32(header, SampleLoopStartOffset, s.loop ? s.loopStart : 0);
    WriteLe32(header, SampleLoopEndOffset, s.loop ? s.loopEnd : 0);
    header[SampleFlagsOffset] = (s.loop ? 0x01 : 0x00) | 0x04;  // default volume always used
    WriteLe16(header, SampleRateOffset, s.c4Rate);
    header[SampleVolumeOffset] = s.volume;
    header[SamplePanOffset] = 8;  // default pan (not flagged: channels pan by the pan map)
    out.insert(out.end(), header.begin(), header.end());
  }
  // The header holds only the offset of the first pattern; the length at the start of each one
  // leads to the next, so they must follow each other without gaps.
  for (const auto& p : packed) out.insert(out.end(), p.begin(), p.end());
  // The sample headers carry lengths but no offsets, so the data must come in the same order as
  // the headers.
  for (const Sample& s : m.samples) out.insert(out.end(), s.data.begin(), s.data.end());
  out.resize(targetSize, 0);
  return out;
}

}  // namespace gdm
