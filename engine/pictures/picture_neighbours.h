#pragma once
// What the pictures ask of their surroundings: the map's scroll, size and loops (the map world
// sits beside this layer), the mouse and the confirm key, the place of the running command,
// and the drawing mode. engine/game fills it at start-up; tests set what they need. Null
// members answer as a game without a map or a mouse.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

struct PictureNeighbours {
  // The map scroll in quarter pixels; the map size in tiles; the loop switches.
  std::function<int32_t()> scroll_x, scroll_y;
  std::function<int32_t()> map_width, map_height;
  std::function<bool()> loops_x, loops_y;
  // The mouse position in game pixels.
  std::function<void(int32_t& x, int32_t& y)> mouse_position;
  // The confirm key went down in this frame.
  std::function<bool()> confirm_pressed;
  // The current map and the running command's place (map event, common event, line).
  std::function<int32_t()> current_map;
  std::function<void(int32_t& map_event, int32_t& common_event, int32_t& line)> running_location;
  // Drawing on the software path (filtered copies reload their file instead of drawing it).
  std::function<bool()> software_drawing;
  // Whether pictures are drawn with nearest-point sampling, and the configured filter mode.
  std::function<bool()> point_sampling;
  std::function<int32_t()> draw_filter_mode;
};

PictureNeighbours& GetPictureNeighbours();

}  // namespace engine
