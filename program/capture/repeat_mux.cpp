/*
 * Joins an encoded picture file and an encoded sound file into one Matroska file without encoding
 * anything: packets are copied, and a picture packet is written as often as its repeat count says.
 * The libav calls go through the table av, filled at run time, so LoadMuxer has to succeed before
 * an Input, Output or Packets is made. MuxRepeating opens both inputs, sets up two output streams
 * and then merges them by time, at most one packet a turn. A failure returns a line of text, and
 * the destructors release what was open by then.
 */
#include "program/capture/repeat_mux.h"

#include <dlfcn.h>

#include <numeric>

#include "program/capture/stop_signal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

// The calls used, found in the libraries of the headers' major versions.
struct Library {
  // decltype does not evaluate its operand, so naming the functions here gives the linker nothing
  // to resolve, while the pointer types still follow the headers.
  decltype(&avformat_open_input) open_input;
  decltype(&avformat_find_stream_info) find_stream_info;
  decltype(&avformat_close_input) close_input;
  decltype(&av_read_frame) read_frame;
  decltype(&avformat_alloc_output_context2) alloc_output;
  decltype(&avformat_new_stream) new_stream;
  decltype(&avio_open) open_file;
  decltype(&avio_closep) close_file;
  decltype(&avformat_write_header) write_header;
  decltype(&av_interleaved_write_frame) write_frame;
  decltype(&av_write_trailer) write_trailer;
  decltype(&avformat_free_context) free_context;
  decltype(&avcodec_parameters_copy) parameters_copy;
  decltype(&av_packet_alloc) packet_alloc;
  decltype(&av_packet_free) packet_free;
  decltype(&av_packet_ref) packet_ref;
  decltype(&av_packet_unref) packet_unref;
  decltype(&av_packet_rescale_ts) rescale_ts;
  decltype(&av_compare_ts) compare_ts;
  decltype(&av_strerror) strerror;
  decltype(&av_log_set_level) log_set_level;
};
// Null until Load has filled it; a call through it before that would jump to a null pointer.
Library av;

// Keeps only the first missing name in why, so Load can run through the whole list and test once
// at the end.
template <typename F>
bool Find(void* library, const char* soname, const char* name, F& call, std::string& why) {
  call = reinterpret_cast<F>(dlsym(library, name));
  if (!call && why.empty()) why = std::string(soname) + " has no " + name;
  return call != nullptr;
}

