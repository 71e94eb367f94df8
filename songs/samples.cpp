#include "songs/samples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;

// Rates: with S samples per cycle, C-4 sounds at rate / S Hz. 64 samples a
// cycle at 16726 Hz and 32 at 8363 Hz both give 261.3 Hz (C4).
constexpr int RateLow = 8363;
constexpr int RateMid = 11025;
constexpr int RateHigh = 16726;
constexpr double C4 = 261.3;

// Fixed pseudo-random generator (xorshift32): the same bytes on every build.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
  double Next() {  // -1 .. 1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

using Wave = std::vector<double>;

// One-pole filters, per sample.
struct LowPass {
  double a, y = 0;
  LowPass(double cutoff, double rate) : a(1 - std::exp(-TwoPi * cutoff / rate)) {}
  double Step(double x) { return y += a * (x - y); }
};
struct HighPass {
  LowPass low;
  HighPass(double cutoff, double rate) : low(cutoff, rate) {}
  double Step(double x) { return x - low.Step(x); }
};

// State-variable band-pass/low-pass (Chamberlin), for resonant sounds.
struct Svf {
  double f, q, low = 0, band = 0;
  Svf(double cutoff, double resonance, double rate)
      : f(2 * std::sin(Pi * std::min(cutoff, rate / 6) / rate)), q(1 / resonance) {}
  void SetCutoff(double cutoff, double rate) { f = 2 * std::sin(Pi * std::min(cutoff, rate / 6) / rate); }
  void Step(double x) {
    low += f * band;
    const double high = x - low - q * band;
    band += f * high;
  }
};

// Band-limited-ish saw from a few harmonics (phase 0..1).
double SawWave(double phase, int harmonics) {
  double v = 0;
  for (int h = 1; h <= harmonics; ++h) v += std::sin(TwoPi * h * phase) / h;
  return v * (2 / Pi);
}
double PulseWave(double phase, double width, int harmonics) {
  return SawWave(phase, harmonics) - SawWave(std::fmod(phase + width, 1.0), harmonics);
}

// Scales the wave so its peak is `peak` (0..1 of full scale).
void Normalize(Wave& w, double peak) {
  double m = 0;
  for (double v : w) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (double& v : w) v *= peak / m;
}

// Soft saturation: raises the level of a dense wave against its peaks.
void Saturate(Wave& w, double drive) {
  Normalize(w, 1.0);
  for (double& v : w) v = std::tanh(drive * v) / std::tanh(drive);
}

std::vector<uint8_t> ToBytes(const Wave& w) {
  std::vector<uint8_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    const long v = std::lround(w[i] * 127.0);
    out[i] = uint8_t(128 + std::clamp(v, -127L, 127L));
  }
  return out;
}

// Fades the last `count` samples of a one-shot to silence.
void FadeTail(Wave& w, size_t count) {
  count = std::min(count, w.size());
  for (size_t i = 0; i < count; ++i) w[w.size() - 1 - i] *= double(i) / double(count);
}

gdm::Sample OneShot(const std::string& name, const Wave& w, int rate, int volume) {
  gdm::Sample s;
  s.name = name;
  s.data = ToBytes(w);
  s.c4Rate = uint16_t(rate);
  s.volume = uint8_t(volume);
  return s;
}

// A looped sample: the wave holds `loopStart + loopLength + 1` values, the
// last equal to the one at loopStart (the wave is periodic there). Stored
// loop end = loopStart + loopLength + 1: libopenmpt loops exactly
// loopLength samples, libxmp plays the duplicate once more, a step of 0.
gdm::Sample Looped(const std::string& name, const Wave& w, size_t loopStart, size_t loopLength, int rate,
                   int volume) {
  gdm::Sample s = OneShot(name, w, rate, volume);
  if (w.size() != loopStart + loopLength + 1) throw std::logic_error("loop layout of " + name);
  s.data.back() = s.data[loopStart];
  s.loop = true;
  s.loopStart = uint32_t(loopStart);
  s.loopEnd = uint32_t(loopStart + loopLength + 1);
  return s;
}

// ---- Drums -----------------------------------------------------------------

