// The sound module as the media layer starts and ends it, on the default output.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/core/log.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace sound_library_test {

TEST(SoundLibrary, StartsAndEndsWithTheLibrary) {
  testsupport::TempFolder folder;
  setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
  setenv("OSTEL_HEADLESS", "1", 1);
  ZiDiv::SetLogFileEnabled(0);
  ZiDiv::GetSoundModule() = {};
  ZiDiv::InstallSoundModule();
  ASSERT_EQ(ZiDiv::InitializeMediaLibrary(), 0);
  EXPECT_EQ(ZiDiv::IsSoundModuleStarted(), 1);
  const platform::AudioOutputFormat layout = platform::GetManualAudioFormat();
  EXPECT_EQ(layout.is_float, 1);
  EXPECT_EQ(layout.rate, 44100);
  testsupport::WaveLayout wave;
  const std::string image = testsupport::MakeWaveImage(wave, std::vector<uint8_t>(4 * 441, 0));  // 10 ms
  const ZiDiv::HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  // The output's clock plays the sound out in real time, so a waiting play returns.
  EXPECT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeNormal, 1), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(ZiDiv::PumpWindowMessagesBody(), 0);
  // No output of this system has the platform mixer's reverb.
  unsigned char record[56] = {};
  EXPECT_EQ(ZiDiv::GetReverbPresetParams(record, 0), -1);
  EXPECT_EQ(ZiDiv::GetReverbPresetParams(nullptr, 0), -1);
  ASSERT_EQ(ZiDiv::TerminateMediaLibrary(), 0);
  EXPECT_EQ(ZiDiv::IsSoundModuleStarted(), 0);
  EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
  ZiDiv::GetSoundModule() = {};
  // The ended window leaves the pump reporting the end; the other tests run without a window.
  ZiDiv::GetWindowSystemState().quit = 0;
}

}  // namespace sound_library_test
