// One frame of the map view on the largest screen (1920 x 1440, 16-pixel tiles): three layers of
// animated auto tiles (four quarters each), 200 character sprites, a panorama and a fog, against
// a memcpy of the 1920 x 1440 x 4 frame.
//
// BM_DrawMapCounting: the engine's own work, every draw going into a sink that only counts the
// calls (the counter "draws" gives the calls per frame); goal: no slower than BM_FrameMemcpy.
// BM_DrawMapSoftware: the same frame through the software renderer; goal: within 10 times
// BM_FrameMemcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/frame_memcpy_peer.h"
#include "engine/data/basic_data.h"
#include "engine/data/engine_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/game/engine.h"
#include "engine/game/graphics_front_end.h"
#include "engine/game/idle_neighbours.h"
#include "engine/map/map_state.h"
#include "engine/map/map_view.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/window/media_modules.h"

namespace map_view_bench {

// The screen shows 1920 / 16 = 120 by 1440 / 16 = 90 tiles, fewer than the 200 of the map's side,
// so the map is larger than the screen both ways.
constexpr int32_t kWidth = 1920, kHeight = 1440, kTile = 16;
constexpr int32_t kMapSide = 200;
constexpr int32_t kSprites = 200;
// The first factor is already size_t, so the whole product of 11,059,200 bytes is computed in that
// type.
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// Made at the first call and never deleted, so both map benchmarks share one engine and no
// destructor of it runs at exit. Call it before touching the services or the engine's data.
engine::Engine& Records() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

// Counts the map view's calls; makes nothing and draws nothing.
class CountingGraphics final : public engine::IdleShellGraphics {
 public:
  void SetDrawTargetScreen(int) override { ++calls; }
  void SetBlendModeAndParam(int, int) override { ++calls; }
  void SetBrightnessRGB(int, int, int) override { ++calls; }
  void DrawBoxShape(int, int, int, int, int, int, int, int) override { ++calls; }
  void DrawGraphAt(int, int, int, int) override { ++calls; }
  void DrawGraphStretched(int, int, int, int, int, int) override { ++calls; }
  void DrawGraphSubRect(int, int, int, int, int, int, int, int, int, int) override { ++calls; }
  void DrawGraphThroughPattern(int, int, int, int, int, int, int) override { ++calls; }
  void CopyDrawScreenToGraph(int, int, int, int, int) override { ++calls; }
  void SetDrawFilterMode(int) override { ++calls; }
  void EnableMaskScreen(int) override { ++calls; }
  // State changes such as blend mode, brightness and draw target count just like draws, so the
  // "draws" figure is the number of all the overridden calls.
  int64_t calls = 0;
};

// Graph functions that hand out handles and remember sizes.
class CountingGraphFunctions final : public engine::GraphFunctions {
 public:
  int32_t MakeGraphFromMemory(const void*, int32_t, const std::string&) override { return -1; }
  void ReloadGraphFromMemory(const void*, int32_t, int32_t) override {}
  // The handle is the index of the stored size, so the first one is 0. Source graph and origin are
  // ignored, which lets WholeImage use the same call for an image that has no source.
  int32_t MakeDerivedGraph(int32_t, int32_t, int32_t width, int32_t height, int32_t) override {
    sizes_.emplace_back(width, height);
    return static_cast<int32_t>(sizes_.size() - 1);
  }
  int32_t GetGraphSize(int32_t graph, int32_t& width, int32_t& height) override {
    // An unknown or negative handle gives -1 and leaves width and height as they were.
    if (graph < 0 || static_cast<size_t>(graph) >= sizes_.size()) return -1;
    width = sizes_[static_cast<size_t>(graph)].first;
    height = sizes_[static_cast<size_t>(graph)].second;
    return 0;
  }
  // Sizes are kept after a release, so a handle is never given out twice and the indices of the
  // others stay valid.
  void ReleaseGraph(int32_t) override {}
  int32_t LoadMovieGraph(const std::string&) override { return -1; }
  int32_t PlayGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t PauseGraphMovie(int32_t) override { return 0; }
  int32_t SeekGraphMovie(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieVolume(int32_t, int32_t) override { return 0; }
  int32_t SetGraphMovieRate(int32_t, double) override { return 0; }
  int32_t TellGraphMovie(int32_t) override { return 0; }
  int32_t GetGraphMovieState(int32_t) override { return 0; }
  int64_t GetGraphMovieFrameTime(int32_t) override { return 0; }
  int32_t GetGraphMovieFrameCount(int32_t) override { return 0; }

 private:
  std::vector<std::pair<int32_t, int32_t>> sizes_;
};

// A whole image of the size: a fresh handle of the counting functions, or a real graph filled
// with one opaque colour.
int32_t WholeImage(int32_t width, int32_t height, bool real, uint32_t colour) {
  if (!real) return engine::GetGraphFunctions().MakeDerivedGraph(0, 0, width, height, -1);
  const int graph = ZiDiv::MakeEmptyGraph(width, height, 0);
  // The fill needs the new graph as draw target. The back screen is set again afterwards, or later
  // drawing would land in this image.
  ZiDiv::SetDrawTargetScreen(graph);
  ZiDiv::DrawBoxShape(0, 0, width, height, colour, 1);
  ZiDiv::SetDrawTargetScreen(engine::kBackScreen);
  return graph;
}

// Puts an image divided into cells of the size into the cell cache, as LoadGraphic would.
void Cache(const std::string& name, int32_t width, int32_t height, int32_t cell_width, int32_t cell_height, bool real,
           uint32_t colour) {
  engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
  const int32_t whole = WholeImage(width, height, real, colour);
  // Whole cells only; a remainder at the right or bottom edge is dropped. The 128 x 128 base image
  // in 16-pixel cells gives 8 columns and 8 rows.
  const int32_t columns = width / cell_width, rows = height / cell_height;
  // The index is read before the entry is added, so it is the new entry's own. The columns, rows
  // and entries lists must grow together, as one index serves all three.
  cache.name_index[name] = static_cast<int32_t>(cache.entries.size());
  cache.columns.push_back(columns);
  cache.rows.push_back(rows);
  std::vector<int32_t>& entry = cache.entries.emplace_back();
  // Slot 0 holds the whole image and the cells follow row by row, so the cell at row r and column
  // c is at 1 + r * columns + c. With 8 columns, row 1 and column 2 is slot 11.
  entry.push_back(whole);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      entry.push_back(engine::GetGraphFunctions().MakeDerivedGraph(c * cell_width, r * cell_height, cell_width,
                                                                     cell_height, whole));
    }
  }
}