Wave Kick(int rate, double seconds, double startHz, double endHz, double drop, double click, uint32_t seed) {
  Noise noise(seed);
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double hz = endHz + (startHz - endHz) * std::exp(-t * drop);
    phase += hz / rate;
    const double body = std::sin(TwoPi * phase) * std::exp(-t * 7.0);
    const double snap = noise.Next() * click * std::exp(-t * 180.0);
    w[i] = std::tanh(1.6 * (body + snap));
  }
  FadeTail(w, n / 8);
  return w;
}

Wave Snare(int rate, double seconds, double toneHz, double noiseDecay, double tone, uint32_t seed) {
  Noise noise(seed);
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  HighPass hp(900, rate);
  LowPass lp(rate * 0.4, rate);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    phase += (toneHz * (1 + 0.5 * std::exp(-t * 60))) / rate;
    const double body = std::sin(TwoPi * phase) * std::exp(-t * 28) * tone;
    const double rattle = lp.Step(hp.Step(noise.Next())) * std::exp(-t * noiseDecay);
    w[i] = std::tanh(1.4 * (body + rattle));
  }
  FadeTail(w, n / 6);
  return w;
}

Wave Clap(int rate, double seconds, uint32_t seed) {
  Noise noise(seed);
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  Svf bp(1400, 2.5, rate);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    // Three quick bursts, then the tail.
    double env = std::exp(-t * 22);
    for (double start : {0.0, 0.011, 0.022})
      if (t >= start) env = std::max(env, std::exp(-(t - start) * 160));
    bp.Step(noise.Next());
    w[i] = bp.band * env;
  }
  Normalize(w, 0.95);
  FadeTail(w, n / 6);
  return w;
}

Wave Hat(int rate, double seconds, double decay, uint32_t seed) {
  Noise noise(seed);
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  HighPass hp1(5000, rate), hp2(5000, rate);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    // Metallic: noise mixed with a few square partials.
    double metal = 0;
    for (double hz : {3140.0, 4270.0, 5890.0, 7130.0}) metal += (std::sin(TwoPi * hz * t) > 0 ? 1 : -1);
    const double x = 0.7 * noise.Next() + 0.12 * metal;
    w[i] = hp2.Step(hp1.Step(x)) * std::exp(-t * decay);
  }
  Normalize(w, 0.9);
  FadeTail(w, n / 5);
  return w;
}

Wave Crash(int rate, double seconds, uint32_t seed) {
  Noise noise(seed);
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  HighPass hp(2500, rate);
  LowPass lp(rate * 0.45, rate);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    double metal = 0;
    for (double hz : {2870.0, 3550.0, 4410.0, 5230.0, 6620.0}) metal += std::sin(TwoPi * hz * t + hz);
    const double x = noise.Next() + 0.15 * metal;
    w[i] = lp.Step(hp.Step(x)) * (std::exp(-t * 3.2) * 0.85 + 0.15 * std::exp(-t * 30));
  }
  Normalize(w, 0.92);
  FadeTail(w, n / 4);
  return w;
}

Wave Tom(int rate, double seconds, double hz, uint32_t seed) {
  Noise noise(seed);
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    phase += hz * (1 + 0.6 * std::exp(-t * 25)) / rate;
    w[i] = std::tanh(1.5 * (std::sin(TwoPi * phase) * std::exp(-t * 9) + 0.3 * noise.Next() * std::exp(-t * 90)));
  }
  FadeTail(w, n / 6);
  return w;
}


// A band of noise that loops without a seam: the tail of the filtered noise
// is cross-faded into its start.
Wave NoiseLoop(size_t length, int rate, double centre, double resonance, uint32_t seed) {
  Noise noise(seed);
  const size_t fade = length / 4;
  Svf bp(centre, resonance, rate);
  Wave raw(length + fade + 256);
  for (double& v : raw) {
    bp.Step(noise.Next());
    v = bp.band;
  }
  raw.erase(raw.begin(), raw.begin() + 256);  // settle the filter
  Wave w(length + 1);
  for (size_t i = 0; i < length; ++i) {
    if (i < fade) {
      const double a = double(i) / fade;
      w[i] = raw[i] * std::sqrt(a) + raw[length + i] * std::sqrt(1 - a);
    } else {
      w[i] = raw[i];
    }
  }
  w[length] = w[0];
  return w;
}

