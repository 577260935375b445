// The dispatcher's table of command codes, one row per code by its command's name: each code
// reaches its command and ends as the table says. A probe follows every command: it runs in the
// same dispatcher call after a command that goes on, and not after one that finishes (the call
// returns true at the command) or does not finish (the call returns false at the command, which
// runs again in the next frame).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/events/event_interpreter.h"
#include "engine/events/system_values.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/error_report.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/test_play_record.h"
#include "engine/shell/system_state.h"
#include "tests/engine/events/string_command_fixture.h"
#include "tests/support/media_fakes.h"
#include "tests/support/recording_graphics.h"

namespace command_codes_test {

using events_test_support::S0;
using events_test_support::V0;

// The test tells the four endings apart by three observations: the return value, whether the probe
// behind the command ran, and whether the interpreter is still running. A finished command and an
// ended list both return true without the probe; only Running() separates them.
enum class Ending {
  kGoOn,         // the next command runs in the same call
  kFinished,     // the call returns true at the command
  kNotFinished,  // the call returns false at the command: it runs again next frame
  kListEnds,     // the list ends
};

// The rows fill this by position, so the order of the fields matters. The same code may appear in
// several rows that differ in their preparation, for example once with free windows and once with
// a busy one, to show both endings of one command.
struct CodeRow {
  int32_t code;
  const char* command;
  Ending ending;
  // The arguments after the code; the loop puts the code itself in front. The wait row with {4}
  // becomes the command {180, 4}.
  std::vector<int32_t> arguments;
  std::vector<std::string> strings;
  // Puts the world into the state the row needs (a busy window, a pending transfer, ...).
  std::function<void(engine::EventCommand&)> prepare;
  // What the command did, seen from outside (V7 starts at 6; an empty check: the command has
  // no effect of its own here).
  std::function<void(const engine::EventInterpreter&)> check = nullptr;
};

// The scene, system and run records are reached through global getters and outlive a single row
// and a single test. The fixture therefore puts back what the rows change in the scene and system
// records, after each row and once more at the end.
class CommandCodesTest : public events_test_support::StringCommandTest {
 protected:
  // The base is set up first because the members used here, such as neighbours, come from it. The
  // sound recorder is handed over as a pointer to a member, so it lives as long as the fixture
  // does.
  void SetUp() override {
    StringCommandTest::SetUp();
    neighbours.sound = &sound;
    GameFolder();
    // The key rows read the input state as it stands: none of an earlier test's polls stays in it.
    engine::ResetInputState();
  }
  // The scene is put back before the base takes down its own part, the reverse of the order in
  // SetUp. This also covers the tests that never call UndoSceneChanges themselves.
  void TearDown() override {
    UndoSceneChanges();
    StringCommandTest::TearDown();
  }
  // What the commands of the rows leave in the scene and system records.
  static void UndoSceneChanges() {
    engine::SceneState& scene = engine::GetSceneState();
    // A request left set by the transfer rows would hold back a later transfer, which does not
    // finish while one waits.
    scene.transfer_request = {};
    // Without this, the transition started by code 162 or by a preparation would leak into the
    // next rows. Code 161 has a row that must finish although a message waits, and a transition
    // still running would hold it back.
    scene.transition_running = 0;
    scene.transition_flag = 0;
    scene.message_shown = 0;
    // Codes 174 and 175 leave 0 and -1 here; starting each following row from 1 makes those values
    // attributable to the command that set them.
    scene.scene_index = 1;
    // Code 177 switches the display off. The row for 178 switches it off again in its own
    // preparation, so it does not depend on the row before it.
    engine::GetSystemState().map_display = 1;
    engine::GetTestPlayRecord() = engine::TestPlayRecord();
    engine::DebugText().clear();
  }

