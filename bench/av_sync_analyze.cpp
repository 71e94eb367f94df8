// Analysis of an A/V recording (bench/av_sync.sh): a grab of a patch of the
// window and the sink's monitor, both stamped with the wall clock.
//
//   av_sync_analyze probe REC [LATE]
//   av_sync_analyze show REC MODULE FLASHES BIAS_MS
//
// REC is the prefix of the files the script extracts from the recording:
//   REC.packets  one line per packet: stream (0 video, 1 audio), pts, size
//   REC.video    the video frames, 8-bit grey, one after the other
//   REC.audio    the audio, 16-bit interleaved
//   REC.form     "VIDEO_TIMEBASE_DEN FRAME_BYTES AUDIO_RATE CHANNELS AUDIO_TIMEBASE_DEN"
//                (time bases 1/DEN s)
//
// probe: the clicks of av_sync_probe against its white flashes: prints the
// recording's bias (picture minus sound of a player without error). LATE, the
// probe's output when it watched a monitor, says how late each flash was; the
// bias is then each flash's picture minus sound less its lateness.
// show: the word flashes against the rows they belong to. FLASHES lists
// "order:row" positions of the second song; MODULE is that song. The sound
// time of a row is found by matching the recording against the song rendered
// here, with the row starts known to the frame; the bias is subtracted.
//
// A picture change is placed midway between the last grab before it and the
// first grab that shows it.
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "av_sync_analyze: %s\n", message.c_str());
  std::exit(1);
}

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

struct Recording {
  std::vector<double> frameTimes;  // s, per video frame
  std::vector<double> brightness;  // 0 to 255, per video frame
  std::vector<float> audio;        // mono (mean of the channels)
  int rate = 0;
  struct Packet {
    double frame, time;  // first audio frame, its wall time
  };
  std::vector<Packet> packets;
};

Recording Load(const std::string& prefix) {
  Recording rec;
  std::ifstream form(prefix + ".form");
  int64_t videoDen = 0, audioDen = 0;
  size_t frameBytes = 0;
  int channels = 0;
  if (!(form >> videoDen >> frameBytes >> rec.rate >> channels >> audioDen) || videoDen <= 0 || frameBytes == 0 ||
      rec.rate <= 0 || channels <= 0 || audioDen <= 0)
    Fail("bad " + prefix + ".form");

  std::ifstream packets(prefix + ".packets");
  if (!packets) Fail("cannot read " + prefix + ".packets");
  std::vector<int64_t> videoPts;
  std::vector<std::pair<int64_t, int64_t>> audioPackets;  // pts, first frame
  int64_t audioFrames = 0;
  std::string line;
  while (std::getline(packets, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    int stream = -1;
    int64_t pts = 0, size = 0;
    if (!(fields >> stream >> pts >> size)) continue;
    if (stream == 0) {
      videoPts.push_back(pts);
    } else if (stream == 1) {
      audioPackets.push_back({pts, audioFrames});
      audioFrames += size / (2 * channels);
    }
  }
  if (videoPts.size() < 2 || audioPackets.size() < 20) Fail("recording too short");

  const std::vector<char> video = ReadAll(prefix + ".video");
  if (video.size() / frameBytes != videoPts.size()) Fail("video frames and packets differ in number");
  // Times in microseconds from the first video frame, so that the doubles
  // stay exact.
  auto micros = [](int64_t pts, int64_t den) { return int64_t(__int128(pts) * 1'000'000 / den); };
  const int64_t zero = micros(videoPts[0], videoDen);
  for (size_t i = 0; i < videoPts.size(); ++i) {
    rec.frameTimes.push_back(double(micros(videoPts[i], videoDen) - zero) / 1e6);
    int64_t sum = 0;
    for (size_t j = 0; j < frameBytes; ++j) sum += uint8_t(video[i * frameBytes + j]);
    rec.brightness.push_back(double(sum) / double(frameBytes));
  }

  const std::vector<char> audio = ReadAll(prefix + ".audio");
  const size_t frames = audio.size() / size_t(2 * channels);
  rec.audio.resize(frames);
  const auto* samples = reinterpret_cast<const int16_t*>(audio.data());
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += samples[i * channels + c];
    rec.audio[i] = sum / float(channels) / 32768.0f;
  }

  // Audio packets carry the wall time of their first frame (smoothed by the
  // grabber); the first second or so is unsettled, so the first two seconds
  // are not used.
  for (const auto& [pts, first] : audioPackets)
    if (double(first) / rec.rate >= 2.0) rec.packets.push_back({double(first), double(micros(pts, audioDen) - zero) / 1e6});
  if (rec.packets.size() < 20) Fail("audio too short");
  return rec;
}