Wave Bell(int rate, double seconds, uint32_t seed) {
  const size_t n = size_t(seconds * rate);
  Wave w(n);
  const double partials[][3] = {{1.0, 1.0, 6}, {2.0, 0.5, 9}, {2.76, 0.45, 12}, {5.4, 0.25, 18}, {8.93, 0.12, 26}};
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    double v = 0;
    for (auto& p : partials) v += p[1] * std::sin(TwoPi * 2 * C4 * p[0] * t + seed * p[0]) * std::exp(-t * p[2]);
    w[i] = v * std::min(1.0, t * 500);
  }
  FadeTail(w, n / 5);
  return w;
}

// ---- Tones -----------------------------------------------------------------

// Sum of sine partials over a loop, each partial an integer number of cycles
// in the loop, so the loop is seamless.
Wave Additive(size_t length, const std::vector<std::pair<double, double>>& partials) {
  Wave w(length + 1);
  for (size_t i = 0; i <= length; ++i) {
    const double x = double(i) / double(length);
    double v = 0;
    for (const auto& [cycles, amp] : partials) v += amp * std::sin(TwoPi * std::round(cycles) * x + cycles * 0.37);
    w[i] = v;
  }
  return w;
}

// Saw partials of a tone of `cycles` cycles per loop up to `maxCycles`.
void AddSaw(std::vector<std::pair<double, double>>& partials, double cycles, double amp, double maxCycles,
            double brightness) {
  for (int h = 1; h * cycles <= maxCycles; ++h)
    partials.push_back({h * cycles, amp / std::pow(h, brightness)});
}

// ---- Song sets ---------------------------------------------------------------

