#pragma once
// Helpers shared by the text tests: a scope that sets the game's screen for one case, and the
// expansion of a text as the running map event 2 of map 3, called by common event 1.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/data/basic_data.h"
#include "engine/shell/shell_globals.h"
#include "engine/text_sound/text_expansion.h"

namespace text_sound_test {

// The screen of the game ("Game.dat" width and height in game pixels, the tile-size byte, the
// editor version) and the screen scale for one case; put back as they were.
class ScreenScope {
 public:
  ScreenScope(int width, int height, int tile, int version, int scale)
      : data_(engine::GetBasicData()), saved_(data_), scale_(engine::GetShellGlobals().window_scale) {
    data_.numbers[16] = static_cast<int16_t>(width);
    data_.numbers[17] = static_cast<int16_t>(height);
    data_.options[0] = static_cast<uint8_t>(tile);
    data_.numbers[15] = static_cast<int16_t>(version);
    engine::GetShellGlobals().window_scale = scale;
  }
  ~ScreenScope() {
    data_ = saved_;
    engine::GetShellGlobals().window_scale = scale_;
  }
  ScreenScope(const ScreenScope&) = delete;
  ScreenScope& operator=(const ScreenScope&) = delete;

 private:
  engine::BasicData& data_;
  engine::BasicData saved_;
  int scale_;
};

inline std::string ExpandAsEvent(std::string_view text, bool references_only = false) {
  engine::TextExpansionSettings settings;
  settings.event_id = 2;
  settings.common_event_id = 1;
  settings.map_id = 3;
  settings.references_only = references_only;
  return engine::ExpandTextCodes(text, settings);
}

}  // namespace text_sound_test
