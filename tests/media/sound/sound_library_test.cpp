// The sound module as the media layer starts and ends it, on the default output.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace sound_library_test {

// The library started headless with the sound module, ended again with the test.
class SoundLibrary : public testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
    ZiDiv::SetLogFileEnabled(0);
    ZiDiv::GetSoundModule() = {};
    ZiDiv::InstallSoundModule();
    ASSERT_EQ(ZiDiv::InitializeMediaLibrary(), 0);
  }
  void TearDown() override {
    if (ZiDiv::IsMediaLibraryInitialised() != 0) ZiDiv::TerminateMediaLibrary();
    ZiDiv::GetSoundModule() = {};
    // The ended window leaves the pump reporting the end; the other tests run without a window.
    ZiDiv::GetWindowSystemState().quit = 0;
  }

  testsupport::TempFolder folder_;
};

TEST_F(SoundLibrary, StartsAndEndsWithTheLibrary) {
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
}

void PushWindowEvent(uint8_t event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// While the window is inactive, making or loading a soft sound first waits, running the message
// pump, until the window is active again: the activation waiting in the queue is taken by the
// call itself.
TEST_F(SoundLibrary, SoftSoundsAreMadeAndLoadedOnlyOnceTheWindowIsActive) {
  ZiDiv::SetAlwaysRunFlag(0);
  testsupport::WaveLayout wave;
  const std::string image = testsupport::MakeWaveImage(wave, std::vector<uint8_t>(4 * 441, 0));
  ZiDiv::SoundLoadParams params;
  ZiDiv::InitSoundLoadParams(&params);
  const struct {
    const char* name;
    std::function<ZiDiv::HandleValue()> run;
  } kCalls[] = {
      {"make", [] { return ZiDiv::MakeSoftSoundWithParams(0, 2, 16, 44100, 100, 0, -1, 0); }},
      {"load", [&] { return ZiDiv::LoadSoftSoundWithParams(&params, nullptr, image.data(), static_cast<int64_t>(image.size()), 0); }},
  };
  for (const auto& call : kCalls) {
    SCOPED_TRACE(call.name);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_EQ(ZiDiv::PumpWindowMessages(), 0);
    ASSERT_EQ(ZiDiv::GetWindowActiveFlag(), 0);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    const ZiDiv::HandleValue made = call.run();
    EXPECT_EQ(ZiDiv::GetWindowActiveFlag(), 1) << "made without waiting for the window";
    EXPECT_GE(made, 0);
    EXPECT_EQ(ZiDiv::DeleteSoftSound(made), 0);
  }
}

// While the window is inactive a play first waits, running the message pump, until the window
// is active again; then the sound plays.
TEST_F(SoundLibrary, ASoundPlaysOnlyOnceTheWindowIsActive) {
  ZiDiv::SetAlwaysRunFlag(0);
  testsupport::WaveLayout wave;
  const std::string image = testsupport::MakeWaveImage(wave, std::vector<uint8_t>(4 * 4410, 1));
  const ZiDiv::HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  ASSERT_EQ(ZiDiv::PumpWindowMessages(), 0);
  ASSERT_EQ(ZiDiv::GetWindowActiveFlag(), 0);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
  EXPECT_EQ(ZiDiv::GetWindowActiveFlag(), 1) << "played without waiting for the window";
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(h), 1);
  EXPECT_EQ(ZiDiv::DeleteHandle(h), 0);
}

}  // namespace sound_library_test
