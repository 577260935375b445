// The end of the program asked from inside a run, as main() runs it (PlayerProcess) on a
// writer-made game, headless on the software renderer: a save whose sum fails, loaded by an event
// while the media layer's threads run, and a database that is missing when the restart reads it.
// The run ends with the request's exit code, shut down as any end: every thread the run started
// is stopped and "Game.ini" is written back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/game/game_program.h"
#include "media/core/async_load.h"
#include "media/window/window_state.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/process_threads.h"
#include "tests/support/save_image_writer.h"
#include "tests/support/save_section_writer.h"
#include "tests/support/system_state_writer.h"
#include "tests/support/temp_folder.h"

namespace player_end_test {

namespace fs = std::filesystem;

// Play's data services, with the thread count taken when the end is asked for.
class CountingEnd final : public engine::DataServices {
 public:
  explicit CountingEnd(engine::DataServices& play) : play_(play) {}
  void ReportError(const std::string& message, const std::string& detail, const std::string& location) override {
    reports.push_back(message);
    play_.ReportError(message, detail, location);
  }
  int MessageBox(const std::string& text, const std::string& caption, int buttons) override {
    reports.push_back(text);
    return play_.MessageBox(text, caption, buttons);
  }
  std::string ErrorLocation() override { return play_.ErrorLocation(); }
  void EndProcess(int code) override {
    threads_at_end = testsupport::ProcessThreads();
    play_.EndProcess(code);
    ADD_FAILURE() << "the end of the program returned";
  }

  std::vector<std::string> reports;
  int threads_at_end = 0;

 private:
  engine::DataServices& play_;
};

// A game of one map whose auto-run event loads slot 1 and then waits.
testsupport::GameFolderContent LoadingGame() {
  testsupport::GameFolderContent content;
  testsupport::PlaceOneEventMap(content, testsupport::CommandListBuilder().Command(220, {1, 1}).Wait(100000).Build());
  content.game_dat.options[19] = 0;  // no MIDI music
  content.game_dat.options[5] = 0;   // no character shadows
  content.variable_database_types = 1;
  content.save_folder = true;
  return content;
}

// A save of the game whose image reads whole but whose stored sum is one off.
std::string SaveWithAFailedSum(const std::string& title) {
  testsupport::SaveImageContent image;
  image.title = title;
  testsupport::SystemSection system;
  system.transition_graphic = -1;
  image.system = testsupport::WriteSystemSection(system, 138);
  image.variables = testsupport::WriteVariableStoreSection(testsupport::VariableStoreSection());
  image.database = testsupport::WriteDatabaseSaveSection({});
  image.sum_adjust = 1;
  return testsupport::WriteSaveImage(image);
}

struct Case {
  const char* name;
  std::function<void(const testsupport::TempFolder& folder)> damage;
  const char* report;    // a part of the report or message box before the end
  const char* renamed;   // the file moved aside, or null
  bool media_running;    // the media layer's threads run when the end is asked for
};

const Case kCases[] = {
    {"a save whose sum fails",
     [](const testsupport::TempFolder& folder) {
       folder.Write("Save/SaveData01.sav", SaveWithAFailedSum(testsupport::GameFolderContent().title));
     },
     "ファイル名を変更しました", "Save/SaveData01.sav.broken", true},
    {"a database missing at the restart",
     [](const testsupport::TempFolder& folder) { fs::remove(folder.path() / "Data/BasicData/DataBase.dat"); },
     "強制終了します", nullptr, true},
};

TEST(PlayerEnd, AnEndAskedInsideTheRunStopsEveryThreadAndLeavesWithItsCode) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), LoadingGame());
    c.damage(folder);
    folder.Write("Game.ini", "");
    const testsupport::GameFolderScope game_folder(folder.path());
    setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
    setenv("OSTEL_CLOSE_AFTER_FRAMES", "30", 1);
    // On the software renderer: a graphics driver keeps threads of its own until the process
    // ends, which would hide ours.
    setenv("OSTEL_GRAPHICS", "software", 1);
    const int threads_before = testsupport::ProcessThreads();
    const int forced_load_before = testsupport::ProcessThreads(ZiDiv::kAsyncForcedLoadThreadName);
    int code = -1;
    int threads_at_end = 0;
    std::vector<std::string> reports;
    {
      char program_name[] = "ostel";
      char* argv[] = {program_name, nullptr};
      engine::PlayerProcess process(1, argv);
      CountingEnd counting(*engine::Services().data);
      engine::Services().data = &counting;
      code = process.Run();
      threads_at_end = counting.threads_at_end;
      reports = counting.reports;
    }
    unsetenv("OSTEL_CLOSE_AFTER_FRAMES");
    unsetenv("OSTEL_GRAPHICS");
    ZiDiv::GetWindowSystemState().close_requested = 0;
    EXPECT_EQ(code, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find(c.report), std::string::npos) << reports.back();
    if (c.media_running) {
      EXPECT_GT(threads_at_end, threads_before) << "no thread ran when the end was asked for";
    }
    // Every thread ends but the media layer's forced-load thread, which the loader's stop leaves
    // suspended until the process ends.
    const int kept = c.media_running ? 1 : 0;
    EXPECT_EQ(testsupport::ProcessThreadsOnceDownTo(threads_before + kept), threads_before + kept);
    EXPECT_EQ(testsupport::ProcessThreads(ZiDiv::kAsyncForcedLoadThreadName), forced_load_before + kept);
    if (c.renamed != nullptr) {
      EXPECT_TRUE(fs::exists(folder.path() / c.renamed));
    }
    EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0", 0), 0u) << folder.Read("Game.ini");
  }
}

}  // namespace player_end_test
