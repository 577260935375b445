// The text expansion's bound in play: the built `ostel` plays writer-made games whose messages
// name a string variable that holds its own references, so that every pass of the expansion
// multiplies the text, name values of megabytes, or hold a megabyte of codes without their "]".
// The messages show their texts cut at the bound, the game goes on (the messages close, the
// event writes the shown texts to files and saves), and the reports of one message are one of
// each kind with their count.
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
// hold a reference to the next, and item 3 holds `text` (the self-naming text here). The string
// operation that sets a string variable to "\\udb[0:0:0]" expands its text twice, each time in
// two passes, and each pass takes one step down the items: so the variable gets `text` as it
// stands.
std::vector<std::pair<std::string, std::string>> UserDatabaseFiles(const std::string& text) {
  testsupport::DbTypeBlockContent block;
  block.kinds = {2000, 2001, 2002, 2003};
  block.entries = {testsupport::DbEntryContent{{}, {"\\udb[0:0:1]", "\\udb[0:0:2]", "\\udb[0:0:3]", text}}};
  testsupport::DbDatContent database;
  database.types = {block};
  testsupport::DbTypeDefinition type;
  type.name = "texts";
  type.item_names = {"first", "second", "third", "fourth"};
  type.data_names = {"d0"};
  return {{"BasicData/DataBase.dat", testsupport::WriteDatabaseDat(database)},
          {"BasicData/DataBase.project", testsupport::WriteDatabaseProject({type})}};
}