// The wall time of an audio frame: a straight line fitted to the packets
// within 3 s of it. The sound's clock need not run at the wall clock's rate
// (a null sink's does not quite), hence the slope; `spreadMs` receives the
// largest distance of a packet from the line.
double AudioTime(const Recording& rec, double frame, double* spreadMs = nullptr) {
  const double window = 3.0 * rec.rate;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& p : rec.packets) {
    if (std::fabs(p.frame - frame) > window) continue;
    const double x = (p.frame - frame) / rec.rate, y = p.time;
    n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  if (n < 10) Fail("too few audio packets near frame " + std::to_string(int64_t(frame)));
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), at = (sy - slope * sx) / n;
  if (spreadMs) {
    double spread = 0;
    for (const auto& p : rec.packets)
      if (std::fabs(p.frame - frame) <= window)
        spread = std::max(spread, std::fabs(p.time - at - slope * (p.frame - frame) / rec.rate));
    *spreadMs = std::max(*spreadMs, spread * 1000);
  }
  return at;
}

// The time the patch turned white nearest to `at`, within `reach` seconds,
// or NAN: midway between the last dark grab and the first bright one.
double WhiteOnset(const Recording& rec, double at, double reach) {
  auto first = std::lower_bound(rec.frameTimes.begin(), rec.frameTimes.end(), at - reach);
  double best = NAN;
  for (size_t i = size_t(first - rec.frameTimes.begin()); i < rec.frameTimes.size() && rec.frameTimes[i] < at + reach;
       ++i) {
    if (i > 0 && rec.brightness[i] > 128 && rec.brightness[i - 1] <= 128) {
      const double onset = (rec.frameTimes[i - 1] + rec.frameTimes[i]) / 2;
      if (std::isnan(best) || std::fabs(onset - at) < std::fabs(best - at)) best = onset;
    }
  }
  return best;
}

struct Summary {
  double mean = 0, min = 0, max = 0;
};

Summary Summarize(const std::vector<double>& values) {
  Summary s{0, values[0], values[0]};
  for (double v : values) {
    s.mean += v;
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
  }
  s.mean /= double(values.size());
  return s;
}

// The probe's "late_ms L" lines, in ms.
std::vector<double> ReadLateness(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<double> late;
  std::string word;
  double value = 0;
  while (in >> word >> value)
    if (word == "late_ms") late.push_back(value);
  return late;
}

int RunProbe(const std::string& prefix, const std::string& latePath) {
  const Recording rec = Load(prefix);
  const std::vector<double> late = latePath.empty() ? std::vector<double>() : ReadLateness(latePath);
  // Click onsets: the first frame above half the click's level after silence.
  std::vector<double> clicks;
  double spreadMs = 0;
  const size_t gap = size_t(rec.rate / 10);
  for (size_t i = 0; i < rec.audio.size(); ++i) {
    if (std::fabs(rec.audio[i]) > 0.4f) {
      clicks.push_back(AudioTime(rec, double(i), &spreadMs));
      i += gap;
    }
  }
  if (!latePath.empty() && late.size() != clicks.size())
    Fail("the probe made " + std::to_string(late.size()) + " flashes; the recording holds " +
         std::to_string(clicks.size()) + " clicks");
  std::vector<double> errors;
  for (size_t k = 0; k < clicks.size(); ++k) {
    double onset = WhiteOnset(rec, clicks[k], 0.15);
    if (std::isnan(onset)) continue;
    errors.push_back((onset - clicks[k]) * 1000 - (late.empty() ? 0 : late[k]));
  }
  if (errors.size() < clicks.size() / 2 || errors.size() < 5)
    Fail("the probe's flashes were not found (" + std::to_string(errors.size()) + " of " +
         std::to_string(clicks.size()) + " clicks)");
  // The bias is the median: a click that the grabber caught late (it
  // sometimes pauses) does not move it.
  const Summary s = Summarize(errors);
  std::vector<double> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                          : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("probe: %zu clicks, picture minus sound median %.2f ms, mean %.2f (%.2f to %.2f), audio stamps within %.2f ms\n",
              errors.size(), median, s.mean, s.min, s.max, spreadMs);
  std::printf("bias_ms %.3f\n", median);
  return 0;
}

