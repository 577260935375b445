// The system record beyond its own tests' tables: the frame skip a new record takes, and the save
// section read at every version the reader knows, against the fixture writer's section of that
// version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/service_fakes.h"
#include "tests/support/system_state_writer.h"

namespace system_record_test {

using engine::SystemState;

class SystemRecordTest : public ::testing::Test {
 protected:
  SystemRecordTest() {
    engine::GetShellGlobals() = engine::ShellGlobals();
    shell_test_support::SizeSystemDatabase(3, 100);
    records.expand_escapes = [](std::string_view text) { return std::string(text); };
    SetSystemLanguage(kSystemLanguageJapanese);
  }
  ~SystemRecordTest() override {
    engine::SaveImageTextForm() = engine::SaveTextForm();
    engine::GetShellGlobals() = engine::ShellGlobals();
    engine::GetGameIniSettings() = engine::GameIniSettings();
    SetSystemLanguage(kSystemLanguageJapanese);
  }

  testsupport::ScriptedRecordNeighbours records;
  testsupport::RecordingCursorWindow window;
};

// A new system record takes the frame skip of "Game.ini" held to 0..2, and its speed factor
// follows the held value: 3 (one past the range, a single digit "Game.ini" can hold) counts as 2.
TEST_F(SystemRecordTest, TheFrameSkipIsHeldToZeroThroughTwoWithItsSpeed) {
  struct Case {
    int setting, skip;
    float speed;
  };
  const Case cases[] = {{-1, 0, 1.0f}, {0, 0, 1.0f}, {1, 1, 0.5f}, {2, 2, 0.25f}, {3, 2, 0.25f}, {9, 2, 0.25f}};
  for (const Case& c : cases) {
    engine::GetGameIniSettings().frame_skip = c.setting;
    SystemState state;
    EXPECT_EQ(state.frame_skip, c.skip) << c.setting;
    EXPECT_EQ(state.speed_factor, c.speed) << c.setting;
  }
}

// Each field joins the section at its own version: a reader that takes a field one version early
// or late reads past the section's end or stops short of it at that version. Every version from
// 96 to 138 is read whole, to its last byte, and the fields of the last version read back.
TEST_F(SystemRecordTest, EveryVersionOfTheSaveSectionIsReadToItsLastByte) {
  const testsupport::SystemSection s = testsupport::DistinctSystemSection();
  for (int version = 96; version <= 138; ++version) {
    const std::string bytes = testsupport::WriteSystemSection(s, version);
    engine::BinaryCursor cursor;
    cursor.Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    engine::SaveImageTextForm() = {version, true};
    SystemState state;
    EXPECT_TRUE(state.ReadSaveSection(cursor)) << version;
    EXPECT_EQ(cursor.position, cursor.size()) << version;
    if (version == 138) {
      EXPECT_EQ(state.tile_draw_value, s.tile_draw);
      EXPECT_EQ(state.extra_text, "extra");
    }
  }
}

}  // namespace system_record_test
