#pragma once
// Writes a whole game folder: "Game.dat", the common events, the three databases with a start
// position, a tile set and a map, in "Data/" or packed into "Data.vexa" beside it; optionally a
// recorded input replay. The demo game that the build writes is one of these.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/game_writer.h"
#include "tests/support/map_writer.h"

namespace testsupport {

// A key an input script presses: its keyboard code (Shift 0x2A, F11 0x57, F12 0x58), the
// frame before whose poll it goes down (0: the first) and the polls it stays down for (1-255).
struct ScriptKeyPress {
  int32_t frame = 0;
  uint8_t key = 0;
  uint8_t frames = 1;
};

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
  // The tile set's base-tile image "0.png" is written (else the tile set names no images).
  bool tile_image = false;
  // With the base-tile image, also the first auto-tile image "1.png": its five patterns, each a
  // 32 x 32 cell (map value 200000 plus four pattern digits), in auto_tile_frames animation
  // frames side by side, whose ripples move from one frame to the next.
  bool auto_tile_image = false;
  int32_t auto_tile_frames = 1;
  int32_t common_events = 3;
  // The normal variables the system database declares.
  int32_t normal_variables = 10;
  // Types of one number item and one entry in the variable database (a save of a game without
  // any does not load).
  int32_t variable_database_types = 0;
  // The command lists of the first common events (the others have the empty list).
  std::vector<std::vector<CommandContent>> common_event_commands;
  // The start bytes of the first common events (bits 0-3 the start kind: 1 auto-run, 2
  // parallel while the condition holds, 3 parallel always; the others keep 0x20, no start).
  std::vector<uint8_t> common_event_triggers;
  // The condition variable and value of the first common events (the others: variable 0, 0).
  std::vector<std::pair<int32_t, int32_t>> common_event_conditions;
  // The names and return-value slots of the first common events (the others: no name, -1).
  std::vector<std::string> common_event_names;
  std::vector<int32_t> common_event_return_slots;
  // "Data.vexa" beside the game folder in place of "Data/".
  bool packed = false;
  // Every data file ("Game.dat", the common events, the databases, the tile sets and the maps)
  // stored scrambled with seeds, and its texts in this code page (65001: UTF-8).
  bool scrambled_data = false;
  int data_code_page = 65001;
  // The data root's name ("Data" unless the command line names another).
  std::string data_root = "Data";
  // The replay's frames as run-length input bytes (bit 0 up, 1 down, 2 left, 3 right, 4 confirm,
  // 5 cancel, 6 sub); none: no replay file.
  std::vector<std::pair<uint8_t, uint8_t>> replay_runs;
  // Keys the replay file, read as an input script, presses among its runs.
  std::vector<ScriptKeyPress> script_keys;
  // The first map's music and background sound: ids of the sound lists, -1 none (the other
  // maps keep what plays).
  int32_t map_music = -1, map_background = -1;
  // Every map's looping: 0 none, 1 across, 2 down, 3 both.
  int32_t map_looping = 0;
  // Flag words of the tile set's tile numbers (0 to 63), as (tile number, flags); the others 0.
  std::vector<std::pair<int32_t, int32_t>> tile_flags;
  // The sound lists (types 1 to 3: music, background sound, effects); an empty list is one
  // empty entry.
  struct SoundEntry {
    std::string file;
    int32_t volume = 0, tempo = 0, loop = 0;
  };
  std::array<std::vector<SoundEntry>, 3> sound_lists;
  // "Game.ini" beside the data when not empty (the player writes its own otherwise).
  std::string game_ini;
  // System-database type 12, the text colours, with red, green and blue items: white text (colour
  // 0) and a palette of 16 (else one entry of a single item).
  bool text_colours = false;
  // System-database type 10, the window images: the message's key-wait cursor, the choice
  // window (3 x 3 cells) and the choice cursor, each a file name below the data root (empty:
  // none) and its divisions.
  struct WindowImage {
    std::string file;
    int32_t divisions = 1;
  };
  std::array<WindowImage, 3> window_images;
  // System-database type 13, the panorama and fog images: file, speeds in eighths of a pixel a
  // frame, and the divisor by which the image follows the map's scroll (none: one entry of a
  // single item). Every map shows map_panorama (-1 none).
  struct ScrollImage {
    std::string file;
    int32_t speed_x = 0, speed_y = 0, parallax = 0;
  };
  std::vector<ScrollImage> scroll_images;
  int32_t map_panorama = -1;
  // System-database type 9, the shadow images: each a file name below the data root (none: one
  // entry of a single number item).
  std::vector<std::string> shadow_images;
  // Every map's panorama text (its file on the first line, then its speeds and parallax on
  // lines of their own), which a map_panorama of -3 names.
  std::string map_panorama_text;
  // System-database type 11, the transition graphics: each a file name below the data root
  // (none: one entry of a single number item).
  std::vector<std::string> transition_images;
  // An empty "Save" folder beside the data, where the game's saves go.
  bool save_folder = false;
  // Further files below the data root (path relative to it, bytes).
  std::vector<std::pair<std::string, std::string>> extra_files;
};