// The worst screen's map: 200 x 200 tiles of auto tiles on all three layers, 200 map events on
// the screen, a panorama and a fog of the screen's size.
void BuildWorld(bool real) {
  Records();
  engine::BasicData& data = engine::GetBasicData();
  // Grows the list only when it is too short, so values already there are kept.
  if (data.numbers.size() < 18) data.numbers.resize(18, 0);
  data.numbers[16] = kWidth;
  data.numbers[17] = kHeight;
  if (data.options.size() < 8) data.options.resize(8, 0);
  data.options[0] = kTile;
  data.options[1] = 4;
  data.options[5] = 0;
  data.options[7] = 3;
  // The old handles are released while the cache still knows them; the empty cache then makes the
  // indices start at 0 again. This matters because the benchmark library may call a benchmark
  // function several times.
  engine::ReleaseGraphicCells();
  engine::GetGraphicCellCache() = engine::GraphicCellCache();

  engine::MapState& map = engine::CurrentMapState();
  map.events.clear();
  map.mapId = 1;
  map.mapData.header.width = kMapSide;
  map.mapData.header.height = kMapSide;
  const size_t cells = size_t{kMapSide} * kMapSide;
  for (int32_t layer = 0; layer < 3; ++layer) {
    map.mapData.layers[layer].resize(cells);
    for (size_t i = 0; i < cells; ++i) {
      // Steps of 7 modulo 31 reach every one of the 31 images within 31 cells, and each layer
      // starts 3 images further on. Cell 10 of layer 1 gives (70 + 3) % 31 = 11.
      const int32_t image = static_cast<int32_t>((i * 7 + static_cast<size_t>(layer) * 3) % 31);
      // Four decimal digits, each from 0 to 4 and each changing at its own pace, so that
      // neighbouring tiles differ. Cell 10 gives 0, 2, 0 and 3, which is 203.
      const int32_t digits = static_cast<int32_t>(i % 5) * 1000 + static_cast<int32_t>((i / 5) % 5) * 100 +
                             static_cast<int32_t>((i / 25) % 5) * 10 + static_cast<int32_t>((i / 3) % 5);
      // The image goes above the four digits: image 11 with digits 203 becomes 13 * 100000 + 203 =
      // 1300203. The values run from 200000 to at most 3204444.
      map.mapData.layers[layer][i] = (image + 2) * 100000 + digits;
    }
  }
  map.tileFlags.assign(96, 0);
  map.tileFlags[5] = engine::kTileRowDrawn;
  map.tileFlags[9] = engine::kTileOverCharacters;
  map.baseTileImage = "base.png";
  Cache("base.png", 8 * kTile, 8 * kTile, kTile, kTile, real, 0xFF404040u);
  // The count must match the modulo 31 in the layers above, so that each image number used there
  // has a cached image.
  for (int32_t i = 0; i < 31; ++i) {
    map.autoTileImages[static_cast<size_t>(i)] = "auto" + std::to_string(i) + ".png";
    // Cells are half a tile wide and high, one for each quarter: 64 x 80 pixels in 8-pixel cells
    // make 8 columns and 10 rows. Only the green part of the colour changes, from 0 to 240.
    Cache(map.autoTileImages[static_cast<size_t>(i)], 4 * kTile, 5 * kTile, kTile / 2, kTile / 2, real,
          0xFF000000u | static_cast<uint32_t>(i * 8) << 8);
  }
  Cache("chara.png", 96, 128, 32, 32, real, 0xFFFF8000u);
  // The cell is as large as the image, so the entry holds two handles: the whole and its single
  // cell.
  Cache("sky.png", kWidth, kHeight, kWidth, kHeight, real, 0xFF102040u);
  for (int32_t k = 0; k < kSprites; ++k) {
    engine::MapEventData record;
    record.id = k;
    record.pages[0].graphic_file = "chara.png";
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
    engine::Game_Event& e = *map.events.back();
    // There are 240 by 180 grid places, one for every 8 pixels of the screen. Since 37 shares no
    // factor with 240, no two of the 200 sprites have the same gridX. Sprite 10 gets gridX 130 and
    // gridY 170, hence posX 4160 and posY 5440.
    e.gridX = (k * 37) % (2 * kWidth / kTile);
    e.gridY = (k * 53) % (2 * kHeight / kTile);
    e.posX = e.gridX * kTile * 2;
    e.posY = e.gridY * kTile * 2;
    // The two flags repeat every third and every seventh sprite, so all four combinations of them
    // occur in the frame.
    e.passThrough = k % 3 == 0 ? 1 : 0;
    e.above = k % 7 == 0 ? 1 : 0;
  }
  engine::SystemState& system = engine::GetSystemState();
  system.panorama_file = "sky.png";
  system.fog_file = "sky.png";
  system.fog[4] = 128;
  system.fog[1] = 8;
  system.panorama[1] = -8;
  engine::GetSceneState().map_image_flags = {1, 1};
}

