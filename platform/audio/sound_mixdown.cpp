/*
 * Adds the music into the caller's sum in place, then clamps each sample to -1..1 and copies it
 * out as bytes, so left and right need no float alignment.
 */
#include "platform/audio/sound_mixdown.h"

#include <algorithm>
#include <cstring>


namespace platform {

void AddMusicAndWrite(const SoftwareMixer& mixer, float* sum, int frames, int rate, uint8_t* left, uint8_t* right,
                      int step) {
  if (mixer.music != nullptr) mixer.music(sum, frames, rate);
  for (int i = 0; i < frames; ++i, left += step, right += step) {
    const float l = std::clamp(sum[2 * i], -1.0f, 1.0f);
    const float r = std::clamp(sum[2 * i + 1], -1.0f, 1.0f);
    std::memcpy(left, &l, 4);
    std::memcpy(right, &r, 4);
  }
}

}  // namespace platform