// The files of the game's data root, path relative to the data root ("BasicData/Game.dat").
std::vector<std::pair<std::string, std::string>> GameDataFiles(const GameFolderContent& content);

// Writes the folder's data (and "replay.dat" when the content has a replay).
void WriteGameFolder(const std::filesystem::path& folder, const GameFolderContent& content);

// Makes the game's one map (of the game's map size, all base tiles) with one event at (1, 1)
// whose page runs `commands` when `trigger` starts it (1 auto-run, 2 parallel).
void PlaceOneEventMap(GameFolderContent& content, std::vector<CommandContent> commands, uint8_t trigger = 1);

// A replay file: the replay section (marker 1, the entry count, the seed record and the runs).
std::string WriteReplayFile(const std::vector<std::pair<uint8_t, uint8_t>>& runs, uint32_t seed = 12345);
// An input script: the runs with key entries among them. Each key goes down before the poll
// of frame `frame` (0: the first) and stays down for `frames` polls; a run that spans that frame
// is split there. Keys past the runs' end are left out (no frame is played after them).
std::string WriteInputScript(const std::vector<std::pair<uint8_t, uint8_t>>& runs,
                             const std::vector<ScriptKeyPress>& keys, uint32_t seed = 12345);

// The demo game's sounds, made by sox and oggenc: "BGM/demo.ogg" (Ogg Vorbis with loop
// comments) and "SE/chime.wav" (WAVE), paths relative to the data root. Throws
// std::runtime_error naming the tool when one is missing or fails.
std::vector<std::pair<std::string, std::string>> DemoSoundFiles();

// The frames of the demo game's replay whose screens the end-to-end test compares: the first
// map, the message with its face and choices, the picture the answer shows with the message that
// waits for a key, and the second map; and the length of the replay.
inline constexpr int64_t kDemoCaptureFrames[] = {30, 120, 150, 360};
inline constexpr int64_t kDemoReplayFrames = 520;
// A frame of the replay soon after the game was saved (before the walk to the door), and the
// frame of a fresh start by which the load of that save has shown.
inline constexpr int64_t kDemoSavedFrame = 205;
inline constexpr int64_t kDemoLoadedFrame = 60;

// The pond of the demo's first map, in pixels of the 640 x 480 screen, and its water's animation:
// an auto tile of four frames, each shown for 20 frames, so that the pond looks the same again
// after 80.
inline constexpr int kDemoPondLeft = 96, kDemoPondTop = 64, kDemoPondWidth = 128, kDemoPondHeight = 96;
inline constexpr int32_t kDemoPondFrames = 4;
inline constexpr int64_t kDemoPondFrameLength = 20;

// The demo game: two 20 x 15 maps drawn with base tiles, a pond of an auto tile whose four
// animation frames take turns every 20 frames, and a see-through stretch that shows the
// panorama, the player at (9, 7) with a follower, a sign that speaks with ruby text and a face
// and asks a question (window images for the choice and the key-wait cursor)
// whose answer sets a variable, shows a picture, plays a sound effect, speaks again and saves, a
// door to the second map and one on it that leads back, music, a fresh start that loads the save when one holds an answer, and
// a replay that plays all of it. Larger maps keep the same bands, border, window, pond and
// events.
GameFolderContent DemoGame(int32_t map_width = 20, int32_t map_height = 15);

// The demo's busiest scene, for the frame benchmark: the demo game without its replay, whose
// first map also has twenty characters walking at random and a parallel event that shows the
// picture and then a message that stays open (an auto-run event would hold the walkers still),
// while the music plays. A screen larger than 640 x 480 gets maps that cover it (32-pixel tiles).
GameFolderContent BusyDemoGame(int32_t screen_width = 640, int32_t screen_height = 480);

// The game that long random-input runs play: the demo game without its replay, and on both maps ten walkers, a parallel event that shows, moves and
// erases a picture and a picture of text and plays the sound effect by its list and by its file
// name, and another that speaks every ten seconds; and two common events that run in parallel
// always, with pictures, sounds and a message of their own.
GameFolderContent SoakGame();

// Random input for `frames` frames from the seed, as replay runs: walks of a few frames to a
// second in one direction, confirm and cancel taps (the sub key now and then), pauses.
std::vector<std::pair<uint8_t, uint8_t>> RandomInputRuns(uint32_t seed, int64_t frames);

}  // namespace testsupport