// Both goals are measured against this time, so it copies exactly one frame's bytes.
void BM_FrameMemcpy(benchmark::State& state) { bench_support::CopyFramesWithMemcpy(state, kFrameBytes); }
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

void BM_DrawMapCounting(benchmark::State& state) {
  Records();
  CountingGraphFunctions graph_functions;
  engine::GraphFunctions* graph_functions_before = engine::Services().graph_functions;
  engine::Services().graph_functions = &graph_functions;
  CountingGraphics sink;
  engine::ShellGraphics* before = engine::Services().graphics;
  engine::Services().graphics = &sink;
  // Must follow the installation of the counting functions, because the handles in the cell cache
  // come from them.
  BuildWorld(false);
  engine::MapView view;
  // One frame is drawn before the timing, and the count is then cleared, so that work done only
  // for the first frame enters neither the time nor the counter.
  view.DrawMap();
  sink.calls = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // Each pass counts as a new game frame, so the animation moves on instead of the same frame
    // being drawn again.
    engine::CurrentMapState().frameCounter += 1;
    view.panorama().Update();
    view.fog().Update();
    view.DrawMap();
    ++frames;
  }
  // The divisor falls back to 1 when the loop ran no frame.
  state.counters["draws"] = static_cast<double>(sink.calls) / static_cast<double>(frames > 0 ? frames : 1);
  // The cached handles mean something only to the counting functions, so the cache is emptied
  // before those go out of use.
  engine::GetGraphicCellCache() = engine::GraphicCellCache();
  engine::Services().graphics = before;
  engine::Services().graph_functions = graph_functions_before;
}
BENCHMARK(BM_DrawMapCounting)->Unit(benchmark::kMicrosecond);

void BM_DrawMapSoftware(benchmark::State& state) {
  engine::Engine& records = Records();
  records.UseGraphicsFrontEnd(true);
  engine::BasicData& data = engine::GetBasicData();
  if (data.numbers.size() < 18) data.numbers.resize(18, 0);
  data.numbers[16] = kWidth;
  data.numbers[17] = kHeight;
  engine::GraphicsStartRequest request;
  request.screen_width = kWidth;
  request.screen_height = kHeight;
  request.software = true;
  ZiDiv::InitializeBaseImageModule();
  // Both calls return 0 on success, and the second runs only if the first succeeded. The world is
  // built after them because its images are real graphs.
  if (engine::PrepareGraphicsStart(request) != 0 || ZiDiv::StartGraphicsSystem() != 0) {
    state.SkipWithError("the software screen did not start");
    return;
  }
  BuildWorld(true);
  engine::ShellGraphics& graphics = engine::GetShellGraphics();
  graphics.SetDrawTargetScreen(engine::kBackScreen);
  engine::MapView view;
  for (auto _ : state) {
    engine::CurrentMapState().frameCounter += 1;
    view.panorama().Update();
    view.fog().Update();
    view.DrawMap();
  }
}
BENCHMARK(BM_DrawMapSoftware)->Unit(benchmark::kMicrosecond);

}  // namespace map_view_bench

BENCHMARK_MAIN();
