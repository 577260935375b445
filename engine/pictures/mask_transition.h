#pragma once
// MaskTransition: the engine's side of the mask screen. It makes the mask screen on first use,
// keeps the loaded mask images by name, and records every fill and draw as a step, so that the
// mask can be made again after the graphics device was restored.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

class MaskTransition {
 public:
  // Op -1: forget the steps and record a fill with `value`; op 1: record a draw at (x, y) in
  // mode `value` of `name`. Nothing while recording is off.
  void Set(int32_t op, int32_t x, int32_t y, int32_t value, const std::string& name);
  // Loads the named mask once and draws it at (x, y) game pixels, centred when `centre` is 1.
  void LoadImage(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name);
  // Releases the loaded masks; a made mask screen is cleared to 0.
  void Reset();
  // Makes the mask screen again and replays the steps at their recorded screen positions.
  void Reload();

  int32_t maskScreenMade = 0;
  std::map<std::string, int32_t> maskHandles;
  std::vector<std::array<int32_t, 3>> maskSteps;
  std::vector<std::string> maskStepNames;
  int32_t recordingSteps = 1;

 private:
  void MakeScreenOnce();
  // Loads the named mask unless it is loaded; a file that cannot be loaded is reported and
  // its -1 kept under the name.
  void LoadOnce(const std::string& name);
  // Draws at a screen position (the scale factor and centring already applied).
  void DrawAt(int32_t x, int32_t y, int32_t mode, const std::string& name);
};

MaskTransition& GetMaskTransition();

}  // namespace engine
