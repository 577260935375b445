// The graph decoding (the converter's kind 4) against a bare libavformat and libavcodec decode
// loop over the same file in the same run: a 5-minute stereo FLAC made at start by ffmpeg,
// decoded whole. The graph decodes on its own streaming thread, so both run on the wall clock;
// compare the bytes-per-second figures of the pair. Each also reports the processor time the
// whole process spent per decode (every thread's), which a busy machine disturbs far less than
// the wall clock.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/brief_run.h"
#include "media/sound/sound_converter.h"

namespace graph_decoder_bench {

const std::string& Folder() {
  static const std::string folder = "/tmp/ostel_graph_decoder_bench_" + std::to_string(::getpid());
  return folder;
}

const std::string& FlacImage() {
  static const std::string image = [] {
    const std::string seconds = std::to_string(bench_support::Amount(300, 3));
    const std::string make = "mkdir -p " + Folder() + " && ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:duration=" +
                             seconds + "' -f lavfi -i 'anoisesrc=d=" + seconds +
                             ":c=pink:a=0.2' -filter_complex '[0][1]amix=inputs=2,pan=2c|c0=c0|c1=0.5*c0' -c:a flac " +
                             Folder() + "/in.flac";
    if (std::system(make.c_str()) != 0) return std::string();
    std::ifstream in(Folder() + "/in.flac", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return image;
}

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The process's processor time per decode, in milliseconds, since `start`.
void ReportProcessTime(benchmark::State& state, double start) {
  const double iterations = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
  state.counters["process_ms"] = (ProcessSeconds() - start) * 1000.0 / iterations;
}

void BM_GraphDecoderFlac(benchmark::State& state) {
  const std::string& image = FlacImage();
  static const int started = ZiDiv::InitializeSoundConvertModule();
  (void)started;
  std::vector<char> out(1 << 16);
  int64_t bytes = 0;
  const double start = ProcessSeconds();
  for (auto _ : state) {
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ZiDiv::SoundConverter converter{};
    if (ZiDiv::SoundConverter_Setup(&converter, &data, 0, 2, 0) != 0 || converter.kind != ZiDiv::kSoundConvertDirectShow) {
      state.SkipWithError("not decoded by the graph");
    }
    for (int got; (got = ZiDiv::SoundConverter_Run(&converter, out.data(), static_cast<int>(out.size()))) > 0;) bytes += got;
    ZiDiv::SoundConverter_Terminate(&converter);
    ZiDiv::CloseMemoryStream(stream);
  }
  ReportProcessTime(state, start);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GraphDecoderFlac)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerLibavcodecFlac(benchmark::State& state) {
  FlacImage();
  const std::string path = Folder() + "/in.flac";
  int64_t bytes = 0;
  const double start = ProcessSeconds();
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) {
      state.SkipWithError("not opened");
      break;
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0) {
        while (avcodec_receive_frame(context, frame) == 0) {
          bytes += static_cast<int64_t>(frame->nb_samples) * frame->ch_layout.nb_channels * 2;
        }
      }
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
  ReportProcessTime(state, start);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PeerLibavcodecFlac)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace graph_decoder_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf " + graph_decoder_bench::Folder()).c_str());
  return 0;
}
