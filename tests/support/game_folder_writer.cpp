#include "tests/support/game_folder_writer.h"

#include <algorithm>
#include <fstream>

#include "engine/data/archive_keys.h"
#include "tests/support/archive_writer.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/tile_set_writer.h"

namespace testsupport {
namespace game_folder_writer_detail {

constexpr int kSystemTypes = 24;
constexpr int kStartPositionType = 7;
constexpr int kNormalVariableType = 14;
constexpr int kNormalVariables = 10;

DbTypeBlockContent Block(std::vector<int32_t> kinds, std::vector<DbEntryContent> entries) {
  DbTypeBlockContent block;
  block.kinds = std::move(kinds);
  block.entries = std::move(entries);
  return block;
}

DbTypeDefinition Definition(std::string name, std::vector<std::string> items, size_t data_count) {
  DbTypeDefinition type;
  type.name = std::move(name);
  type.item_names = std::move(items);
  type.data_names.assign(data_count, std::string());
  return type;
}

// "MapData/Map000.mps" for map 0.
std::string MapFileName(size_t m) {
  std::string number = std::to_string(m);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return "MapData/Map" + number + ".mps";
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace game_folder_writer_detail

std::vector<std::pair<std::string, std::string>> GameDataFiles(const GameFolderContent& content) {
  using namespace game_folder_writer_detail;
  std::vector<std::pair<std::string, std::string>> files;
  GameDatContent game_dat = content.game_dat;
  if (game_dat.texts.empty()) game_dat.texts.resize(1);
  game_dat.texts[0] = content.title;
  files.emplace_back("BasicData/Game.dat", WriteGameDat(game_dat));

  CommonEventFileContent commons;
  commons.events.resize(static_cast<size_t>(content.common_events));
  for (int32_t i = 0; i < content.common_events; ++i) commons.events[static_cast<size_t>(i)].id = i;
  files.emplace_back("BasicData/CommonEvent.dat", WriteCommonEventFile(commons));

  // The system database: type 0 names the map file, type 7 entry 0 the start map and position
  // (map, x, y in tiles), type 14 the normal variables.
  DbDatContent system;
  std::vector<DbTypeDefinition> definitions;
  for (int t = 0; t < kSystemTypes; ++t) {
    if (t == 0) {
      // Each map: its file, no music or background sound (-2), no looping, no panorama (-1)
      // and empty music and sound names.
      std::vector<DbEntryContent> maps;
      for (size_t m = 0; m < std::max<size_t>(1, content.maps.size()); ++m) {
        maps.push_back({{-2, -2, 0, -1}, {MapFileName(m), "", ""}});
      }
      definitions.push_back(
          Definition("maps", {"file", "music", "sound", "looping", "panorama", "music name", "sound name"}, maps.size()));
      system.types.push_back(Block({2000, 1000, 1001, 1002, 1003, 2001, 2002}, std::move(maps)));
    } else if (t == kStartPositionType) {
      system.types.push_back(Block({1000, 1001, 1002}, {{{content.start_map, content.start_x, content.start_y}, {}}}));
      definitions.push_back(Definition("start", {"map", "x", "y"}, 1));
    } else {
      const size_t entries = t == kNormalVariableType ? kNormalVariables : 1;
      system.types.push_back(Block({1000}, std::vector<DbEntryContent>(entries, DbEntryContent{{0}, {}})));
      definitions.push_back(Definition("type" + std::to_string(t), {"item"}, entries));
    }
  }
  files.emplace_back("BasicData/SysDataBase.dat", WriteDatabaseDat(system));
  files.emplace_back("BasicData/SysDataBase.project", WriteDatabaseProject(definitions));
  const DbDatContent empty;
  for (const char* base : {"BasicData/DataBase", "BasicData/CDataBase"}) {
    files.emplace_back(std::string(base) + ".dat", WriteDatabaseDat(empty));
    files.emplace_back(std::string(base) + ".project", WriteDatabaseProject({}));
  }

  TileSetFileContent tiles;
  tiles.sets.push_back(NumberedTileSet(tiles.version, "tiles"));
  // The 32 auto tiles and 32 base tiles, all open to walking.
  tiles.sets[0].tags.assign(64, 0);
  tiles.sets[0].flags.assign(64, 0);
  files.emplace_back("BasicData/TileSetData.dat", WriteTileSetFile(tiles));

  if (content.maps.empty()) {
    MapContent map;
    map.width = content.map_width;
    map.height = content.map_height;
    map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
    files.emplace_back(MapFileName(0), WriteMap(map));
  }
  for (size_t m = 0; m < content.maps.size(); ++m) files.emplace_back(MapFileName(m), WriteMap(content.maps[m]));
  return files;
}

void WriteGameFolder(const std::filesystem::path& folder, const GameFolderContent& content) {
  using game_folder_writer_detail::WriteFile;
  const std::vector<std::pair<std::string, std::string>> files = GameDataFiles(content);
  if (content.packed) {
    std::vector<ArchiveTreeFile> tree;
    for (const auto& [path, bytes] : files) tree.push_back({path, Bytes(bytes.begin(), bytes.end())});
    ArchiveWriteOptions options;
    options.lz = true;
    options.key_string = std::string(engine::kArchiveKeyKind10);
    WriteArchiveFile(folder / (content.data_root + ".vexa"), tree, options);
  } else {
    for (const auto& [path, bytes] : files) WriteFile(folder / content.data_root / path, bytes);
  }
  if (!content.replay_runs.empty()) WriteFile(folder / "replay.dat", WriteReplayFile(content.replay_runs));
}

std::string WriteReplayFile(const std::vector<std::pair<uint8_t, uint8_t>>& runs, uint32_t seed) {
  ByteWriter out;
  out.U8(1);
  out.I32(static_cast<int32_t>(runs.size() + 1));
  out.U8(250);
  out.I32(static_cast<int32_t>(seed));
  for (const auto& [count, value] : runs) out.U8(count).U8(value);
  return out.bytes();
}

GameFolderContent DemoGame() {
  GameFolderContent content;
  // Right for a second, down, left, up, then a press of confirm: about five seconds at 60 frames.
  content.replay_runs = {{60, 0x08}, {60, 0x02}, {60, 0x04}, {60, 0x01}, {10, 0x10}, {50, 0x00}};
  content.game_dat.options[19] = 0;  // no MIDI music, so no word about the missing MIDI player
  return content;
}

}  // namespace testsupport