std::string Load() {
  // The major version is that of the headers because the code below reads fields of the libraries'
  // structs directly, and their layout may differ in another major version.
  constexpr const char* FormatName = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
  constexpr const char* CodecName = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
  constexpr const char* UtilName = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
  // Each library is opened only if the one before it was, so testing util covers all three and
  // dlerror speaks of the one that failed. The handles stay open because av points into them.
  void* format = dlopen(FormatName, RTLD_NOW | RTLD_LOCAL);
  void* codec = format ? dlopen(CodecName, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* util = codec ? dlopen(UtilName, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!util) {
    const char* said = dlerror();
    return std::string("cannot load ffmpeg's libraries (") + (said ? said : FormatName) + ")";
  }
  std::string why;
  Find(format, FormatName, "avformat_open_input", av.open_input, why);
  Find(format, FormatName, "avformat_find_stream_info", av.find_stream_info, why);
  Find(format, FormatName, "avformat_close_input", av.close_input, why);
  Find(format, FormatName, "av_read_frame", av.read_frame, why);
  Find(format, FormatName, "avformat_alloc_output_context2", av.alloc_output, why);
  Find(format, FormatName, "avformat_new_stream", av.new_stream, why);
  Find(format, FormatName, "avio_open", av.open_file, why);
  Find(format, FormatName, "avio_closep", av.close_file, why);
  Find(format, FormatName, "avformat_write_header", av.write_header, why);
  Find(format, FormatName, "av_interleaved_write_frame", av.write_frame, why);
  Find(format, FormatName, "av_write_trailer", av.write_trailer, why);
  Find(format, FormatName, "avformat_free_context", av.free_context, why);
  Find(codec, CodecName, "avcodec_parameters_copy", av.parameters_copy, why);
  Find(codec, CodecName, "av_packet_alloc", av.packet_alloc, why);
  Find(codec, CodecName, "av_packet_free", av.packet_free, why);
  Find(codec, CodecName, "av_packet_ref", av.packet_ref, why);
  Find(codec, CodecName, "av_packet_unref", av.packet_unref, why);
  Find(codec, CodecName, "av_packet_rescale_ts", av.rescale_ts, why);
  Find(util, UtilName, "av_compare_ts", av.compare_ts, why);
  Find(util, UtilName, "av_strerror", av.strerror, why);
  Find(util, UtilName, "av_log_set_level", av.log_set_level, why);
  // Failures are reported by the capture, in one line of its own.
  if (why.empty()) av.log_set_level(AV_LOG_QUIET);
  return why;
}

std::string Said(const std::string& what, int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av.strerror(error, text, sizeof text);
  return what + ": " + text;
}

// An input file and its one stream of a kind.
struct Input {
  AVFormatContext* context = nullptr;
  AVStream* stream = nullptr;
  ~Input() {
    if (context) av.close_input(&context);
  }
  std::string Open(const std::string& path, AVMediaType type, const char* what) {
    // The file: prefix keeps a colon in the path from being read as a protocol name.
    int error = av.open_input(&context, ("file:" + path).c_str(), nullptr, nullptr);
    if (error >= 0) error = av.find_stream_info(context, nullptr);
    if (error < 0) return Said(std::string("cannot read the ") + what, error);
    for (unsigned i = 0; i < context->nb_streams && !stream; ++i)
      if (context->streams[i]->codecpar->codec_type == type) stream = context->streams[i];
    return stream ? "" : std::string("the ") + what + " has no stream";
  }
  // The stream's next packet: 1, 0 at its end, or a negative error.
  int Next(AVPacket* packet) {
    // Packets of other streams are released and passed over. After a 1 the caller holds the
    // packet's data and has to release it or hand it on before the next call.
    for (;;) {
      const int got = av.read_frame(context, packet);
      if (got == AVERROR_EOF) return 0;
      if (got < 0) return got;
      if (packet->stream_index == stream->index) return 1;
      av.packet_unref(packet);
    }
  }
};

// The output file, closed and freed however the mux ends.
struct Output {
  AVFormatContext* context = nullptr;
  ~Output() {
    if (!context) return;
    // Freeing the context does not close its file, so that comes first. After a complete mux pb is
    // already null and is not closed twice.
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) av.close_file(&context->pb);
    av.free_context(context);
  }
};

struct Packets {
  // held is the picture being repeated, out the reference given to the muxer for one frame, sound
  // the packet read ahead.
  AVPacket *held = nullptr, *out = nullptr, *sound = nullptr;
  Packets() : held(av.packet_alloc()), out(av.packet_alloc()), sound(av.packet_alloc()) {}
  ~Packets() {
    for (AVPacket** packet : {&held, &out, &sound}) av.packet_free(packet);
  }
};

}  // namespace

std::string LoadMuxer() {
  // Load runs on the first call only; its result is kept, a failure too, so a later call does not
  // try again.
  static const std::string why = Load();
  return why;
}

