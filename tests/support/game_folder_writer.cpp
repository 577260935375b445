#include "tests/support/game_folder_writer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>

#include "engine/data/archive_keys.h"
#include "tests/support/archive_writer.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/map_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tile_set_writer.h"
#include "tests/support/tool_cache.h"

namespace testsupport {
namespace game_folder_writer_detail {

constexpr int kSystemTypes = 24;
constexpr int kStartPositionType = 7;
constexpr int kNormalVariableType = 14;
constexpr int kWindowImageType = 10;
constexpr int kTransitionType = 11;
constexpr int kTextColourType = 12;
constexpr int kScrollImageType = 13;
constexpr int kShadowType = 9;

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

// A character sheet of 6 x 4 cells of 32 x 32 (three steps for each of the four directions, and
// as many again for the diagonals): a figure of the colour on a see-through ground, its eyes
// turned to the row's direction and its feet apart on the side steps.
std::string CharacterSheet(uint8_t red, uint8_t green, uint8_t blue) {
  RgbaPixels sheet;
  sheet.width = 192;
  sheet.height = 128;
  sheet.bytes.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
  const auto put = [&sheet](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* pixel = &sheet.bytes[(static_cast<size_t>(y) * sheet.width + x) * 4];
    pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 255;
  };
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 6; ++column) {
      const int x0 = column * 32, y0 = row * 32, step = column % 3;
      // The directions of the rows: down, left, right, up.
      const int look_x = row == 1 ? -2 : row == 2 ? 2 : 0, look_y = row == 0 ? 1 : row == 3 ? -1 : 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          const int dx = x - 16, dy = y - 9;
          if (dx * dx + dy * dy <= 36) put(x0 + x, y0 + y, 250, 220, 180);                        // head
          if (y >= 15 && y < 27 && std::abs(dx) <= 7 - (27 - y) / 4) put(x0 + x, y0 + y, red, green, blue);  // body
          const int foot = step == 1 ? 0 : step == 0 ? -2 : 2;
          if (y >= 27 && y < 31 && (std::abs(dx - 3 - foot) <= 1 || std::abs(dx + 3 - foot) <= 1)) {
            put(x0 + x, y0 + y, 60, 40, 30);
          }
        }
      }
      if (row != 3) {
        put(x0 + 14 + look_x, y0 + 9 + look_y, 20, 20, 20);
        put(x0 + 18 + look_x, y0 + 9 + look_y, 20, 20, 20);
      }
    }
  }
  return BuildRgbaPng(sheet);
}

// A PNG of the size whose pixels the function paints (red, green, blue, alpha).
template <typename Paint>
std::string PaintedPng(int width, int height, Paint paint) {
  RgbaPixels image;
  image.width = width;
  image.height = height;
  image.bytes.assign(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<uint8_t, 4> pixel = paint(x, y);
      std::copy(pixel.begin(), pixel.end(), &image.bytes[(static_cast<size_t>(y) * width + x) * 4]);
    }
  }
  return BuildRgbaPng(image);
}

// The demo's window images: a key-wait cursor of three frames (a white arrow that bobs), a
// choice window of 3 x 3 cells of 16 (a dark blue ground with a light frame) and a choice cursor
// of 3 x 3 cells (a light see-through bar with a brighter edge).
std::vector<std::pair<std::string, std::string>> DemoWindowImages() {
  using Pixel = std::array<uint8_t, 4>;
  const std::string cursor = PaintedPng(16, 48, [](int x, int y) {
    const int frame = y / 16, row = y % 16 - 3 - frame;
    const bool arrow = row >= 0 && row < 8 && std::abs(2 * x - 15) <= 2 * (8 - row) - 1;
    return arrow ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 0};
  });
  const auto frame = [](int x, int y, int size, int edge) {
    return x < edge || y < edge || x >= size - edge || y >= size - edge;
  };
  const std::string window = PaintedPng(48, 48, [&frame](int x, int y) {
    if (frame(x, y, 48, 2)) return Pixel{230, 230, 255, 255};
    if (frame(x, y, 48, 3)) return Pixel{40, 40, 90, 255};
    return Pixel{20, 30, static_cast<uint8_t>(110 + y), 210};
  });
  const std::string choice_cursor = PaintedPng(48, 48, [&frame](int x, int y) {
    return frame(x, y, 48, 1) ? Pixel{255, 255, 255, 220} : Pixel{200, 220, 255, 90};
  });
  return {{"SystemFile/cursor.png", cursor},
          {"SystemFile/choice_window.png", window},
          {"SystemFile/choice_cursor.png", choice_cursor}};
}

