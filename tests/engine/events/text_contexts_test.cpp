// Which context each command expands its texts in: file names, URLs and the extended system
// command's texts are read on the current map with their references alone replaced; the texts
// a command shows or compares are read on the running event's own map with every control code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "tests/engine/events/command_fixture.h"
#include "tests/engine/events/variable_fixture.h"
#include "tests/support/media_fakes.h"
#include "tests/support/recording_graphics.h"

namespace text_contexts_test {

using engine::TextExpansion;

// Runs the listed commands through an interpreter and compares what the text front noted: text,
// mode, map and the two event ids. The picture and sound recorders give rows that draw or play
// somewhere to go.
class TextContextTest : public events_test_support::CommandTest {
 protected:
  // The neighbours hold plain pointers into this fixture, set once the base has done its own
  // setup.
  void SetUp() override {
    CommandTest::SetUp();
    GameFolder();
    neighbours.pictures = &pictures;
    neighbours.sound = &sound;
  }

  testsupport::RecordingPictures pictures;
  testsupport::RecordingSound sound;
};

TEST_F(TextContextTest, FileNamesReadTheCurrentMapWithReferencesOnlyAndShownTextsTheEventsOwnMapInFull) {
  // All four ids differ, so a mix-up between own and current map, or between the two events, fails
  // a check instead of passing by chance.
  constexpr int32_t kMapEvent = 4, kCommonEvent = 1, kOwnMap = 2, kCurrentMap = 7;
  struct Row {
    const char* command;
    int32_t code;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings;
    // Differs from strings only where a command leaves a text alone: the common event call expands
    // its second string and not its first.
    std::vector<std::string> expanded;  // the texts expanded, in order
    TextExpansion mode;
    int32_t map;
  };
  // The CSV row is the exception among the file names: it expects kPlain on the event's own map.
  const Row rows[] = {
      {"sound played from a file", 140, {2 << 24, 0, 0, 0, 0, 0}, {"BGM\\f[20]a.ogg"}, {"BGM\\f[20]a.ogg"},
       TextExpansion::kFileName, kCurrentMap},
      {"common event called by its expanded name", 300, {0, 0x100}, {"\\v[1]name"}, {"\\v[1]name"},
       TextExpansion::kFileName, kCurrentMap},
      {"download's URL, target and form data", 260, {0, -4, 1 << 4}, {"http://h/\\v[1]", "in\\a", "f=\\v[2]"},
       {"http://h/\\v[1]", "in\\a", "f=\\v[2]"}, TextExpansion::kFileName, kCurrentMap},
      {"message", 101, {}, {"\\v[1]hi"}, {"\\v[1]hi"}, TextExpansion::kMessage, kOwnMap},
      {"choices", 102, {2}, {"\\v[1]a", "b"}, {"\\v[1]a", "b"}, TextExpansion::kPlain, kOwnMap},
      {"screenshot", 10001, {17}, {"shot\\v[1].jpg"}, {"shot\\v[1].jpg"}, TextExpansion::kFileName, kCurrentMap},
      {"file copy", 10001, {18}, {"a\\b>>c"}, {"a\\b>>c"}, TextExpansion::kFileName, kCurrentMap},
      {"map setting", 10001, {20}, {"RESET"}, {"RESET"}, TextExpansion::kFileName, kCurrentMap},
      {"CSV file", 251, {0, 0, 0, 0, 1}, {"t\\v[1].csv"}, {"t\\v[1].csv"}, TextExpansion::kPlain, kOwnMap},
      {"text picture", 150, {2 << 4, 1, 0, 1, 1, 0, 255, 0, 0, 100, 0}, {"\\c[2]hi"}, {"\\c[2]hi"},
       TextExpansion::kPlain, kOwnMap},
      {"literal text passed to a common event", 210, {500000 + kCommonEvent, 0x10 | (1 << 12)}, {"", "\\self[1]"},
       {"\\self[1]"}, TextExpansion::kPlain, kOwnMap},
      {"label a jump looks for", 213, {}, {"L\\v[1]"}, {"L\\v[1]"}, TextExpansion::kPlain, kOwnMap},
  };
  // Also sizes the common-event list to four, so ids 0 to 3 exist, among them the one called as
  // 500000 + 1.
  events_test_support::FakeWorld map_world;
  map_world.map_id = kCurrentMap;
  shell_test_support::RecordingGraphics graphics;
  for (const Row& row : rows) {
    engine::EventCommand command;
    // The code is argument 0 and the row's own arguments follow, so the choices row becomes {102,
    // 2}.
    command.arguments = {row.code};
    command.arguments.insert(command.arguments.end(), row.arguments.begin(), row.arguments.end());
    command.strings = row.strings;
    auto interpreter = engine::EventInterpreter::Make(true);
    interpreter->StartOwnCopy({command, engine::EventCommand({engine::kEndOfList})}, kMapEvent, kCommonEvent);
    // The event was started on a map that is no longer the current one.
    interpreter->selfMapId = kOwnMap;
    // The rows share this list, so it is emptied before each run; anything noted during the start
    // is dropped too.
    text.expansions.clear();
    Frames(*interpreter, 1);
    // Has to end the test on a mismatch: the loop below indexes expansions by k and would read
    // past the end of a short list.
    ASSERT_EQ(text.expansions.size(), row.expanded.size()) << row.command;
    for (size_t k = 0; k < row.expanded.size(); ++k) {
      const events_test_support::PlainTextFront::Expansion& e = text.expansions[k];
      EXPECT_EQ(e.text, row.expanded[k]) << row.command;
      EXPECT_EQ(e.mode, row.mode) << row.command;
      EXPECT_EQ(e.map, row.map) << row.command;
      EXPECT_EQ(e.map_event, kMapEvent) << row.command;
      EXPECT_EQ(e.common_event, kCommonEvent) << row.command;
    }
  }
}

}  // namespace text_contexts_test