std::vector<gdm::Sample> Song1Samples() {
  std::vector<gdm::Sample> s;
  // 1 kick: deep, long boom.
  {
    Wave w = Kick(RateMid, 0.55, 220, 42, 28, 0.5, 11);
    Normalize(w, 0.97);
    s.push_back(OneShot("boom kick", w, RateMid, 64));
  }
  // 2 snare.
  {
    Wave w = Snare(RateMid, 0.36, 190, 11, 0.7, 23);
    Normalize(w, 0.95);
    s.push_back(OneShot("snare", w, RateMid, 60));
  }
  // 3 big hit: boom, crash and a minor chord stab together.
  {
    const int rate = RateMid;
    Wave kick = Kick(rate, 2.0, 160, 38, 18, 0.8, 31);
    Wave crash = Crash(rate, 2.0, 37);
    Wave w(kick.size());
    double ph[4] = {0, 0, 0, 0};
    const double chord[4] = {C4 / 2, C4 / 2 * 1.189, C4 / 2 * 1.498, C4};
    LowPass lp(2500, rate);
    for (size_t i = 0; i < w.size(); ++i) {
      const double t = double(i) / rate;
      double stab = 0;
      for (int k = 0; k < 4; ++k) {
        ph[k] += chord[k] * (1 + 0.003 * k) / rate;
        stab += SawWave(std::fmod(ph[k], 1.0), 12);
      }
      stab = lp.Step(stab) * 0.35 * std::exp(-t * 1.5);
      w[i] = std::tanh(1.3 * (0.9 * kick[i] + 0.6 * crash[i] + stab));
    }
    Normalize(w, 0.98);
    FadeTail(w, w.size() / 5);
    s.push_back(OneShot("big hit", w, rate, 64));
  }
  // 4 pad: dark detuned saws, C root, loop of 16384 samples at 16726 Hz.
  {
    const size_t length = 16384;
    const double root = 256;  // cycles of C4 (16726 / 64 Hz) in the loop: 16384 / 64
    std::vector<std::pair<double, double>> partials;
    for (double detune : {-1.0, 0.0, 1.0}) {
      AddSaw(partials, root / 2 + detune, 0.5, 2400, 1.6);   // C3
      AddSaw(partials, root * 0.75 + detune, 0.35, 2400, 1.7);  // G3
      AddSaw(partials, root + detune, 0.3, 2400, 1.8);       // C4
    }
    Wave w = Additive(length, partials);
    Saturate(w, 1.8);
    Normalize(w, 0.95);
    s.push_back(Looped("dark pad", w, 0, length, RateHigh, 48));
  }
  // 5 choir: vowel "aah" on a minor chord, formants on detuned pulses.
  {
    const size_t length = 16384;
    const double root = 256;
    std::vector<std::pair<double, double>> partials;
    const double formants[3][2] = {{730, 1.0}, {1090, 0.5}, {2440, 0.25}};
    for (double ratio : {1.0, 1.1875, 1.5, 2.0}) {  // C Eb G C
      for (double detune : {-1.0, 1.0}) {
        const double cycles = std::round(root * ratio) + detune;
        const double hz = cycles * RateHigh / double(length);
        for (int h = 1; h * cycles < 4000; ++h) {
          double amp = 0;
          for (auto& f : formants) amp += f[1] / (1 + std::pow((h * hz - f[0]) / 120, 2));
          partials.push_back({h * cycles, 0.25 * amp / std::sqrt(h)});
        }
      }
    }
    Wave w = Additive(length, partials);
    Saturate(w, 1.8);
    Normalize(w, 0.95);
    s.push_back(Looped("choir chord", w, 0, length, RateHigh, 50));
  }
  // 6 bell sting: FM-like inharmonic partials, decaying.
  {
    const int rate = RateHigh;
    const size_t n = size_t(0.62 * rate);
    Wave w(n);
    const double partials[][3] = {{1.0, 1.0, 2.2}, {2.0, 0.5, 3.5}, {2.76, 0.4, 5}, {5.4, 0.25, 8}, {8.93, 0.12, 12}};
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      double v = 0;
      for (auto& p : partials) v += p[1] * std::sin(TwoPi * C4 * p[0] * t) * std::exp(-t * p[2]);
      w[i] = v * std::min(1.0, t * 400);
    }
    Normalize(w, 0.95);
    FadeTail(w, n / 5);
    s.push_back(OneShot("glass bell", w, rate, 56));
  }
  // 7 riser noise: a looped band of noise, swept up by portamento.
  {
    const size_t length = 8192;
    Wave w = NoiseLoop(length, RateMid, 1500, 1.8, 71);
    Normalize(w, 0.9);
    s.push_back(Looped("riser noise", w, 0, length, RateMid, 40));
  }
  return s;
}

