#pragma once
// "Game.dat": the game's basic settings (title, tile and screen size, frame rate, character
// set and language, font faces, speed tables, option switches, editor version).
//
// The constructor sets the defaults; Load reads a file over them. The lists only grow: a file
// with fewer entries than a list holds leaves the rest as they were.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class BasicData {
 public:
  BasicData();

  // Reads the file; 1 on success, 0 on failure. With show_messages a missing file and data
  // newer than this player are shown in message boxes.
  int Load(const std::string& path, int show_messages);

  // The same steps on a file already in the data cursor (path names it in messages).
  int LoadFromDataCursor(const std::string& path, int show_messages);

  std::vector<uint8_t> options;
  std::vector<std::string> texts;
  std::vector<int16_t> numbers;
  int32_t utf8 = -1;  // -1 before the first load; then 1 when the texts were UTF-8
  // The last load could not read the file (missing, not a readable file, or damaged, its texts
  // then perhaps read in part) and no later one succeeded: the title above is not the game's.
  bool unreadable = false;
};

// The one instance of the program.
BasicData& GetBasicData();

// The version of the data this player reads, times 100.
inline constexpr int kPlayerDataVersion = 300;

}  // namespace engine
