#include "engine/game/idle_neighbours.h"

#include "engine/data/basic_data.h"

namespace engine {

GraphFunctions IdleGraphFunctions() {
  GraphFunctions functions;
  functions.make_graph_from_memory = [](const void*, int32_t) { return int32_t{-1}; };
  functions.reload_graph_from_memory = [](const void*, int32_t, int32_t) {};
  functions.make_derived_graph = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return int32_t{-1}; };
  functions.get_graph_size = [](int32_t, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    return int32_t{-1};
  };
  functions.release_graph = [](int32_t) {};
  return functions;
}

ShellPlatform IdleWindowPlatform() {
  ShellPlatform platform;
  platform.clip_cursor = [](const ScreenRect*) {};
  platform.client_origin = [](int& x, int& y) { x = y = 0; };
  // A rate of 1.0 leaves a size unchanged whether a caller multiplies or divides by it, which 0
  // would not.
  platform.window_scale_rate = [] { return 1.0; };
  platform.window_mode = [] { return 1; };
  platform.show_mouse_cursor = [](int) {};
  platform.set_clipboard_text = [](const std::string&) {};
  platform.pump_messages = [] { return 0; };
  platform.wait_milliseconds = [](int) {};
  platform.close_requested = [] { return false; };
  platform.open_with_associated_program = [](const std::string&) {};
  return platform;
}

std::string ChosenGameFontFace() {
  const std::vector<std::string>& texts = GetBasicData().texts;
  // The face is the text at index 3, so with three texts or fewer the result is an empty string.
  return texts.size() > 3 ? texts[3] : std::string();
}

}  // namespace engine
