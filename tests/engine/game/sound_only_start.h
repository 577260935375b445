#pragma once
// The start-up of a program test that plays sound without the media library: the sound module is
// started by the test itself, the media library never starts, messages come in Japanese, the
// machine's memory is read from a file of the test's folder, and the map world is the engine's
// own of play.
#include <filesystem>

#include "engine/game/engine.h"
#include "engine/game/frame_timing.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "tests/support/engine_test_environment.h"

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

}  // namespace game_test_support
