#pragma once
// ScrollLayer: the panorama drawn behind the map and the fog drawn over it. Each shows one image
// that wraps around its own size, moves by its speed every frame, follows the map scroll divided
// by its parallax divisor and shakes with the screen. The settings live in the system state
// (number, file name, speeds, parallax; the fog's blend and opacity) so that event commands and
// saves see them; the image comes from system database type 13 by number, or from a text that
// names the file and its numbers on separate lines.
//
// Units: positions and speeds in eighths of a pixel.
#include <cstdint>
#include <string>

namespace engine {

enum class ScrollLayerKind { kPanorama, kFog };

class ScrollLayer {
 public:
  explicit ScrollLayer(ScrollLayerKind kind) : kind_(kind) {}

  // Loads the image of the layer's number, or parses the layer's file-name text.
  void LoadByNumber();
  void LoadFromText();
  // One frame of movement.
  void Update();
  void Draw();
  // No image: the next draw loads it again.
  void Clear();

  int32_t shownNumber = -1;
  int32_t cacheIndex = -1;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t offsetX = 0, offsetY = 0;
  int32_t accumX = 0, accumY = 0;

 private:
  ScrollLayerKind kind_;
};

}  // namespace engine