// The face shown beside the demo's message: a round face with eyes, cheeks and a smile on a
// frame, 96 x 96.
std::string DemoFace() {
  using Pixel = std::array<uint8_t, 4>;
  return PaintedPng(96, 96, [](int x, int y) {
    if (x < 3 || y < 3 || x >= 93 || y >= 93) return Pixel{240, 230, 200, 255};
    const int dx = x - 48, dy = y - 50;
    const int eye_l = (x - 36) * (x - 36) + (y - 42) * (y - 42), eye_r = (x - 60) * (x - 60) + (y - 42) * (y - 42);
    if (eye_l <= 16 || eye_r <= 16) return Pixel{30, 30, 40, 255};
    const int smile = dx * dx + (y - 52) * (y - 52);
    if (y > 58 && smile >= 14 * 14 && smile <= 17 * 17) return Pixel{150, 40, 40, 255};
    if ((x - 30) * (x - 30) + (y - 58) * (y - 58) <= 25 || (x - 66) * (x - 66) + (y - 58) * (y - 58) <= 25) {
      return Pixel{250, 160, 160, 255};
    }
    if (dx * dx + dy * dy <= 36 * 36) return Pixel{250, 220, 180, 255};
    if (y < 40 && dx * dx + dy * dy <= 42 * 42) return Pixel{110, 70, 30, 255};  // hair
    return Pixel{90, 120, 170, 255};
  });
}

// The panorama: a night sky of one screen, 640 x 480, that repeats both ways: a gradient with
// stars of 2 x 2 pixels.
std::string DemoPanorama() {
  using Pixel = std::array<uint8_t, 4>;
  return PaintedPng(640, 480, [](int x, int y) {
    const int cell_x = x / 2, cell_y = y / 2;
    if ((cell_x * 7 + cell_y * 13) % 61 == 0 && (cell_x + 3 * cell_y) % 7 == 0) return Pixel{255, 255, 220, 255};
    return Pixel{static_cast<uint8_t>(10 + y / 24), static_cast<uint8_t>(20 + y / 12), static_cast<uint8_t>(70 + y / 4), 255};
  });
}

// A door: a solid touch event with the door's panel at tile (x, y) that moves the party to tile
// (to_x, to_y) of map to_map after a plain fade (no mask image).
MapEventContent Door(int32_t id, int32_t x, int32_t y, int32_t to_map, int32_t to_x, int32_t to_y) {
  MapEventContent door;
  door.id = id;
  door.x = x;
  door.y = y;
  door.pages[0].graphic_file = "CharaChip/door.png";
  door.pages[0].trigger = 3;
  door.pages[0].commands =
      CommandListBuilder().Command(160, {-1, 0}).Command(130, {-1, to_x, to_y, to_map, 0x10}).Build();
  return door;
}

}  // namespace game_folder_writer_detail

