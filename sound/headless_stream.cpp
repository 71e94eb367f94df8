// The headless stream: the whole program's sound from virtual time 0 at
// SinkRate, with the loaded card's output form mixed inside it.
#include <algorithm>
#include <vector>

#include "sound/engine_internal.h"

namespace engine_detail {
namespace {

// Headless stream: SinkRate stereo frames since virtual time 0, and the frames
// of the card's own rate mixed for it (card frame floor(n * rate / SinkRate)
// is heard at stream frame n).
AudioSink Sink;
int64_t StreamFrames = 0;
OutputForm CardForm{};  // rate 0: no card yet
int64_t CardFrames = 0;
int16_t CardHeld[2] = {0, 0};  // the last card frame mixed
std::vector<int16_t> StreamBuffer;
std::vector<int16_t> CardBuffer;

int64_t CardFrameAt(int64_t streamFrame, int rate) { return ScaleTruncated(streamFrame, rate, SinkRate); }

// Fills stream frames [StreamFrames, StreamFrames + count) into `out`.
void MixStreamFrames(int16_t* out, int64_t count) {
  if (Driver.loaded && (Driver.form.rate != CardForm.rate || Driver.form.channels != CardForm.channels ||
                        Driver.form.bits != CardForm.bits)) {
    // A new card: its frames begin at the stream frame reached.
    CardForm = Driver.form;
    CardFrames = StreamFrames == 0 ? 0 : CardFrameAt(StreamFrames - 1, CardForm.rate) + 1;
    CardHeld[0] = CardHeld[1] = 0;
  }
  if (!Driver.loaded) CardForm = OutputForm{};  // a later driver starts afresh
  const bool sounding = Module && Playing && MixerOpen;
  if (CardForm.rate == 0 || !sounding) {
    std::fill(out, out + count * SinkChannels, int16_t(0));
    if (CardForm.rate != 0) CardFrames = CardFrameAt(StreamFrames + count - 1, CardForm.rate) + 1;
    CardHeld[0] = CardHeld[1] = 0;
    return;
  }
  const int rate = CardForm.rate;
  const int64_t last = CardFrameAt(StreamFrames + count - 1, rate);
  const int64_t needed = last + 1 - CardFrames;
  const int channels = CardForm.channels;
  if (needed > 0) {
    CardBuffer.resize(size_t(needed) * size_t(channels));
    MixFrames(CardForm, CardBuffer.data(), size_t(needed));
  }
  int64_t card = CardFrameAt(StreamFrames, rate);
  if (rate == SinkRate && channels == 2 && card == CardFrames) {  // frame for frame
    std::copy(CardBuffer.begin(), CardBuffer.begin() + count * 2, out);
    std::copy(CardBuffer.end() - 2, CardBuffer.end(), CardHeld);
    CardFrames = last + 1;
    return;
  }
  // The card frame of each stream frame, stepped: card = floor(n * rate /
  // SinkRate) and the remainder of that division.
  int64_t remainder = int64_t(__int128(StreamFrames) * rate - __int128(card) * SinkRate);
  for (int64_t i = 0; i < count; ++i) {
    int16_t left = CardHeld[0], right = CardHeld[1];
    if (card >= CardFrames) {
      const int16_t* frame = &CardBuffer[size_t(card - CardFrames) * size_t(channels)];
      left = frame[0];
      right = channels == 2 ? frame[1] : frame[0];
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
    for (remainder += rate; remainder >= SinkRate; remainder -= SinkRate) ++card;
  }
  if (needed > 0) {
    const int16_t* frame = &CardBuffer[size_t(needed - 1) * size_t(channels)];
    CardHeld[0] = frame[0];
    CardHeld[1] = channels == 2 ? frame[1] : frame[0];
    CardFrames = last + 1;
  }
}

}  // namespace

int64_t NextBlockNanos = 0;

void MixStreamUpTo(int64_t nanos, bool exact) {
  constexpr int64_t Block = SinkRate / 1000;
  constexpr int64_t Chunk = 8192 / Block * Block;
  const int64_t targetFrames = ScaleTruncated(nanos, SinkRate, 1000000000);
  if (targetFrames > StreamFrames) {
    const int64_t limit = exact ? targetFrames : StreamFrames + (targetFrames - StreamFrames) / Block * Block;
    while (StreamFrames < limit) {
      int64_t count = std::min(Chunk, limit - StreamFrames);
      StreamBuffer.resize(size_t(count) * SinkChannels);
      for (int64_t done = 0; done < count; done += Block) {
        int64_t step = std::min(Block, count - done);
        MixStreamFrames(StreamBuffer.data() + done * SinkChannels, step);
        StreamFrames += step;
      }
      if (Sink) Sink(StreamBuffer.data(), size_t(count));
    }
  }
  // The first time whose frame is a block on: frame floor(t * SinkRate / 1e9).
  NextBlockNanos = ScaleRoundedUp(StreamFrames + Block, 1000000000, SinkRate);
}

void ResetStream() {
  StreamFrames = 0;
  NextBlockNanos = 0;
  CardForm = OutputForm{};
  CardFrames = 0;
  CardHeld[0] = CardHeld[1] = 0;
}

}  // namespace engine_detail

using namespace engine_detail;

void SetAudioSink(AudioSink sink) { Sink = std::move(sink); }
