#pragma once
// What the movie benchmarks share: test movies made by ffmpeg, a file of each program, and the
// Media Foundation path taking its frames one after another as XRGB pictures on a movie clock
// advanced by hand (a frame an iteration, looping at the end).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/image/base_image.h"
#include "media/movie/mf_movie.h"
#include "media/movie/movie.h"

namespace movie_bench {

// A 2-second 1280 x 720 test movie that ffmpeg encodes with `codec` into a file of this process
// (benchmark programs run side by side, and a file one of them is still reading must not be
// written again by another), removed when the program ends; its path, or "" when ffmpeg could
// not make it.
class MadeMovie {
 public:
  MadeMovie(const char* name, const char* codec) {
    const std::string p = "/tmp/ostel_bench_" + std::to_string(::getpid()) + "_" + name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=2 " +
        std::string(codec) + " " + p;
    if (std::system(command.c_str()) == 0) path_ = p;
  }
  ~MadeMovie() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  MadeMovie(const MadeMovie&) = delete;
  MadeMovie& operator=(const MadeMovie&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The H.264 movie in MP4.
inline const std::string& H264MoviePath() {
  static const MadeMovie movie("h264_720p.mp4", "-c:v libx264 -pix_fmt yuv420p -g 30");
  return movie.path();
}

inline uint64_t g_now = 0;
inline uint64_t HandClock() { return g_now; }

inline void MediaFoundationFrames(benchmark::State& state) {
  ZiDiv::InitializeBaseImageModule();
  ZiDiv::InitializeMovieModule();
  if (H264MoviePath().empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  ZiDiv::SetMovieMicrosecondSource(HandClock);
  g_now = 1000000;
  const std::u16string wide(H264MoviePath().begin(), H264MoviePath().end());
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  if (m == nullptr || m->mf == nullptr) {
    state.SkipWithError("the movie did not open");
    return;
  }
  ZiDiv::PlayMovie(movie, 3, 0);
  for (auto _ : state) {
    g_now += 33334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    benchmark::DoNotOptimize(ZiDiv::FetchMfMovieFrame(m, 1, 0, 0));
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ZiDiv::TerminateMovieModule();
  ZiDiv::SetMovieMicrosecondSource(nullptr);
}

}  // namespace movie_bench
