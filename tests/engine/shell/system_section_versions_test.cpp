// The system record's save section read at every version the reader knows, against the fixture
// writer's section of that version.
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

namespace system_section_versions_test {

using engine::SystemState;

class SystemSectionVersions : public ::testing::Test {
 protected:
  SystemSectionVersions() {
    engine::GetShellGlobals() = engine::ShellGlobals();
    shell_test_support::SizeSystemDatabase(3, 100);
    records.expand_escapes = [](std::string_view text) { return std::string(text); };
    SetSystemLanguage(kSystemLanguageJapanese);
  }
  ~SystemSectionVersions() override {
    engine::SaveImageTextForm() = engine::SaveTextForm();
    engine::GetShellGlobals() = engine::ShellGlobals();
    engine::GetGameIniSettings() = engine::GameIniSettings();
    SetSystemLanguage(kSystemLanguageJapanese);
  }

  testsupport::ScriptedRecordNeighbours records;
  testsupport::RecordingCursorWindow window;
};

// Each field joins the section at its own version: a reader that takes a field one version early
// or late reads past the section's end or stops short of it at that version. Every version from
// 96 to 138 is read whole, to its last byte, and the fields of the last version read back.
TEST_F(SystemSectionVersions, EveryVersionIsReadToItsLastByte) {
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

}  // namespace system_section_versions_test