std::vector<std::pair<std::string, std::string>> GameDataFiles(const GameFolderContent& content) {
  using namespace game_folder_writer_detail;
  std::vector<std::pair<std::string, std::string>> files;
  GameDatContent game_dat = content.game_dat;
  if (game_dat.texts.empty()) game_dat.texts.resize(1);
  game_dat.texts[0] = content.title;
  game_dat.scrambled = content.scrambled_data;
  game_dat.code_page = content.data_code_page;
  files.emplace_back("BasicData/Game.dat", WriteGameDat(game_dat));

  CommonEventFileContent commons;
  commons.scrambled = content.scrambled_data;
  commons.code_page = content.data_code_page;
  commons.events.resize(static_cast<size_t>(content.common_events));
  for (int32_t i = 0; i < content.common_events; ++i) {
    CommonEventContent& event = commons.events[static_cast<size_t>(i)];
    event.id = i;
    if (static_cast<size_t>(i) < content.common_event_commands.size()) {
      event.commands = content.common_event_commands[static_cast<size_t>(i)];
    }
    if (static_cast<size_t>(i) < content.common_event_triggers.size()) {
      event.trigger = content.common_event_triggers[static_cast<size_t>(i)];
    }
    if (static_cast<size_t>(i) < content.common_event_conditions.size()) {
      event.condition_variable = content.common_event_conditions[static_cast<size_t>(i)].first;
      event.condition_value = content.common_event_conditions[static_cast<size_t>(i)].second;
    }
    if (static_cast<size_t>(i) < content.common_event_names.size()) {
      event.name = content.common_event_names[static_cast<size_t>(i)];
    }
    if (static_cast<size_t>(i) < content.common_event_return_slots.size()) {
      event.return_slot = content.common_event_return_slots[static_cast<size_t>(i)];
    }
  }
  files.emplace_back("BasicData/CommonEvent.dat", WriteCommonEventFile(commons));

  // The system database: type 0 names the map files with their music and background sound,
  // types 1 to 3 are the sound lists, type 7 entry 0 the start map and position (map, x, y in
  // tiles), type 10 the window images, type 11 the transition graphics, type 12 the text colours,
  // type 14 the normal variables.
  DbDatContent system;
  std::vector<DbTypeDefinition> definitions;
  const auto seal = [&content](DbDatContent& database) {
    database.scrambled = content.scrambled_data;
    database.code_page = content.data_code_page;
  };
  seal(system);
  for (int t = 0; t < kSystemTypes; ++t) {
    if (t == 0) {
      // Each map's items as the editor makes them: file, music, background sound, looping,
      // panorama number, then the music, background-sound and panorama texts. The first map plays
      // the content's music and background sound; the others keep what plays (-2).
      std::vector<DbEntryContent> maps;
      for (size_t m = 0; m < std::max<size_t>(1, content.maps.size()); ++m) {
        const int32_t music = m == 0 ? content.map_music : -2;
        const int32_t background = m == 0 ? content.map_background : -2;
        maps.push_back(
            {{music, background, content.map_looping, content.map_panorama},
             {MapFileName(m), "", "", content.map_panorama_text}});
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
    } else if (t == kTextColourType && content.text_colours) {
      constexpr int32_t kColours[16][3] = {{255, 255, 255}, {0, 0, 0},       {255, 80, 80},   {80, 255, 80},
                                           {80, 160, 255},  {255, 255, 80},  {80, 255, 255},  {255, 80, 255},
                                           {160, 160, 160}, {96, 96, 96},    {255, 160, 64},  {160, 96, 32},
                                           {200, 255, 200}, {255, 240, 180}, {180, 200, 255}, {255, 200, 220}};
      std::vector<DbEntryContent> colours;
      for (const auto& c : kColours) colours.push_back(DbEntryContent{{c[0], c[1], c[2]}, {}});
      system.types.push_back(Block({1000, 1001, 1002}, std::move(colours)));
      definitions.push_back(Definition("text colours", {"red", "green", "blue"}, 16));
    } else if (t == kWindowImageType) {
      // The message window's cursor, the choice window and the choice cursor.
      std::vector<DbEntryContent> images;
      for (const GameFolderContent::WindowImage& image : content.window_images) {
        images.push_back(DbEntryContent{{image.divisions}, {image.file}});
      }
      system.types.push_back(Block({2000, 1000}, std::move(images)));
      definitions.push_back(Definition("window images", {"image", "divisions"}, 3));
    } else if (t == kTransitionType && !content.transition_images.empty()) {
      std::vector<DbEntryContent> images;
      for (const std::string& file : content.transition_images) images.push_back(DbEntryContent{{}, {file}});
      const size_t count = images.size();
      system.types.push_back(Block({2000}, std::move(images)));
      definitions.push_back(Definition("transition graphics", {"file"}, count));
    } else if (t == kShadowType && !content.shadow_images.empty()) {
      std::vector<DbEntryContent> images;
      for (const std::string& file : content.shadow_images) images.push_back(DbEntryContent{{}, {file}});
      const size_t count = images.size();
      system.types.push_back(Block({2000}, std::move(images)));
      definitions.push_back(Definition("shadows", {"file"}, count));
    } else if (t == kScrollImageType && !content.scroll_images.empty()) {
      std::vector<DbEntryContent> images;
      for (const GameFolderContent::ScrollImage& image : content.scroll_images) {
        images.push_back(DbEntryContent{{image.speed_x, image.speed_y, image.parallax}, {image.file}});
      }
      const size_t count = images.size();
      system.types.push_back(Block({2000, 1000, 1001, 1002}, std::move(images)));
      definitions.push_back(Definition("panoramas and fogs", {"file", "speed x", "speed y", "parallax"}, count));
    } else {
      const size_t entries = t == kNormalVariableType ? static_cast<size_t>(content.normal_variables) : 1;
      system.types.push_back(Block({1000}, std::vector<DbEntryContent>(entries, DbEntryContent{{0}, {}})));
      definitions.push_back(Definition("type" + std::to_string(t), {"item"}, entries));
    }
  }
  files.emplace_back("BasicData/SysDataBase.dat", WriteDatabaseDat(system));
  files.emplace_back("BasicData/SysDataBase.project", WriteDatabaseProject(definitions, true, content.data_code_page));
  DbDatContent empty;
  seal(empty);
  files.emplace_back("BasicData/DataBase.dat", WriteDatabaseDat(empty));
  files.emplace_back("BasicData/DataBase.project", WriteDatabaseProject({}, true, content.data_code_page));
  DbDatContent variable;
  seal(variable);
  std::vector<DbTypeDefinition> variable_definitions;
  for (int32_t t = 0; t < content.variable_database_types; ++t) {
    variable.types.push_back(Block({1000}, {DbEntryContent{{0}, {}}}));
    variable_definitions.push_back(Definition("variable" + std::to_string(t), {"item"}, 1));
  }
  files.emplace_back("BasicData/CDataBase.dat", WriteDatabaseDat(variable));
  files.emplace_back("BasicData/CDataBase.project", WriteDatabaseProject(variable_definitions, true, content.data_code_page));

  TileSetFileContent tiles;
  tiles.scrambled = content.scrambled_data;
  tiles.code_page = content.data_code_page;
  tiles.sets.push_back(NumberedTileSet(tiles.version, "tiles"));
  // The 32 auto tiles and 32 base tiles, all open to walking.
  tiles.sets[0].tags.assign(64, 0);
  tiles.sets[0].flags.assign(64, 0);
  for (const auto& [tile, flags] : content.tile_flags) tiles.sets[0].flags.at(static_cast<size_t>(tile)) = flags;
  // With a tile image: one base-tile image, 8 tiles wide and 2 high at 32 pixels (every tile size
  // the view draws divides it), each tile a plain colour with a darker border but tile 0, which
  // is see-through. Without: no image
  // names, so that games run without graphics load nothing. No auto-tile images.
  const size_t kept_images = content.tile_image ? (content.auto_tile_image ? 2 : 1) : 0;
  for (size_t i = kept_images; i < tiles.sets[0].file_names.size(); ++i) {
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
      // Tile 0 is the empty tile of the upper layers: see-through.
      pixel[3] = tile == 0 ? 0 : 255;
    }
  }
  if (content.tile_image) files.emplace_back(tiles.sets[0].file_names[0], BuildRgbaPng(base));
  if (content.tile_image && content.auto_tile_image) {
    // Five patterns of 32 x 32 from top to bottom; each quarter of a cell a different shade of
    // blue, so that every quarter an auto-tile value picks can be told apart. Each animation
    // frame, 32 pixels wide, moves the ripples 4 pixels on, so that no two of up to 11 frames
    // are alike.
    const int frames = std::max(1, content.auto_tile_frames);
    RgbaPixels water;
    water.width = 32 * frames;
    water.height = 5 * 32;
    water.bytes.resize(static_cast<size_t>(water.width) * water.height * 4);
    for (int y = 0; y < water.height; ++y) {
      for (int x = 0; x < water.width; ++x) {
        const int pattern = y / 32, quarter = (y % 32) / 16 * 2 + x % 32 / 16, frame = x / 32;
        const bool ripple = (x % 32 + 2 * y + 4 * frame) % 11 == 0;
        uint8_t* pixel = &water.bytes[(static_cast<size_t>(y) * water.width + x) * 4];
        pixel[0] = static_cast<uint8_t>(20 + 30 * pattern);
        pixel[1] = static_cast<uint8_t>(60 + 20 * quarter + (ripple ? 60 : 0));
        pixel[2] = static_cast<uint8_t>(160 + 20 * quarter);
        pixel[3] = 255;
      }
    }
    files.emplace_back(tiles.sets[0].file_names[1], BuildRgbaPng(water));
  }
  files.emplace_back("BasicData/TileSetData.dat", WriteTileSetFile(tiles));

  if (content.maps.empty()) {
    MapContent map;
    map.width = content.map_width;
    map.height = content.map_height;
    map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
    map.scrambled = content.scrambled_data;
    map.code_page = content.data_code_page;
    files.emplace_back(MapFileName(0), WriteMap(map));
  }
  for (size_t m = 0; m < content.maps.size(); ++m) {
    MapContent map = content.maps[m];
    map.scrambled = content.scrambled_data;
    map.code_page = content.data_code_page;
    files.emplace_back(MapFileName(m), WriteMap(map));
  }
  for (const auto& extra : content.extra_files) files.push_back(extra);
  return files;
}

