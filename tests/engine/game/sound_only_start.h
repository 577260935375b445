#pragma once
// The start-up of a program test that plays sound without the media library: the sound module is
// started by the test itself, the media library never starts, messages come in Japanese, the
// machine's memory is read from a file of the test's folder, and the map world is the engine's
// own of play.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/game/engine.h"
#include "engine/game/frame_timing.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "media/core/log.h"
#include "media/font/font_handle.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "platform/audio/manual_output.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/temp_folder.h"

namespace game_test_support {

class SoundOnlyStart final : public engine::MediaStart {
 public:
  int Start() override { return 0; }

  // The environment of a start in `folder` on `clock`; this object and the clock outlive the
  // program.
  engine::StartUpEnvironment Environment(const std::filesystem::path& folder, engine::FrameClock& clock) {
    engine::StartUpEnvironment environment;
    environment.lang = "ja_JP.UTF-8";
    environment.meminfo_path = (folder / "meminfo").string();
    environment.desktop_color_bits = 32;
    environment.media_start = this;
    environment.clock = &clock;
    environment.world = &world_;
    return environment;
  }

 private:
  engine::MapSceneWorld world_{testsupport::EngineEnvironment::Current().text_windows(),
                               testsupport::EngineEnvironment::Current().sound_manager()};
};

// A test that plays a writer-made game in its folder on the manual output of `format`, one
// stream processor refilled by the test itself between its renders. At its end the engine is
// back on the idle graphics and the font module's defaults (the start-up set both from the game),
// and the sound module and its output settings are as a test finds them.
class SoundGameTest : public testing::Test {
 protected:
  explicit SoundGameTest(const platform::AudioOutputFormat& format) {
    folder.Write("meminfo", "MemTotal: 16000000 kB\nMemAvailable:    4194304 kB\n");
    ZiDiv::SetLogFileEnabled(0);
    ZiDiv::SetSoundOutputLayout(format, 0);
    ZiDiv::SetSoundOutputRate(format.rate);
    ZiDiv::SetSoundStreamProcessorCount(1);
  }
  ~SoundGameTest() override {
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
    ZiDiv::ResetFontModuleForTest();
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::ResetSoundOutputLayout();
    ZiDiv::SetSoundOutputRate(0);
    ZiDiv::SetSoundStreamProcessorCount(0);
  }

  testsupport::TempFolder folder;
  testsupport::GameFolderScope game_folder{folder.path()};
  data_test_support::RecordedServices services;
  FakeFrameClock clock;
};

}  // namespace game_test_support
