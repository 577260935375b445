#include "tests/support/game_folder_writer.h"

#include <algorithm>
#include <fstream>

#include "engine/data/archive_keys.h"
#include "tests/support/archive_writer.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/map_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/tile_set_writer.h"

namespace testsupport {
namespace game_folder_writer_detail {

constexpr int kSystemTypes = 24;
constexpr int kStartPositionType = 7;
constexpr int kNormalVariableType = 14;
constexpr int kWindowImageType = 10;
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
  for (int32_t i = 0; i < content.common_events; ++i) {
    CommonEventContent& event = commons.events[static_cast<size_t>(i)];
    event.id = i;
    if (static_cast<size_t>(i) < content.common_event_commands.size()) {
      event.commands = content.common_event_commands[static_cast<size_t>(i)];
    }
  }
  files.emplace_back("BasicData/CommonEvent.dat", WriteCommonEventFile(commons));

  // The system database: type 0 names the map files with their music and background sound,
  // types 1 to 3 are the sound lists, type 7 entry 0 the start map and position (map, x, y in
  // tiles), type 10 the window images, type 14 the normal variables.
  DbDatContent system;
  std::vector<DbTypeDefinition> definitions;
  for (int t = 0; t < kSystemTypes; ++t) {
    if (t == 0) {
      // Each map's items as the editor makes them: file, music, background sound, looping,
      // panorama number, then the music, background-sound and panorama texts. The first map plays
      // the content's music and background sound; the others keep what plays (-2).
      std::vector<DbEntryContent> maps;
      for (size_t m = 0; m < std::max<size_t>(1, content.maps.size()); ++m) {
        const int32_t music = m == 0 ? content.map_music : -2;
        const int32_t background = m == 0 ? content.map_background : -2;
        maps.push_back({{music, background, 0, -1}, {MapFileName(m), "", "", ""}});
      }
      definitions.push_back(Definition(
          "maps", {"file", "music", "background", "looping", "panorama", "music file", "sound file", "panorama file"},
          maps.size()));
      system.types.push_back(Block({2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}, std::move(maps)));
    } else if (t >= 1 && t <= 3 && !content.sound_lists[static_cast<size_t>(t - 1)].empty()) {
      std::vector<DbEntryContent> entries;
      for (const GameFolderContent::SoundEntry& e : content.sound_lists[static_cast<size_t>(t - 1)]) {
        entries.push_back(DbEntryContent{{e.volume, e.tempo, e.loop}, {e.file}});
      }
      const size_t count = entries.size();
      system.types.push_back(Block({2000, 1000, 1001, 1002}, std::move(entries)));
      definitions.push_back(Definition("sounds", {"file", "volume", "tempo", "loop"}, count));
    } else if (t == kStartPositionType) {
      system.types.push_back(Block({1000, 1001, 1002}, {{{content.start_map, content.start_x, content.start_y}, {}}}));
      definitions.push_back(Definition("start", {"map", "x", "y"}, 1));
    } else if (t == kWindowImageType) {
      // The message window's cursor, the choice window and the choice cursor: no image names,
      // one division each.
      system.types.push_back(Block({2000, 1000}, std::vector<DbEntryContent>(3, DbEntryContent{{1}, {""}})));
      definitions.push_back(Definition("window images", {"image", "divisions"}, 3));
    } else {
      const size_t entries = t == kNormalVariableType ? kNormalVariables : 1;
      system.types.push_back(Block({1000}, std::vector<DbEntryContent>(entries, DbEntryContent{{0}, {}})));
      definitions.push_back(Definition("type" + std::to_string(t), {"item"}, entries));
    }
  }
  files.emplace_back("BasicData/SysDataBase.dat", WriteDatabaseDat(system));
  files.emplace_back("BasicData/SysDataBase.project", WriteDatabaseProject(definitions));
  const DbDatContent empty;
  files.emplace_back("BasicData/DataBase.dat", WriteDatabaseDat(empty));
  files.emplace_back("BasicData/DataBase.project", WriteDatabaseProject({}));
  DbDatContent variable;
  std::vector<DbTypeDefinition> variable_definitions;
  for (int32_t t = 0; t < content.variable_database_types; ++t) {
    variable.types.push_back(Block({1000}, {DbEntryContent{{0}, {}}}));
    variable_definitions.push_back(Definition("variable" + std::to_string(t), {"item"}, 1));
  }
  files.emplace_back("BasicData/CDataBase.dat", WriteDatabaseDat(variable));
  files.emplace_back("BasicData/CDataBase.project", WriteDatabaseProject(variable_definitions));

  TileSetFileContent tiles;
  tiles.sets.push_back(NumberedTileSet(tiles.version, "tiles"));
  // The 32 auto tiles and 32 base tiles, all open to walking.
  tiles.sets[0].tags.assign(64, 0);
  tiles.sets[0].flags.assign(64, 0);
  // With a tile image: one base-tile image, 8 tiles wide and 2 high at 32 pixels (every tile size
  // the view draws divides it), each tile a plain colour with a darker border. Without: no image
  // names, so that games run without graphics load nothing. No auto-tile images.
  for (size_t i = content.tile_image ? 1 : 0; i < tiles.sets[0].file_names.size(); ++i) {
    tiles.sets[0].file_names[i].clear();
  }
  RgbaPixels base;
  base.width = 256;
  base.height = 64;
  base.bytes.resize(static_cast<size_t>(base.width) * base.height * 4);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      const int tile = y / 32 * 8 + x / 32;
      const bool border = x % 32 == 0 || y % 32 == 0;
      uint8_t* pixel = &base.bytes[(static_cast<size_t>(y) * base.width + x) * 4];
      pixel[0] = static_cast<uint8_t>((tile * 53 + 40) % 256 / (border ? 2 : 1));
      pixel[1] = static_cast<uint8_t>((tile * 97 + 120) % 256 / (border ? 2 : 1));
      pixel[2] = static_cast<uint8_t>((tile * 29 + 60) % 256 / (border ? 2 : 1));
      pixel[3] = 255;
    }
  }
  if (content.tile_image) files.emplace_back(tiles.sets[0].file_names[0], BuildRgbaPng(base));
  files.emplace_back("BasicData/TileSetData.dat", WriteTileSetFile(tiles));

  if (content.maps.empty()) {
    MapContent map;
    map.width = content.map_width;
    map.height = content.map_height;
    map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
    files.emplace_back(MapFileName(0), WriteMap(map));
  }
  for (size_t m = 0; m < content.maps.size(); ++m) files.emplace_back(MapFileName(m), WriteMap(content.maps[m]));
  for (const auto& extra : content.extra_files) files.push_back(extra);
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
  content.tile_image = true;
  return content;
}

}  // namespace testsupport
