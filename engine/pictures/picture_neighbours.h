#pragma once
// What the pictures read of their surroundings, each read directly from the record that owns
// it: the map's scroll, size and loops (the map state), the mouse and the confirm key (the
// input state of the last poll), the place of the running command (event execution), the
// drawing mode (the text front's draw settings) and the nearest-point switch of pictures shown
// next (system value 123, kept in the system state).
#include <cstdint>

namespace engine {

// The map scroll in quarter pixels, the map's size in tiles and its loop switches.
int32_t PictureMapScroll(bool horizontal);
int32_t PictureMapTiles(bool horizontal);
bool PictureMapLoops(bool horizontal);
// The current map's id (-1 none).
int32_t PictureCurrentMap();
// The mouse position in game pixels and whether the confirm key went down in this frame.
void PictureMousePosition(int32_t& x, int32_t& y);
bool PictureConfirmPressed();
// The running command's place (map event, common event, line).
void PictureRunningLocation(int32_t& map_event, int32_t& common_event, int32_t& line);
// Drawing on the software path (filtered copies reload their file instead of drawing it).
bool PictureSoftwareDrawing();
// Whether pictures shown next are drawn with nearest-point sampling, and the filter mode that
// follows them.
bool PicturePointSampling();
int32_t PictureDrawFilterMode();

}  // namespace engine
