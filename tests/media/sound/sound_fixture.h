#pragma once
// Starts the sound module on the manual output in a chosen layout, with no clock: the tests
// ask for every frame themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/audio/manual_output.h"
#include "tests/support/wave_writer.h"

namespace sound_test {

inline platform::AudioOutputFormat Layout(int channels, int rate, int container, int valid, int is_float,
                                          int frames_per_fill = 256) {
  return platform::AudioOutputFormat{channels, rate, container, valid, is_float, frames_per_fill};
}

inline const platform::AudioOutputFormat kStereo16At44100 = Layout(2, 44100, 16, 16, 0);

// A 3D sound of one channel with the samples, loaded into memory; -1 when it does not load.
inline ZiDiv::HandleValue Load3D(const std::vector<int16_t>& samples) {
  testsupport::WaveLayout layout;
  layout.channels = 1;
  const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
  ZiDiv::SoundLoadParams params;
  ZiDiv::InitSoundLoadParams(&params);
  params.is_3d = 1;
  return ZiDiv::LoadSoundMemImageWithParams(&params, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1,
                                            0);
}

// A 3D sound of one channel holding one level throughout.
inline ZiDiv::HandleValue LoadLevel3D(int16_t value, int frames) {
  return Load3D(std::vector<int16_t>(static_cast<size_t>(frames), value));
}

class SoundModuleTest : public ::testing::Test {
 protected:
  void StartModule(const platform::AudioOutputFormat& layout) {
    ZiDiv::SetLogFileEnabled(0);
    ZiDiv::SetSoundOutputLayout(layout, 0);
    // The tests run every per-pass service themselves: no stream thread.
    ZiDiv::SetSoundStreamProcessorCount(1);
    ZiDiv::SetSoundOutputRate(layout.rate);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  }
  void SetUp() override { StartModule(kStereo16At44100); }
  void TearDown() override {
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::ResetSoundOutputLayout();
    ZiDiv::SetSoundOutputRate(0);  // back to the default the next start chooses
    ZiDiv::SetSoundStreamProcessorCount(0);
    ZiDiv::ResetSoundOutputSettings();
  }
  // Frames of the 16-bit stereo layout, interleaved.
  std::vector<int16_t> Render(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0x5555);
    EXPECT_EQ(platform::RenderManualAudio(out.data(), frames), 0);
    return out;
  }
};

}  // namespace sound_test
