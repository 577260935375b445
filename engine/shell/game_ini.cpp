#include "engine/shell/game_ini.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/messages/message_catalog.h"
#include "media/core/char_code.h"
#include "engine/data/text_helpers.h"
#include "media/core/print.h"
#include "media/core/regular_file.h"
#include "media/file/path_case.h"

namespace engine {
namespace game_ini_detail {


// Where the value of a key starts, or npos when the key is missing.
size_t ValueStart(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  return at == std::string_view::npos ? at : at + key.size();
}

// A number read from at most `width` characters after the key.
int32_t ShortNumber(std::string_view text, std::string_view key, size_t width, int32_t fallback) {
  size_t start = ValueStart(text, key);
  if (start == std::string_view::npos) return fallback;
  return DecimalValue(text.substr(start, width));
}

// The text to the end of the key's line, without a line end's CR.
std::string LineValue(std::string_view text, std::string_view key) {
  size_t start = ValueStart(text, key);
  if (start == std::string_view::npos) return std::string();
  size_t end = text.find('\n', start);
  std::string_view value = text.substr(start, end == std::string_view::npos ? end : end - start);
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  return std::string(value);
}

// The settings file of the game folder, found whatever the case of its name (a game made on
// Windows may bring "game.ini" or "GAME.INI"): the reader reads it and the writer writes it
// under that name, so that there is one settings file. "Game.ini" when there is none.
std::string GameIniName() {
  const std::string resolved = ZiDiv::ResolvePathCase(GetExecutableFolderUtf8() + "Game.ini");
  const size_t slash = resolved.rfind('/');
  const std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  return name.size() == 8 ? name : std::string("Game.ini");
}

std::string GameIniPath() { return GetExecutableFolderUtf8() + GameIniName(); }

// The value cut to the proxy limit, at the start of a UTF-8 character.
std::string ProxyValue(const std::string& value) {
  if (value.size() <= kGameIniProxyLimit) return value;
  size_t end = kGameIniProxyLimit;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return value.substr(0, end);
}

}  // namespace game_ini_detail

GameIniSettings& GetGameIniSettings() {
  static GameIniSettings settings;
  return settings;
}

void ParseGameIni(std::string_view raw, int32_t& start, int32_t& soft_mode, int32_t& window_mode,
                  int32_t& sound, int32_t& frame_skip, GameIniSettings& settings) {
  using namespace game_ini_detail;
  raw = raw.substr(0, raw.find('\0'));
  std::string text;
  text.reserve(raw.size());
  for (char c : raw) {
    if (c != ' ') text += c;
  }
  const std::string_view view(text);

  start = 0;
  size_t start_value = ValueStart(view, "Start=");
  if (start_value != std::string_view::npos) {
    // The value runs to the line end (the first of the file when the key stands on line one).
    size_t end = view.find('\n', start_value);
    start = DecimalValue(view.substr(start_value, end == std::string_view::npos ? end : end - start_value));
  }
  soft_mode = ShortNumber(view, "SoftModeFlag=", 1, 0);
  // The drawing reads the flag from here, and the file is written back from it.
  settings.soft_mode = soft_mode;
  window_mode = ShortNumber(view, "WindowModeFlag=", 2, 1);
  // The hot keys read the mode from here, and the file is written back from it.
  settings.window_mode = window_mode;
  sound = ShortNumber(view, "SEandBGM=", 1, 3);
  settings.sound = sound;
  frame_skip = ShortNumber(view, "FrameSkip=", 1, 0);
  // Each restart and load takes the frame skip from here, F5 changes it and the end writes it.
  settings.frame_skip = frame_skip;
  settings.proxy = LineValue(view, "Proxy=");
  settings.proxy_port = LineValue(view, "ProxyPort=");
  settings.screenshot = ShortNumber(view, "ScreenShotFlag=", 1, 1);
  settings.f12_reset = ShortNumber(view, "F12_Reset=", 1, 1);
  settings.display_number = ShortNumber(view, "Display_Number=", 1, 0);
  settings.old_directx = ShortNumber(view, "Old_DirectX_Use=", 1, 0);
  settings.clipboard = ShortNumber(view, "ClipBoard_Use=", 1, 1);
  settings.main_text_to_clipboard = ShortNumber(view, "MainText_to_ClipBoard=", 1, 0);
}

void ReadGameIni(int32_t& start, int32_t& soft_mode, int32_t& window_mode, int32_t& sound,
                 int32_t& frame_skip) {
  // Only the first 5,000 bytes are read: the thirteen lines fit in them, and a file of any size
  // is read in the same short time and room.
  std::string bytes;
  const int file = ZiDiv::OpenRegularForRead(AT_FDCWD, game_ini_detail::GameIniPath().c_str());
  if (file >= 0) {
    bytes.resize(kGameIniReadLimit);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ::close(file);
    bytes.resize(done);
  }
  ParseGameIni(bytes, start, soft_mode, window_mode, sound, frame_skip, GetGameIniSettings());
}

std::string FormatGameIni(int32_t start, int32_t frame_skip, const GameIniSettings& s) {
  constexpr int kCapacity = 30000;
  std::vector<char> buffer(kCapacity);
  const std::string proxy = game_ini_detail::ProxyValue(s.proxy);
  const std::string proxy_port = game_ini_detail::ProxyValue(s.proxy_port);
  const char* format = MessageCatalog::TextUtf8(
      "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
      "2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\n"
      "F12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\n"
      "MainText_to_ClipBoard=%d\n");
  int length = ZiDiv::CodeFormatSnPrintf(
      ZiDiv::kCharCodeUtf8, 0, ZiDiv::kCharCodeUtf8, ZiDiv::kCharCodeUtf16Le, buffer.data(),
      kCapacity, format, start, s.soft_mode, s.window_mode, s.sound, frame_skip, proxy.c_str(),
      proxy_port.c_str(), s.screenshot, s.f12_reset, s.display_number, s.old_directx,
      s.clipboard, s.main_text_to_clipboard);
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (buffer[i] == '\n') text += '\r';
    text += buffer[i];
  }
  return text;
}

int WriteGameIni(int32_t start, int32_t frame_skip) {
  const std::string text = FormatGameIni(start, frame_skip, GetGameIniSettings());
  // Through the game folder, following no link: a "Game.ini" that is a link leads nowhere.
  if (!WriteWholeGameFile(game_ini_detail::GameIniName(), text)) {
    GetDataServices().MessageBox(
        MessageCatalog::TextUtf8("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
        MessageCatalog::TextUtf8("書き込みエラー"), kMessageBoxOk);
    return 0;
  }
  return 1;
}

}  // namespace engine
