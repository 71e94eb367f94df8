// Writes GDM music modules: header, order list, sample headers, packed
// patterns and 8-bit unsigned sample data, in that order, brought to an exact
// file size. The same module always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/gdm_layout.h"

namespace gdm {

constexpr int RowsPerPattern = 64;
constexpr int MaxChannels = int(PanMapSize);

// Effect numbers of the GDM event.
enum EffectNumber : uint8_t {
  PortamentoUp = 0x01,
  PortamentoDown = 0x02,
  TonePortamento = 0x03,
  Vibrato = 0x04,
  VolumeSlide = 0x0A,
  SetVolume = 0x0C,
  Extended = 0x0E,
  Arpeggio = 0x10,
  Retrigger = 0x12,
  SetPan = 0x1E,  // parameter 0x8p, p = 0 (left) to 15 (right)
};

// One channel of one row. note 0 = none, else (octave << 4) | (semitone + 1).
// instrument is 1-based (0 = none) and is written only together with a note.
// At most two effects: slot 0 and slot 1.
struct Event {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t effectCount = 0;
  uint8_t effect[2] = {0, 0};
  uint8_t param[2] = {0, 0};

  bool IsEmpty() const { return note == 0 && effectCount == 0; }
  void AddEffect(uint8_t number, uint8_t parameter);
};

struct Pattern {
  explicit Pattern(int channelCount = 0);
  int channels;
  std::vector<Event> cells;  // row-major, RowsPerPattern x channels
  Event& At(int row, int channel) { return cells[row * channels + channel]; }
  const Event& At(int row, int channel) const { return cells[row * channels + channel]; }
};

struct Sample {
  std::string name;
  std::string fileName;
  std::vector<uint8_t> data;  // 8-bit unsigned PCM, 128 = silence
  bool loop = false;
  // Loop points as stored in the file. libxmp loops [loopStart, loopEnd),
  // libopenmpt [loopStart, loopEnd - 1).
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  uint16_t c4Rate = 8363;
  uint8_t volume = 64;
};

struct Module {
  std::string title;
  std::string composer;
  std::vector<uint8_t> panMap;  // one per used channel (0-15, 16 surround)
  uint8_t masterVolume = 64;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint16_t originalFormat = 3;  // S3M
  uint8_t trackerMajor = 1;
  uint8_t trackerMinor = 0;
  std::vector<uint8_t> orders;
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;
};

// (octave << 4) | (semitone + 1); semitone 0 = C to 11 = B.
uint8_t NoteByte(int octave, int semitone);

// The packed bytes of one pattern, its 16-bit length first.
std::vector<uint8_t> PackPattern(const Pattern& pattern);

// Size of the module without any padding.
uint32_t NaturalSize(const Module& module);

// The whole module, padded with zero bytes after the sample data to exactly
// targetSize bytes. Throws std::runtime_error with a one-line reason when the
// module is malformed or does not fit.
std::vector<uint8_t> WriteModule(const Module& module, uint32_t targetSize);

}  // namespace gdm
