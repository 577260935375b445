/*
 * Stands in for engine::SceneWorld in a test: a command does no real work but appends one text
 * entry, arguments included, to calls, so the order in which the code under test drove the world
 * can be compared. Questions about the map's id, size, loops and visibility are answered from
 * public fields and leave no entry. Loading or forgetting a map also changes map_id, so later
 * questions agree with the commands already logged.
 */
#pragma once
// A scene world that records the frame step's calls by name, with a map whose size, loops and
// scroll a test sets.
#include <functional>
#include <string>
#include <vector>

#include "engine/game/scene_world.h"

namespace game_test_support {

class RecordingSceneWorld final : public engine::SceneWorld {
 public:
  int32_t CurrentMapId() override { return map_id; }
  void ForgetMap() override {
    Log("forget map");
    map_id = -1;
  }
  void LoadMap(int32_t id) override {
    Log("load " + std::to_string(id));
    map_id = id;
  }
  void PlayMapMusic() override { Log("music"); }
  void UpdateMap() override { Log("map"); }
  void UpdateMapRestoringPages() override { Log("map restoring pages"); }
  void UpdatePlayer(int movement, int step) override {
    Log("player " + std::to_string(movement) + " " + std::to_string(step));
  }
  // PlacePlayer(3, 4, 2) logs "place 3 4 facing 2"; the position is not kept anywhere else.
  void PlacePlayer(int32_t x, int32_t y, int32_t direction) override {
    Log("place " + std::to_string(x) + " " + std::to_string(y) + " facing " + std::to_string(direction));
  }
  void SettlePlayerAfterPlacement() override { Log("settle"); }
  void GatherFollowers() override { Log("followers"); }
  void ReloadPendingLayers() override { Log("pending layers"); }
  void RebuildSprites() override { Log("sprites"); }
  void UpdateSpriteImages() override { Log("sprite images"); }
  // The entry is logged before the hook runs, so calls the hook makes on this world come after
  // "parallel". Without the test for an empty hook, std::function would throw.
  void RunParallelCommonEvents() override {
    Log("parallel");
    if (on_parallel) on_parallel();
  }
  void PrepareTileView(bool load) override { Log(load ? "tiles load" : "tiles"); }
  int32_t MapWidth() override { return width; }
  int32_t MapHeight() override { return height; }
  bool LoopsHorizontally() override { return loop_x; }
  bool LoopsVertically() override { return loop_y; }
  // The caller gets the field itself, so its scroll changes show in scroll_x without a log entry.
  int32_t& ScrollX() override { return scroll_x; }
  int32_t& ScrollY() override { return scroll_y; }
  void UpdatePanorama() override { Log("panorama"); }
  void UpdateFog() override { Log("fog"); }
  void DrawMap() override { Log("draw map"); }
  void DrawStringInputs() override { Log("string inputs"); }
  bool MapVisible() override { return visible; }
  void UpdateWindows() override { Log("windows"); }
  void DrawWindows() override { Log("draw windows"); }
  void CloseWindows() override { Log("close windows"); }
  void ResetWindows() override { Log("reset windows"); }
  void RestoreWindowsAfterLoad() override { Log("restore windows"); }
  void UpdateSound() override { Log("sound"); }
  void StopSounds() override { Log("stop sounds"); }
  void RestoreSoundsAfterLoad() override { Log("restore sounds"); }
  void ReleaseLoadedSounds(int kind) override { Log("release sounds " + std::to_string(kind)); }
  void UpdatePictures() override { Log("pictures"); }
  void DrawPictures(int band) override { Log("draw pictures " + std::to_string(band)); }
  void PollDownload() override { Log("download"); }

  void Log(std::string call) { calls.push_back(std::move(call)); }

  std::vector<std::string> calls;
  // Starts at 0, not at the -1 that ForgetMap leaves.
  int32_t map_id = 0;
  int32_t width = 20, height = 15;
  bool loop_x = false, loop_y = false;
  int32_t scroll_x = 0, scroll_y = 0;
  bool visible = true;
  std::function<void()> on_parallel;
};

}  // namespace game_test_support
