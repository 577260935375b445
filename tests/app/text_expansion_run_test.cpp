// The text expansion's bound in play: the built `ostel` plays a writer-made game whose message
// names a string variable that holds its own references, so that every pass of the expansion
// multiplies the text. The message shows the text cut at the bound, the game goes on (the
// message closes, the event writes the shown text to a file and saves), and test play reports
// the cut once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/text_sound/text_expansion.h"
#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace text_expansion_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int32_t kS1 = 3000001;            // string variable 1
constexpr int32_t kLastMessage = 9900025;   // system string 25: the last message's text
constexpr int kReferences = 300;

// A piece of text between two references: multi-byte characters, with one letter so that the
// bound falls inside a character (checked below).
const std::string kFiller = [] {
  std::string filler;
  for (int i = 0; i < 30; ++i) filler += "波";
  return filler + "a";
}();

// The self-naming text: 300 references to string variable 1, each followed by the filler.
std::string SelfNamingText() {
  std::string text;
  for (int i = 0; i < kReferences; ++i) text += "\\s[1]" + kFiller;
  return text;
}

// The message: the name of the user database's data 0 of type 0 (whose reference gives the
// expansion its second pass) and the self-naming text.
std::string MessageText() { return "\\udb[0:0]" + SelfNamingText(); }

// The user database: type 0 of four text items; data 0 is named "d0", its items 0 to 2 each
// hold a reference to the next, and item 3 holds the self-naming text. The string operation
// that sets string variable 1 expands its text twice, each time in two passes, and each pass
// takes one step down the items: so the variable gets the self-naming text as it stands.
std::vector<std::pair<std::string, std::string>> UserDatabaseFiles() {
  testsupport::DbTypeBlockContent block;
  block.kinds = {2000, 2001, 2002, 2003};
  block.entries = {
      testsupport::DbEntryContent{{}, {"\\udb[0:0:1]", "\\udb[0:0:2]", "\\udb[0:0:3]", SelfNamingText()}}};
  testsupport::DbDatContent database;
  database.types = {block};
  testsupport::DbTypeDefinition type;
  type.name = "texts";
  type.item_names = {"first", "second", "third", "self-naming"};
  type.data_names = {"d0"};
  return {{"BasicData/DataBase.dat", testsupport::WriteDatabaseDat(database)},
          {"BasicData/DataBase.project", testsupport::WriteDatabaseProject({type})}};
}

// What the message shows without a bound: the data name, then for every reference the
// self-naming text, each followed by the filler, and so on; `bytes` of it and a few more.
std::string UnboundedShownText(size_t bytes) {
  const std::string unit = SelfNamingText() + kFiller;
  std::string text = "d0";
  while (text.size() < bytes + 8) text += unit;
  return text;
}

// The game: one map whose auto-run event sets string variable 1, shows the message, writes the
// text the message showed to "shown.txt" and saves into slot 1; a parallel common event closes
// an open message every 60 frames.
testsupport::GameFolderContent SelfNamingGame() {
  testsupport::GameFolderContent content;
  content.save_folder = true;
  content.variable_database_types = 1;
  content.text_colours = true;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  CommandListBuilder runner;
  runner.Command(122, {kS1, 0}, {"\\udb[0:0:0]"})
      .Message(MessageText())
      .Command(122, {kLastMessage, 0x600}, {"shown.txt"})
      .Command(220, {0, 1})
      .Command(173, {-1, 0});
  ostel_program::PlaceOneEventMap(content, runner.Build());
  content.common_events = 1;
  content.common_event_triggers = {0x23};
  content.common_event_commands = {CommandListBuilder().Wait(60).Command(105).Build()};
  for (auto& file : UserDatabaseFiles()) content.extra_files.push_back(std::move(file));
  return content;
}

// How often the log holds the report of the cut, in either language.
int CutReports(const std::string& log) {
  int count = 0;
  for (const std::string& message : {std::string("正常動作は保証できませんのでご了承ください"),
                                     std::string("Please note that correct operation cannot be guaranteed")}) {
    for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) ++count;
  }
  return count;
}

class TextExpansionRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// In test play and in play: the shown text is the unbounded text cut at the last whole character
// within the bound (the message's own length and 1 MiB); the message closes, the event after it
// runs and saves, the screen changes after the message; test play reports the cut once, play
// not at all.
TEST_F(TextExpansionRun, AMessageOfASelfNamingStringIsCutAtTheBoundAndTheGameGoesOn) {
  const size_t bound = MessageText().size() + engine::kExpansionGrowthLimit;
  const std::string unbounded = UnboundedShownText(bound);
  // The bound falls inside a character, which the cut leaves out whole.
  ASSERT_EQ(static_cast<uint8_t>(unbounded[bound]) & 0xC0, 0x80);
  size_t kept = bound;
  while ((static_cast<uint8_t>(unbounded[kept]) & 0xC0) == 0x80) --kept;
  ASSERT_LT(kept, bound);
  const std::string expected = unbounded.substr(0, kept);

  for (const bool test_play : {true, false}) {
    SCOPED_TRACE(test_play ? "test play" : "play");
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), SelfNamingGame());
    fs::create_directories(folder.path() / "frames");
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, "OSTEL_CLOSE_AFTER_FRAMES=150 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=30,140",
        test_play ? "Test_Of_Main" : "");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string shown = folder.Read("shown.txt");
    EXPECT_EQ(shown.size(), expected.size());
    const size_t differs = static_cast<size_t>(
        std::mismatch(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(std::min(shown.size(), expected.size())),
                      expected.begin()).first - shown.begin());
    EXPECT_EQ(differs, std::min(shown.size(), expected.size()))
        << "the shown text departs from the unbounded text's: " << shown.substr(differs > 8 ? differs - 8 : 0, 24);
    EXPECT_TRUE(fs::exists(folder.path() / "Save/SaveData01.sav"));
    const std::string during = ostel_program::RgbaOf(folder.path() / "frames/frame-00030.png");
    const std::string after = ostel_program::RgbaOf(folder.path() / "frames/frame-00140.png");
    ASSERT_EQ(during.size(), 640u * 480u * 4u);
    ASSERT_EQ(after.size(), during.size());
    EXPECT_GT(ostel_program::CompareFrames(during, after, 0, false).pixels, 0);
    const std::string log = fs::exists(folder.path() / "Game_ErrorLog.txt") ? folder.Read("Game_ErrorLog.txt") : "";
    EXPECT_EQ(CutReports(log), test_play ? 1 : 0) << log;
  }
}

}  // namespace text_expansion_run_test