void PlaceOneEventMap(GameFolderContent& content, std::vector<CommandContent> commands, uint8_t trigger) {
  MapEventContent event;
  event.id = 0;
  event.x = 1;
  event.y = 1;
  event.pages[0].trigger = trigger;
  event.pages[0].commands = std::move(commands);
  MapContent map;
  map.width = content.map_width;
  map.height = content.map_height;
  map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
  map.events = {event};
  content.maps = {map};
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
  if (!content.replay_runs.empty()) {
    WriteFile(folder / "replay.dat", WriteInputScript(content.replay_runs, content.script_keys));
  }
  if (content.save_folder) std::filesystem::create_directories(folder / "Save");
  if (!content.game_ini.empty()) WriteFile(folder / "Game.ini", content.game_ini);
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

std::string WriteInputScript(const std::vector<std::pair<uint8_t, uint8_t>>& runs,
                             const std::vector<ScriptKeyPress>& keys, uint32_t seed) {
  if (keys.empty()) return WriteReplayFile(runs, seed);
  struct Entry {
    uint8_t count;
    int32_t value;
  };
  std::vector<Entry> entries;
  int32_t frame = 0;
  const auto keys_at = [&](int32_t at) {
    for (const ScriptKeyPress& key : keys) {
      if (key.frame == at) entries.push_back({252, key.key | (key.frames << 8)});
    }
  };
  for (const auto& [count, value] : runs) {
    int32_t start = 0;
    for (int32_t i = 0; i < count; ++i) {
      bool pressed = false;
      for (const ScriptKeyPress& key : keys) pressed = pressed || key.frame == frame + i;
      if (!pressed) continue;
      if (i > start) entries.push_back({static_cast<uint8_t>(i - start), value});
      keys_at(frame + i);
      start = i;
    }
    if (count > start) entries.push_back({static_cast<uint8_t>(count - start), value});
    frame += count;
  }
  ByteWriter out;
  out.U8(1);
  out.I32(static_cast<int32_t>(entries.size() + 1));
  out.U8(250);
  out.I32(static_cast<int32_t>(seed));
  for (const Entry& entry : entries) {
    out.U8(entry.count);
    if (entry.count >= 250) {
      out.I32(entry.value);
    } else {
      out.U8(static_cast<uint8_t>(entry.value));
    }
  }
  return out.bytes();
}

std::vector<std::pair<std::string, std::string>> DemoSoundFiles() {
  for (const char* tool : {"sox", "oggenc"}) {
    if (!HasTool(tool)) throw std::runtime_error(std::string("the demo game's sounds need the program ") + tool);
  }
  const TempFolder scratch;
  // Four seconds of a two-note chord that loops from the first second to the end, and a short
  // falling chime.
  // Made once a run when the tool results are kept (tool_cache.h).
  const std::filesystem::path music_wav = scratch.path() / "music.wav";
  const std::filesystem::path music_ogg = scratch.path() / "music.ogg";
  const std::filesystem::path chime_wav = scratch.path() / "chime.wav";
  const struct {
    const char* command;
    std::vector<std::filesystem::path> inputs, outputs;
  } steps[] = {
      {"sox -n -r 22050 -c 2 -b 16 {out0} synth 4 sine 262 sine 330 remix 1 2 vol 0.3", {}, {music_wav}},
      {"oggenc -Q -q 0 -s 1 -c LOOPSTART=22050 -c LOOPLENGTH=66150 -o {out0} {in0}", {music_wav}, {music_ogg}},
      {"sox -n -r 22050 -c 1 -b 16 {out0} synth 0.3 sine 1200-600 fade 0 0.3 0.1 vol 0.5", {}, {chime_wav}},
  };
  for (const auto& step : steps) {
    if (!MakeQuietlyWithTool(step.command, step.inputs, step.outputs))
      throw std::runtime_error(std::string("making the demo game's sounds failed: ") + step.command);
  }
  return {{"BGM/demo.ogg", scratch.Read("music.ogg")}, {"SE/chime.wav", scratch.Read("chime.wav")}};
}

GameFolderContent DemoGame(int32_t map_width, int32_t map_height) {
  GameFolderContent content;
  content.map_width = map_width;
  content.map_height = map_height;
  content.game_dat.options[19] = 0;  // no MIDI music, so no word about the missing MIDI player
  content.game_dat.options[5] = 0;   // no character shadows (the game has no shadow images)
  content.tile_image = true;
  content.auto_tile_image = true;
  content.auto_tile_frames = kDemoPondFrames;  // the pond's water moves
  content.variable_database_types = 1;  // a save loads only with one
  content.save_folder = true;
  content.text_colours = true;
  // Drawn in software, so that its frames are the same on every machine.
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n";
  const int32_t w = content.map_width, h = content.map_height;
  // Layer 1 of both maps: base tiles in bands, a border of tile 9 and a pond of the auto tile
  // whose edge cells use the other patterns; layers 2 and 3 empty.
  const auto map_cells = [w, h](int32_t ground, int32_t pond_x) {
    std::vector<int32_t> cells(static_cast<size_t>(3 * w * h), 0);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t y = 0; y < h; ++y) {
        int32_t v = ground + (y / 5) % 2;
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) v = 9;
        // A window onto the panorama: the empty tile, which is see-through.
        if (x >= 12 && x < 18 && y >= 10 && y < 13) v = 0;
        if (x >= pond_x && x < pond_x + 4 && y >= 2 && y < 5) {
          const int32_t edge = std::min(4, (x == pond_x ? 1 : 0) + (x == pond_x + 3 ? 2 : 0) + (y == 2 ? 2 : 0));
          v = 200000 + edge * 1111;
        }
        cells[static_cast<size_t>(x * h + y)] = v;
      }
    }
    return cells;
  };
  MapContent first;
  first.width = w;
  first.height = h;
  first.cells = map_cells(2, 3);
  MapContent second = first;
  second.name = "Map2";
  second.cells = map_cells(10, 12);
  constexpr int32_t kAnswer = 2000001;   // normal variable 1
  constexpr int32_t kSavedAnswer = 2000002;  // normal variable 2: the answer kept in save slot 1
  // The face beside the message: picture 2, erased once the question is answered.
  const std::vector<int32_t> show_face = {0x0, 2, 0, 1, 1, 1, 255, 528, 344, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0};
  const std::vector<int32_t> erase_face = {0x2, 2, 0, 0};
  // The sign: a see-through confirm event whose area reaches six half tiles around tile (10, 7).
  MapEventContent sign;
  sign.id = 0;
  sign.x = 10;
  sign.y = 7;
  sign.pages[0].trigger = 0;
  sign.pages[0].extra_bytes = {0, 6, 0};
  sign.pages[0].commands =
      CommandListBuilder()
          .Command(150, show_face, {"Picture/face.png"})
          .Message("\\r[Welcome,ようこそ], traveller!\nThe \\r[door,とびら] to the east leads on.")
          .ChoiceBranch(0x02, {"星を見せて", "いいえ"})
          .Case(2)  // the first answer
          .Command(150, erase_face)
          .Set(kAnswer, 1)
          .Command(150, {0x0, 1, 0, 1, 1, 1, 255, 440, 40, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0},
                   {"Picture/star.png"})
          .Command(140, {0x20, 0, 0, 0})
          .Message("A \\r[star,ほし] for you!")
          .Command(220, {0, 1})
          .Case(3)
          .Command(150, erase_face)
          .Set(kAnswer, 2)
          .EndIf()
          .Build();
  // The door: a solid touch event at tile (14, 7) that moves the party to tile (5, 7) of map 1.
  const MapEventContent door = game_folder_writer_detail::Door(1, 14, 7, 1, 5, 7);
  // On arrival the party gets its looks: the player and a follower. A game that starts fresh
  // with an answer kept in save slot 1 loads that save. Then the event is gone.
  MapEventContent arrival;
  arrival.id = 2;
  arrival.x = 1;
  arrival.y = 1;
  arrival.pages[0].trigger = 1;
  arrival.pages[0].commands = CommandListBuilder()
                                  .Command(270, {2, 1}, {"CharaChip/hero.png"})
                                  .Command(270, {2, 2}, {"CharaChip/friend.png"})
                                  .If(kAnswer, 2, 0)
                                  .Command(221, {kSavedAnswer, 1, kAnswer})
                                  .If(kSavedAnswer, 0, 0)
                                  .Command(220, {1, 1})
                                  .EndIf()
                                  .EndIf()
                                  .Command(173, {-1, 0})
                                  .Build();
  first.events = {sign, door, arrival};
  // The second map's own events (it is made from the first before those are set): a door back
  // to the first map's middle, left of where the party arrives.
  second.events = {game_folder_writer_detail::Door(0, 2, 7, 0, 11, 7)};
  content.maps = {first, second};
  content.map_music = 0;
  content.sound_lists[0] = {{"BGM/demo.ogg", 80, 100, 0}};
  content.sound_lists[2] = {{"SE/chime.wav", 100, 100, 0}};
  content.extra_files = DemoSoundFiles();
  // The picture: a yellow star-like diamond on a transparent square; the door: a brown panel.
  RgbaPixels star;
  star.width = star.height = 96;
  star.bytes.assign(static_cast<size_t>(96 * 96 * 4), 0);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      const int d = std::abs(x - 48) + std::abs(y - 48) + std::min(std::abs(x - 48), std::abs(y - 48));
      if (d > 48) continue;
      uint8_t* pixel = &star.bytes[(static_cast<size_t>(y) * 96 + x) * 4];
      pixel[0] = 255;
      pixel[1] = static_cast<uint8_t>(200 + d);
      pixel[2] = static_cast<uint8_t>(40 + 2 * d);
      pixel[3] = 255;
    }
  }
  content.extra_files.emplace_back("Picture/star.png", BuildRgbaPng(star));
  content.extra_files.emplace_back("Picture/face.png", game_folder_writer_detail::DemoFace());
  content.extra_files.emplace_back("BackGround/sky.png", game_folder_writer_detail::DemoPanorama());
  for (auto& image : game_folder_writer_detail::DemoWindowImages()) content.extra_files.push_back(std::move(image));
  content.window_images = {{{"SystemFile/cursor.png", 3}, {"SystemFile/choice_window.png", 1}, {"SystemFile/choice_cursor.png", 1}}};
  // The sky follows half the map's scroll and stands still otherwise, so that a loaded game
  // shows it where the saved one did.
  content.scroll_images = {{"BackGround/sky.png", 0, 0, 2}};
  content.map_panorama = 0;
  RgbaPixels panel;
  panel.width = 192;
  panel.height = 128;
  panel.bytes.resize(static_cast<size_t>(192 * 128 * 4));
  for (size_t i = 0; i < panel.bytes.size(); i += 4) {
    const size_t x = i / 4 % 192, y = i / 4 / 192;
    const bool frame = x % 32 < 3 || x % 32 > 28 || y % 32 < 3;
    panel.bytes[i] = frame ? 90 : 150;
    panel.bytes[i + 1] = frame ? 50 : 90;
    panel.bytes[i + 2] = frame ? 20 : 40;
    panel.bytes[i + 3] = 255;
  }
  content.extra_files.emplace_back("CharaChip/door.png", BuildRgbaPng(panel));
  content.extra_files.emplace_back("CharaChip/hero.png", game_folder_writer_detail::CharacterSheet(40, 90, 200));
  content.extra_files.emplace_back("CharaChip/friend.png", game_folder_writer_detail::CharacterSheet(200, 60, 60));
  // The replay (520 frames): right next to the sign, confirm, let the message and its choices
  // show, confirm the first answer, close the message that follows it, then right into the door
  // and a while on the second map.
  content.replay_runs = {{40, 0x08}, {10, 0x00}, {1, 0x10}, {89, 0x00}, {1, 0x10}, {59, 0x00},
                         {1, 0x10}, {10, 0x00}, {110, 0x08}, {199, 0x00}};
  return content;
}

