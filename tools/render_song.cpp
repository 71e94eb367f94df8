// render_song [--xmp] MODULE OUTPUT.wav [SECONDS]: renders a module through
// libopenmpt (or libxmp with --xmp) at 44.1 kHz, 16-bit stereo, default gain,
// for listening and measuring. With no length it renders one pass of the
// order list.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>
#ifdef QUOX_HAVE_XMP
#include <xmp.h>
#endif

#include "program/capture/wav_header.h"

// One pass (or `seconds`) through libxmp; false if it cannot load the module.
bool RenderWithXmp(std::vector<char>& bytes, double seconds, int rate, std::vector<int16_t>& pcm) {
#ifdef QUOX_HAVE_XMP
  xmp_context ctx = xmp_create_context();
  // The short circuit starts the player only on a loaded module. Format flags of 0 select libxmp's
  // default, signed 16-bit interleaved stereo.
  bool ok = xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) == 0 &&
            xmp_start_player(ctx, rate, 0) == 0;
  if (ok) {
    xmp_frame_info info;
    while (xmp_play_frame(ctx) == 0) {
      xmp_get_frame_info(ctx, &info);
      // Tested before the append, so the first frame of the repeat stays out of a single pass.
      if (seconds <= 0 && info.loop_count > 0) break;
      const int16_t* frame = static_cast<const int16_t*>(info.buffer);
      // buffer_size counts bytes: 3528 bytes are 1764 samples, or 882 stereo frames.
      pcm.insert(pcm.end(), frame, frame + info.buffer_size / 2);
      // Whole buffers are appended, so this may overshoot the requested length; main trims it.
      if (seconds > 0 && pcm.size() >= size_t(seconds * rate) * 2) break;
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
  }
  xmp_free_context(ctx);
  return ok;
#else
  (void)bytes, (void)seconds, (void)rate, (void)pcm;
  std::fprintf(stderr, "render_song: built without libxmp\n");
  return false;
#endif
}

int main(int argc, char** argv) {
  const bool useXmp = argc > 1 && std::string(argv[1]) == "--xmp";
  // Drops the option so that argv[1] is the module and argv[2] the output in both forms.
  if (useXmp) --argc, ++argv;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: render_song [--xmp] MODULE OUTPUT.wav [SECONDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "render_song: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int rate = 44100;
  double seconds = 0;
  if (argc == 4) {
    char* end = nullptr;
    // `end` stops at the first unread character, so "10s" is refused below; the negated range test
    // also refuses NaN, which fails both comparisons.
    seconds = std::strtod(argv[3], &end);
    // At most an hour: the whole render is held in memory.
    if (end == argv[3] || *end != 0 || !(seconds > 0 && seconds <= 3600)) {
      std::fprintf(stderr, "render_song: bad length %s\n", argv[3]);
      return 1;
    }
  }
  try {
    std::vector<int16_t> pcm;
    size_t done = 0;
    if (useXmp) {
      if (!RenderWithXmp(bytes, seconds, rate, pcm)) {
        std::fprintf(stderr, "render_song: libxmp cannot play %s\n", argv[1]);
        return 1;
      }
      // Cuts the overshoot, or pads with silence if playback stopped early: 1.5 seconds is 66150
      // frames, so 132300 samples.
      if (seconds > 0) pcm.resize(size_t(seconds * rate) * 2);
      done = pcm.size() / 2;
    } else {
      openmpt::module mod(bytes.data(), bytes.size());
      // Repeating without limit lets a requested length run past the song's end; otherwise the
      // module's own duration sets the length.
      if (seconds > 0) mod.set_repeat_count(-1);
      else seconds = mod.get_duration_seconds();
      const size_t frames = size_t(seconds * rate);
      pcm.resize(frames * 2);
      // Renders in pieces of at most 4096 frames: 10000 frames take 4096, 4096 and 1808. A read of
      // 0 means the song ended, and `done` then keeps the shorter length, which is what gets
      // written.
      while (done < frames) {
        const size_t got =
            mod.read_interleaved_stereo(rate, std::min<size_t>(4096, frames - done), pcm.data() + done * 2);
        if (got == 0) break;
        done += got;
      }
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    // A stereo frame takes 4 bytes, so the longest accepted SECONDS, 3600, gives 635,040,000
    // bytes, within 32 bits.
    const auto header = WavHeader(rate, 2, uint32_t(done * 4));
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(done * 4));
    if (!out) {
      std::fprintf(stderr, "render_song: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    // An openmpt::module that cannot be loaded arrives here as an exception, whereas libxmp's
    // failure comes back as false above.
    std::fprintf(stderr, "render_song: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
