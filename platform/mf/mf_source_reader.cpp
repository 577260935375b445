// The source reader over FFmpeg's libraries: libavformat reads the container (from a path, or
// through the caller's byte stream by a custom I/O context whose reads go through the stream's
// asynchronous BeginRead and EndRead), libavcodec decodes, libswresample turns audio into
// 16-bit interleaved PCM and libswscale turns video into planar 4:2:0 when the decoder gives
// another layout.
//
// Only the stream asked for is decoded: packets of other streams are passed over, so a reader
// serves one stream at a time (as every user here reads it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/mf/mf_objects.h"

namespace platform {
namespace mf {
namespace detail {
namespace {

constexpr int64_t kUnitsPerSecond = 10000000;

// A damaged file's times may lie anywhere in int64: sums and differences of them saturate at
// the ends of the range instead of wrapping.
int64_t AddTimes(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

int64_t SubtractTimes(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b > 0 ? INT64_MIN : INT64_MAX;
  return difference;
}

// A count of samples at rate per second in 100-ns units, rounded to the nearest unit (so that
// the sample back from the time is the same one); past what int64 holds it saturates.
int64_t SamplesToUnits(int64_t samples, int rate) {
  const __int128 scaled = static_cast<__int128>(samples) * kUnitsPerSecond;
  const __int128 half = rate / 2;
  const __int128 units = scaled >= 0 ? (scaled + half) / rate : -((-scaled + half) / rate);
  return units > INT64_MAX ? INT64_MAX : units < INT64_MIN ? INT64_MIN : static_cast<int64_t>(units);
}
// Decoding from a little before a seek target: the first frames after a seek of an overlapped
// transform codec come out right only when the frames before them were decoded too.
constexpr int64_t kSeekPrerollUnits = 2000000;
// The most a read waits for the byte stream's read thread.
constexpr auto kReadWaitLimit = std::chrono::seconds(10);
// The largest block the decoding libraries may take at once: far above a frame of any size a game
// plays (a 4096 x 4096 frame of 4 bytes a pixel is 64 MiB), and low enough that a damaged index or
// size field in a file cannot make them take gigabytes.
constexpr size_t kLargestDecoderBlock = size_t{256} << 20;
constexpr int kIoBufferSize = 65536;
// Refused packets and frames after which a stream counts as ended.
constexpr int kDecoderFailureLimit = 256;

uint32_t Align(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// The library's readers of still pictures, animated pictures and text, which the system's
// readers do not open as media.
bool IsPictureOrText(const AVInputFormat* format) {
  if (format == nullptr || format->name == nullptr) return true;
  const std::string name = format->name;
  if (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0) return true;
  for (const char* other : {"image2", "tty", "gif", "apng", "ico", "bin", "idf", "adf", "xbin", "lrc", "srt",
                            "ass", "webvtt", "sup", "jacosub", "microdvd", "mpl2", "mpsub", "pjs", "realtext",
                            "sami", "stl", "subviewer", "subviewer1", "vplayer", "aqtitle", "scc"}) {
    if (name == other) return true;
  }
  return false;
}

// The callback a byte stream's read completes into: it keeps the result for EndRead and wakes
// the reading thread.
class ReadWaiter final : public CountedObject<AsyncCallback> {
 public:
  ReadWaiter() : CountedObject(kIidAsyncCallback) {}
  HRESULT GetParameters(uint32_t* /*flags*/, uint32_t* /*queue*/) override { return kNotImplemented; }
  HRESULT Invoke(AsyncResult* result) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (result != nullptr) result->AddRef();
    if (result_ != nullptr) result_->Release();
    result_ = result;
    done_ = true;
    wake_.notify_all();
    return kOk;
  }
  void Arm() {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = false;
  }
  // The completed read's result (the caller releases it), or null when none came in time.
  AsyncResult* Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, kReadWaitLimit, [this] { return done_; });
    AsyncResult* result = done_ ? result_ : nullptr;
    if (done_) result_ = nullptr;
    return result;
  }

