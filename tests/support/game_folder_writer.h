#pragma once
// Writes a whole game folder: "Game.dat", the common events, the three databases with a start
// position, a tile set and a map, in "Data/" or packed into "Data.vexa" beside it; optionally a
// recorded input replay. The demo game that the build writes is one of these.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/game_writer.h"
#include "tests/support/map_writer.h"

namespace testsupport {

struct GameFolderContent {
  GameDatContent game_dat = DefaultGameDat();
  std::string title = "Ostel demo";
  int32_t start_map = 0;
  int32_t start_x = 9;  // tiles
  int32_t start_y = 7;
  int32_t map_width = 20, map_height = 15;
  // The maps, written as "MapData/Map000.mps", "Map001.mps", ... and listed in that order by
  // system-database type 0 (map ids 0, 1, ...); empty: one map of map_width x map_height
  // whose cells all hold base tile 0.
  std::vector<MapContent> maps;
  int32_t common_events = 3;
  // "Data.vexa" beside the game folder in place of "Data/".
  bool packed = false;
  // The data root's name ("Data" unless the command line names another).
  std::string data_root = "Data";
  // The replay's frames as run-length input bytes (bit 0 up, 1 down, 2 left, 3 right, 4 confirm,
  // 5 cancel, 6 sub); none: no replay file.
  std::vector<std::pair<uint8_t, uint8_t>> replay_runs;
};

// The files of the game's data root, path relative to the data root ("BasicData/Game.dat").
std::vector<std::pair<std::string, std::string>> GameDataFiles(const GameFolderContent& content);

// Writes the folder's data (and "replay.dat" when the content has a replay).
void WriteGameFolder(const std::filesystem::path& folder, const GameFolderContent& content);

// A replay file: the replay section (marker 1, the entry count, the seed record and the runs).
std::string WriteReplayFile(const std::vector<std::pair<uint8_t, uint8_t>>& runs, uint32_t seed = 12345);

// The demo game: a 20 x 15 map, the player at (9, 7), three common events, and a replay of a
// few seconds of walking.
GameFolderContent DemoGame();

}  // namespace testsupport