struct Flash {
  int order, row;
  int64_t frame = -1;  // first frame of the row in the rendered song
};

std::vector<Flash> ParseFlashes(const std::string& list) {
  std::vector<Flash> flashes;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    int order = 0, row = 0;
    if (std::sscanf(item.c_str(), "%d:%d", &order, &row) != 2) Fail("bad flash position " + item);
    flashes.push_back({order, row});
  }
  if (flashes.empty()) Fail("no flashes");
  return flashes;
}

// Renders the song from its start up to the last flash's row (and a second
// more), frame by frame, noting the first frame of each flash's row.
std::vector<float> RenderSong(const std::string& path, int rate, std::vector<Flash>& flashes) {
  const std::vector<char> bytes = ReadAll(path);
  std::ostringstream log;
  openmpt::module module(bytes.data(), bytes.size(), log);
  module.ctl_set_integer("dither", 0);
  std::vector<float> mono;
  size_t next = 0;
  int64_t stopAt = -1;
  int lastOrder = -1, lastRow = -1;
  float frame[2];
  for (int64_t f = 0;; ++f) {
    if (module.read_interleaved_stereo(rate, 1, frame) != 1) break;
    mono.push_back((frame[0] + frame[1]) / 2);
    const int order = module.get_current_order(), row = module.get_current_row();
    if (order != lastOrder || row != lastRow) {
      for (Flash& flash : flashes)
        if (flash.frame < 0 && flash.order == order && flash.row == row) flash.frame = f, ++next;
      lastOrder = order;
      lastRow = row;
    }
    if (next == flashes.size() && stopAt < 0) stopAt = f + rate;
    if (f == stopAt) break;
  }
  for (const Flash& flash : flashes)
    if (flash.frame < 0) Fail("the song never reaches " + std::to_string(flash.order) + ":" + std::to_string(flash.row));
  return mono;
}

// Energy envelope in blocks of `block` frames.
std::vector<double> Envelope(const std::vector<float>& audio, size_t block) {
  std::vector<double> envelope(audio.size() / block);
  for (size_t b = 0; b < envelope.size(); ++b) {
    double sum = 0;
    for (size_t i = 0; i < block; ++i) sum += double(audio[b * block + i]) * audio[b * block + i];
    envelope[b] = std::sqrt(sum / double(block));
  }
  return envelope;
}