 private:
  ~ReadWaiter() override {
    if (result_ != nullptr) result_->Release();
  }
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  AsyncResult* result_ = nullptr;
};

struct Track {
  int index = -1;
  AVStream* stream = nullptr;
  AVCodecContext* decoder = nullptr;
  int selected = 1;
  bool flushing = false;   // the end of the packets was sent to the decoder
  bool ended = false;
  int failures = 0;        // packets and frames the decoder refused since the open or a seek
  int64_t start = 0;       // the stream's first time, in its time base
  MediaType* current = nullptr;
  // audio
  SwrContext* resampler = nullptr;
  int resampler_format = -1;
  int resampler_rate = 0;
  int channels = 0;
  int rate = 0;
  bool anchored = false;   // next_sample holds the next frame's start
  int64_t next_sample = 0;
  // The first packet sent after the open or a seek that the decoder does not discard: its
  // time and the samples the container asks to skip at its head.
  int64_t first_packet_time = AV_NOPTS_VALUE;
  int64_t first_packet_skip = 0;
  // video
  SwsContext* scaler = nullptr;
  AVFrame* converted = nullptr;
  MemoryBuffer* spare = nullptr;  // the last frame's buffer, kept for the next
  uint32_t width = 0, height = 0;
  int64_t next_time = 0;
  // A paletted AVI video's palette reaches the decoder only with the first packet of the file,
  // which the seek of the open passes over: a fresh decoder is given it from the stream's
  // header with the first packet it is sent.
  bool palette_pending = false;
};

class Reader final : public CountedObject<SourceReader> {
 public:
  Reader() : CountedObject(kIidSourceReader) {}

  // Opens the container: from the path when given, else through the byte stream.
  HRESULT Open(const std::string& path, D_IMFByteStream* stream) {
    static const bool limited = (av_max_alloc(kLargestDecoderBlock), true);
    (void)limited;
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (format_ == nullptr || packet_ == nullptr || frame_ == nullptr) return kOutOfMemory;
    if (stream != nullptr) {
      stream_ = stream;
      stream_->AddRef();
      // The file starts at the stream's first byte, wherever the stream stands now.
      if (!Succeeded(stream_->SetCurrentPosition(0))) return kUnsupportedFormat;
      waiter_ = new (std::nothrow) ReadWaiter();
      if (waiter_ == nullptr) return kOutOfMemory;
    } else {
      // Opened without waiting, and only as a regular file: a named pipe or a device under a
      // movie's name would hold the open, and then every read, for good.
      const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      struct stat info;
      if (file < 0) return kUnsupportedFormat;
      if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(file, F_SETFL, O_RDONLY) != 0 ||
          (file_ = fdopen(file, "rb")) == nullptr) {
        close(file);
        return kUnsupportedFormat;
      }
    }
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return kOutOfMemory;
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, stream != nullptr ? &Reader::ReadPacket : &Reader::ReadFile,
                             nullptr, stream != nullptr ? &Reader::SeekStream : &Reader::SeekFile);
    if (io_ == nullptr) {
      av_free(buffer);
      return kOutOfMemory;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Every byte comes through the one file or stream: a name inside the data (a playlist, a
    // reference to another file) opens nothing.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    AVFormatContext* opened = format_;
    const int result = avformat_open_input(&opened, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
      format_ = nullptr;  // freed by the failed open
      return kUnsupportedFormat;
    }
    // A guess from a few bytes that look like nothing in particular is no media file, and
    // still pictures and text are no movies.
    if (format_->probe_score <= AVPROBE_SCORE_RETRY || IsPictureOrText(format_->iformat)) return kUnsupportedFormat;
    if (avformat_find_stream_info(format_, nullptr) < 0) return kUnsupportedFormat;
    const int audio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    int video = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVStream* s = format_->streams[i];
      if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
        video = static_cast<int>(i);
        break;
      }
    }
    if (audio >= 0) OpenTrack(&audio_, audio);
    if (video >= 0) OpenTrack(&video_, video);
    if (audio_.decoder == nullptr && video_.decoder == nullptr) return kUnsupportedFormat;
    return kOk;
  }


