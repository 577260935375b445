#pragma once
// A map world for tests: a bound map state over a map made in memory (or from writer-made files
// in a temporary game folder), a plain character or the real player as the party, the
// recording services and a recording sound fake.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/binary_cursor.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"
#include "engine/data/tile_set.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/media_operations.h"
#include "engine/data/engine_services.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/shell/input_state.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/database_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tile_set_writer.h"

namespace map_test_support {

struct SoundCall {
  std::string what;  // "file", "play", "volume"
  int32_t kind = 0;
  int32_t value = 0;
  std::string name;
  bool operator==(const SoundCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SoundCall& call) {
  return out << call.what << "(" << call.kind << ", " << call.value << ", \"" << call.name << "\")";
}

// Records the map music's calls in their order; PlayFile answers file_answer and records
// volume 70, Play records 80. The map music fades in over 5 frames; a route's sound effect
// starts at once (play_frames 0).
struct RecordingSound final : engine::SoundOperations {
  int32_t PlayFile(int32_t kind, int32_t frames, int32_t loop_ms, int32_t volume, int32_t tempo, int32_t start_ms,
                   const std::string& name) override {
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(loop_ms, 0);
    EXPECT_EQ(volume, 100);
    EXPECT_EQ(tempo, 100);
    EXPECT_EQ(start_ms, 0);
    calls.push_back({"file", kind, 0, name});
    recorded[kind] = 70;
    return file_answer;
  }
  void Play(int32_t kind, int32_t sound_id, int32_t frames, int32_t start_ms, int32_t effect_option) override {
    EXPECT_EQ(frames, play_frames);
    EXPECT_EQ(start_ms, 0);
    EXPECT_EQ(effect_option, -1);
    calls.push_back({"play", kind, sound_id, ""});
    recorded[kind] = 80;
  }
  void PlaySystemSoundEffect(int32_t) override { ADD_FAILURE(); }
  int32_t RecordedVolume(int32_t kind) override { return recorded[kind]; }
  void RestartVolume(int32_t kind, int32_t volume) override { calls.push_back({"volume", kind, volume, ""}); }
  void ResizeSoundTables() override { calls.push_back({"resize", 0, 0, ""}); }
  // Nothing else of the sound manager is asked for by the map music.
  void LoadSystemDbSound(int32_t, int32_t) override { ADD_FAILURE(); }
  void DeleteSound(int32_t, int32_t) override { ADD_FAILURE(); }
  void ReleaseLoaded(int32_t) override { ADD_FAILURE(); }
  int32_t CurrentId(int32_t) override { return -1; }
  int32_t TableSize(int32_t) override { return 0; }
  int32_t PositionMs(int32_t) override { return 0; }
  int32_t LengthMs(int32_t) override { return 0; }
  std::string PlayingFile(int32_t) override { return std::string(); }
  void SetVolume(int32_t, int32_t) override { ADD_FAILURE(); }
  void ApplyMasterVolume(int32_t) override { ADD_FAILURE(); }
  int32_t Tempo(int32_t) override { return 100; }
  void SetTempo(int32_t, int32_t) override { ADD_FAILURE(); }

  std::vector<SoundCall> calls;
  int32_t recorded[3] = {100, 100, 100};  // music, background sound, sound effect
  int32_t file_answer = 12;
  int32_t play_frames = 5;
};

// The image a writer makes: measured first, then written into an image of that size.
inline std::string WrittenImage(const std::function<void(engine::BinaryCursor&)>& write) {
  engine::BinaryCursor measure;
  measure.measure_only = true;
  write(measure);
  engine::BinaryCursor image;
  image.Attach(std::vector<uint8_t>(static_cast<size_t>(measure.position)));
  write(image);
  EXPECT_FALSE(image.overrun);
  return std::string(image.data(), image.data() + image.size());
}

// The save cursor over the bytes, read as an image of the version with UTF-8 texts.
inline engine::BinaryCursor& SaveImageOf(const std::string& bytes, int32_t version) {
  engine::SaveImageTextForm() = {version, true};
  engine::SaveCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return engine::SaveCursor();
}

// Tile numbers of the in-memory maps: stored value v < 100,000 is tile v + 32.
inline int32_t BaseTile(int32_t stored) { return stored + 32; }

class MapWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A database miss that an earlier test counted would be reported against this test's first
    // command.
    engine::DatabaseErrorFlag() = 0;
    before_ = engine::BindMapState(&map);
    map.party[0] = &player;
    player.id = -2;
    player.isPlayer = 1;
    player.slideAlways = 1;
    sound_before_ = engine::GetEventNeighbours().sound;
    engine::GetEventNeighbours().sound = &sound;
  }
  void TearDown() override {
    engine::GetEventNeighbours().sound = sound_before_;
    engine::BindMapState(before_);
  }

