#pragma once
// A game folder for the window tests: window images that ImageMagick makes and a system
// database written by the fixture writer (type 10 the window images: key-wait cursor, frame,
// choice cursor, item 1 the divisions; type 12 fourteen text colours: 0 white, 1 red with a
// negative item, 13 yellow). While it is open the folder is the current folder and the game
// folder, sound effects go to `sound`, and the windows' system values are set: text speed 240,
// no delay, default places, sound effects 7, 8 and 9 (confirm, cursor, cancel), mouse off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_neighbours.h"
#include "engine/shell/input_state.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/database_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/media_fakes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace text_sound_test {

class WindowGameFolder {
 public:
  void Open() {
    char* here = getcwd(nullptr, 0);
    previous_folder_ = here;
    free(here);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    engine::SetExecutableFolder(folder.path().string());
    engine::SetDataRoot("Data/");
    MakeImage("cursor.png", 16, 64, "red");
    MakeImage("window.png", 48, 48, "red");
    MakeImage("choice.png", 30, 30, "blue");
    saved_sound_ = engine::GetEventNeighbours().sound;
    engine::GetEventNeighbours().sound = &sound;
    engine::SystemState& system = engine::GetSystemState();
    system.message_value_a = 240;                        // 9: text speed
    system.message_value_b = 0;                          // 10: delay
    system.window_settings = {-1, -1, -1, -1, 7, 8, 9};  // 1-4 places, 17-19 sound effects
    system.window_value = 0;                             // 73: mouse off
    system.choice_byte = 1;
    engine::GetFontCache() = engine::FontCache();
  }
  void Close() {
    if (previous_folder_.empty()) return;
    engine::GetEventNeighbours().sound = saved_sound_;
    engine::SetExecutableFolder("");
    engine::SystemDatabase() = engine::Database();
    engine::GetInputState() = engine::InputState();
    engine::GetFontCache() = engine::FontCache();
    EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
    previous_folder_.clear();
  }

  // A PNG of one colour below "Data/".
  void MakeImage(const std::string& name, int w, int h, const char* colour) {
    folder.Write("Data/" + name, "");
    ASSERT_TRUE(testsupport::MakeWithTool(
        "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour + " PNG32:{out0}", {},
        {folder.path() / "Data" / name}));
  }
  // Writes and loads the system database; an empty name leaves that image out.
  void WriteSystemDatabase(const std::string& cursor, int cursor_divisions, const std::string& choice,
                           int choice_divisions) {
    using data_test_support::Block;
    using data_test_support::Definition;
    using testsupport::DbEntryContent;
    testsupport::DbDatContent system;
    std::vector<testsupport::DbTypeDefinition> definitions;
    for (int t = 0; t <= 12; ++t) {
      if (t == 10) {
        system.types.push_back(Block({2000, 1000}, {DbEntryContent{{cursor_divisions}, {cursor}},
                                                    DbEntryContent{{1}, {"window.png"}},
                                                    DbEntryContent{{choice_divisions}, {choice}}}));
        definitions.push_back(Definition("windows", {"file", "divisions"}, {"cursor", "frame", "choice"}));
      } else if (t == 12) {
        std::vector<DbEntryContent> colours(14, DbEntryContent{{255, 255, 255}, {}});
        colours[1] = DbEntryContent{{255, -5, 0}, {}};
        colours[13] = DbEntryContent{{255, 255, 0}, {}};
        system.types.push_back(Block({1000, 1001, 1002}, colours));
        definitions.push_back(Definition("colours", {"r", "g", "b"}, std::vector<std::string>(14, "c")));
      } else {
        system.types.push_back(Block({1000}, {DbEntryContent{{0}, {}}}));
        definitions.push_back(Definition("type" + std::to_string(t), {"item"}, {"0"}));
      }
    }
    folder.Write("Data/BasicData/SysDataBase.dat", testsupport::WriteDatabaseDat(system));
    folder.Write("Data/BasicData/SysDataBase.project", testsupport::WriteDatabaseProject(definitions));
    engine::SystemDatabase() = engine::Database();
    ASSERT_EQ(engine::SystemDatabase().Load("BasicData/SysDataBase"), 1);
  }

  testsupport::TempFolder folder;
  data_test_support::RecordedServices services;
  testsupport::RecordingSound sound;

 private:
  std::string previous_folder_;
  engine::SoundOperations* saved_sound_ = nullptr;
};

}  // namespace text_sound_test