  testsupport::RecordingSound sound;
  shell_test_support::RecordingGraphics graphics;
};

// A plain number branch's result at indent 0 enters case 0; a prepared command's jump data and
// places; filled in by the rows' preparation.
void Jumps(engine::EventCommand& command, std::vector<int32_t> jump, std::vector<engine::VariablePlace> places = {}) {
  // Both lists replace what the command held. A row that passes only jump data thus ends with no
  // places, which is what the prepared loop and case rows need.
  command.jump_data = std::move(jump);
  command.places = std::move(places);
}

// The last field is the variable's number: Entry(7) is the place the tests set through V0 + 7 and
// read back as V(7).
engine::VariablePlace Entry(int32_t index) {
  return engine::VariablePlace{engine::VariablePlace::Kind::kSetEntry, 0, 0, index};
}
// Here the second field carries the number itself, where Entry leaves it 0. The tests use literals
// only as places a command reads, never as the place it stores into.
engine::VariablePlace Literal(int32_t value) { return engine::VariablePlace{engine::VariablePlace::Kind::kLiteral, value}; }

// Each row runs in a fresh interpreter on the list command, probe, wait, end of list, with one
// dispatcher call. The ending is judged first, then the row's own check looks at the effect, and
// then the scene is put back for the next row.
TEST_F(CommandCodesTest, EveryCodeReachesItsCommandAndEndsAsTheTableSays) {
  using E = Ending;
  // Captures the fixture, since windows is a member of it. The loop sets busy back to false before
  // each preparation, so the flag holds for one row only.
  const auto busy = [this](engine::EventCommand&) { windows.busy = true; };
  const auto transferring = [](engine::EventCommand&) { engine::GetSceneState().transfer_request[0] = 1; };
  const auto transition = [](engine::EventCommand&) { engine::GetSceneState().transition_running = 1; };
  // This flag lives in the event run state, which the loop replaces before every preparation;
  // UndoSceneChanges does not touch it.
  const auto box_shown = [](engine::EventCommand&) { engine::GetEventRunState().string_input_shown = true; };
  // Variable 7 starts at 6 and the operands are 1 and 2. So 210000 gives 1 + 2 = 3, 210041 gives 6
  // / (1 - 2) = -6, 250000 gives 1 and 250003 gives 6 x 1 = 6. The skipped codes get the same
  // places and must leave the 6.
  const auto prepared_arithmetic = [](engine::EventCommand& c) { Jumps(c, {}, {Entry(7), Literal(1), Literal(2)}); };
  // The text already there shows what a command does to it: after code 106 the text must begin
  // with "before log -->[", so the old part is kept and the new one appended, while code 107 must
  // leave nothing.
  const auto debug_window = [](engine::EventCommand&) {
    engine::GetTestPlayRecord().debug_window_open = true;
    engine::DebugText() = "before ";
  };
  // A case entered, or a branch ended: the branch at indent 0 is handled.
  const auto entered = [](const engine::EventInterpreter& i) { EXPECT_EQ(i.branchResults[0], engine::kBranchDone); };
  // Builds a check for one expected number. The number is captured by copy because the check runs
  // long after this call has returned.
  const auto v7_is = [](int32_t value) {
    return [value](const engine::EventInterpreter&) { EXPECT_EQ(V(7), value); };
  };
  // The rows run from top to bottom in one fixture. Expected numbers follow from the arguments: a
  // counted loop of 3 stores 2, since entering it uses up one pass, and a tint given 4 frames has
  // 5 remaining. Code 161 has four rows: a running transition or a shown message holds it back,
  // while a message merely waiting to be shown does not.
  const std::vector<CodeRow> rows = {
      {-1, "end of list", E::kListEnds, {}, {}, nullptr},
      {101, "show message", E::kFinished, {}, {"hello"}, nullptr,
       [this](const engine::EventInterpreter& i) { EXPECT_EQ(windows.messages.back(), "hello"); EXPECT_TRUE(i.waitMessage); }},
      {101, "show message while a window is busy", E::kNotFinished, {}, {"hello"}, busy},
      {102, "show choices", E::kFinished, {2}, {"a", "b"}, nullptr,
       [this](const engine::EventInterpreter&) { EXPECT_EQ(windows.choices.back().text, "a\nb\n"); }},
      {102, "show choices while a window is busy", E::kNotFinished, {2}, {"a", "b"}, busy},
      {103, "comment", E::kGoOn, {}, {"note"}, nullptr},
      {104, "close the choice window", E::kFinished, {}, {}, [this](engine::EventCommand&) { windows.close_choices = 0; },
       [this](const engine::EventInterpreter&) { EXPECT_EQ(windows.close_choices, 1); }},
      {105, "close the message window", E::kFinished, {}, {}, [this](engine::EventCommand&) { windows.close_messages = 0; },
       [this](const engine::EventInterpreter&) { EXPECT_EQ(windows.close_messages, 1); }},
      {106, "debug text", E::kGoOn, {}, {"log"}, debug_window,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::DebugText().rfind("before log -->[", 0), 0u); }},
      {107, "clear the debug text", E::kGoOn, {}, {}, debug_window,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::DebugText(), ""); }},
      {111, "number branch", E::kGoOn, {1, V0 + 7, 5, 16}, {}, nullptr,
       [](const engine::EventInterpreter& i) { EXPECT_EQ(i.branchResults[0], 1); }},
      {112, "string branch", E::kGoOn, {1, S0 + 1}, {"x"}, [](engine::EventCommand&) { S(1) = "x"; },
       [](const engine::EventInterpreter& i) { EXPECT_EQ(i.branchResults[0], 1); }},
      {121, "variable operation", E::kGoOn, {V0 + 7, 3, 0, 0xC}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(V(7), 3); }},
      {122, "string operation", E::kFinished, {S0 + 1, 0}, {"text"}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(S(1), "text"); }},
      {122, "string operation opening a box while one is shown", E::kNotFinished, {S0 + 1, 3, 10}, {}, box_shown},
      {123, "key input", E::kFinished, {V0 + 7, 0x001}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(V(7), 0); }},
      {124, "variable operation plus", E::kGoOn, {V0 + 7, 3 << 12, 14}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(V(7), -1); }},
      {125, "key state", E::kGoOn, {0}, {}, nullptr},
      {126, "input enable", E::kGoOn, {0}, {}, nullptr},
      {130, "transfer to a map", E::kFinished, {-1, 1, 1, -1}, {}, nullptr,
       [](const engine::EventInterpreter& i) {
         // The command only leaves a request and a wait of one frame; the map itself is not
         // changed within this call. The next row sets the same request beforehand and shows that
         // the command then stays where it is.
         EXPECT_EQ(engine::GetSceneState().transfer_request[0], 1);
         EXPECT_EQ(i.waitFrames, 1);
       }},
      {130, "transfer to a map while one waits", E::kNotFinished, {-1, 1, 1, -1}, {}, transferring},
      {140, "sound", E::kGoOn, {0x10}, {}, nullptr},
      {141, "removed synthetic-speech command", E::kGoOn, {}, {}, nullptr,
       [this](const engine::EventInterpreter&) {
         // The whole list is compared, so the command must report exactly once. The loop empties
         // reports before each row, which keeps messages of earlier rows out of the comparison.
         EXPECT_EQ(reports, std::vector<std::string>{MessageCatalog::TextUtf8(
                                "【合成音声】＜エラー＞ Vexa RPGエディターVer2.00より、合成音声機能は使用できなくなりました。")});
       }},
      {150, "picture", E::kGoOn, {2, 1}, {}, nullptr},
      {151, "screen tint and flash", E::kFinished, {0x646464, 4}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSystemState().tone.remaining, 5); }},
      {160, "prepare transition graphic", E::kFinished, {-1, 30 | (1 << 16)}, {}, nullptr,
       [](const engine::EventInterpreter&) {
         // The second argument packs two values: 30 | (1 << 16) is 65566, whose low part 30 is
         // expected in transition_value and whose bit 16 goes with a transition_wait of 1.
         EXPECT_EQ(engine::GetSystemState().transition_value, 30);
         EXPECT_EQ(engine::GetSceneState().transition_wait, 1);
       }},
      {161, "freeze the screen for a transition", E::kFinished, {}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSceneState().transition_flag, 1); }},
      {161, "freeze the screen for a transition while one runs", E::kNotFinished, {}, {}, transition},
      {161, "freeze the screen for a transition while a message window is shown", E::kNotFinished, {}, {},
       [](engine::EventCommand&) { engine::GetSceneState().message_shown = 1; }},
      {161, "freeze the screen for a transition while a message waits to be shown", E::kFinished, {}, {}, busy,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSceneState().transition_flag, 1); }},
      {162, "run the transition", E::kFinished, {}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSceneState().transition_running, 1); }},
      {162, "run the transition while one runs", E::kNotFinished, {}, {}, transition},
      {170, "endless loop start", E::kGoOn, {}, {}, nullptr,
       [](const engine::EventInterpreter& i) { EXPECT_EQ(i.loopCounters, std::vector<int32_t>{engine::kEndlessLoop}); }},
      {171, "loop break", E::kGoOn, {}, {}, nullptr},
      {172, "end the event", E::kListEnds, {}, {}, nullptr},
      {173, "erase event", E::kNotFinished, {5, 0}, {}, nullptr},
      {174, "return to the title", E::kListEnds, {}, {}, nullptr,
       [](const engine::EventInterpreter&) {
         // The undo after the previous row left scene_index at 1, so the 0 here can only come from
         // this command.
         EXPECT_EQ(engine::GetSceneState().scene_index, 0);
         EXPECT_EQ(engine::GetSystemValue(120), 2);
       }},
      {175, "end the game", E::kListEnds, {}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSceneState().scene_index, -1); }},
      {176, "loop continue", E::kGoOn, {}, {}, nullptr},
      {177, "freeze the map display", E::kFinished, {}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSystemState().map_display, 0); }},
      {178, "resume the map display", E::kFinished, {}, {}, [](engine::EventCommand&) { engine::GetSystemState().map_display = 0; },
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSystemState().map_display, 1); }},
      {179, "counted loop start", E::kGoOn, {3}, {}, nullptr,
       [](const engine::EventInterpreter& i) { EXPECT_EQ(i.loopCounters, std::vector<int32_t>{2}); }},
      {180, "wait", E::kFinished, {4}, {}, nullptr,
       [](const engine::EventInterpreter& i) { EXPECT_EQ(i.waitFrames, 4); }},
      {201, "move route", E::kFinished, {-2}, {}, nullptr},
      {202, "wait for all moves", E::kFinished, {}, {}, nullptr,
       [](const engine::EventInterpreter& i) { EXPECT_TRUE(i.waitAllMoves); }},
      {210, "call an event", E::kFinished, {99, 0}, {}, nullptr},
      {211, "reserve an event", E::kFinished, {3, 0}, {}, nullptr,
       [this](const engine::EventInterpreter&) { EXPECT_TRUE(world.events[3].start); }},
      {212, "label", E::kGoOn, {}, {"here"}, nullptr},
      {213, "jump to label", E::kGoOn, {}, {"nowhere"}, nullptr},
      {220, "save or load", E::kFinished, {99, 0}, {}, nullptr},
      {221, "read a variable from a save file", E::kFinished, {V0 + 7, 0, V0 + 1}, {}, nullptr},
      {222, "write a variable into a save file", E::kFinished, {V0 + 7, 0, V0 + 1}, {}, nullptr},
      {230, "let characters move during events", E::kFinished, {}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSystemState().event_byte, 1); }},
      {231, "stop characters moving during events", E::kFinished, {}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSystemState().event_byte, 0); }},
      {240, "change a chip's passage setting", E::kFinished, {-1000000}, {}, nullptr,
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::GetSceneState().tile_set_change_request, 1); }},
      {241, "change the tile set", E::kFinished, {-1}, {}, nullptr},
      {242, "change map tiles", E::kFinished, {0, 0, 0, 0, 0, 0}, {}, nullptr},
      {250, "database operation", E::kGoOn, {0, 0, 0, (2 << 8) | (1 << 12), V0 + 7}, {}, nullptr},
      {251, "database CSV", E::kGoOn, {0, 0, 0, 1 << 8}, {"", "", "none.csv"}, nullptr},
      {252, "database insert or remove", E::kGoOn, {0, 0, 0, 1 << 8}, {}, nullptr},
      {260, "download", E::kFinished, {0, 0, 0}, {"", ""}, nullptr},
      {270, "party and character operation", E::kFinished, {0}, {}, nullptr},
      {280, "screen shake", E::kFinished, {0x200, 0}, {}, nullptr},
      {281, "scroll", E::kFinished, {3}, {}, [](engine::EventCommand&) { engine::CurrentMapState().scrollLocked = true; },
       [](const engine::EventInterpreter&) { EXPECT_FALSE(engine::CurrentMapState().scrollLocked); }},
      {290, "effect on pictures, a character, the map zoom or the screen mask", E::kFinished, {0, 0, 5, 5}, {}, nullptr},
      {300, "call an event by name", E::kFinished, {0, 0}, {"no such common event"}, nullptr},
      {401, "case of a branch", E::kGoOn, {0}, {}, nullptr, entered},
      {420, "case of a branch (else)", E::kGoOn, {0}, {}, nullptr, entered},
      {402, "case of a branch without prepared jump", E::kGoOn, {0}, {}, nullptr, entered},
      {421, "case of a branch without prepared jump (else)", E::kGoOn, {0}, {}, nullptr, entered},
      {498, "loop end", E::kGoOn, {}, {}, nullptr},
      {499, "branch end", E::kGoOn, {}, {}, nullptr, entered},
      {1000, "marker", E::kGoOn, {}, {}, nullptr},
      {1001, "marker", E::kGoOn, {}, {}, nullptr},
      {10001, "extended system command", E::kFinished, {99}, {}, nullptr},
      {103000, "prepared comment run", E::kGoOn, {}, {}, [](engine::EventCommand& c) { Jumps(c, {0}); }},
      {111000, "prepared number branch (greater)", E::kGoOn, {}, {},
       [](engine::EventCommand& c) { Jumps(c, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {Entry(7), Literal(5)}); }},
      {111006, "prepared number branch (bit test)", E::kGoOn, {}, {},
       [](engine::EventCommand& c) { Jumps(c, {1, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {Entry(7), Literal(5)}); }},
      {171000, "prepared loop break", E::kGoOn, {}, {}, [](engine::EventCommand& c) { Jumps(c, {0}); }},
      {176000, "prepared loop continue", E::kGoOn, {}, {}, [](engine::EventCommand& c) { Jumps(c, {0, 0}); }},
      {179000, "prepared counted loop start", E::kGoOn, {}, {}, [](engine::EventCommand& c) { Jumps(c, {0}); }},
      {210000, "prepared variable arithmetic (first)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(3)},
      {210041, "prepared variable arithmetic (last)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(-6)},
      {250000, "prepared single-operand arithmetic (first)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(1)},
      {250003, "prepared single-operand arithmetic (last)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(6)},
      {250100, "prepared database write", E::kGoOn, {0}, {},
       [](engine::EventCommand& c) {
         // The third number is the operator, and 0 assigns: place 2, the literal 4, goes into the
         // cell that GetNumber(0, 0, 0) reads.
         Jumps(c, {1, 0, 0, 0, 1},
               {engine::VariablePlace{engine::VariablePlace::Kind::kDatabaseCell, 0, 2}, Literal(0), Literal(4),
                engine::VariablePlace{engine::VariablePlace::Kind::kItemDefault, 0}});
       },
       [](const engine::EventInterpreter&) { EXPECT_EQ(engine::UserDatabase().GetNumber(0, 0, 0), 4); }},
      {250101, "prepared database read", E::kGoOn, {0}, {},
       [](engine::EventCommand& c) {
         // The roles are turned round: place 2 is now variable 7 and receives the cell. The loop
         // does not reset the database, so the cell still holds the 4 of the write row above, and
         // variable 7 must go from 6 to 4. Moving this row away from the write changes what it
         // proves.
         Jumps(c, {1, 0, 0, 1, 1},
               {engine::VariablePlace{engine::VariablePlace::Kind::kDatabaseCell, 0, 2}, Literal(0), Entry(7),
                engine::VariablePlace{engine::VariablePlace::Kind::kItemDefault, 0}});
       },
       [](const engine::EventInterpreter&) { EXPECT_EQ(V(7), engine::UserDatabase().GetNumber(0, 0, 0)); }},
      {420000, "prepared case of a branch", E::kGoOn, {0}, {}, [](engine::EventCommand& c) { Jumps(c, {1, 1}); }, entered},
      {498000, "prepared loop end", E::kGoOn, {}, {}, [](engine::EventCommand& c) { Jumps(c, {0}); }},
      {498001, "prepared counted loop end", E::kGoOn, {}, {}, [](engine::EventCommand& c) { Jumps(c, {0}); }},
      // Codes the table skips: no handler, no effect.
      {210003, "(skipped: arithmetic without a form)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(6)},
      {210039, "(skipped: arithmetic without a form)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(6)},
      {250004, "(skipped: single-operand arithmetic without a form)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(6)},
      {250099, "(skipped: single-operand arithmetic without a form)", E::kGoOn, {}, {}, prepared_arithmetic, v7_is(6)},
      {0, "(skipped: no command)", E::kGoOn, {}, {}, nullptr},
      {99999, "(skipped: no command)", E::kGoOn, {}, {}, nullptr},
  };
  // The checks are EXPECTs, so a row that fails does not keep the later rows from running.
  for (const CodeRow& row : rows) {
    // The checks are shared lambdas and one common switch, so a failing line alone would not tell
    // which row it belongs to; the trace adds the code and the name.
    SCOPED_TRACE(testing::Message() << row.code << " " << row.command);
    engine::EventCommand command;
    command.arguments = {row.code};
    command.arguments.insert(command.arguments.end(), row.arguments.begin(), row.arguments.end());
    command.strings = row.strings;
    // All resets from here on must come before the row's preparation, which sets some of the same
    // fields, such as windows.busy and the run state.
    windows.busy = false;
    reports.clear();
    // Also takes back the step counter. It is shared by all interpreters, so without this the
    // steps of earlier rows would add up towards the frame's limit and a later command might not
    // start at all.
    engine::GetEventRunState() = engine::EventRunState();
    // A known start value: the rows for skipped codes prove that nothing happened by finding the 6
    // again.
    engine::GetVariableStore().SetNumber(V0 + 7, 6);
    // Code 211 reserves event 3. It gets a page that ends at once, and its start flag is lowered
    // so that a raised flag afterwards comes from the command.
    world.events[3].pages = {{engine::EventCommand({engine::kEndOfList})}};
    world.events[3].start = false;
    if (row.prepare) row.prepare(command);
    engine::EventCommand probe({121, V0 + 1, 1, 0, 0xC});  // V1 = 1
    // A new interpreter for each row, so branch results, loop counters and waits set by one row
    // cannot satisfy the check of another.
    auto interpreter = engine::EventInterpreter::Make(false);
    // The wait after the probe ends the call with the list still running.
    interpreter->StartOwnCopy({command, probe, engine::EventCommand({180, 1}), engine::EventCommand({engine::kEndOfList})},
                              -1, -1);
    // Cleared as the last step before the call, so a 1 in variable 1 afterwards proves that the
    // probe ran in this very call.
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    const bool finished = interpreter->ExecuteCommands();
    const bool probe_ran = V(1) == 1;
    // Each ending checks the return value and the probe; the three that stop before the probe also
    // check whether the list is still running.
    switch (row.ending) {
      case Ending::kGoOn:
        EXPECT_TRUE(finished);
        EXPECT_TRUE(probe_ran);
        break;
      case Ending::kFinished:
        EXPECT_TRUE(finished);
        EXPECT_FALSE(probe_ran);
        EXPECT_TRUE(interpreter->Running());
        EXPECT_EQ(interpreter->line, 0);
        break;
      case Ending::kNotFinished:
        EXPECT_FALSE(finished);
        EXPECT_FALSE(probe_ran);
        EXPECT_TRUE(interpreter->Running());
        break;
      // The call returns true here as for a finished command, but the list is over and nothing is
      // left to continue in a later frame.
      case Ending::kListEnds:
        EXPECT_TRUE(finished);
        EXPECT_FALSE(probe_ran);
        EXPECT_FALSE(interpreter->Running());
        break;
    }
    // Must come before the undo below, which overwrites the very fields many checks read, among
    // them scene_index, map_display and transition_flag.
    if (row.check) row.check(*interpreter);
    UndoSceneChanges();
  }
}

// The dispatcher runs commands that go on back to back in one call, and starts none once the
// frame's step budget is spent.
TEST_F(CommandCodesTest, CommandsThatGoOnRunInOneCallUntilOneFinishesOrTheBudgetIsSpent) {
  std::vector<engine::EventCommand> list;
  for (int32_t k = 0; k < 10; ++k) list.push_back(engine::EventCommand({121, V0 + 10 + k, k + 1, 0, 0xC}));
  list.push_back(engine::EventCommand({180, 5}));
  list.push_back(engine::EventCommand({121, V0 + 1, 1, 0, 0xC}));
  list.push_back(engine::EventCommand({engine::kEndOfList}));
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(list, -1, -1);
  EXPECT_TRUE(interpreter->ExecuteCommands());
  for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(V(10 + k), k + 1);
  EXPECT_EQ(interpreter->line, 10);  // at the wait
  EXPECT_EQ(interpreter->waitFrames, 5);
  // One step for each of the ten operations; the wait that ends the call leaves the count at 10.
  EXPECT_EQ(engine::GetEventRunState().step_counter, 10);
  EXPECT_EQ(V(1), 0);

  // The second half runs the same list in a new interpreter, but with the budget already used up
  // before the first command.
  auto spent = engine::EventInterpreter::Make(false);
  spent->StartOwnCopy(list, -1, -1);
  // The first run left 1 in this variable, so it is cleared to show whether the first command runs
  // again.
  engine::GetVariableStore().SetNumber(V0 + 10, 0);
  engine::GetEventRunState().step_counter = engine::kStepLimit;
  // A spent budget returns true, as a finished command does; only the untouched variable and the
  // line show that nothing ran.
  EXPECT_TRUE(spent->ExecuteCommands());
  EXPECT_EQ(V(10), 0);
  EXPECT_EQ(spent->line, -1);  // stepped back: the run loop advances it to the same command
}

// Exact arithmetic brought into 32 bits as the wrap-around of a two's-complement register does:
// the reference the prepared rows are checked against.
int32_t Wrapped(__int128 exact) {
  // 2 to the power of 32, the number of values 32 bits can hold. It is built in 128 bits because
  // the shift would overflow a 32-bit int.
  const __int128 modulus = __int128{1} << 32;
  __int128 r = exact % modulus;
  // The remainder takes the sign of the dividend in C++, so a negative input gives a negative r.
  // For -1, r is -1, becomes 4294967295 here and turns back into -1 in the cast below.
  if (r < 0) r += modulus;
  // r lies between 0 and 4294967295, so it fits the unsigned type exactly, and the second cast
  // reads the same bits as signed: 2147483648 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(r));
}

// The prepared arithmetic rows by their code and the effect the table gives: place 0, 1 and 2
// are variables 7, 8 and 9. Each row runs on value triples that overflow, truncate a negative
// quotient, divide the least number by -1 and divide by 0, and ends as the exact result wrapped
// to 32 bits; a division by 0 leaves place 0 as it was.
TEST_F(CommandCodesTest, PreparedArithmeticRowsStoreTheirEffectWrappedTo32Bits) {
  // A row is one way to combine applied to one inner operand, so the expected value is computed
  // from two small choices instead of a formula per code. In the 210000 group the tens digit
  // follows Combine and the last digit Inner: 210021 subtracts a difference. In the 250000 group
  // the last digit follows Combine.
  enum class Combine { kAssign, kAdd, kSubtract, kMultiply, kDivide };
  enum class Inner { kSum, kDifference, kProduct, kFirst };
  struct ArithmeticRow {
    int32_t code;
    const char* effect;
    Combine combine;
    Inner inner;
  };
  const ArithmeticRow rows[] = {
      {210000, "place 0 = place 1 + place 2", Combine::kAssign, Inner::kSum},
      {210001, "place 0 = place 1 - place 2", Combine::kAssign, Inner::kDifference},
      {210002, "place 0 = place 1 x place 2", Combine::kAssign, Inner::kProduct},
      {210010, "place 0 += place 1 + place 2", Combine::kAdd, Inner::kSum},
      {210011, "place 0 += place 1 - place 2", Combine::kAdd, Inner::kDifference},
      {210012, "place 0 += place 1 x place 2", Combine::kAdd, Inner::kProduct},
      {210020, "place 0 -= place 1 + place 2", Combine::kSubtract, Inner::kSum},
      {210021, "place 0 -= place 1 - place 2", Combine::kSubtract, Inner::kDifference},
      {210022, "place 0 -= place 1 x place 2", Combine::kSubtract, Inner::kProduct},
      {210030, "place 0 x= place 1 + place 2", Combine::kMultiply, Inner::kSum},
      {210031, "place 0 x= place 1 - place 2", Combine::kMultiply, Inner::kDifference},
      {210032, "place 0 x= place 1 x place 2", Combine::kMultiply, Inner::kProduct},
      {210040, "place 0 = place 0 / (place 1 + place 2)", Combine::kDivide, Inner::kSum},
      {210041, "place 0 = place 0 / (place 1 - place 2)", Combine::kDivide, Inner::kDifference},
      {250000, "place 0 = place 1", Combine::kAssign, Inner::kFirst},
      {250001, "place 0 += place 1", Combine::kAdd, Inner::kFirst},
      {250002, "place 0 -= place 1", Combine::kSubtract, Inner::kFirst},
      {250003, "place 0 x= place 1", Combine::kMultiply, Inner::kFirst},
  };
  struct Triple {
    int32_t p0, p1, p2;
  };
  // Worked results: 2147483647 + (1 + 1) wraps to -2147483647; 65537 x 65539 is 4295229443 and
  // wraps to 262147; -7 / (2 + 0) gives -3. The triples with a zero sum or difference divide
  // normally in the other form: 91 / (13 + 13) is 3 and -45 / (11 + 11) is -2.
  const Triple triples[] = {
      {7, 3, 5},
      {-7, 2, 0},                    // a negative quotient truncates toward zero
      {INT32_MAX, 1, 1},             // sums past the largest number wrap
      {123456789, 65537, 65539},     // products past 32 bits wrap
      {INT32_MIN, -1, 0},            // the least number over -1 wraps to itself
      {91, 13, -13},                 // a zero sum: the division leaves place 0
      {-45, 11, 11},                 // a zero difference: the division leaves place 0
  };
  for (const ArithmeticRow& row : rows) {
    for (const Triple& t : triples) {
      SCOPED_TRACE(testing::Message() << row.code << " " << row.effect << " on " << t.p0 << ", " << t.p1 << ", " << t.p2);
      __int128 operand = 0;
      switch (row.inner) {
        // Widening one operand first makes the whole calculation run in 128 bits; in plain int32_t
        // an overflow would be undefined behaviour, and the model could not serve as a reference.
        case Inner::kSum: operand = __int128{t.p1} + t.p2; break;
        case Inner::kDifference: operand = __int128{t.p1} - t.p2; break;
        case Inner::kProduct: operand = __int128{t.p1} * t.p2; break;
        case Inner::kFirst: operand = t.p1; break;
      }
      // Starting from the old value covers the division by 0, the one case below that assigns
      // nothing.
      int32_t expected = t.p0;
      switch (row.combine) {
        case Combine::kAssign: expected = Wrapped(operand); break;
        case Combine::kAdd: expected = Wrapped(__int128{t.p0} + operand); break;
        case Combine::kSubtract: expected = Wrapped(__int128{t.p0} - operand); break;
        // Wrapping the operand first does not change the result, because products agree modulo 2
        // to the power of 32 either way. For the division below it does matter, since a quotient
        // depends on the actual divisor.
        case Combine::kMultiply: expected = Wrapped(__int128{t.p0} * Wrapped(operand)); break;
        case Combine::kDivide:
          // The divisor is the 32-bit sum or difference; C++ division truncates toward zero.
          if (Wrapped(operand) != 0) expected = Wrapped(__int128{t.p0} / Wrapped(operand));
          break;
      }
      engine::EventCommand command({row.code});
      Jumps(command, {}, {Entry(7), Entry(8), Entry(9)});
      engine::VariableStore& store = engine::GetVariableStore();
      store.SetNumber(V0 + 7, t.p0);
      store.SetNumber(V0 + 8, t.p1);
      store.SetNumber(V0 + 9, t.p2);
      auto interpreter = engine::EventInterpreter::Make(false);
      interpreter->StartOwnCopy({command, engine::EventCommand({engine::kEndOfList})}, -1, -1);
      // With 18 codes on 7 triples the loop makes 126 runs; a fresh run state keeps their steps
      // from adding up in the shared counter.
      engine::GetEventRunState() = engine::EventRunState();
      EXPECT_TRUE(interpreter->ExecuteCommands());
      EXPECT_EQ(V(7), expected);
      // The operands must come out unchanged, also variable 9 in the single-operand rows, which do
      // not use it.
      EXPECT_EQ(V(8), t.p1);
      EXPECT_EQ(V(9), t.p2);
    }
  }
}

// The operators of the prepared database access, target <- source, on the write (the cell
// combined with the number of place 2) and on the read (place 2 combined with the cell), against
// exact arithmetic: 4 divides and does nothing by 0, 5 takes the remainder and stores 1 by 0,
// 6 and 7 the larger and the smaller, any other operator nothing.
TEST_F(CommandCodesTest, PreparedDatabaseOperatorsCombineTargetAndSourceAsTheirRowSays) {
  using Kind = engine::VariablePlace::Kind;
  struct OperatorRow {
    int32_t op;
    const char* name;
  };
  // Operators 8 and -1 lie just outside the known range on both sides and must leave the target
  // alone.
  const OperatorRow operators[] = {{0, "assign"}, {1, "add"}, {2, "subtract"}, {3, "multiply"}, {4, "divide"},
                                   {5, "remainder"}, {6, "larger"}, {7, "smaller"}, {8, "(none)"}, {-1, "(none)"}};
  struct Pair {
    int32_t target, source;
  };
  // The signs show the rounding: -17 by 5 gives -3 remainder -2, and 17 by -5 gives -3 remainder
  // 2. By 0, the 9 stays on division and becomes 1 on remainder. The least number by -1 wraps to
  // itself with remainder 0, and 2147483647 + 3 wraps to -2147483646.
  const Pair pairs[] = {{17, 5}, {-17, 5}, {17, -5}, {9, 0}, {INT32_MIN, -1}, {INT32_MAX, 3}, {-3, -7}};
  // Takes target and source without regard to where they are stored, so the same expectation
  // serves the write and the read.
  const auto model = [](int32_t op, int32_t target, int32_t source) -> int32_t {
    switch (op) {
      case 0: return source;
      case 1: return Wrapped(__int128{target} + source);
      case 2: return Wrapped(__int128{target} - source);
      case 3: return Wrapped(__int128{target} * source);
      case 4: return source == 0 ? target : Wrapped(__int128{target} / source);
      // Computed in 128 bits because the least number % -1 is undefined in int32_t; here it is
      // simply 0.
      case 5: return source == 0 ? 1 : Wrapped(__int128{target} % source);
      case 6: return target > source ? target : source;
      case 7: return target < source ? target : source;
      default: return target;
    }
  };
  engine::Database& user = engine::UserDatabase();
  // An ASSERT, since the loops below write through this address and a null pointer would crash the
  // test program instead of failing one test.
  ASSERT_NE(user.NumberCellAddress(0, 0, 0), nullptr);
  for (const bool write : {true, false}) {
    for (const OperatorRow& row : operators) {
      for (const Pair& pair : pairs) {
        SCOPED_TRACE(testing::Message() << (write ? "write " : "read ") << row.op << " " << row.name << " target "
                                        << pair.target << " source " << pair.source);
        engine::EventCommand command({write ? 250100 : 250101, 0});
        // Item 0, the operator; the switch 1 reads the cell whatever the type holds.
        Jumps(command, {1, 0, row.op, 0, 1},
              {engine::VariablePlace{Kind::kDatabaseCell, 0, 2}, Literal(0), Entry(7),
               engine::VariablePlace{Kind::kItemDefault, 0}});
        *user.NumberCellAddress(0, 0, 0) = write ? pair.target : pair.source;
        // Variable 7 is place 2 in both directions. On a write the cell is the target and the
        // variable the source; on a read they change places, and so do the two values of the pair.
        engine::GetVariableStore().SetNumber(V0 + 7, write ? pair.source : pair.target);
        auto interpreter = engine::EventInterpreter::Make(false);
        interpreter->StartOwnCopy({command, engine::EventCommand({engine::kEndOfList})}, -1, -1);
        engine::GetEventRunState() = engine::EventRunState();
        EXPECT_TRUE(interpreter->ExecuteCommands());
        const int32_t expected = model(row.op, pair.target, pair.source);
        EXPECT_EQ(write ? *user.NumberCellAddress(0, 0, 0) : V(7), expected);
        EXPECT_EQ(write ? V(7) : *user.NumberCellAddress(0, 0, 0), pair.source);  // the source stays
        // Neither a division by 0 nor an unknown operator may report anything. The list is not
        // emptied between the runs, so a single report also fails every run after it; the first
        // trace names the cause.
        EXPECT_TRUE(reports.empty());
      }
    }
  }
}

}  // namespace command_codes_test
