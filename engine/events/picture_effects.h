#pragma once
// What the map view and the effect command ask of the pictures beyond the picture commands:
// the picture bands drawn under the map and between its tile passes, the pictures' effects, and
// the mask transition (the screen mask with its transition image). engine/pictures implements
// it; engine/game installs it in the events member of the services, and tests install
// recording fakes.
#include <cstdint>
#include <string>

namespace engine {

class PictureEffects {
 public:
  virtual ~PictureEffects() = default;
  // Draws every picture numbered -100,000 or below, in the order of the picture list.
  virtual void DrawBelowMap() = 0;
  // Draws one band of pictures; band -1 is the pictures numbered -99,999 to -1.
  virtual void DrawBand(int32_t band) = 0;
  // Starts effect `effect` with parameters a, b, c over `frames` on the pictures first to last.
  virtual void ApplyEffect(int32_t first, int32_t last, int32_t effect, int32_t a, int32_t b, int32_t c,
                           int32_t frames) = 0;

  // The mask transition: whether it is on, switching it on, its settings, its reset and the
  // loading of its image.
  virtual bool MaskTransitionOn() = 0;
  virtual void MarkMaskTransitionOn() = 0;
  virtual void SetMaskTransition(int32_t a, int32_t b, int32_t c, int32_t fill, const std::string& text) = 0;
  virtual void ResetMaskTransition() = 0;
  virtual void LoadMaskImage(int32_t a, int32_t b, int32_t mode, int32_t option, const std::string& file_name) = 0;
};

// The implementation in use: the events neighbours' member.
PictureEffects& GetPictureEffects();

}  // namespace engine