std::string MuxRepeating(const RepeatMux& mux) {
  if (std::string why = LoadMuxer(); !why.empty()) return why;
  Input picture, sound;
  if (std::string why = picture.Open(mux.picture, AVMEDIA_TYPE_VIDEO, "encoded picture"); !why.empty()) return why;
  if (std::string why = sound.Open(mux.sound, AVMEDIA_TYPE_AUDIO, "encoded sound"); !why.empty()) return why;

  Output out;
  const std::string url = "file:" + mux.out;
  // The format is named outright, so the output's file name has no say in it.
  int error = av.alloc_output(&out.context, nullptr, "matroska", url.c_str());
  if (error < 0) return Said("cannot make the Matroska file", error);
  AVStream* video = av.new_stream(out.context, nullptr);
  AVStream* audio = av.new_stream(out.context, nullptr);
  if (!video || !audio) return "cannot make the Matroska file's streams";
  const AVRational frameTime{1, mux.fps};
  for (auto [to, from] : {std::pair{video, picture.stream}, std::pair{audio, sound.stream}}) {
    error = av.parameters_copy(to->codecpar, from->codecpar);
    if (error < 0) return Said("cannot copy the stream parameters", error);
    // Tags belong to a container; 0 lets the Matroska muxer choose its own.
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
  }
  // Only a request: write_header may put another time base in its place, which is why packets are
  // rescaled to the stream's own before they are written.
  video->time_base = frameTime;
  video->avg_frame_rate = video->r_frame_rate = AVRational{mux.fps, 1};
  // The frames are the palette's sRGB colours, as they are.
  video->codecpar->color_space = AVCOL_SPC_RGB;
  // These primaries and this transfer curve are sRGB's, with full range values. They are set
  // before write_header, which puts them into the file.
  video->codecpar->color_primaries = AVCOL_PRI_BT709;
  video->codecpar->color_trc = AVCOL_TRC_IEC61966_2_1;
  video->codecpar->color_range = AVCOL_RANGE_JPEG;
  error = av.open_file(&out.context->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (error >= 0) error = av.write_header(out.context, nullptr);
  if (error < 0) return Said("cannot write the Matroska file", error);

  // Picture and sound in the order of their times; the sound ends with the
  // last frame.
  const int64_t frames = std::accumulate(mux.repeats.begin(), mux.repeats.end(), int64_t{0});
  const AVRational soundTime = sound.stream->time_base;
  Packets packets;
  // frame is the next video frame to write, encoded the number of picture packets read, left how
  // many more frames the held one fills. With repeats {3, 1} the first packet goes out as frames
  // 0, 1 and 2, the second as frame 3.
  int64_t frame = 0;
  size_t encoded = 0;
  int32_t left = 0;
  bool soundWaiting = false, soundDone = false;
  while (frame < frames || !soundDone) {
    if (StopSignal() != 0) return "stopped";
    if (!soundDone && !soundWaiting) {
      const int got = sound.Next(packets.sound);
      if (got < 0) return Said("cannot read the encoded sound", got);
      if (got == 0) soundDone = true;
      else if (packets.sound->pts == AV_NOPTS_VALUE) packets.sound->pts = packets.sound->dts;
      soundWaiting = got > 0;
    }
    // Sound that starts at or after the end of the last frame is dropped, and the sound ends
    // there. With 70 frames at 70 a second, a packet at 1.0 s is dropped while one at 0.99 s is
    // written whole.
    if (soundWaiting && av.compare_ts(packets.sound->pts, soundTime, frames, frameTime) >= 0) {
      av.packet_unref(packets.sound);
      soundWaiting = false;
      soundDone = true;
    }
    // At equal times the picture goes first. Once the frames are out, the sound still before the
    // end follows alone.
    const bool soundFirst =
        soundWaiting && (frame == frames || av.compare_ts(packets.sound->pts, soundTime, frame, frameTime) < 0);
    if (soundFirst) {
      packets.sound->stream_index = audio->index;
      av.rescale_ts(packets.sound, soundTime, audio->time_base);
      soundWaiting = false;
      // The muxer takes over the packet's reference and leaves it blank, ready for the next read.
      error = av.write_frame(out.context, packets.sound);
    } else if (frame < frames) {
      if (left == 0) {
        av.packet_unref(packets.held);
        // Nothing is read past the last repeat count. A picture file that ends sooner is an error,
        // as there would be no picture for the remaining frames.
        const int got = encoded < mux.repeats.size() ? picture.Next(packets.held) : 0;
        if (got < 0) return Said("cannot read the encoded picture", got);
        if (got == 0)
          return "the encoded picture has " + std::to_string(encoded) + " of " +
                 std::to_string(mux.repeats.size()) + " frames";
        left = mux.repeats[encoded++];
      }
      // A new reference to the same data: write_frame uses up out, while held stays for the next
      // repeat.
      error = av.packet_ref(packets.out, packets.held);
      if (error >= 0) {
        packets.out->stream_index = video->index;
        // The input's own times are replaced by the frame number. Decoding and display times are
        // equal because each frame stands alone. Counted in milliseconds, frames 1 and 2 at 70 a
        // second would fall on 14 and 29.
        packets.out->pts = packets.out->dts = frame;
        packets.out->duration = 1;
        packets.out->flags |= AV_PKT_FLAG_KEY;
        av.rescale_ts(packets.out, frameTime, video->time_base);
        error = av.write_frame(out.context, packets.out);
      }
      ++frame;
      --left;
    }
    if (error < 0) return Said("cannot write the Matroska file", error);
  }
  // The trailer also writes out packets still queued for interleaving. The file is closed here and
  // not left to the destructor, which would lose an error from the last buffered bytes.
  error = av.write_trailer(out.context);
  if (error >= 0) error = av.close_file(&out.context->pb);
  if (error < 0) return Said("cannot write the Matroska file", error);
  return "";
}
