// The step test of every one of 1,000 map events in all eight directions on a 200 x 200 map that
// holds them, against a plain loop doing the same work over an array of positions and a flag
// table: the tile flags of the place left and the place entered, then a scan of every other
// event for one standing in the way. Compare the items-per-second figures of the pair.
//
// BM_EventFrame: one frame of 500 map events with touch triggers moving at random, toward the
// player and along repeating routes (every event at rest steps each frame), one item per event;
// compare it with BM_PlainLoop's figure, one step test per item.
//
// BM_PartyFrame: the same frame with the player walking back and forth under held direction
// input and its five followers walking the trail behind it, one item per event and per party
// member; compare it with BM_PlainLoop's figure as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/game/engine.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/shell/input_state.h"

namespace can_step_bench {

constexpr int32_t kSide = 200;
constexpr int32_t kEvents = 1000;
constexpr int32_t kFrameEvents = 500;
constexpr int32_t kDirections[8] = {1, 2, 3, 4, 6, 7, 8, 9};

engine::Engine& Records() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

// Event k's half-tile place, spread over the map.
void Place(int32_t k, int32_t& x, int32_t& y) {
  const uint32_t r = static_cast<uint32_t>(k) * 2654435761u;
  x = static_cast<int32_t>(r % (2 * kSide - 2));
  y = static_cast<int32_t>((r >> 12) % (2 * kSide));
}

// Ground with a wall on every seventh tile.
void LayGround(engine::MapState& state) {
  state.mapData.header.width = kSide;
  state.mapData.header.height = kSide;
  const size_t cells = static_cast<size_t>(kSide) * kSide;
  state.mapData.layers[0].assign(cells, 0);
  state.mapData.layers[1].assign(cells, engine::kEmptyMapCell);
  state.mapData.layers[2].assign(cells, engine::kEmptyMapCell);
  for (size_t i = 0; i < cells; i += 7) state.mapData.layers[0][i] = 1;
  state.tileFlags.assign(64, 0);
  state.tileFlags[33] = 0xF;
}

// A map of that ground holding the events.
engine::MapState& World() {
  static engine::MapState* const map = [] {
    Records();
    auto* state = new engine::MapState;
    engine::BindMapState(state);
    state->mapId = 1;
    LayGround(*state);
    for (int32_t k = 0; k < kEvents; ++k) {
      engine::MapEventData record;
      record.id = k;
      record.pages[0].graphic_file = "e.png";
      state->events.push_back(std::make_unique<engine::Game_Event>(1, record));
      engine::Game_Event& e = *state->events.back();
      Place(k, e.gridX, e.gridY);
      e.passThrough = 0;
    }
    return state;
  }();
  return *map;
}

void BM_CanStep(benchmark::State& state) {
  engine::MapState& map = World();
  int64_t allowed = 0;
  for (auto _ : state) {
    for (const auto& event : map.events) {
      for (int32_t d : kDirections) allowed += event->CanStep(event->gridX, event->gridY, d) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(allowed);
  state.SetItemsProcessed(state.iterations() * kEvents * 8);
}
BENCHMARK(BM_CanStep);

// The peer: positions in two arrays, flags by tile in one table.
struct PlainWorld {
  std::vector<int32_t> xs, ys;
  std::vector<int32_t> flags;  // by tile, row-major
  PlainWorld() : xs(kEvents), ys(kEvents), flags(static_cast<size_t>(kSide) * kSide, 0) {
    for (int32_t k = 0; k < kEvents; ++k) Place(k, xs[static_cast<size_t>(k)], ys[static_cast<size_t>(k)]);
    for (size_t i = 0; i < flags.size(); i += 7) flags[i] = 0xF;
  }
  bool Free(int32_t x, int32_t y) const {
    // The two half-tile columns at the foot row.
    const int32_t row = (y + 1) / 2;
    return flags[static_cast<size_t>(x / 2 * kSide + row)] != 0xF &&
           flags[static_cast<size_t>((x + 1) / 2 * kSide + row)] != 0xF;
  }
  bool CanStep(int32_t self, int32_t x, int32_t y, int32_t d) const {
    const int32_t tx = x + (d == 3 || d == 6 || d == 9) - (d == 1 || d == 4 || d == 7);
    const int32_t ty = y + (d == 1 || d == 2 || d == 3) - (d == 7 || d == 8 || d == 9);
    if (tx < 0 || tx >= 2 * kSide - 1 || ty < 0 || ty >= 2 * kSide - 1) return false;
    if (!Free(x, y) || !Free(tx, ty)) return false;
    for (int32_t k = 0; k < kEvents; ++k) {
      if (k == self || ys[static_cast<size_t>(k)] != ty) continue;
      const int32_t ex = xs[static_cast<size_t>(k)];
      if (ex >= tx - 1 && ex <= tx + 1) return false;
    }
    return true;
  }
};

void BM_PlainLoop(benchmark::State& state) {
  static const PlainWorld world;
  int64_t allowed = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kEvents; ++k) {
      const int32_t x = world.xs[static_cast<size_t>(k)], y = world.ys[static_cast<size_t>(k)];
      for (int32_t d : kDirections) allowed += world.CanStep(k, x, y, d) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(allowed);
  state.SetItemsProcessed(state.iterations() * kEvents * 8);
}
BENCHMARK(BM_PlainLoop);

// 500 trigger-4 events on a map of their own, a third each moving at random, toward the player
// and along a repeating route, all at the highest frequency.
engine::MapState& FrameWorld() {
  static engine::MapState* const map = [] {
    Records();
    auto* state = new engine::MapState;
    state->mapId = 2;
    LayGround(*state);
    engine::MoveRoute route;
    route.options[5] = 3;  // repeat, skip blocked steps
    for (uint8_t op : {2, 0, 1, 3, 16, 17}) {
      engine::MoveCommand command;
      command.opcode = op;
      route.commands.push_back(command);
    }
    for (int32_t k = 0; k < kFrameEvents; ++k) {
      engine::MapEventData record;
      record.id = k;
      engine::EventPage& page = record.pages[0];
      page.graphic_file = "e.png";
      page.trigger = 4;
      page.commands = {engine::EventCommand({101}), engine::EventCommand({engine::kEndOfList})};
      page.move_route = route;
      page.move_route.options[0] = static_cast<uint8_t>(1 + k % 3);
      page.move_route.options[2] = 6;
      page.move_route.options[3] = 0;
      page.move_route.options[4] = 0;
      state->events.push_back(std::make_unique<engine::Game_Event>(2, record));
      engine::Game_Event& e = *state->events.back();
      Place(k, e.gridX, e.gridY);
      e.posX = e.gridX * 64;
      e.posY = e.gridY * 64;
    }
    return state;
  }();
  return *map;
}

void BM_EventFrame(benchmark::State& state) {
  engine::MapState& map = FrameWorld();
  engine::MapState* before = engine::BindMapState(&map);
  engine::Game_Character player;
  player.isPlayer = 1;
  player.gridX = player.gridY = kSide;
  map.party[0] = &player;
  for (auto _ : state) {
    for (const auto& event : map.events) event->Update();
  }
  map.party[0] = nullptr;
  engine::BindMapState(before);
  state.SetItemsProcessed(state.iterations() * kFrameEvents);
}
BENCHMARK(BM_EventFrame);

void BM_PartyFrame(benchmark::State& state) {
  engine::MapState& map = FrameWorld();
  engine::MapState* before = engine::BindMapState(&map);
  engine::Game_Player player;
  player.JoinMap(map);
  engine::Game_Player* player_before = engine::BindPlayer(&player);
  player.gridX = player.gridY = kSide;
  player.posX = player.posY = kSide * 64;
  player.GatherFollowers();
  engine::InputState& input = engine::GetInputState();
  int64_t frame = 0;
  for (auto _ : state) {
    // Twenty half tiles right, then twenty back.
    input.direction4 = (frame++ / 160) % 2 == 0 ? 6 : 4;
    for (const auto& event : map.events) event->Update();
    player.Update(1, 1);
  }
  input.direction4 = 0;
  benchmark::DoNotOptimize(player.gridX);
  map.party = {};
  engine::BindPlayer(player_before);
  engine::BindMapState(before);
  state.SetItemsProcessed(state.iterations() * (kFrameEvents + 1 + engine::kFollowerCount));
}
BENCHMARK(BM_PartyFrame);

}  // namespace can_step_bench

BENCHMARK_MAIN();
