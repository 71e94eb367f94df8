// The generated songs read back by libopenmpt and libxmp, and the GDM writer
// and score notation they are made with.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "songs/samples.h"
#include "songs/score.h"
#include "songs/gdm_writer.h"
#include "tests/support/files.h"

#ifdef QUOX_HAVE_XMP
#include <xmp.h>
#endif

namespace {

// Checks the two generated GDM modules at four levels: raw header bytes, the values libopenmpt and
// (if built in) libxmp report, playback row by row, and a fresh generation from the score text.
// The parameterized tests share a table of expected values and read the module from the build
// directory on each use, so they need the songs generated first but no order among themselves. The
// remaining tests stand apart: the writer is given small modules built in memory, the render_song
// program is run through the shell, and the score parser reads short texts.
struct SongCase {
  const char* name;
  const char* module;  // under the build directory
  const char* score;   // under the source directory
  // Exact length of the module. The score carries a size of its own that is passed to the writer,
  // and the two must agree or GenerationIsDeterministic fails.
  uint32_t size;
  int channels;
  std::vector<uint8_t> orders;
  // Counts the stored patterns, not those played: song 1 stores 4, though its order list holds
  // just pattern 3.
  int patterns;
  int samples;
  // On a scale where 64 is full volume, so song 2's 48 is reported by libopenmpt as 48 / 64 =
  // 0.75.
  int masterVolume;
};

// A score edit that changes the size, channels, orders, patterns or samples must be carried over
// here, since each value is compared with the file and with the readers.
const SongCase SongCases[] = {
    {"song1", "/generated/module1.gdm", "/songs/song1.score", 85169, 6, {3}, 4, 7, 64},
    {"song2", "/generated/module2.gdm", "/songs/song2.score", 31960, 9,
     {0, 1, 2, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 16, 15, 17}, 18, 18, 48},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the song's name in place
// of a dump of the struct's bytes.
void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

class SongTest : public testing::TestWithParam<SongCase> {
 protected:
  // Converts to unsigned bytes so that values above 127, such as the 255 of an unused channel,
  // compare as expected.
  std::vector<uint8_t> Module() const {
    const std::string bytes = ReadFile(std::string(QUOX_BINARY_DIR) + GetParam().module);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
};

TEST_P(SongTest, HeaderHoldsTheSongValues) {
  const SongCase& c = GetParam();
  const std::vector<uint8_t> m = Module();
  // Asserted first because the fixed offsets below are indexed without a bounds check.
  ASSERT_EQ(m.size(), c.size);
  EXPECT_EQ(0, std::memcmp(m.data(), "GDM\xFE", 4));
  EXPECT_EQ(0, std::memcmp(m.data() + 68, "\r\n\x1A" "GMFS", 7));
  EXPECT_EQ(m[75], 1);
  EXPECT_EQ(m[76], 0);
  for (int ch = 0; ch < 32; ++ch) {
    // Unused channels carry 255. With 6 channels, bytes 81 to 86 hold pans of 0 to 15 and bytes 87
    // to 112 hold 255.
    if (ch < c.channels) EXPECT_LE(m[81 + ch], 15) << "pan of channel " << ch + 1;
    else EXPECT_EQ(m[81 + ch], 255) << "pan of channel " << ch + 1;
  }
  EXPECT_EQ(m[113], c.masterVolume);
  EXPECT_EQ(m[114], 6);
  EXPECT_EQ(m[115], 125);
  EXPECT_EQ(ReadLe16(m, 116), 3u);
  // The three counts are stored less one: song 2's 21 order positions appear as 20.
  EXPECT_EQ(m[122] + 1, int(c.orders.size()));
  EXPECT_EQ(m[127] + 1, c.patterns);
  EXPECT_EQ(m[136] + 1, c.samples);
  const uint32_t orderOffset = ReadLe32(m, 118);
  // Must hold before the next line builds a range from an offset read out of the file.
  ASSERT_LE(orderOffset + c.orders.size(), m.size());
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + orderOffset, m.begin() + orderOffset + c.orders.size()), c.orders);
  // Order list, sample headers, patterns, sample data, in that order.
  EXPECT_LT(orderOffset, ReadLe32(m, 128));
  EXPECT_LT(ReadLe32(m, 128), ReadLe32(m, 123));
  EXPECT_LT(ReadLe32(m, 123), ReadLe32(m, 132));
}

// Every sample flags its default volume (libopenmpt plays it at 0 otherwise),
// is 8-bit, and its data and loop lie inside the file.
TEST_P(SongTest, SampleHeadersAreSound) {
  const SongCase& c = GetParam();
  const std::vector<uint8_t> m = Module();
  const uint32_t headers = ReadLe32(m, 128);
  // The test takes no data position from a sample header; it finds a sample's data by adding up
  // the lengths of the samples before it, starting here.
  uint32_t data = ReadLe32(m, 132);
  for (int s = 0; s < c.samples; ++s) {
    const size_t h = headers + 62 * size_t(s);
    const uint32_t length = ReadLe32(m, h + 45), loopStart = ReadLe32(m, h + 49), loopEnd = ReadLe32(m, h + 53);
    const uint8_t flags = m[h + 57];
    EXPECT_TRUE(flags & 0x04) << "sample " << s + 1;
    EXPECT_FALSE(flags & 0x02) << "sample " << s + 1;
    EXPECT_GT(length, 0u) << "sample " << s + 1;
    if (flags & 0x01) {
      EXPECT_LT(loopStart, loopEnd) << "sample " << s + 1;
      EXPECT_LE(loopEnd, length) << "sample " << s + 1;
      // The two readers end the loop one sample apart (libopenmpt before
      // loopEnd - 1, libxmp before loopEnd): the last sample repeats the first
      // of the loop, and the join is no steeper than the wave inside the loop,
      // so neither reader clicks there.
      const uint8_t* d = m.data() + data;
      EXPECT_EQ(d[loopEnd - 1], d[loopStart]) << "sample " << s + 1;
      int steepest = 0;
      // The bound leaves out the step onto the repeated last sample. For a loop from 0 to 5 it
      // measures the steps 0-1, 1-2 and 2-3; the join tested next is then from sample 3 back to
      // sample 0.
      for (uint32_t i = loopStart; i + 2 < loopEnd; ++i) steepest = std::max(steepest, std::abs(d[i + 1] - d[i]));
      EXPECT_LE(std::abs(d[loopStart] - d[loopEnd - 2]), steepest) << "sample " << s + 1;
    }
    // Runs for unlooped samples too, or later samples would be looked up at the wrong place.
    data += length;
  }
  EXPECT_LE(data, m.size());
}

TEST_P(SongTest, OpenmptReadsTheHeaderValues) {
  const SongCase& c = GetParam();
  const std::vector<uint8_t> m = Module();
  // The extended module class is needed for the interactive interface, through which the global
  // volume is read below.
  openmpt::module_ext mod(m.data(), m.size());
  EXPECT_EQ(mod.get_num_channels(), c.channels);
  EXPECT_EQ(mod.get_num_orders(), int(c.orders.size()));
  EXPECT_EQ(mod.get_num_patterns(), c.patterns);
  EXPECT_EQ(mod.get_num_samples(), c.samples);
  // At tempo 125 a tick lasts 2.5 / 125 = 0.02 s, so 6 ticks make a row of 0.12 s and 64 rows a
  // pattern of 7.68 s, the figure behind the duration check below.
  EXPECT_EQ(mod.get_current_speed(), 6);
  EXPECT_EQ(mod.get_current_tempo(), 125);
  auto* interactive = static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
  ASSERT_NE(interactive, nullptr);
  EXPECT_DOUBLE_EQ(interactive->get_global_volume(), c.masterVolume / 64.0);
  EXPECT_EQ(mod.get_metadata("originaltype"), "s3m");
  for (size_t o = 0; o < c.orders.size(); ++o) EXPECT_EQ(mod.get_order_pattern(int(o)), c.orders[o]);
  for (int p = 0; p < c.patterns; ++p) EXPECT_EQ(mod.get_pattern_num_rows(p), 64);
  // One pass of the order list at 0.12 s a row.
  EXPECT_NEAR(mod.get_duration_seconds(), 7.68 * c.orders.size(), 0.005);
}

// Playing one pass, every order position shows rows 0 to 63 in turn, each
// row 0.12 s long, at speed 6 and tempo 125 throughout.
TEST_P(SongTest, OpenmptPlaysEveryRowAtTheShowsPace) {
  const SongCase& c = GetParam();
  const std::vector<uint8_t> m = Module();
  openmpt::module mod(m.data(), m.size());
  const int rate = 8000;
  const size_t step = 40;  // 5 ms
  std::vector<int16_t> buffer(step);
  int expectedOrder = 0, expectedRow = 0;
  size_t frames = 0, rowStart = 0;
  // Starts at 1 because order 0, row 0 is the expected position from the outset and so never shows
  // up as a change.
  int rowsSeen = 1;
  while (true) {
    // A row is 960 frames, or 24 of these reads, so no row can pass unseen between two looks at
    // the position.
    const size_t got = mod.read(rate, step, buffer.data());
    if (got == 0) break;
    frames += got;
    ASSERT_EQ(mod.get_current_speed(), 6);
    ASSERT_EQ(mod.get_current_tempo(), 125);
    const int order = mod.get_current_order(), row = mod.get_current_row();
    if (order == expectedOrder && row == expectedRow) continue;
    // Has to come before the expected position advances: after the last row the next change leads
    // back to the start, and the asserts below would take it for a wrong order.
    if (rowsSeen == int(c.orders.size()) * 64) break;  // wrapped to the start
    ++expectedRow;
    if (expectedRow == 64) {
      expectedRow = 0;
      ++expectedOrder;
    }
    ASSERT_EQ(order, expectedOrder) << "after row " << expectedRow;
    ASSERT_EQ(row, expectedRow) << "in order " << expectedOrder;
    // Row changes come every 0.12 s, to within the 5 ms step.
    ASSERT_NEAR(double(frames - rowStart) / rate, 0.12, 0.0051);
    // Taken at the end of the read that showed the change, hence up to one step late; the
    // tolerance above is just over one step.
    rowStart = frames;
    ++rowsSeen;
  }
  EXPECT_EQ(rowsSeen, int(c.orders.size()) * 64);
}

// Rendered with libopenmpt's default gain: no clipping, a healthy level, and
// no stretch of silence. Song 1 is measured over the rows the show plays
// (0 to 60), song 2 over its whole pass.
TEST_P(SongTest, MixIsLoudButNeverClips) {
  const SongCase& c = GetParam();
  const std::vector<uint8_t> m = Module();
  openmpt::module mod(m.data(), m.size());
  const int rate = 22050;
  // A single order position identifies song 1, whose 61 rows give 7.32 s.
  const double seconds = c.orders.size() == 1 ? 61 * 0.12 : mod.get_duration_seconds();
  // The frame count is truncated before it is doubled, so the buffer holds whole stereo frames.
  std::vector<int16_t> pcm(size_t(seconds * rate) * 2);
  size_t done = 0;
  // Here done counts frames while the buffer counts single samples, hence the factor of 2.
  while (done * 2 < pcm.size()) {
    const size_t got = mod.read_interleaved_stereo(rate, std::min<size_t>(4096, pcm.size() / 2 - done),
                                                   pcm.data() + done * 2);
    // Ends the loop if the song stops early; the assert that follows then reports the short
    // rendering.
    if (got == 0) break;
    done += got;
  }
  ASSERT_EQ(done * 2, pcm.size());
  int peak = 0;
  double sum = 0;
  for (int16_t v : pcm) {
    peak = std::max(peak, std::abs(int(v)));
    sum += double(v) * v;
  }
  // Mean square relative to full scale, in decibels: an RMS of one tenth of full scale gives 10 *
  // log10(0.01) = -20, inside the accepted band.
  const double rmsDb = 10 * std::log10(sum / pcm.size() / (32768.0 * 32768.0));
  EXPECT_LT(peak, 32767) << "clipped";
  EXPECT_GT(rmsDb, -24.0);
  EXPECT_LT(rmsDb, -8.0);
  // Longest run of quarter-second windows below -45 dBFS.
  const size_t window = rate / 4;
  int quiet = 0, longestQuiet = 0;
  // A last window that is not full is left out.
  for (size_t w = 0; (w + 1) * window <= done; ++w) {
    double s = 0;
    for (size_t i = w * window * 2; i < (w + 1) * window * 2; ++i) s += double(pcm[i]) * pcm[i];
    // The small term keeps the logarithm finite for a window of pure zeros, which comes out at
    // -120 dB.
    const double db = 10 * std::log10(s / (window * 2) / (32768.0 * 32768.0) + 1e-12);
    quiet = db < -45 ? quiet + 1 : 0;
    longestQuiet = std::max(longestQuiet, quiet);
  }
  EXPECT_LE(longestQuiet, 4) << "more than a second of silence";
}

#ifdef QUOX_HAVE_XMP
// Owns the libxmp context, so that it is freed even when a failed ASSERT returns from the test
// early.
struct XmpContext {
  xmp_context ctx = xmp_create_context();
  ~XmpContext() { xmp_free_context(ctx); }
};

TEST_P(SongTest, XmpReadsTheHeaderValuesAndPace) {
  const SongCase& c = GetParam();
  std::vector<uint8_t> m = Module();
  XmpContext x;
  ASSERT_EQ(xmp_load_module_from_memory(x.ctx, m.data(), long(m.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(x.ctx, &info);
  EXPECT_EQ(info.mod->chn, c.channels);  // the channels the patterns use
  EXPECT_EQ(info.mod->len, int(c.orders.size()));
  EXPECT_EQ(info.mod->pat, c.patterns);
  EXPECT_EQ(info.mod->smp, c.samples);
  EXPECT_EQ(info.mod->spd, 6);
  EXPECT_EQ(info.mod->bpm, 125);
  // libxmp keeps no master volume of a GDM module: its global volume stays 64.
  for (size_t o = 0; o < c.orders.size(); ++o) EXPECT_EQ(info.mod->xxo[o], c.orders[o]);
  // In milliseconds: 7680 for each order position, 161280 for song 2's 21.
  EXPECT_EQ(info.seq_data[0].duration, int(7680 * c.orders.size()));

  ASSERT_EQ(xmp_start_player(x.ctx, 8000, XMP_FORMAT_MONO), 0);
  int rows = 0, lastPos = -1, lastRow = -1;
  xmp_frame_info frame;
  // Each call plays one tick, so a row spans six frames and the repeats are skipped below.
  while (xmp_play_frame(x.ctx) == 0) {
    xmp_get_frame_info(x.ctx, &frame);
    // libxmp starts the song over by itself; without this check the loop would run into a second
    // pass.
    if (frame.loop_count > 0) break;
    ASSERT_EQ(frame.speed, 6);
    ASSERT_EQ(frame.bpm, 125);
    if (frame.pos == lastPos && frame.row == lastRow) continue;
    // The running row count gives the position: row 130 must be order 2, row 2.
    ASSERT_EQ(frame.pos, rows / 64) << "row " << rows;
    ASSERT_EQ(frame.row, rows % 64) << "order " << rows / 64;
    // The time is in milliseconds and the frame time in microseconds. For row 5 the first frame
    // ends at 620, and taking off its 20 leaves 600 = 5 * 120.
    ASSERT_EQ(frame.time - frame.frame_time / 1000, rows * 120);  // time at the frame's end
    lastPos = frame.pos;
    lastRow = frame.row;
    ++rows;
  }
  EXPECT_EQ(rows, int(c.orders.size()) * 64);
  xmp_end_player(x.ctx);
  xmp_release_module(x.ctx);
}
#endif

// The same score gives the same bytes, and those of the generated file.
TEST_P(SongTest, GenerationIsDeterministic) {
  const SongCase& c = GetParam();
  const std::string text = ReadFile(std::string(QUOX_SOURCE_DIR) + c.score);
  // Parses the text anew on each call, so nothing carries over between runs. The samples must be
  // filled in before writing, because the writer checks instruments and loops against them.
  auto generate = [&] {
    Score score = ParseScore(text);
    score.module.samples = SynthesizeSamples(score.sampleSet);
    return gdm::WriteModule(score.module, score.size);
  };
  const std::vector<uint8_t> first = generate();
  EXPECT_EQ(first, generate());
  EXPECT_EQ(first, Module());
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Songs, SongTest, testing::ValuesIn(SongCases),
                         [](const testing::TestParamInfo<SongCase>& param) { return std::string(param.param.name); });

// ---- The writer -------------------------------------------------------------

gdm::Module SmallModule() {
  gdm::Module m;
  m.title = "t";
  m.panMap = {0, 15};
  m.orders = {0};
  // Two channels, to match the two entries of the pan map.
  m.patterns.emplace_back(2);
  gdm::Sample s;
  // The values differ so that the size test can recognize the second and the last byte in the
  // written file.
  s.data = {128, 200, 56, 128};
  m.samples.push_back(s);
  return m;
}

TEST(GdmWriter, PacksEventsAsTheReadersExpect) {
  gdm::Pattern p(2);
  p.At(0, 0).note = gdm::NoteByte(4, 0);  // C-4
  p.At(0, 0).instrument = 1;
  p.At(0, 1).AddEffect(gdm::SetVolume, 32);
  p.At(1, 1).note = gdm::NoteByte(2, 11);  // B-2
  p.At(1, 1).instrument = 3;
  p.At(1, 1).AddEffect(gdm::VolumeSlide, 0x04);
  p.At(1, 1).AddEffect(gdm::SetVolume, 10);
  const std::vector<uint8_t> packed = gdm::PackPattern(p);
  // Bits 0-4 of an event byte are the channel, 0x20 announces a note and 0x40 effects; a zero ends
  // the row. In row 1, 0x61 is note and effect on channel 1, and 0x2C is octave 2, semitone 11 +
  // 1. 0x2A is the volume slide with 0x20 for "another follows", and 0x4C is the set volume in
  // slot 1.
  const std::vector<uint8_t> head = {0x20, 0x41, 1, 0x41, 0x0C, 32, 0,
                                     0x61, 0x2C, 3, 0x2A, 0x04, 0x4C, 10, 0};
  // Two length bytes, the 15 above, and one zero for each of the 62 empty rows: 79, and the stored
  // length counts its own two bytes.
  ASSERT_EQ(packed.size(), 2 + head.size() + 62);
  EXPECT_EQ(ReadLe16(packed, 0), packed.size());
  EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 2, packed.begin() + 2 + head.size()), head);
  EXPECT_EQ(std::count(packed.begin() + 2 + head.size(), packed.end(), 0), 62);
}

TEST(GdmWriter, BringsTheModuleToTheTargetSize) {
  const gdm::Module m = SmallModule();
  const uint32_t natural = gdm::NaturalSize(m);
  // Header, one order, one sample header, an empty pattern with its length, and the sample data:
  // 290 bytes.
  EXPECT_EQ(natural, 157u + 1 + 62 + (2 + 64) + 4);
  for (uint32_t target : {natural, natural + 1, natural + 1000}) {
    const std::vector<uint8_t> bytes = gdm::WriteModule(m, target);
    ASSERT_EQ(bytes.size(), target);
    // The data fills the last four natural bytes, 286 to 289, so 287 holds the 200; any padding
    // must come after them.
    EXPECT_EQ(bytes[natural - 3], 200);  // the sample data ends where it should
    EXPECT_EQ(bytes[natural - 1], 128);
  }
  // A target that is too small must be refused, not met by cutting data off.
  EXPECT_THROW(gdm::WriteModule(m, natural - 1), std::runtime_error);
}

TEST(GdmWriter, RefusesModulesTheReadersWouldMisread) {
  struct Case {
    const char* what;
    void (*spoil)(gdm::Module&);
  };
  const Case cases[] = {
      {"order naming a missing pattern", [](gdm::Module& m) { m.orders = {1}; }},
      {"end mark in the order list", [](gdm::Module& m) { m.orders = {0xFF}; }},
      {"no channels", [](gdm::Module& m) { m.panMap.clear(); }},
      {"pan above 16", [](gdm::Module& m) { m.panMap[1] = 17; }},
      {"instrument beyond the samples", [](gdm::Module& m) { m.patterns[0].At(0, 0) = {0x41, 2}; }},
      {"note without semitone", [](gdm::Module& m) { m.patterns[0].At(0, 0) = {0x40, 1}; }},
      {"loop past the data", [](gdm::Module& m) { m.samples[0].loop = true, m.samples[0].loopEnd = 5; }},
      {"volume above 64", [](gdm::Module& m) { m.samples[0].volume = 65; }},
      {"title too long", [](gdm::Module& m) { m.title = std::string(33, 'x'); }},
      {"original format 0", [](gdm::Module& m) { m.originalFormat = 0; }},
      {"two effects, no set volume",
       [](gdm::Module& m) {
         // Of two effects in one cell, one has to be a set volume; this pair has none.
         m.patterns[0].At(3, 1).AddEffect(gdm::VolumeSlide, 0x10);
         m.patterns[0].At(3, 1).AddEffect(gdm::PortamentoUp, 0x04);
       }},
  };
  for (const Case& c : cases) {
    // A fresh module for each case, so that it carries one fault only.
    gdm::Module m = SmallModule();
    c.spoil(m);
    // The target is far above the module's 290 bytes, so the throw cannot come from the size.
    EXPECT_THROW(gdm::WriteModule(m, 100000), std::runtime_error) << c.what;
  }
}

// ---- render_song ---------------------------------------------------------------

// Bad arguments: status 1 and one line that names the fault; no file written.
TEST(RenderSong, RefusesBadArguments) {
  struct Case {
    const char* module;
    const char* length;
    const char* message;
  };
  // Must outlive the cases, which keep pointers into it.
  const std::string song = std::string(QUOX_BINARY_DIR) + "/generated/module2.gdm";
  const Case cases[] = {
      {song.c_str(), "abc", "render_song: bad length abc"},
      {song.c_str(), "2x", "render_song: bad length 2x"},
      {song.c_str(), "0", "render_song: bad length 0"},
      {song.c_str(), "-1", "render_song: bad length -1"},
      {song.c_str(), "nan", "render_song: bad length nan"},
      {song.c_str(), "1e12", "render_song: bad length 1e12"},
      {"/nonexistent/song.gdm", "1", "render_song: cannot read /nonexistent/song.gdm"},
      {QUOX_SOURCE_DIR "/songs/song1.score", "1", "render_song: " QUOX_SOURCE_DIR "/songs/song1.score: "},
  };
  const ScratchFolder folder;
  const std::string wav = folder.File("out.wav"), err = folder.File("err");
  for (const Case& c : cases) {
    // Otherwise a file left by one case would fail the existence check of the next.
    std::remove(wav.c_str());
    const std::string command = std::string("'") + QUOX_BINARY_DIR + "/render_song' '" + c.module + "' '" + wav +
                                "' '" + c.length + "' 2> '" + err + "'";
    const int status = std::system(command.c_str());
    // The exit status can be read only if the shell ended normally.
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    const std::string text = ReadFile(err);
    // Matches at the start of the text only, so the last case can leave the wording after the file
    // name open.
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(access(wav.c_str(), F_OK), 0) << c.length;
  }
}

// ---- The score notation -----------------------------------------------------

const char* const ScoreHead =
    "size 2000 pan 4 11 samples song2 order 0\n";

TEST(ScoreNotation, ReadsCellsHitsTransposeAndCopies) {
  // Both phrases are 4 rows long: bass*8 fills rows 0 to 31 and bass+12*8 rows 32 to 63, while
  // hits*16 fills all 64 rows of channel 2.
  const Score s = ParseScore(std::string(ScoreHead) +
                             "phrase bass i=6 v=40 C-3 . D#3:7v20/0A04 ^ \n"
                             "phrase hits i=1 n=C-4 |x.Xo\n"
                             "pattern 0\n 1: bass*8 bass+12*8\n 2: hits*16\n"
                             "pattern 1 = 0\n 2: _64\n");
  ASSERT_EQ(s.module.patterns.size(), 2u);
  const gdm::Pattern& p = s.module.patterns[0];
  EXPECT_EQ(p.At(0, 0).note, 0x31);
  EXPECT_EQ(p.At(0, 0).instrument, 6);
  EXPECT_EQ(p.At(0, 0).effect[0], gdm::SetVolume);
  EXPECT_EQ(p.At(0, 0).param[0], 40);
  EXPECT_TRUE(p.At(1, 0).IsEmpty());
  EXPECT_EQ(p.At(2, 0).note, 0x34);
  EXPECT_EQ(p.At(2, 0).instrument, 7);
  // The explicit effect takes slot 0 and moves the volume to slot 1, whereas a cell with just a
  // volume has it in slot 0.
  EXPECT_EQ(p.At(2, 0).effect[0], gdm::VolumeSlide);
  EXPECT_EQ(p.At(2, 0).param[1], 20);
  // The ^ cell sets the volume to 0 without striking a note.
  EXPECT_EQ(p.At(3, 0).note, 0);
  EXPECT_EQ(p.At(3, 0).param[0], 0);
  EXPECT_EQ(p.At(32, 0).note, 0x41);  // transposed an octave up
  EXPECT_EQ(p.At(2, 1).param[0], 64);
  EXPECT_EQ(p.At(3, 1).param[0], 40);
  // The copy keeps channel 1, while the _64 given for channel 2 replaces its hits with 64 empty
  // rows.
  const gdm::Pattern& copy = s.module.patterns[1];
  EXPECT_EQ(copy.At(32, 0).note, 0x41);
  EXPECT_TRUE(copy.At(0, 1).IsEmpty());
}

TEST(ScoreNotation, ReportsTheLineOfAFault) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"pattern 0\n 1: _60\n", "line 3: channel 1 of pattern 0 has 60 rows, not 64"},
      {"pattern 0\n 1: nothing*4\n", "line 3: unknown phrase 'nothing'"},
      {"phrase a i=1 C-4 H-4\n", "line 2: cannot read cell 'H-4'"},
      {"phrase a C-4\n", "line 2: note without instrument"},
      {"phrase a i=1 n=C-4 |x?\n", "line 2: unknown hit '?'"},
      {"pattern 0\n 3: _64\n", "line 3: '3' out of range 1-2"},
      {"pattern 1\n", "pattern 0 missing"},
      {"speed\n", "number expected"},
  };
  for (const Case& c : cases) {
    try {
      ParseScore(std::string(ScoreHead) + c.body);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for: " << c.body;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