  // A w x h map whose every cell holds base tile 0 (tile number 32), flags all 0 for 64 tiles.
  void MakeMap(int32_t w, int32_t h) {
    map.mapId = 1;
    map.mapData.header.width = w;
    map.mapData.header.height = h;
    for (auto& layer : map.mapData.layers) layer.assign(static_cast<size_t>(w) * static_cast<size_t>(h), engine::kEmptyMapCell);
    map.mapData.layers[0].assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    map.tileFlags.assign(64, 0);
    map.tileTags.assign(64, 0);
  }
  // A 20 x 20 map of MakeMap walked in four directions by half tiles.
  void MakeFourWayMap() {
    MakeMap(20, 20);
    SetOption(2, 4);
    SetOption(8, 0);
  }
  // Puts stored value v into layer l at tile (x, y).
  void SetCell(int layer, int32_t x, int32_t y, int32_t v) { map.mapData.Cell(layer, x, y) = v; }
  // Adds a map event with one page (the graphic given) standing on half tile (x, y).
  engine::Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, const std::string& graphic = "e.png") {
    engine::MapEventData record;
    record.id = id;
    record.pages[0].graphic_file = graphic;
    record.pages[0].move_route.options[4] = 0;
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
    engine::Game_Event& event = *map.events.back();
    Stand(event, x, y);
    return event;
  }
  static void Stand(engine::Game_Character& c, int32_t x, int32_t y) {
    c.gridX = x;
    c.gridY = y;
    c.posX = x * 64;
    c.posY = y * 64;
    c.shiftX = c.shiftY = 0;
  }
  static void SetOption(size_t k, uint8_t value) {
    auto& options = engine::GetBasicData().options;
    if (options.size() <= k) options.resize(k + 1, 0);
    options[k] = value;
  }

  data_test_support::RecordedServices services;
  engine::MapState map;
  engine::Game_Character player;
  RecordingSound sound;

 private:
  engine::MapState* before_ = nullptr;
  engine::SoundOperations* sound_before_ = nullptr;
};

// The map world with the real player and its five followers in the party (a 20 x 20 map,
// four-direction half-tile movement, followers following at spacing 1), and events with one
// page of a trigger and a one-command list.
class PartyWorldTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    MakeFourWayMap();
    engine::GetInputState() = engine::InputState();
    engine::SystemState& system = engine::GetSystemState();
    system.party_byte = 1;
    system.player_value = 1;
    hero = std::make_unique<engine::Game_Player>();
    hero->JoinMap(map);
    player_before_ = engine::BindPlayer(hero.get());
    Stand(*hero, 10, 10);
  }
  void TearDown() override {
    engine::BindPlayer(player_before_);
    map.party = {};
    hero.reset();
    MapWorldTest::TearDown();
  }
  engine::Game_Event& Add(int32_t id, int32_t x, int32_t y, uint8_t trigger, const std::string& graphic = "e.png") {
    engine::MapEventData record;
    record.id = id;
    record.pages[0].graphic_file = graphic;
    record.pages[0].trigger = trigger;
    record.pages[0].move_route.options[4] = 0;
    record.pages[0].commands = {engine::EventCommand({101}), engine::EventCommand({engine::kEndOfList})};
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
    engine::Game_Event& event = *map.events.back();
    Stand(event, x, y);
    return event;
  }

  std::unique_ptr<engine::Game_Player> hero;

 private:
  engine::Game_Player* player_before_ = nullptr;
};

}  // namespace map_test_support