  HRESULT GetStreamSelection(uint32_t stream, int* selected) override {
    Track* track = Find(stream);
    if (track == nullptr) return kInvalidStreamNumber;
    if (selected == nullptr) return kPointer;
    *selected = track->selected;
    return kOk;
  }
  HRESULT SetStreamSelection(uint32_t stream, int selected) override {
    if (stream == kAllStreams) {
      audio_.selected = video_.selected = selected != 0;
      return kOk;
    }
    Track* track = Find(stream);
    if (track == nullptr) return kInvalidStreamNumber;
    track->selected = selected != 0;
    return kOk;
  }
  HRESULT GetNativeMediaType(uint32_t stream, uint32_t index, MediaType** type) override {
    Track* track = Find(stream);
    if (track == nullptr) return kInvalidStreamNumber;
    if (type == nullptr) return kPointer;
    if (index != 0) return kInvalidArgument;
    *type = DescribeTrack(*track);
    return *type != nullptr ? kOk : kOutOfMemory;
  }
  HRESULT GetCurrentMediaType(uint32_t stream, MediaType** type) override {
    Track* track = Find(stream);
    if (track == nullptr) return kInvalidStreamNumber;
    if (type == nullptr) return kPointer;
    track->current->AddRef();
    *type = track->current;
    return kOk;
  }
  HRESULT SetCurrentMediaType(uint32_t stream, uint32_t* /*reserved*/, MediaType* type) override {
    Track* track = Find(stream);
    if (track == nullptr) return kInvalidStreamNumber;
    if (type == nullptr) return kPointer;
    MfGuid major{}, subtype{};
    if (!Succeeded(type->GetGUID(kMtMajorType, &major)) || !Succeeded(type->GetGUID(kMtSubtype, &subtype)))
      return kInvalidMediaType;
    if (track == &audio_ && (major != kMediaTypeAudio || subtype != kAudioFormatPcm)) return kInvalidMediaType;
    if (track == &video_) {
      if (major != kMediaTypeVideo || subtype != kVideoFormatIyuv) return kInvalidMediaType;
      uint64_t size = 0;
      if (Succeeded(type->GetUINT64(kMtFrameSize, &size)) &&
          size != (static_cast<uint64_t>(video_.width) << 32 | video_.height))
        return kInvalidMediaType;
    }
    // The delivered type is always the full description of what the reader gives.
    return kOk;
  }
  HRESULT SetCurrentPosition(const MfGuid& format, const PropVariant& position) override {
    if (format != kGuidNull || position.vt != kVtI8) return kInvalidArgument;
    if (position.value < 0) return kInvalidArgument;
    // Below zero too: data that starts before the presentation (an encoder's priming) is
    // decoded again from its first packet.
    const int64_t target = position.value - kSeekPrerollUnits;
    const int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    // Where the target lies before every key frame the index knows of (or before the start),
    // the first one is taken.
    if (av_seek_frame(format_, -1, target / 10 + start, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_, -1, std::max<int64_t>(target / 10, 0) + start, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, -1, INT64_MIN, std::max<int64_t>(target / 10, 0) + start, INT64_MAX, 0) < 0)
      return kFail;
    for (Track* track : {&audio_, &video_}) {
      if (track->decoder != nullptr && !ReopenDecoder(track)) return kFail;
      track->flushing = track->ended = false;
      track->failures = 0;
      track->anchored = false;
      track->first_packet_time = AV_NOPTS_VALUE;
      track->first_packet_skip = 0;
      track->next_time = 0;
    }
    return kOk;
  }
  HRESULT ReadSample(uint32_t stream, uint32_t /*control_flags*/, uint32_t* actual_stream, uint32_t* flags,
                     int64_t* time_stamp, Sample** sample) override {
    Track* track = Find(stream);
    if (flags != nullptr) *flags = 0;
    if (sample != nullptr) *sample = nullptr;
    if (time_stamp != nullptr) *time_stamp = 0;
    if (track == nullptr) return kInvalidStreamNumber;
    if (!track->selected) return kInvalidArgument;
    if (actual_stream != nullptr) *actual_stream = static_cast<uint32_t>(track->index);
    for (;;) {
      if (track->ended) {
        if (flags != nullptr) *flags = kReaderFlagEndOfStream;
        return kOk;
      }
      const int received = avcodec_receive_frame(track->decoder, frame_);
      if (received == 0) {
        uint32_t reported = 0;
        Sample* made = track == &audio_ ? MakeAudioSample(&reported) : MakeVideoSample();
        av_frame_unref(frame_);
        if (made == nullptr) return kOutOfMemory;
        int64_t time = 0;
        made->GetSampleTime(&time);
        if (flags != nullptr) *flags = reported;
        if (time_stamp != nullptr) *time_stamp = time;
        if (sample != nullptr) {
          *sample = made;
        } else {
          made->Release();
        }
        return kOk;
      }
      if (received == AVERROR_EOF) {
        track->ended = true;
        continue;
      }
      // A frame the decoder could not make is passed over; a decoder that keeps failing has
      // reached the end of what it can give.
      if (received != AVERROR(EAGAIN)) {
        if (received == AVERROR(ENOMEM)) return kOutOfMemory;
        if (++track->failures > kDecoderFailureLimit) track->ended = true;
        continue;
      }
      if (track->flushing) {
        track->ended = true;
        continue;
      }
      // The decoder wants more: the next packet of this stream.
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        // Damaged or cut data ends the stream where it can no longer be read.
        track->flushing = true;
        avcodec_send_packet(track->decoder, nullptr);
        continue;
      }
      if (packet_->stream_index == track->index) {
        if (track == &audio_ && !track->anchored && track->first_packet_time == AV_NOPTS_VALUE &&
            (packet_->flags & AV_PKT_FLAG_DISCARD) == 0) {
          track->first_packet_time = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
          size_t size = 0;
          const uint8_t* skip = av_packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &size);
          track->first_packet_skip = skip != nullptr && size >= 4 ? AV_RL32(skip) : 0;
        }
        if (track->palette_pending) {
          AttachHeaderPalette(*track, packet_);
          track->palette_pending = false;
        }
        const int sent = avcodec_send_packet(track->decoder, packet_);
        // A damaged packet is passed over, as a decoder that conceals errors would.
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++track->failures > kDecoderFailureLimit) track->ended = true;
        if (sent == AVERROR(ENOMEM)) {
          av_packet_unref(packet_);
          return kFail;
        }
      }
      av_packet_unref(packet_);
    }
  }
  HRESULT GetPresentationAttribute(uint32_t stream, const MfGuid& key, PropVariant* value) override {
    if (value == nullptr) return kPointer;
    if (stream != kMediaSource) return kInvalidArgument;
    if (key != kPdDuration) return kAttributeNotFound;
    int64_t units = 0;
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      // A damaged file may claim any duration: past what 100-ns units hold it saturates (the
      // movie is then refused for its frame count, not wrapped into a short one).
      units = format_->duration > INT64_MAX / 10 ? INT64_MAX : format_->duration * 10;
    } else {
      for (const Track* track : {&audio_, &video_}) {
        if (track->stream != nullptr && track->stream->duration != AV_NOPTS_VALUE && track->stream->duration > 0)
          units = std::max(units, av_rescale_q(track->stream->duration, track->stream->time_base,
                                               AVRational{1, static_cast<int>(kUnitsPerSecond)}));
      }
    }
    value->vt = kVtUi8;
    value->value = units;
    return kOk;
  }

 private:
  ~Reader() override {
    for (Track* track : {&audio_, &video_}) {
      avcodec_free_context(&track->decoder);
      swr_free(&track->resampler);
      sws_freeContext(track->scaler);
      av_frame_free(&track->converted);
      if (track->spare != nullptr) track->spare->Release();
      if (track->current != nullptr) track->current->Release();
    }
    if (format_ != nullptr) avformat_close_input(&format_);
    if (io_ != nullptr) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    if (waiter_ != nullptr) waiter_->Release();
    if (stream_ != nullptr) stream_->Release();
    if (file_ != nullptr) std::fclose(file_);
  }

  Track* Find(uint32_t stream) {
    Track* track = nullptr;
    if (stream == kFirstAudioStream) track = &audio_;
    else if (stream == kFirstVideoStream) track = &video_;
    else if (audio_.index >= 0 && stream == static_cast<uint32_t>(audio_.index)) track = &audio_;
    else if (video_.index >= 0 && stream == static_cast<uint32_t>(video_.index)) track = &video_;
    return track != nullptr && track->decoder != nullptr ? track : nullptr;
  }

  // Channel counts and rates beyond any sound device's come only from damaged headers; their
  // byte rates would not fit the 32-bit fields of the media type.
  static bool PlayableAudioFormat(int channels, int rate) {
    return channels > 0 && channels <= 64 && rate > 0 && rate <= 768000;
  }

  void OpenTrack(Track* track, int index) {
    AVStream* s = format_->streams[index];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (codec == nullptr) return;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (decoder == nullptr) return;
    if (avcodec_parameters_to_context(decoder, s->codecpar) < 0) {
      avcodec_free_context(&decoder);
      return;
    }
    decoder->pkt_timebase = s->time_base;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
      avcodec_free_context(&decoder);
      return;
    }
    track->index = index;
    track->stream = s;
    track->start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      track->channels = decoder->ch_layout.nb_channels;
      track->rate = decoder->sample_rate;
      if (!PlayableAudioFormat(track->channels, track->rate)) {
        avcodec_free_context(&decoder);
        return;
      }
    } else {
      track->width = static_cast<uint32_t>(decoder->width);
      track->height = static_cast<uint32_t>(decoder->height);
      if (track->width == 0 || track->height == 0) {
        avcodec_free_context(&decoder);
        return;
      }
    }
    track->decoder = decoder;
    track->palette_pending = HeaderPalette(*track);
    track->current = DescribeTrack(*track);
    if (track->current == nullptr) {
      avcodec_free_context(&track->decoder);
      track->index = -1;
    }
  }

  // Whether the track's video is paletted with its palette at the end of an AVI header's
  // extra bytes (4 bytes an entry: blue, green, red, unused).
  bool HeaderPalette(const Track& track) const {
    const AVCodecParameters* p = track.stream->codecpar;
    return track.decoder->pix_fmt == AV_PIX_FMT_PAL8 && p->bits_per_coded_sample > 0 && p->bits_per_coded_sample <= 8 &&
           p->extradata != nullptr && p->extradata_size >= 4 && std::strcmp(format_->iformat->name, "avi") == 0;
  }

  // Puts the header's palette on a packet that carries none, each entry opaque.
  static void AttachHeaderPalette(const Track& track, AVPacket* packet) {
    size_t size = 0;
    if (av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size) != nullptr) return;
    const AVCodecParameters* p = track.stream->codecpar;
    const int entries = std::min(p->extradata_size / 4, std::min(1 << p->bits_per_coded_sample, AVPALETTE_COUNT));
    uint8_t* palette = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (palette == nullptr) return;
    std::memset(palette, 0, AVPALETTE_SIZE);
    const uint8_t* from = p->extradata + p->extradata_size - entries * 4;
    for (int i = 0; i < entries; ++i) {
      const uint32_t entry = 0xFF000000u | AV_RL32(from + 4 * i);
      std::memcpy(palette + 4 * i, &entry, 4);
    }
  }

  // A fresh decoder after a seek: some decoders keep state across a flush that the data after
  // the seek does not expect.
  bool ReopenDecoder(Track* track) {
    const AVCodec* codec = track->decoder->codec;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (decoder == nullptr) return false;
    if (avcodec_parameters_to_context(decoder, track->stream->codecpar) < 0) {
      avcodec_free_context(&decoder);
      return false;
    }
    decoder->pkt_timebase = track->stream->time_base;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
      avcodec_free_context(&decoder);
      return false;
    }
    avcodec_free_context(&track->decoder);
    track->decoder = decoder;
    track->palette_pending = HeaderPalette(*track);
    return true;
  }

  MediaType* DescribeTrack(const Track& track) {
    MediaType* type = NewMediaType();
    if (type == nullptr) return nullptr;
    if (&track == &audio_) {
      type->SetGUID(kMtMajorType, kMediaTypeAudio);
      type->SetGUID(kMtSubtype, kAudioFormatPcm);
      type->SetUINT32(kMtAudioChannels, static_cast<uint32_t>(track.channels));
      type->SetUINT32(kMtAudioSamplesPerSecond, static_cast<uint32_t>(track.rate));
      type->SetUINT32(kMtAudioBitsPerSample, 16);
      type->SetUINT32(kMtAudioBlockAlignment, static_cast<uint32_t>(track.channels * 2));
      type->SetUINT32(kMtAudioAvgBytesPerSecond, static_cast<uint32_t>(track.channels * 2 * track.rate));
    } else {
      AVRational rate = av_guess_frame_rate(format_, track.stream, nullptr);
      if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
      AVRational aspect = track.stream->sample_aspect_ratio;
      if (aspect.num <= 0 || aspect.den <= 0) aspect = track.decoder->sample_aspect_ratio;
      if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
      type->SetGUID(kMtMajorType, kMediaTypeVideo);
      type->SetGUID(kMtSubtype, kVideoFormatIyuv);
      type->SetUINT64(kMtFrameSize, static_cast<uint64_t>(track.width) << 32 | track.height);
      type->SetUINT64(kMtFrameRate, static_cast<uint64_t>(rate.num) << 32 | static_cast<uint32_t>(rate.den));
      type->SetUINT64(kMtPixelAspectRatio,
                      static_cast<uint64_t>(aspect.num) << 32 | static_cast<uint32_t>(aspect.den));
      type->SetUINT32(kMtDefaultStride, Align(track.width, 16));
      type->SetUINT32(kMtAllSamplesIndependent, 1);
    }
    return type;
  }

  // A buffer of at least `size` bytes (of exactly `size` when `exact`) for the track's next
  // frame: the buffer of the frame before, filled again once its sample is gone, else a new one
  // kept in its place. The caller owns one reference.
  static MemoryBuffer* TakeBuffer(Track& t, uint32_t size, bool exact) {
    if (t.spare != nullptr && t.spare->references() == 1 &&
        (exact ? t.spare->capacity() == size : t.spare->capacity() >= size)) {
      t.spare->AddRef();
      return t.spare;
    }
    MemoryBuffer* buffer = new (std::nothrow) MemoryBuffer(size);
    if (buffer == nullptr) return nullptr;
    if (!buffer->valid()) {
      buffer->Release();
      return nullptr;
    }
    if (t.spare != nullptr) t.spare->Release();
    t.spare = buffer;
    buffer->AddRef();
    return buffer;
  }

  // The frame's PCM, 16-bit interleaved; its time counts samples from the first frame after
  // the open or a seek, so that frames follow each other exactly whatever the container's
  // time stamps round to.
  Sample* MakeAudioSample(uint32_t* flags) {
    Track& t = audio_;
    const int channels = frame_->ch_layout.nb_channels;
    // A damaged stream may change to a format no sound device plays (and whose byte rates
    // overflow): such a frame ends the stream as an error.
    if (!PlayableAudioFormat(channels, frame_->sample_rate)) return nullptr;
    if (channels != t.channels || frame_->sample_rate != t.rate) {
      // The stream changed its format: the new one is described and reported.
      t.channels = channels;
      t.rate = frame_->sample_rate;
      MediaType* type = DescribeTrack(t);
      if (type != nullptr) {
        t.current->Release();
        t.current = type;
      }
      *flags |= kReaderFlagCurrentMediaTypeChanged;
      swr_free(&t.resampler);
    }
    if (t.resampler == nullptr || t.resampler_format != frame_->format || t.resampler_rate != frame_->sample_rate) {
      swr_free(&t.resampler);
      if (swr_alloc_set_opts2(&t.resampler, &frame_->ch_layout, AV_SAMPLE_FMT_S16, frame_->sample_rate,
                              &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate,
                              0, nullptr) < 0 ||
          swr_init(t.resampler) < 0) {
        swr_free(&t.resampler);
        return nullptr;
      }
      t.resampler_format = frame_->format;
      t.resampler_rate = frame_->sample_rate;
    }
    const int frames = frame_->nb_samples;
    MemoryBuffer* buffer = TakeBuffer(t, static_cast<uint32_t>(frames * channels * 2), false);
    if (buffer == nullptr) return nullptr;
    uint8_t* out[1] = {buffer->data()};
    const int converted = swr_convert(t.resampler, out, frames, const_cast<const uint8_t**>(frame_->extended_data), frames);
    if (converted < 0) {
      buffer->Release();
      return nullptr;
    }
    buffer->set_length(static_cast<uint32_t>(converted * channels * 2));
    if (!t.anchored) {
      // The decoded data starts where the first packet it came from starts (a decoder whose
      // frames run across packets gives its first frame the time of a later packet).
      int64_t pts = t.first_packet_time;
      int64_t skip = t.first_packet_skip;
      if (pts == AV_NOPTS_VALUE) {
        pts = frame_->best_effort_timestamp;
        skip = 0;
      }
      if (pts == AV_NOPTS_VALUE) pts = t.start;
      t.next_sample = AddTimes(av_rescale_q(SubtractTimes(pts, t.start), t.stream->time_base, AVRational{1, t.rate}), skip);
      t.anchored = true;
    }
    const int64_t start = t.next_sample;
    t.next_sample = AddTimes(t.next_sample, converted);
    const int64_t start_units = SamplesToUnits(start, t.rate);
    Sample* sample = new (std::nothrow)
        OneBufferSample(buffer, start_units, SubtractTimes(SamplesToUnits(t.next_sample, t.rate), start_units));
    if (sample == nullptr) buffer->Release();
    return sample;
  }

  // The frame in IYUV: Y rows of the width rounded up to 16 bytes, padded to a multiple of 32
  // rows; U then V, each of half the width rounded up to 8 bytes and half the height rounded up
  // to 16 rows (the halves themselves rounded up: an odd width or height has chroma for its
  // last column or row).
  Sample* MakeVideoSample() {
    Track& t = video_;
    const uint32_t w = t.width, h = t.height;
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint32_t y_pitch = Align(w, 16), y_rows = Align(h, 32);
    const uint32_t c_pitch = Align(cw, 8), c_rows = Align(ch, 16);
    const uint64_t total = static_cast<uint64_t>(y_pitch) * y_rows + 2ull * c_pitch * c_rows;
    if (total > 0x7FFFFFFF) return nullptr;
    const AVFrame* source = frame_;
    // IYUV carries the video range (Y from 16 to 235): a decoder's full-range frames (JPEG's) are
    // converted to it, as other formats and sizes are.
    const bool full_range = frame_->format == AV_PIX_FMT_YUVJ420P || frame_->color_range == AVCOL_RANGE_JPEG;
    if (frame_->format != AV_PIX_FMT_YUV420P || full_range || static_cast<uint32_t>(frame_->width) != w ||
        static_cast<uint32_t>(frame_->height) != h) {
      if (t.converted == nullptr) {
        t.converted = av_frame_alloc();
        if (t.converted == nullptr) return nullptr;
        t.converted->format = AV_PIX_FMT_YUV420P;
        t.converted->width = static_cast<int>(w);
        t.converted->height = static_cast<int>(h);
        if (av_frame_get_buffer(t.converted, 0) < 0) {
          av_frame_free(&t.converted);
          return nullptr;
        }
      }
      t.scaler = sws_getCachedContext(t.scaler, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                      static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr);
      if (t.scaler == nullptr) return nullptr;
      if (full_range) {
        int *inverse = nullptr, *table = nullptr;
        int source_range = 0, target_range = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(t.scaler, &inverse, &source_range, &table, &target_range, &brightness, &contrast,
                                     &saturation) >= 0) {
          sws_setColorspaceDetails(t.scaler, inverse, 1, table, 0, brightness, contrast, saturation);
        }
      }
      sws_scale(t.scaler, frame_->data, frame_->linesize, 0, frame_->height, t.converted->data,
                t.converted->linesize);
      source = t.converted;
    }
    // A reused buffer is one of the same size, so its padding stays as it was made: zero.
    MemoryBuffer* buffer = TakeBuffer(t, static_cast<uint32_t>(total), true);
    if (buffer == nullptr) return nullptr;
    uint8_t* y = buffer->data();
    for (uint32_t row = 0; row < h; ++row) std::memcpy(y + row * y_pitch, source->data[0] + static_cast<ptrdiff_t>(row) * source->linesize[0], w);
    for (int plane = 1; plane <= 2; ++plane) {
      uint8_t* target = y + static_cast<size_t>(y_pitch) * y_rows + static_cast<size_t>(plane - 1) * c_pitch * c_rows;
      for (uint32_t row = 0; row < ch; ++row)
        std::memcpy(target + row * c_pitch, source->data[plane] + static_cast<ptrdiff_t>(row) * source->linesize[plane], cw);
    }
    buffer->set_length(static_cast<uint32_t>(total));
    int64_t pts = frame_->best_effort_timestamp;
    int64_t time;
    const AVRational units{1, static_cast<int>(kUnitsPerSecond)};
    if (pts == AV_NOPTS_VALUE) {
      time = t.next_time;
    } else {
      time = av_rescale_q(SubtractTimes(pts, t.start), t.stream->time_base, units);
    }
    int64_t duration = frame_->pkt_duration > 0 ? av_rescale_q(frame_->pkt_duration, t.stream->time_base, units) : 0;
    if (duration <= 0) {
      const AVRational rate = av_guess_frame_rate(format_, t.stream, nullptr);
      duration = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), units) : 0;
    }
    t.next_time = AddTimes(time, duration);
    Sample* sample = new (std::nothrow) OneBufferSample(buffer, time, duration);
    if (sample == nullptr) buffer->Release();
    return sample;
  }

  static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    Reader* self = static_cast<Reader*>(opaque);
    self->waiter_->Arm();
    if (!Succeeded(self->stream_->BeginRead(buffer, static_cast<uint32_t>(size), self->waiter_, nullptr)))
      return AVERROR(EIO);
    AsyncResult* result = self->waiter_->Wait();
    if (result == nullptr) return AVERROR(EIO);
    uint32_t got = 0;
    const HRESULT ended = self->stream_->EndRead(result, &got);
    result->Release();
    if (!Succeeded(ended)) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }

  static int ReadFile(void* opaque, uint8_t* buffer, int size) {
    Reader* self = static_cast<Reader*>(opaque);
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), self->file_);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }

  static int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    Reader* self = static_cast<Reader*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
      const off_t at = ftello(self->file_);
      if (fseeko(self->file_, 0, SEEK_END) != 0) return -1;
      const int64_t size = ftello(self->file_);
      fseeko(self->file_, at, SEEK_SET);
      return size;
    }
    whence &= ~AVSEEK_FORCE;
    if (fseeko(self->file_, static_cast<off_t>(offset), whence) != 0) return -1;
    return ftello(self->file_);
  }

  static int64_t SeekStream(void* opaque, int64_t offset, int whence) {
    Reader* self = static_cast<Reader*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
      uint64_t length = 0;
      return Succeeded(self->stream_->GetLength(&length)) ? static_cast<int64_t>(length) : -1;
    }
    whence &= ~AVSEEK_FORCE;
    uint64_t position = 0;
    if (whence == SEEK_END) {
      uint64_t length = 0;
      if (!Succeeded(self->stream_->GetLength(&length))) return -1;
      offset += static_cast<int64_t>(length);
      whence = SEEK_SET;
    }
    if (whence != SEEK_SET && whence != SEEK_CUR) return -1;
    if (whence == SEEK_SET && offset < 0) return -1;
    const int origin = whence == SEEK_SET ? kSeekOriginBegin : kSeekOriginCurrent;
    if (!Succeeded(self->stream_->Seek(origin, offset, 0, &position))) return -1;
    return static_cast<int64_t>(position);
  }

  std::FILE* file_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  D_IMFByteStream* stream_ = nullptr;
  ReadWaiter* waiter_ = nullptr;
  Track audio_;
  Track video_;
};