GameFolderContent BusyDemoGame(int32_t screen_width, int32_t screen_height) {
  constexpr int32_t kTile = 32;
  GameFolderContent content = DemoGame(std::max(20, (screen_width + kTile - 1) / kTile),
                                       std::max(15, (screen_height + kTile - 1) / kTile));
  content.game_dat.options[21] = 1;  // a screen size of the game's own
  content.game_dat.numbers[16] = static_cast<int16_t>(screen_width);
  content.game_dat.numbers[17] = static_cast<int16_t>(screen_height);
  content.replay_runs.clear();
  MapContent& first = content.maps.at(0);
  int32_t id = static_cast<int32_t>(first.events.size());
  // Twenty walkers in four rows of five, away from the border, the pond and the start.
  for (int32_t i = 0; i < 20; ++i) {
    MapEventContent walker;
    walker.id = id++;
    walker.x = 2 + (i % 5) * 3 + (i / 5) % 2;
    walker.y = 6 + (i / 5) * 2;
    walker.pages[0].graphic_file = i % 2 == 0 ? "CharaChip/friend.png" : "CharaChip/hero.png";
    walker.pages[0].route.options[0] = 2;  // random movement
    walker.pages[0].route.options[3] = 5;  // as often as it goes
    first.events.push_back(walker);
  }
  MapEventContent show;
  show.id = id;
  show.x = 18;
  show.y = 13;
  show.pages[0].trigger = 2;
  show.pages[0].commands =
      CommandListBuilder()
          .Command(150, {0x0, 1, 0, 1, 1, 1, 255, 440, 40, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0},
                   {"Picture/star.png"})
          .Message("\\r[Welcome,ようこそ], traveller!\nThe \\r[door,とびら] to the east leads on.")
          .Build();
  first.events.push_back(show);
  return content;
}

