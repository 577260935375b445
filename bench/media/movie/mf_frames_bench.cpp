// Frames of a 1280 x 720 H.264 movie in MP4 taken one after another as XRGB pictures through
// the media framework's movie path (the movie clock's pickup, the source reader's decode into
// planes, the copy into the movie's planes and the conversion), looping at the end, against a
// bare loop over FFmpeg's libraries that decodes the same file and converts each frame to BGRA
// with libswscale, seeking back to the start at the end.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/media/movie/movie_bench_common.h"

namespace mf_frames_bench {

const std::string& MoviePath() { return movie_bench::H264MoviePath(); }

void MediaFrameworkPath(benchmark::State& state) { movie_bench::MediaFoundationFrames(state); }
BENCHMARK(MediaFrameworkPath)->Unit(benchmark::kMillisecond);

// The peer: libavformat, libavcodec and libswscale in a plain loop; with argument 0 the frames
// are decoded only (the share of the conversion shows against it).
void BareFfmpeg(benchmark::State& state) {
  const bool convert = state.range(0) != 0;
  if (MoviePath().empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, MoviePath().c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    state.SkipWithError("the movie did not open");
    return;
  }
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
  decoder->thread_count = 1;
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> picture(static_cast<size_t>(decoder->width) * decoder->height * 4);
  for (auto _ : state) {
    for (;;) {
      if (avcodec_receive_frame(decoder, frame) == 0) break;
      if (av_read_frame(format, packet) < 0) {
        // The end: back to the start, as a looping movie does.
        av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        continue;
      }
      if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    if (!convert) {
      benchmark::DoNotOptimize(frame->data[0][0]);
      av_frame_unref(frame);
      continue;
    }
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* planes[1] = {picture.data()};
    const int pitches[1] = {frame->width * 4};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    av_frame_unref(frame);
    benchmark::DoNotOptimize(picture.data());
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}
BENCHMARK(BareFfmpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace mf_frames_bench

BENCHMARK_MAIN();