std::vector<gdm::Sample> Song2Samples() {
  std::vector<gdm::Sample> s;
  auto add = [&](const std::string& name, Wave w, int rate, int volume) {
    Normalize(w, 0.97);
    s.push_back(OneShot(name, w, rate, volume));
  };
  // 1-5: drums, short and at low rates: this module is small.
  add("kick", Kick(RateLow, 0.20, 200, 50, 38, 0.6, 101), RateLow, 64);
  add("snare", Snare(RateMid, 0.16, 210, 24, 0.65, 102), RateMid, 56);
  add("closed hat", Hat(RateHigh, 0.04, 80, 103), RateHigh, 36);
  add("open hat", Hat(RateMid, 0.10, 22, 104), RateMid, 30);
  add("clap", Clap(RateMid, 0.11, 105), RateMid, 50);
  // 6 bass: saw and sine, two cycles of 32 samples at 8363 Hz.
  {
    Wave w(64 + 1);
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = 0.6 * SawWave(std::fmod(i / 32.0, 1.0), 9) + 0.5 * std::sin(TwoPi * i / 32.0);
    Normalize(w, 0.97);
    s.push_back(Looped("bass", w, 0, 64, RateLow, 60));
  }
  // 7 square lead, 8 saw lead: two cycles of 64 samples at 16726 Hz.
  {
    Wave w(128 + 1);
    for (size_t i = 0; i < w.size(); ++i) w[i] = PulseWave(std::fmod(i / 64.0, 1.0), 0.5, 13);
    Normalize(w, 0.85);
    s.push_back(Looped("square lead", w, 0, 128, RateHigh, 40));
  }
  {
    Wave w(128 + 1);
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = SawWave(std::fmod(i / 64.0, 1.0), 18) + 0.3 * PulseWave(std::fmod(i / 64.0, 1.0), 0.25, 10);
    Normalize(w, 0.85);
    s.push_back(Looped("saw lead", w, 0, 128, RateHigh, 40));
  }
  // 9 minor pad chord, 10 major pad chord: detuned saws, C root, 32
  // cycles of the root in a 1024-sample loop at 8363 Hz.
  for (int major = 0; major < 2; ++major) {
    std::vector<std::pair<double, double>> partials;
    const double third = major ? 40 : 38, fifth = 48, root = 32;
    for (double detune : {0.0, 1.0}) {
      AddSaw(partials, root + detune, 0.5, 300, 1.5);
      AddSaw(partials, third + detune, 0.4, 300, 1.6);
      AddSaw(partials, fifth + detune, 0.4, 300, 1.6);
      AddSaw(partials, root * 2 - detune, 0.25, 300, 1.8);
    }
    Wave w = Additive(1024, partials);
    Saturate(w, 1.5);
    Normalize(w, 0.95);
    s.push_back(Looped(major ? "major pad" : "minor pad", w, 0, 1024, RateLow, 36));
  }
  // 11 crash.
  add("crash", Crash(RateMid, 0.32, 111), RateMid, 44);
  // 12 tom.
  add("tom", Tom(RateLow, 0.16, 130, 112), RateLow, 54);
  // 13 sweep: a band of noise in a short loop, raised by portamento.
  {
    Wave w = NoiseLoop(512, RateMid, 2200, 2.0, 113);
    Normalize(w, 0.8);
    s.push_back(Looped("sweep", w, 0, 512, RateMid, 30));
  }
  // 14 bell: inharmonic partials, decaying; it sounds an octave above its
  // note (C-4 gives C5), so that it keeps its length in the upper octaves.
  add("bell", Bell(RateMid, 0.18, 114), RateMid, 46);
  // 15 choir "ah": four cycles of 64 samples at 16726 Hz.
  {
    std::vector<std::pair<double, double>> partials;
    const double formants[3][2] = {{730, 1.0}, {1090, 0.5}, {2440, 0.2}};
    for (int h = 1; h * C4 < 4000; ++h) {
      double amp = 0;
      for (auto& f : formants) amp += f[1] / (1 + std::pow((h * C4 - f[0]) / 150, 2));
      partials.push_back({4.0 * h, amp / std::sqrt(h) + 0.05 / h});
    }
    Wave w = Additive(256, partials);
    Normalize(w, 0.85);
    s.push_back(Looped("choir", w, 0, 256, RateHigh, 40));
  }
  // 16 zap: a falling square, the flash hit.
  {
    const int rate = RateMid;
    const size_t n = size_t(0.09 * rate);
    Wave w(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      phase += (1800 * std::exp(-t * 30) + 90) / rate;
      w[i] = (std::fmod(phase, 1.0) < 0.5 ? 1 : -1) * std::exp(-t * 14);
    }
    add("zap", w, rate, 44);
  }
  // 17 sub: one sine cycle of 32 samples, under the bass in the drops.
  {
    Wave w(32 + 1);
    for (size_t i = 0; i < w.size(); ++i) w[i] = std::sin(TwoPi * i / 32.0);
    Normalize(w, 0.97);
    s.push_back(Looped("sub", w, 0, 32, RateLow, 60));
  }
  // 18 reverse cymbal: noise swelling into the downbeat.
  {
    Wave w = Crash(RateLow, 0.28, 118);
    std::reverse(w.begin(), w.end());
    add("reverse cymbal", w, RateLow, 40);
  }
  return s;
}

}  // namespace

std::vector<gdm::Sample> SynthesizeSamples(const std::string& set) {
  if (set == "song1") return Song1Samples();
  if (set == "song2") return Song2Samples();
  throw std::runtime_error("unknown sample set '" + set + "'");
}
