// Frames of a 1280 x 720 Theora movie taken one after another as XRGB pictures through the
// movie decoder (advance, take-over from the decode thread's stock, conversion), against a bare
// libtheora loop that decodes the same packets and converts them by the same formula.
#include <benchmark/benchmark.h>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/media/movie/movie_bench_common.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/movie/movie_frame.h"
#include "media/movie/theora_decoder.h"

namespace theora_frames_bench {

// Decodes one generated Ogg file in two ways, through the movie decoder and through direct libogg
// and libtheora calls. MoviePath has the file made at its first call and both benchmarks share it,
// skipping when the path is empty. The decoder benchmark opens the file as a stream and takes one
// picture an iteration. The bare one splits the whole file into packets before timing, so its loop
// holds only decoding, chroma interleaving and the shared conversion routine.
constexpr int kWidth = 1280, kHeight = 720;

// The static object owns the file and removes it at program exit. The benchmarks call this before
// their loops, so encoding is not timed.
const std::string& MoviePath() {
  static const movie_bench::MadeMovie movie("theora_720p.ogv", "-c:v libtheora -q:v 6 -g 30");
  return movie.path();
}

void MovieDecoder(benchmark::State& state) {
  ZiDiv::InitializeBaseImageModule();
  if (MoviePath().empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  // Widening byte by byte is enough because the path is plain ASCII.
  const std::u16string wide(MoviePath().begin(), MoviePath().end());
  ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(wide.c_str(), 0, 1, 0);
  ZiDiv::TheoraDecoder* d = ZiDiv::CreateTheoraDecoder(&ZiDiv::GetFileStreamDataOps(), stream, 20, 1, 0);
  if (d == nullptr) {
    state.SkipWithError("the movie did not open");
    return;
  }
  for (auto _ : state) {
    ZiDiv::AdvanceTheoraFrames(d, 1);
    benchmark::DoNotOptimize(ZiDiv::UpdateTheoraFrameImage(d, 1, 0, 0, 0));
  }
  // The decoder was created on this stream, so it goes first and the stream is closed after it.
  ZiDiv::DeleteTheoraDecoder(d);
  ZiDiv::CallStreamClose(stream);
}
BENCHMARK(MovieDecoder)->Unit(benchmark::kMillisecond);

// The peer: every packet of the file read into memory once, then decoded in a loop.
void BareLibtheora(benchmark::State& state) {
  ZiDiv::InitializeBaseImageModule();
  if (MoviePath().empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  FILE* file = std::fopen(MoviePath().c_str(), "rb");
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream{};
  bool have_stream = false;
  theora_info info;
  theora_comment comment;
  theora_info_init(&info);
  theora_comment_init(&comment);
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int64_t> granules;
  int headers = 0;
  ogg_page page;
  for (;;) {
    char* buffer = ogg_sync_buffer(&sync, 4096);
    const size_t n = std::fread(buffer, 1, 4096, file);
    if (n == 0) break;
    ogg_sync_wrote(&sync, static_cast<long>(n));
    while (ogg_sync_pageout(&sync, &page) == 1) {
      // The first page that begins a stream decides which one is read, without a check that it is
      // Theora. That works because the test source yields video only.
      if (!have_stream && ogg_page_bos(&page) != 0) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        have_stream = true;
      }
      if (!have_stream) continue;
      ogg_stream_pagein(&stream, &page);
      ogg_packet packet;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        // A Theora stream opens with three header packets. They fill info, which
        // theora_decode_init needs later, and hold no frame, so they stay out of the packet list.
        if (headers < 3) {
          theora_decode_header(&info, &comment, &packet);
          ++headers;
          continue;
        }
        // The bytes are copied because the ogg_packet points into the stream's own buffer, which
        // later pages overwrite. The granule list is kept in step, one entry a packet.
        packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        granules.push_back(packet.granulepos);
      }
    }
  }
  std::fclose(file);
  theora_state decoder;
  theora_decode_init(&decoder, &info);
  // For 1280 x 720 this is 3,686,400 bytes of picture; the chroma buffer takes 460,800, two planes
  // of 640 x 360.
  std::vector<uint8_t> picture(static_cast<size_t>(info.width) * info.height * 4);
  std::vector<uint8_t> chroma(static_cast<size_t>(info.width) * info.height / 2);
  size_t next = 0;
  for (auto _ : state) {
    // Starting over without a new decoder works because the first data packet of a Theora stream
    // is a key frame, which depends on no earlier picture.
    if (next == packets.size()) next = 0;
    ogg_packet packet{};
    packet.packet = packets[next].data();
    packet.bytes = static_cast<long>(packets[next].size());
    packet.granulepos = granules[next];
    packet.b_o_s = 0;
    // The headers used numbers 0 to 2, so the first stored packet is 3.
    packet.packetno = static_cast<int64_t>(next) + 3;
    theora_decode_packetin(&decoder, &packet);
    ++next;
    yuv_buffer yuv;
    theora_decode_YUVout(&decoder, &yuv);
    // libtheora returns U and V as separate planes, while the conversion takes them as pairs in
    // one plane. Rows are read by the decoder's stride but written tightly, uv_width * 2 bytes
    // apart. This step counts in the measured time.
    for (int row = 0; row < yuv.uv_height; ++row) {
      const uint8_t* u = yuv.u + static_cast<ptrdiff_t>(row) * yuv.uv_stride;
      const uint8_t* v = yuv.v + static_cast<ptrdiff_t>(row) * yuv.uv_stride;
      uint8_t* out = chroma.data() + static_cast<size_t>(row) * yuv.uv_width * 2;
      for (int x = 0; x < yuv.uv_width; ++x) {
        out[2 * x] = u[x];
        out[2 * x + 1] = v[x];
      }
    }
    ZiDiv::ConvertYuv420ToXrgb(yuv.y, yuv.y_stride, chroma.data(), yuv.uv_width * 2, yuv.y_width, yuv.y_height,
                               yuv.uv_width, yuv.uv_height, picture.data(), info.width * 4);
    benchmark::DoNotOptimize(picture.data());
  }
  theora_clear(&decoder);
  theora_comment_clear(&comment);
  theora_info_clear(&info);
  // The stream state was initialized only if a beginning page was found.
  if (have_stream) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
}
BENCHMARK(BareLibtheora)->Unit(benchmark::kMillisecond);

}  // namespace theora_frames_bench

BENCHMARK_MAIN();