// UTF-16 to UTF-8, with the other separator turned into this system's.
std::string PathFromUrl(const char16_t* url) {
  std::string out;
  for (const char16_t* at = url; *at != 0; ++at) {
    uint32_t c = *at;
    if (c >= 0xD800 && c <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (at[1] - 0xDC00);
      ++at;
    }
    if (c == '\\') c = '/';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

HRESULT Finish(Reader* reader, HRESULT opened, SourceReader** out) {
  if (!Succeeded(opened)) {
    reader->Release();
    return opened;
  }
  *out = reader;
  return kOk;
}

}  // namespace

// The libraries' own messages about damaged data stay quiet, as a system decoder's do.
void QuietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

HRESULT CreateReaderFromUrl(const char16_t* url, Attributes* /*attributes*/, SourceReader** reader) {
  QuietLibraryLog();
  if (url == nullptr || reader == nullptr) return kPointer;
  *reader = nullptr;
  const std::string path = PathFromUrl(url);
  if (path.empty()) return kUnsupportedFormat;
  Reader* made = new (std::nothrow) Reader();
  if (made == nullptr) return kOutOfMemory;
  return Finish(made, made->Open(path, nullptr), reader);
}

HRESULT CreateReaderFromByteStream(D_IMFByteStream* stream, Attributes* /*attributes*/, SourceReader** reader) {
  QuietLibraryLog();
  if (stream == nullptr || reader == nullptr) return kPointer;
  *reader = nullptr;
  Reader* made = new (std::nothrow) Reader();
  if (made == nullptr) return kOutOfMemory;
  return Finish(made, made->Open(std::string(), stream), reader);
}

}  // namespace detail
}  // namespace mf
}  // namespace platform
