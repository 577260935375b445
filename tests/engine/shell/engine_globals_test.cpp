#include "engine/shell/engine_globals.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/data/code_page.h"
#include "engine/data/data_location.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/support/engine_test_environment.h"

namespace engine_globals_test {

TEST(EngineGlobals, StartStateBeforeStartUp) {
  EXPECT_EQ(engine::DataRoot(), "Data/");
  EXPECT_EQ(engine::ArchiveExtension(), ".vexa");
  // The replay record begins with its seed entry.
  ASSERT_FALSE(engine::GetInputReplay().counts.empty());
  EXPECT_EQ(engine::GetInputReplay().counts[0], engine::kReplaySeedRecord);
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  EXPECT_TRUE(testsupport::EngineEnvironment::Current().PhysicsBodyExists());
}

TEST(EngineGlobals, RebuildKeepsAddresses) {
  engine::SystemState* system = &engine::GetSystemState();
  engine::SceneState* scene = &engine::GetSceneState();
  system->play_time = 55;
  scene->scene_index = 1;
  testsupport::EngineEnvironment::Current().RebuildRecords();
  EXPECT_EQ(&engine::GetSystemState(), system);
  EXPECT_EQ(&engine::GetSceneState(), scene);
  EXPECT_EQ(system->play_time, 0);
  EXPECT_EQ(scene->scene_index, 0);
}

TEST(CharacterSetTable, Rows) {
  struct Case {
    int row;
    int code_page;
    const char16_t* english;
    const char16_t* code_name;
  };
  const Case cases[] = {
      {0, 932, u"Japanese", u"SJIS"},   {1, 932, u"Japanese", u"SJIS"},
      {2, 949, u"Korean (Hangul)", u"UHC"}, {3, 950, u"Chinese (Traditional)", u"BIG5"},
      {4, 936, u"Chinese (Simplified)", u"GB2312"}, {5, 1252, u"English", u"CP1252"},
      {6, 1252, u"European", u"ISO8859"}, {7, 0, u"", u""}, {9, 0, u"", u""},
  };
  for (const Case& c : cases) {
    const engine::CharacterSetRow& row = engine::CharacterSetTable[c.row];
    EXPECT_EQ(engine::CodePageOfLocale(row.locale), c.code_page) << c.row;
    EXPECT_EQ(std::u16string(row.english_name), c.english) << c.row;
    EXPECT_EQ(std::u16string(row.code_name), c.code_name) << c.row;
  }
  EXPECT_EQ(std::u16string(engine::CharacterSetTable[2].japanese_name), u"韓国語/ハングル文字");
  EXPECT_EQ(std::string(engine::CharacterSetTable[7].locale), "");
}

}  // namespace engine_globals_test