// Normalized correlation of song[songAt + i] with rec[recAt + i], i < length.
double Correlation(const std::vector<float>& song, int64_t songAt, const std::vector<float>& rec, int64_t recAt,
                   int64_t length) {
  double sxy = 0, sxx = 0, syy = 0;
  for (int64_t i = 0; i < length; ++i) {
    const double x = song[size_t(songAt + i)], y = rec[size_t(recAt + i)];
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

int RunShow(const std::string& prefix, const std::string& modulePath, const std::string& flashList, double biasMs) {
  const Recording rec = Load(prefix);
  std::vector<Flash> flashes = ParseFlashes(flashList);
  const std::vector<float> song = RenderSong(modulePath, rec.rate, flashes);

  // Coarse: where the song lies in the recording, by the energy envelopes
  // (10 ms blocks) over the stretch that holds the flashes.
  const size_t block = size_t(rec.rate / 100);
  const std::vector<double> songEnv = Envelope(song, block), recEnv = Envelope(rec.audio, block);
  const size_t from = size_t(flashes.front().frame) / block, to = std::min(songEnv.size(), size_t(flashes.back().frame) / block + 50);
  double best = -1;
  int64_t coarse = 0;  // recording frame = song frame + coarse
  for (int64_t lag = -int64_t(from); lag + int64_t(to) <= int64_t(recEnv.size()); ++lag) {
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t b = from; b < to; ++b) {
      const double x = songEnv[b], y = recEnv[size_t(int64_t(b) + lag)];
      sxy += x * y;
      sxx += x * x;
      syy += y * y;
    }
    const double c = sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
    if (c > best) best = c, coarse = lag * int64_t(block);
  }
  if (best < 0.8) Fail("the song is not found in the recording (envelope match " + std::to_string(best) + ")");

  // Fine: each flash's row, matched sample by sample over 50 ms before to
  // 100 ms after the row start, within 30 ms of where the last one was found
  // (an underrun moves the song on in the recording); failing that, within
  // 300 ms. A flash whose sound does not match is left out and counted.
  const int64_t before = rec.rate / 20, after = rec.rate / 10;
  auto match = [&](int64_t songAt, int64_t around, int64_t search, int64_t& lag) {
    double bestC = -2;
    for (int64_t l = around - search; l <= around + search; ++l) {
      const int64_t recAt = songAt + l;
      if (recAt < 0 || recAt + before + after > int64_t(rec.audio.size())) continue;
      const double c = Correlation(song, songAt, rec.audio, recAt, before + after);
      if (c > bestC) bestC = c, lag = l;
    }
    return bestC;
  };
  std::vector<double> errors;
  double worstMatch = 1, spreadMs = 0;
  int unmatched = 0;
  int64_t lastLag = coarse;
  std::printf("flash  order:row  picture-sound ms  sound match\n");
  for (size_t k = 0; k < flashes.size(); ++k) {
    const Flash& flash = flashes[k];
    const int64_t songAt = flash.frame - before;
    int64_t lag = lastLag;
    double c = match(songAt, lastLag, rec.rate * 3 / 100, lag);
    if (c < 0.9) c = match(songAt, lastLag, rec.rate * 3 / 10, lag);
    if (c < -1) Fail("flash " + std::to_string(k + 1) + " lies outside the recording");
    if (c < 0.9) {
      std::printf("%5zu  %5d:%-3d  %16s  %.3f\n", k + 1, flash.order, flash.row, "-", c);
      ++unmatched;
      continue;
    }
    lastLag = lag;
    worstMatch = std::min(worstMatch, c);
    const double sound = AudioTime(rec, double(flash.frame + lag), &spreadMs);
    // Flashes come about 0.5 s apart.
    const double picture = WhiteOnset(rec, sound, 0.2);
    if (std::isnan(picture)) Fail("no white picture near flash " + std::to_string(k + 1));
    const double error = (picture - sound) * 1000 - biasMs;
    errors.push_back(error);
    std::printf("%5zu  %5d:%-3d  %16.2f  %.3f\n", k + 1, flash.order, flash.row, error, c);
  }
  if (errors.empty()) Fail("no flash's sound matched the song");
  if (unmatched > 0)
    std::printf("%d flashes left out: their sound in the recording does not match the song (a glitch)\n", unmatched);
  const Summary s = Summarize(errors);
  std::printf("sound matched to the song: correlation %.3f or better; audio stamps within %.2f ms; bias %.2f ms subtracted\n",
              worstMatch, spreadMs, biasMs);
  std::printf("picture minus sound over %zu flashes: mean %.2f ms, min %.2f, max %.2f, range %.2f\n", errors.size(),
              s.mean, s.min, s.max, s.max - s.min);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "probe" && (argc == 3 || argc == 4)) return RunProbe(argv[2], argc == 4 ? argv[3] : "");
  if (mode == "show" && argc == 6) return RunShow(argv[2], argv[3], argv[4], std::atof(argv[5]));
  std::fprintf(stderr, "usage: av_sync_analyze probe REC [LATE] | show REC MODULE FLASHES BIAS_MS\n");
  return 2;
}
