// Frames of a 1280 x 720 H.264 movie in MP4 decoded and turned into XRGB pictures by the two
// movie paths, in the same run: the filter graph (the stand-in's file source and decoder into the
// media layer's movie renderer, the graph running without a clock so that every frame is drawn
// as soon as it is decoded; one pass of the movie an iteration) against the Media Foundation path
// (the source reader's decode into planes and the picture conversion, a frame an iteration on a
// movie clock advanced by hand). Each reports frames per second; the closing line gives the
// graph's rate over the other's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/framework/renderer.h"
#include "bench/media/movie/movie_bench_common.h"
#include "media/image/base_image.h"
#include "media/movie/movie_renderer.h"
#include "platform/com/dshow_api.h"
#include "platform/dshow/filter_graph.h"

namespace graph_frames_bench {

namespace com = platform::com;
namespace ds = platform::dshow;

const std::string& MoviePath() { return movie_bench::H264MoviePath(); }

template <typename T>
T* Ask(com::IUnknown* from, const com::IID& iid) {
  void* out = nullptr;
  return from->QueryInterface(iid, &out) == com::S_OK ? static_cast<T*>(out) : nullptr;
}

void FilterGraphPath(benchmark::State& state) {
  if (MoviePath().empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  ZiDiv::InitializeBaseImageModule();
  platform::dshow::RegisterStandInClasses();
  void* made = nullptr;
  if (com::CoCreateInstance(ds::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER, ds::IID_IGraphBuilder,
                            &made) != com::S_OK) {
    state.SkipWithError("no filter graph");
    return;
  }
  auto* graph = static_cast<ds::IGraphBuilder*>(made);
  com::HRESULT status = com::S_OK;
  ZiDiv::D_CMovieRender* renderer = ZiDiv::CreateMovieRenderer(nullptr, &status);
  const std::u16string wide(MoviePath().begin(), MoviePath().end());
  auto* control = Ask<ds::IMediaControl>(graph, ds::IID_IMediaControl);
  auto* filter = Ask<ds::IMediaFilter>(graph, ds::IID_IMediaFilter);
  auto* events = Ask<ds::IMediaEvent>(graph, ds::IID_IMediaEvent);
  auto* seeking = Ask<ds::IMediaSeeking>(graph, ds::IID_IMediaSeeking);
  auto* quality = Ask<ds::IQualProp>(renderer->base_filter(), ds::IID_IQualProp);
  if (renderer == nullptr || control == nullptr || filter == nullptr || events == nullptr || seeking == nullptr ||
      quality == nullptr || graph->AddFilter(renderer->base_filter(), u"MovieRenderer") != com::S_OK ||
      graph->RenderFile(wide.c_str(), nullptr) != com::S_OK) {
    state.SkipWithError("the graph did not render the movie");
    return;
  }
  filter->SetSyncSource(nullptr);  // every frame drawn as soon as it arrives
  int64_t frames = 0;
  for (auto _ : state) {
    int64_t start = 0;
    seeking->SetPositions(&start, ds::AM_SEEKING_AbsolutePositioning, nullptr, 0);
    control->Run();
    int32_t code = 0;
    events->WaitForCompletion(-1, &code);
    control->Stop();
    int32_t drawn = 0;
    quality->get_FramesDrawn(&drawn);
    frames += drawn;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames_a_pass"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
  quality->Release();
  seeking->Release();
  events->Release();
  filter->Release();
  control->Release();
  graph->Release();
  delete renderer;
}

void MediaFoundationPath(benchmark::State& state) { movie_bench::MediaFoundationFrames(state); }

// Keeps each run's frames-per-second figure for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("frames_per_second");
      if (found == run.counters.end() || run.error_occurred) continue;
      const double fps = found->second.value;
      if (run.benchmark_name().rfind("FilterGraphPath", 0) == 0) graph_fps = fps;
      if (run.benchmark_name().rfind("MediaFoundationPath", 0) == 0) mf_fps = fps;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double graph_fps = 0, mf_fps = 0;
};

BENCHMARK(FilterGraphPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MediaFoundationPath)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace graph_frames_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  graph_frames_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.graph_fps > 0 && reporter.mf_fps > 0) {
    std::printf("frames per second: graph %.1f, media foundation %.1f; graph / media foundation = %.3f\n",
                reporter.graph_fps, reporter.mf_fps, reporter.graph_fps / reporter.mf_fps);
  }
  benchmark::Shutdown();
  return 0;
}