// A game of one map whose auto-run event runs `runner`, with the user database of
// UserDatabaseFiles(`fourth_text`).
testsupport::GameFolderContent TextGame(const CommandListBuilder& runner, const std::string& fourth_text) {
  testsupport::GameFolderContent content;
  content.save_folder = true;
  content.variable_database_types = 1;
  content.text_colours = true;
  content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  ostel_program::PlaceOneEventMap(content, runner.Build());
  for (auto& file : UserDatabaseFiles(fourth_text)) content.extra_files.push_back(std::move(file));
  return content;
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
  CommandListBuilder runner;
  runner.Command(122, {kS1, 0}, {"\\udb[0:0:0]"})
      .Message(MessageText())
      .Command(122, {kLastMessage, 0x600}, {"shown.txt"})
      .Command(220, {0, 1})
      .Command(173, {-1, 0});
  testsupport::GameFolderContent content = TextGame(runner, SelfNamingText());
  content.common_events = 1;
  content.common_event_triggers = {0x23};
  content.common_event_commands = {CommandListBuilder().Wait(60).Command(105).Build()};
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

// Messages whose expansion once took minutes or hours, shown one after the other by common
// event 0 (so that "\\cself[5]" names its own text slot 5), each closed by common event 1 within
// 6 frames, their shown texts (system string 25) written to files: a message of 14 bytes whose
// second pass meets a megabyte of references to a text of 8 MiB; a system string of 8 MiB made
// by eight string operations; a megabyte of "\\s[" without "]"; a megabyte of "\\udb[0:"
// without "]".
constexpr size_t kMiB = size_t{1} << 20;
constexpr int kUnclosedS = 349526;                  // "\\s[" of 3 bytes: 1 MiB and 2 bytes
constexpr int kUnclosedDatabase = 1048576 / 7 + 1;  // "\\udb[0:" of 7 bytes
constexpr int32_t kCommonSelf5 = 15000005;          // common event 0's text slot 5
constexpr int32_t kSystemString20 = 9900020;
constexpr int32_t kS2 = 3000002;

std::string Repeated(const std::string& unit, int times) {
  std::string text;
  text.reserve(unit.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// A text of 32 KiB of `letter` into `id`, doubled eight times to 8 MiB, an operation a frame.
void BuildEightMegabytes(CommandListBuilder& commands, int32_t id, char letter) {
  commands.Command(122, {id, 0}, {std::string(32 * 1024, letter)});
  for (int i = 0; i < 8; ++i) commands.Wait(1).Command(122, {id, 0x100 | 1, id});  // append its own text
}

testsupport::GameFolderContent LongValueGame() {
  CommandListBuilder shows;
  BuildEightMegabytes(shows, kCommonSelf5, 'a');
  BuildEightMegabytes(shows, kSystemString20, 'b');
  // String variable 2 gets a megabyte of "\\cself[5]" as it stands, down the database's items.
  shows.Command(122, {kS2, 0}, {"\\udb[0:0:0]"});
  const std::string messages[] = {"\\udb[0:0]\\s[2]", "\\sysS[20]", Repeated("\\s[", kUnclosedS),
                                  Repeated("\\udb[0:", kUnclosedDatabase)};
  for (int m = 0; m < 4; ++m) {
    shows.Message(messages[m]).Command(122, {kLastMessage, 0x600}, {"shown" + std::to_string(m + 1) + ".txt"});
  }
  CommandListBuilder runner;
  runner.Command(210, {500000, 0}).Command(220, {0, 1}).Command(173, {-1, 0});
  testsupport::GameFolderContent content = TextGame(runner, Repeated("\\cself[5]", static_cast<int>(kMiB / 9)));
  content.common_events = 2;
  content.common_event_triggers = {0x20, 0x23};
  content.common_event_commands = {shows.Build(), CommandListBuilder().Wait(5).Command(105).Build()};
  return content;
}

// The reports in the log whose message is `message`, each with the detail line after it.
std::vector<std::string> DetailsOf(const std::string& log, const std::string& message) {
  std::vector<std::string> details;
  const std::string line = message + "\r\r\n";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    const size_t from = at + line.size();
    details.push_back(log.substr(from, log.find("\r\r\n", from) - from));
  }
  return details;
}

// All four messages are shown within 60 frames and the game goes on to its save: each shows
// its text cut at the bound, or its codes as the expansion leaves them, and the codes without
// "]" are reported once for each kind, with how often they came.
TEST_F(TextExpansionRun, MessagesOfLongValuesAndAMegabyteOfUnclosedCodesAreShownAndReportedOnce) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), LongValueGame());
  const ostel_program::ProgramRun run = ostel_program::RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=60");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  ASSERT_TRUE(fs::exists(folder.path() / "Save/SaveData01.sav")) << "the game did not reach its save";
  // The first pass gives the data name and the references; the second gives each reference's
  // 8 MiB, cut at the message's 14 bytes and 1 MiB.
  const std::string first = folder.Read("shown1.txt");
  ASSERT_EQ(first.size(), 14 + kMiB);
  EXPECT_EQ(first.substr(0, 3), "d0a");
  EXPECT_EQ(first.find_first_not_of('a', 2), std::string::npos);
  const std::string second = folder.Read("shown2.txt");
  EXPECT_EQ(second.size(), 9 + kMiB);
  EXPECT_EQ(second.find_first_not_of('b'), std::string::npos);
  // Each "\\s" gives string variable 0 (empty); the "[" stays.
  EXPECT_EQ(folder.Read("shown3.txt"), std::string(kUnclosedS, '['));
  // A database reference without "]" stays as it is.
  EXPECT_EQ(folder.Read("shown4.txt"), Repeated("\\udb[0:", kUnclosedDatabase));
  const std::string log = folder.Read("Game_ErrorLog.txt");
  const std::vector<std::string> unclosed_s = DetailsOf(log, "エラー：\\sの「]」が見つかりません");
  ASSERT_EQ(unclosed_s.size(), 1u) << log.substr(0, 2000);
  EXPECT_EQ(unclosed_s[0], "■■■■  1 / " + std::to_string(kUnclosedS) + " ■■■■");
  const std::vector<std::string> unclosed_database = DetailsOf(log, "エラー：\\?dbの「]」が見つかりません");
  ASSERT_EQ(unclosed_database.size(), 1u) << log.substr(0, 2000);
  EXPECT_EQ(unclosed_database[0], "■■■■  1 / " + std::to_string(kUnclosedDatabase) + " ■■■■");
  // Nothing else is reported: a report is four lines, the last the separator.
  size_t separators = 0;
  for (size_t at = log.find("--------------------"); at != std::string::npos; at = log.find("--------------------", at + 1)) {
    ++separators;
  }
  EXPECT_EQ(separators, 2u) << log.substr(0, 2000);
}

}  // namespace text_expansion_run_test
