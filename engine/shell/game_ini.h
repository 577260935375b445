#pragma once
// "Game.ini": the player's settings file in the game folder, thirteen "key=value" lines.
//
// The reader is lenient in the file's own way: every blank is removed first, each key is found
// as the first occurrence of its text anywhere in the file, and most numbers are read from the
// single character after the "=" (so 10 reads as 1). The writer writes the whole file from the
// catalogue's format with CR LF line ends.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The settings the program keeps (the start marker is only passed through).
struct GameIniSettings {
  int32_t soft_mode = 0;             // SoftModeFlag
  int32_t window_mode = 1;           // WindowModeFlag
  int32_t sound = 3;                 // SEandBGM
  int32_t frame_skip = 0;            // FrameSkip
  std::string proxy;                 // Proxy
  std::string proxy_port;            // ProxyPort
  int32_t screenshot = 1;            // ScreenShotFlag
  int32_t f12_reset = 1;             // F12_Reset
  int32_t display_number = 0;        // Display_Number
  int32_t old_directx = 0;           // Old_DirectX_Use
  int32_t clipboard = 1;             // ClipBoard_Use
  int32_t main_text_to_clipboard = 0;  // MainText_to_ClipBoard
};

GameIniSettings& GetGameIniSettings();

inline constexpr int kGameIniReadLimit = 5000;
// The most bytes of the proxy host, and of the proxy port, the writer writes: with the other
// eleven lines at their longest the file stays within what the reader takes, so a long proxy a
// game sets never pushes the later settings out of the next start's reach.
inline constexpr size_t kGameIniProxyLimit = 2000;

// Parses a file's text: the five outputs get the first five keys, the rest go to settings.
void ParseGameIni(std::string_view text, int32_t& start, int32_t& soft_mode,
                  int32_t& window_mode, int32_t& sound, int32_t& frame_skip,
                  GameIniSettings& settings);

// Reads the game folder's "Game.ini" into the outputs and the live settings. A missing or
// empty file gives every default.
void ReadGameIni(int32_t& start, int32_t& soft_mode, int32_t& window_mode, int32_t& sound,
                 int32_t& frame_skip);

// The file's bytes for these values (CR LF line ends); the proxy host and port are each cut to
// kGameIniProxyLimit bytes, at the start of a character.
std::string FormatGameIni(int32_t start, int32_t frame_skip, const GameIniSettings& settings);

// Writes the game folder's "Game.ini" with the live settings. 1 when written; 0 when it cannot
// be written, after a message box.
int WriteGameIni(int32_t start, int32_t frame_skip);

}  // namespace engine