GameFolderContent SoakGame() {
  GameFolderContent content = DemoGame();
  content.replay_runs.clear();
  content.title = "Ostel soak";
  // Picture commands: show (file or text), move, erase; arguments as the editor stores them.
  const auto show = [](int32_t number, int32_t x, int32_t y) {
    return std::vector<int32_t>{0x0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0};
  };
  const auto show_text = [](int32_t number, int32_t x, int32_t y) {
    return std::vector<int32_t>{0x20, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0};
  };
  const auto move = [](int32_t number, int32_t frames, int32_t x, int32_t y, int32_t angle) {
    return std::vector<int32_t>{0x1, number, frames, 1, 1, 1, 160, x, y, 150, angle, 0, 100 * 65536 + 100 * 256 + 100, 0};
  };
  const auto erase = [](int32_t number, int32_t frames) { return std::vector<int32_t>{0x2, number, frames, 0}; };
  // The sound effect of the list's entry 0, and the same file by its name.
  const std::vector<int32_t> list_effect = {0x20, 0, 0, 0};
  const std::vector<int32_t> named_effect = {(2 << 24) | 0x20, 0, 0, 0, 100, 100};
  const auto walkers = [](MapContent& map, int32_t first_id, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      MapEventContent walker;
      walker.id = first_id + i;
      walker.x = 2 + (i % 5) * 3;
      walker.y = 9 + (i / 5) * 2;
      walker.pages[0].graphic_file = i % 2 == 0 ? "CharaChip/friend.png" : "CharaChip/hero.png";
      walker.pages[0].route.options[0] = 2;  // random movement
      walker.pages[0].route.options[3] = 4;
      map.events.push_back(walker);
    }
  };
  // On both maps: walkers, a parallel event with the pictures and sounds, and one that speaks.
  MapEventContent pictures;
  pictures.x = 18;
  pictures.y = 13;
  pictures.pages[0].trigger = 2;
  pictures.pages[0].commands = CommandListBuilder()
                                   .Command(150, show(3, 60, 60), {"Picture/star.png"})
                                   .Command(150, move(3, 60, 420, 220, 90))
                                   .Wait(60)
                                   .Command(140, list_effect)
                                   .Command(150, show_text(4, 200, 400), {"Soak \\v[1]"})
                                   .Command(150, erase(3, 20))
                                   .Wait(40)
                                   .Command(140, named_effect, {"SE/chime.wav"})
                                   .Command(150, erase(4, 0))
                                   .Wait(90)
                                   .Build();
  MapEventContent speaker;
  speaker.x = 18;
  speaker.y = 12;
  speaker.pages[0].trigger = 2;
  speaker.pages[0].commands = CommandListBuilder().Wait(600).Message("A breeze passes.\nThe grass bends.").Build();
  MapContent& first = content.maps.at(0);
  MapContent& second = content.maps.at(1);
  for (MapContent* map : {&first, &second}) {
    int32_t id = static_cast<int32_t>(map->events.size());
    walkers(*map, id, 10);
    id += 10;
    pictures.id = id++;
    speaker.id = id++;
    map->events.push_back(pictures);
    map->events.push_back(speaker);
  }
  // Common events that run in parallel always.
  content.common_events = 3;
  content.common_event_triggers = {0x23, 0x23};
  content.common_event_commands = {
      CommandListBuilder()
          .Command(150, show(10, 500, 80), {"Picture/star.png"})
          .Command(150, move(10, 120, 80, 300, -45))
          .Wait(120)
          .Command(140, list_effect)
          .Command(150, erase(10, 30))
          .Wait(150)
          .Build(),
      CommandListBuilder().Wait(900).Message("The wind turns.").Wait(60).Build(),
  };
  return content;
}

std::vector<std::pair<uint8_t, uint8_t>> RandomInputRuns(uint32_t seed, int64_t frames) {
  std::mt19937 random(seed);
  std::vector<std::pair<uint8_t, uint8_t>> runs;
  const auto add = [&](int64_t length, uint8_t keys) {
    length = std::clamp<int64_t>(length, 1, std::min<int64_t>(frames, 255));
    if (length <= 0) return;
    runs.emplace_back(static_cast<uint8_t>(length), keys);
    frames -= length;
  };
  while (frames > 0) {
    const uint32_t pick = random() % 100;
    if (pick < 45) {
      add(2 + random() % 60, static_cast<uint8_t>(1u << (random() % 4)));  // a walk
    } else if (pick < 75) {
      add(1, 0x10);  // confirm, then let go
      add(1 + random() % 20, 0);
    } else if (pick < 82) {
      add(1, 0x20);  // cancel
      add(1 + random() % 20, 0);
    } else if (pick < 84) {
      add(1 + random() % 10, 0x40);  // the sub key, held a moment
    } else {
      add(1 + random() % 90, 0);
    }
  }
  return runs;
}

}  // namespace testsupport
