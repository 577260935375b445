#pragma once
// The last step of the buffer outputs' mixing: the music is added to their float stereo sum,
// which is limited to full scale and written to the device.
#include <cstdint>

#include "platform/audio/mix_source.h"

namespace platform {

// sum: frames of interleaved float stereo at rate; left and right: the device's first two
// samples, each frame step bytes after the one before.
void AddMusicAndWrite(const SoftwareMixer& mixer, float* sum, int frames, int rate, uint8_t* left, uint8_t* right,
                      int step);

}  // namespace platform
