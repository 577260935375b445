#include "engine/events/event_interpreter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/database.h"
#include "engine/events/label_search.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_random.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/language_scope.h"

namespace {

using events_test_support::InterpreterTest;
using testsupport::CommandListBuilder;
constexpr int32_t V0 = 2000000;

// The steps at the limit report a runaway frame, unless the program is ending: its end puts the
// steps at the limit to stop the frame, and that is no runaway.
TEST_F(InterpreterTest, TheStepLimitReportsARunawayFrameButNotAProgramThatEnds) {
  for (const int32_t scene : {1, -1}) {
    SCOPED_TRACE(scene);
    reports.clear();
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(
        Read(CommandListBuilder().Set(V0 + 1, 1).Build()), -1, -1);
    engine::GetSceneState().scene_index = scene;
    engine::GetEventRunState().step_counter = engine::kStepLimit;
    interpreter->RunFrame();
    EXPECT_EQ(reports.size(), scene == 1 ? 1u : 0u);
    engine::GetSceneState().scene_index = 1;
    engine::GetEventRunState().step_counter = 0;
  }
}

// A writer-made auto-run common event with a loop, branches, variable operations, a label jump
// and a message plays to the expected variables and hand-off.
TEST_F(InterpreterTest, AutoRunCommonEventPlaysToItsVariablesAndMessage) {
  CommandListBuilder list;
  list.Loop(3).Variable(V0 + 1, 2, 0, 0x4 | 0x8 | 0x100).EndLoop();
  list.If(V0 + 1, 2, 6).Set(V0 + 2, 1).Else().Set(V0 + 2, 9).EndIf();
  list.Jump("skip").Set(V0 + 3, 99).Label("skip");
  list.Variable(V0 + 4, V0 + 1, 10, 0x8 | 0x2000);  // V4 = V1 * 10
  list.Message("hello").Set(V0, 1);
  testsupport::CommonEventFileContent file;
  file.events.resize(2);
  file.events[1].trigger = 0x21;  // auto-run while V0 == 0
  file.events[1].condition_variable = V0;
  file.events[1].condition_value = 0;
  file.events[1].commands = list.Build();
  const std::string bytes = testsupport::WriteCommonEventFile(file);
  engine::DataCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(engine::GetCommonEventList().LoadFromDataCursor("CommonEvent.dat"), 1);
  engine::GetVariableStore().ResizeSets();

  auto main = engine::EventInterpreter::Make(true);
  Frames(*main, 1);
  EXPECT_EQ(V(1), 6);
  EXPECT_EQ(V(2), 1);
  EXPECT_EQ(V(3), 0);
  EXPECT_EQ(V(4), 60);
  ASSERT_EQ(windows.messages, std::vector<std::string>{"hello"});
  EXPECT_TRUE(main->waitMessage);
  EXPECT_EQ(V(0), 0);  // waits on the message
  windows.CloseMessage();
  Frames(*main, 1);
  EXPECT_EQ(V(0), 1);
  EXPECT_FALSE(main->Running());  // the condition no longer holds
  EXPECT_TRUE(reports.empty());
}

// Reads the writer's "CommonEvent.dat" of these lists (one common event each, trigger 0) into
// the common-event list and sizes the variables for them.
void LoadCommonLists(const std::vector<std::vector<testsupport::CommandContent>>& lists) {
  testsupport::CommonEventFileContent file;
  file.events.resize(lists.size());
  for (size_t i = 0; i < lists.size(); ++i) {
    file.events[i].id = static_cast<int32_t>(i);
    file.events[i].commands = lists[i];
  }
  const std::string bytes = testsupport::WriteCommonEventFile(file);
  engine::DataCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(engine::GetCommonEventList().LoadFromDataCursor("CommonEvent.dat"), 1);
  engine::GetVariableStore().ResizeSets();
}

struct VariableCase {
  const char* name;
  int32_t flags, a, b, before, after;
};

TEST_F(InterpreterTest, VariableOperationTable) {
  const VariableCase cases[] = {
      {"sum limited", 0xC, 2000000000, 1, 0, 2000000000},
      {"limited to six digits", 0xD, 2000000000, 1, 0, 999999},
      {"division by zero", 0xC | 0x3000, 7, 0, 0, 7},
      {"remainder by zero", 0xC | 0x4000, 7, 0, 0, 0},
      {"INT_MIN / -1", 0xC | 0x3000, INT_MIN, -1, 0, INT_MIN},
      {"INT_MIN % -1", 0xC | 0x4000, INT_MIN, -1, 5, 0},
      {"angle 900", 0xC | 0x900, 0, 10, 0, 900},
      {"angle 1800", 0xC | 0x900, -10, 0, 0, 1800},
      {"angle 2700", 0xC | 0x900, 0, -10, 0, 2700},
      {"sine", 0xC | 0xA00, 900, 0, 0, 1000},
      {"cosine", 0xC | 0xB00, 900, 0, 0, 0},
      {"operator 7 gives 0", 0xC | 0x7000, 5, 5, 3, 0},
      {"add limited", 0xC | 0x100, 5, 0, 2000000000, 2000000000},
      {"absolute value", 0xC | 0x800, -7, 0, 0, 7},
      {"assignment 12 stores nothing", 0xC | 0xC00, 5, 0, 3, 3},
      {"real division cut", 0xE | 0x3000, 7, 2, 0, 3},
      {"real quotient kept whole for the assignment", 0xE | 0x3000 | 0x300, 7, 2, 2, 7},
      {"real sum limited before the assignment", 0xE | 0x400, 2000000000, 2000000000, 2000000000, 1},
      {"real difference limited before the assignment", 0xE | 0x400 | 0x1000, -2000000000, 2000000000, -2000000000, 1},
      {"minimum", 0xC | 0x700, -4, 0, 2, -4},
      {"difference limited", 0xC | 0x1000, -2000000000, 1, 0, -2000000000},
      {"product limited", 0xC | 0x2000, 100000, -100000, 0, -2000000000},
      {"AND", 0xC | 0x5000, 6, 3, 0, 2},
      {"subtract limited", 0xC | 0x200, 5, 0, -2000000000, -2000000000},
      {"multiply limited", 0xC | 0x300, 100000, 0, 100000, 2000000000},
      // Real mode: the remainder is by the integer part of the real right side (7 mod 2, where
      // the plain remainder of 7 by 2.5 would be 2); the random operator gives 0; the six-digit
      // limit holds for the real result as well.
      {"real remainder by the integer part", 0xE | 0x3000 | 0x500, 5, 2, 7, 1},
      {"real random operator gives 0", 0xE | 0x6000, 3, 10, 5, 0},
      {"real result limited to six digits", 0xF, 2000000000, 1, 0, 999999},
      {"real negative result limited to six digits", 0xF | 0x1000, -1999999, 1, 0, -999999},
      // Real mode, each assignment with a right side that has a fraction (7 / 2 = 3.5, -7 / 2 = -3.5,
      // 1 / 2 = 0.5, 1801 / 2 = 900.5, 901 / 2 = 450.5), worked by hand: where the integer mode's
      // right side (3, -3, 0, 900, 450) gives another value, the row shows the real one.
      {"real c + r", 0xE | 0x3000 | 0x100, 7, 2, -10, -6},       // -6.5; integer -7
      {"real c - r", 0xE | 0x3000 | 0x200, 7, 2, 10, 6},         // 6.5; integer 7
      {"real c x r", 0xE | 0x3000 | 0x300, 7, 2, 3, 10},         // 10.5; integer 9
      {"real c / r", 0xE | 0x3000 | 0x400, 1, 2, 7, 14},         // 7 / 0.5; integer 7 / (0 as 1)
      {"real larger of c and r", 0xE | 0x3000 | 0x600, 7, 2, 2, 3},
      {"real smaller of c and r", 0xE | 0x3000 | 0x700, 7, 2, 5, 3},
      {"real absolute value of r", 0xE | 0x3000 | 0x800, -7, 2, 0, 3},
      {"real sine of r", 0xE | 0x3000 | 0xA00, 1801, 2, 0, 999},  // sin(900.5 tenths); integer 1000
      {"real cosine of r", 0xE | 0x3000 | 0xB00, 901, 2, 0, 706}, // cos(450.5 tenths); integer 707
      {"real remainder operator", 0xE | 0x4000, -7, 2, 5, -1},
      {"real AND operator", 0xE | 0x5000, 6, 3, 5, 2},
  };
  for (const VariableCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::GetVariableStore().SetNumber(V0 + 5, c.before);
    auto interpreter = engine::EventInterpreter::Make(false);
    const auto list = Read(CommandListBuilder().Variable(V0 + 5, c.a, c.b, c.flags).Build());
    interpreter->StartOwnCopy(list, -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(5), c.after);
  }
}

// The special target 1,100,000,000 names the variable-database cell whose type, data and item
// are the values of arguments 5, 6 and 7 (numbers or variables).
TEST_F(InterpreterTest, TheDatabaseTargetTakesTypeDataAndItemByValue) {
  engine::Database& variables = engine::VariableDatabase();  // type 0: 3 data of (number, text)
  engine::GetVariableStore().SetNumber(V0 + 20, 0);
  engine::GetVariableStore().SetNumber(V0 + 21, 2);
  engine::GetVariableStore().SetNumber(V0 + 22, 0);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder()
                                     .Variable(1100000000, 9, 0, 0xC, {V0 + 20, V0 + 21, V0 + 22})
                                     .Variable(1100000000, 4, 0, 0xC, {0, 1, 0})
                                     .Build()),
                            -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(variables.GetNumber(0, 2, 0), 9);
  EXPECT_EQ(variables.GetNumber(0, 1, 0), 4);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// A database-cell target of a type the variable database lacks is refused by the store with its
// report; a type so large that the cell's id passes every id (1,100,000,000 + 2,000 x 1,000,000)
// is refused with the same report and its whole id, not passed over in silence.
TEST_F(InterpreterTest, ADatabaseTargetOfAMissingTypeIsReportedAlsoPastEveryId) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  struct Row {
    const char* name;
    int32_t type;
    const char* report;
  };
  const Row rows[] = {
      {"a type the database lacks", 500,
       "Storage loc 1600000000  Substitute  9  Variable Process error, unable to replace"},
      {"a type past every id", 2000,
       "Storage loc 3100000000  Substitute  9  Variable Process error, unable to replace"},
      {"a negative type past every id", -3300,
       "Storage loc -2200000000  Substitute  9  Variable Process error, unable to replace"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reports.clear();
    auto interpreter = engine::EventInterpreter::Make(false);
    CommandListBuilder b;
    b.Variable(1100000000, 9, 0, 0xC, {row.type, 0, 0});  // the cell of (type, 0, 0) = 9
    b.Variable(V0 + 40, 1, 0, 0xC);
    interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
    engine::GetVariableStore().SetNumber(V0 + 40, 0);
    Frames(*interpreter, 1);
    EXPECT_EQ(reports, std::vector<std::string>{row.report});
    EXPECT_EQ(V(40), 1);  // the list goes on
  }
}

// An indirect operand or target that names a place below 1,000,000 is reported with the id and
// ends the command: later targets of a multi-target operation are not reached.
TEST_F(InterpreterTest, IndirectPlacesBelowTheVariablesAreReportedAndEndTheCommand) {
  const int32_t language = GetSystemLanguage();
  SetSystemLanguage(kSystemLanguageJapanese);
  std::vector<std::pair<std::string, std::string>> seen;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string&) {
    seen.emplace_back(message, detail);
  };
  data.error_location = [] { return std::string("here"); };
  engine::GetVariableStore().SetNumber(V0 + 30, 5);  // names the literal 5
  struct Case {
    int32_t flags;
    const char* message;
  };
  const Case cases[] = {
      {0x8 | 0x20, "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 5"},
      {0x4 | 0x40, "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 5"},
      {0xC | 0x10, "変数操作エラーD：999999以下の場所に格納しようとしました > 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    seen.clear();
    engine::GetVariableStore().SetNumber(V0 + 31, 0);
    auto interpreter = engine::EventInterpreter::Make(false);
    // Targets V30 and V31 (multi-target), operands 5 and 5.
    interpreter->StartOwnCopy(Read(CommandListBuilder().Variable(V0 + 30, 5, 5, c.flags | 0x10000, {1}).Build()), -1,
                              -1);
    Frames(*interpreter, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.message);
    EXPECT_EQ(seen[0].second, "here");
    EXPECT_EQ(V(30), 5);
    EXPECT_EQ(V(31), 0);
  }
  SetSystemLanguage(language);
}

// The plain form (variable-set places, integer mode) over entries that do not exist: a read
// gives 0, a store is reported as the store would be, and the list runs on.
TEST_F(InterpreterTest, PlainVariableOperationsOverMissingEntries) {
  engine::GetVariableStore().SetNumber(V0 + 5, 9);
  const auto list = Read(CommandListBuilder()
                             .Variable(V0 + 5, V0 + 150, 0, 0x8)  // V5 = V150 + 0
                             .Variable(V0 + 150, 3, 0, 0xC)      // V150 = 3
                             .Variable(V0 + 6, V0 + 5, 7, 0x8 | 0x100)  // V6 += V5 + 7
                             .Build());
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(list, -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(5), 0);
  EXPECT_EQ(V(6), 7);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(world.refresh);
}

// A counted loop reads its count twice: the first value gives the passes, the second whether the
// body runs at all. With a random count (0 to 3) the two are separate draws of the game's
// generator, worked here from its formula (state x 16807 mod 2^31 - 1, again while above 2e9).
TEST_F(InterpreterTest, ACountedLoopOfARandomCountReadsItTwice) {
  const auto next = [](uint64_t state) {
    do state = state * 16807 % 2147483647; while (state > 2000000000);
    return state;
  };
  for (const uint32_t seed : {1u, 4u, 8u, 11u}) {
    const uint64_t first = next(seed), second = next(first);
    const int32_t passes = static_cast<int32_t>(first % 4), runs = static_cast<int32_t>(second % 4);
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    engine::GameRandom(engine::kGameRandomSet, seed);
    CommandListBuilder b;
    b.Loop(8000003).Variable(V0 + 1, 1, 0, 0x10C).EndLoop();
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), runs == 0 ? 0 : std::max(passes, 1)) << "seed " << seed;
    EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), second) << "seed " << seed;
  }
}

TEST_F(InterpreterTest, RandomRangeAndMultipleTargets) {
  CommandListBuilder list;
  for (int i = 0; i < 40; ++i) list.Variable(V0 + 20 + i, 10, 3, 0xC | 0x6000);
  list.Variable(V0 + 10, 4, 0, 0xC | 0x10000, {2});
  list.Variable(V0 + 14, 6, 0, 0xC | 0x10000, {-3});  // a count below 0 counts as 0: one target
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*interpreter, 1);
  for (int i = 0; i < 40; ++i) {
    EXPECT_GE(V(20 + i), 3);
    EXPECT_LE(V(20 + i), 10);
  }
  EXPECT_EQ(V(10), 4);
  EXPECT_EQ(V(11), 4);
  EXPECT_EQ(V(12), 4);
  EXPECT_EQ(V(13), 0);
  EXPECT_EQ(V(14), 6);
  EXPECT_EQ(V(15), 0);
}

// A multi-target operation takes no more targets than the frame's step budget would allow
// commands: 5,500,000 text targets (passed over) from string variable 1 on spend the budget, the
// runaway frame is reported and waited out, and the list goes on after the operation.
TEST_F(InterpreterTest, AMultiTargetOperationStopsAtTheFramesStepBudget) {
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(
      Read(CommandListBuilder().Variable(3000001, 1, 0, 0xC | 0x10000, {5500000}).Set(V0 + 1, 5).Build()), -1, -1);
  Frames(*interpreter, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], MessageCatalog::TextUtf8("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"));
  EXPECT_EQ(V(1), 0);
  EXPECT_EQ(interpreter->waitFrames, 2);  // the wait of three frames counts the frame of the report
  Frames(*interpreter, 3);
  EXPECT_EQ(V(1), 5);
  EXPECT_EQ(reports.size(), 1u);
}

struct FlowCase {
  const char* name;
  CommandListBuilder list;
  int32_t v1;
};

TEST_F(InterpreterTest, FlowTable) {
  const auto add = [](CommandListBuilder& b) -> CommandListBuilder& {
    return b.Variable(V0 + 1, 1, 0, 0xC | 0x100);
  };
  std::vector<FlowCase> cases;
  {
    CommandListBuilder b;
    b.Loop(0);
    add(b).EndLoop();
    cases.push_back({"counted loop of 0 does not run", b, 0});
  }
  {
    CommandListBuilder b;
    b.Loop(-5);
    add(b).EndLoop();
    cases.push_back({"negative count does not run", b, 0});
  }
  {
    CommandListBuilder b;
    b.Loop(3).Loop(4);
    add(b).Break().EndLoop().EndLoop();
    cases.push_back({"break leaves the inner loop only", b, 3});
  }
  {
    CommandListBuilder b;
    b.Break();
    add(b);
    cases.push_back({"break without a loop does nothing", b, 1});
  }
  {
    CommandListBuilder b;
    b.Loop(3);
    add(b).Command(176).Set(V0 + 9, 1).EndLoop();
    cases.push_back({"continue skips the rest of the body", b, 3});
  }
  {
    CommandListBuilder b;
    b.Jump("in").Loop(5).Label("in");
    add(b).EndLoop();
    cases.push_back({"jump into a counted loop runs its body once", b, 1});
  }
  {
    CommandListBuilder b;
    b.Label("x").Label("x");
    add(b).If(V0 + 1, 4, 3).Jump("x").EndIf();
    cases.push_back({"jump back to the first label", b, 3});
  }
  {
    CommandListBuilder b;
    b.EndlessLoop();
    add(b).If(V0 + 1, 1, 5).Jump("out").EndIf().EndLoop().Label("out");
    cases.push_back({"jump out of an endless loop", b, 5});
  }
  {
    CommandListBuilder b;
    b.Command(498).Command(176).Command(498001).Command(176000);
    add(b);
    cases.push_back({"loop ends with empty stacks mean no loop", b, 1});
  }
  {
    CommandListBuilder b;
    b.Jump("in").EndlessLoop().Label("in");
    add(b).If(V0 + 1, 1, 3).Break().EndIf().EndLoop();
    cases.push_back({"jump into an endless loop keeps it endless", b, 3});
  }
  {
    CommandListBuilder b;
    b.Label("top").Loop(2);
    add(b).If(V0 + 1, 4, 4).Jump("top").EndIf().EndLoop();
    cases.push_back({"jump back out of a loop to a label before it pops the loop", b, 5});
  }
  {
    CommandListBuilder b;
    b.Label("x");
    add(b).If(V0 + 1, 4, 3).Jump("x").EndIf().Label("x");
    cases.push_back({"a label before the jump wins over one after it", b, 3});
  }
  {
    CommandListBuilder b;
    b.Loop(2);
    add(b).Loop(1).Command(176).EndLoop().EndLoop();
    cases.push_back({"continue at the last pass of an inner loop goes on with the outer loop", b, 2});
  }
  {
    CommandListBuilder b;
    b.Loop(3);
    add(b).Loop(2).Command(176).EndLoop().Command(176).Set(V0 + 9, 1).EndLoop();
    cases.push_back({"continues of inner and outer loops", b, 3});
  }
  for (FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(c.list.Build()), -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), c.v1);
    EXPECT_FALSE(interpreter->Running());
    EXPECT_TRUE(interpreter->loopIndents.empty());
    EXPECT_TRUE(reports.empty());
  }
  // The same lists as common events, in the prepared forms the preparation pass gives them.
  for (FlowCase& c : cases) {
    SCOPED_TRACE(std::string("prepared: ") + c.name);
    LoadCommonLists({c.list.Build()});
    engine::GetVariableStore().PrepareCommonEvents();
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartCommonEvent(0, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), c.v1);
    EXPECT_FALSE(interpreter->Running());
    EXPECT_TRUE(interpreter->loopIndents.empty());
    EXPECT_TRUE(interpreter->loopCounters.empty());
    EXPECT_TRUE(reports.empty());
  }
}

TEST_F(InterpreterTest, StepLimitReportsAndWaitsThreeFrames) {
  CommandListBuilder b;
  b.EndlessLoop().Variable(V0 + 1, 1, 0, 0xC | 0x100).EndLoop();
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
  Frames(*interpreter, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(interpreter->waitFrames, 2);  // three frames, this one counted
  const int32_t after_first = V(1);
  EXPECT_GT(after_first, 1000000);
  Frames(*interpreter, 2);
  EXPECT_EQ(V(1), after_first);  // waiting
  Frames(*interpreter, 1);
  EXPECT_GT(V(1), after_first);  // goes on where it stopped
}

// The step budget is shared by the interpreters of a frame and starts again from 0 at the
// report: the interpreter that ran away waits, and the next one of the same frame runs its
// command without a second report.
TEST_F(InterpreterTest, AfterTheStepLimitReportTheNextInterpreterOfTheFrameRunsOnAFreshBudget) {
  CommandListBuilder b;
  b.EndlessLoop().Variable(V0 + 1, 1, 0, 0xC | 0x100).EndLoop();
  auto runaway = engine::EventInterpreter::Make(false);
  runaway->StartOwnCopy(Read(b.Build()), -1, -1);
  auto next = engine::EventInterpreter::Make(false);
  next->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 2, 1).Build()), -1, -1);
  engine::GetVariableStore().SetNumber(V0 + 2, 0);
  engine::GetEventRunState().step_counter = 0;  // one frame: both interpreters in turn
  runaway->RunFrame();
  next->RunFrame();
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(V(2), 1);
  EXPECT_EQ(next->waitFrames, 0);
  EXPECT_EQ(runaway->waitFrames, 2);
}

// The start selection passes over a map event that asked to start while it is being erased,
// leaving its request, and starts the next one that asked.
TEST_F(InterpreterTest, TheStartSelectionPassesOverAnEventBeingErased) {
  world.events[3].pages = {Read(CommandListBuilder().Set(V0 + 1, 3).Build())};
  world.events[3].start = true;
  world.events[3].erased = true;
  world.events[5].pages = {Read(CommandListBuilder().Set(V0 + 1, 5).Build())};
  world.events[5].start = true;
  auto main = engine::EventInterpreter::Make(true);
  main->PickNextEvent();
  EXPECT_EQ(main->mapEventId, 5);
  EXPECT_TRUE(world.events[3].start);
  EXPECT_FALSE(world.events[3].locked);
  EXPECT_TRUE(world.events[5].locked);
}

// Each wait of the run loop holds the list while its condition lasts, and lets it go on in the
// frame after the condition ended. A running transition holds it only with its wait setting or
// while the player's transfer that started it waits for its map change.
struct HeldWait {
  const char* name;
  std::function<void(engine::EventInterpreter&, events_test_support::RecordingWorld&, engine::SceneState&)> hold;
  std::function<void(engine::EventInterpreter&, events_test_support::RecordingWorld&, engine::SceneState&)> release;
  bool holds;
};

TEST_F(InterpreterTest, EachWaitHoldsTheListUntilItsConditionEnds) {
  using engine::EventInterpreter;
  using engine::SceneState;
  using events_test_support::RecordingWorld;
  const std::vector<HeldWait> waits = {
      {"a download",
       [](EventInterpreter& i, RecordingWorld&, SceneState&) { i.downloadWait = 1; },
       [](EventInterpreter& i, RecordingWorld&, SceneState&) { i.downloadWait = 0; }, true},
      {"a message",
       [](EventInterpreter& i, RecordingWorld&, SceneState&) { i.waitMessage = true; },
       [](EventInterpreter& i, RecordingWorld&, SceneState&) { i.waitMessage = false; }, true},
      {"a transition with its wait setting",
       [](EventInterpreter&, RecordingWorld&, SceneState& s) { s.transition_running = 1, s.transition_wait = 1; },
       [](EventInterpreter&, RecordingWorld&, SceneState& s) { s.transition_running = 0; }, true},
      {"a transition with a transfer pending",
       [](EventInterpreter&, RecordingWorld&, SceneState& s) { s.transition_running = 1, s.transfer_request[0] = 1; },
       [](EventInterpreter&, RecordingWorld&, SceneState& s) { s.transfer_request[0] = 0; }, true},
      {"a transition alone",
       [](EventInterpreter&, RecordingWorld&, SceneState& s) { s.transition_running = 1; },
       [](EventInterpreter&, RecordingWorld&, SceneState&) {}, false},
      {"a transfer pending without a transition",
       [](EventInterpreter&, RecordingWorld&, SceneState& s) { s.transfer_request[0] = 1; },
       [](EventInterpreter&, RecordingWorld&, SceneState&) {}, false},
      {"the player it moves",
       [](EventInterpreter& i, RecordingWorld& w, SceneState&) { i.waitCharacter = -2, w.moving_characters = {-2}; },
       [](EventInterpreter&, RecordingWorld& w, SceneState&) { w.moving_characters.clear(); }, true},
      {"this event it moves",
       [](EventInterpreter& i, RecordingWorld& w, SceneState&) { i.waitCharacter = -1, w.moving_characters = {4}; },
       [](EventInterpreter&, RecordingWorld& w, SceneState&) { w.moving_characters.clear(); }, true},
      {"a character it moves while another one moves",
       [](EventInterpreter& i, RecordingWorld& w, SceneState&) { i.waitCharacter = 3, w.moving_characters = {5}; },
       [](EventInterpreter&, RecordingWorld&, SceneState&) {}, false},
      {"every character",
       [](EventInterpreter& i, RecordingWorld& w, SceneState&) { i.waitAllMoves = true, w.moving_characters = {7}; },
       [](EventInterpreter&, RecordingWorld& w, SceneState&) { w.moving_characters.clear(); }, true},
      {"the scroll",
       [](EventInterpreter& i, RecordingWorld& w, SceneState&) { i.waitScroll = true, w.scrolling = true; },
       [](EventInterpreter&, RecordingWorld& w, SceneState&) { w.scrolling = false; }, true},
  };
  for (const HeldWait& wait : waits) {
    SCOPED_TRACE(wait.name);
    engine::SceneState& scene = engine::GetSceneState();
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 1, 1).Build()), 4, -1);
    wait.hold(*interpreter, world, scene);
    Frames(*interpreter, 3);
    EXPECT_EQ(V(1), wait.holds ? 0 : 1);
    wait.release(*interpreter, world, scene);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), 1);
    EXPECT_EQ(interpreter->waitCharacter, engine::kNoCharacterWait);
    EXPECT_FALSE(interpreter->waitAllMoves);
    EXPECT_FALSE(interpreter->waitScroll);
    scene.transition_running = scene.transition_wait = 0;
    scene.transfer_request[0] = 0;
    world.moving_characters.clear();
    world.scrolling = false;
  }
  EXPECT_TRUE(reports.empty());
}

// The frame-time detail of the step-limit report: the time since the frame started, when it
// is at least 17 milliseconds a frame step, with the 16 milliseconds a frame step it should
// keep to; below that the detail is empty.
TEST_F(InterpreterTest, TheStepLimitReportTellsTheFrameTimeOnceAFrameTookTooLong) {
  struct DetailCase {
    uint8_t frame_rate;
    uint64_t elapsed_us;  // since the frame started; whole milliseconds count
    const char* detail;
  };
  const DetailCase cases[] = {
      {60, 20999, "1フレームの処理時間が 20 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
      {60, 17000, "1フレームの処理時間が 17 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
      {60, 16999, ""},
      {30, 33999, ""},
      {30, 34000, "1フレームの処理時間が 34 msになっています、1フレームの処理はなるべく32ms以下にしてください"},
  };
  testsupport::FixedClock clock;
  std::vector<std::pair<std::string, std::string>> details;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string& location) {
    details.emplace_back(message, detail);
    EXPECT_EQ(location, "the location");
  };
  data.error_location = [] { return std::string("the location"); };
  const uint8_t rate = engine::GetBasicData().options[4];
  const int32_t language = GetSystemLanguage();
  SetSystemLanguage(kSystemLanguageJapanese);
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(c.elapsed_us);
    details.clear();
    engine::GetBasicData().options[4] = c.frame_rate;
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 1, 1).Build()), -1, -1);
    engine::GetEventRunState().frame_start_us = 1000000;
    clock.microseconds = 1000000 + c.elapsed_us;
    engine::GetEventRunState().step_counter = engine::kStepLimit;
    interpreter->RunFrame();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].first, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
    EXPECT_EQ(details[0].second, c.detail);
    EXPECT_EQ(V(1), 0);  // waits three frames, this one counted
    EXPECT_EQ(interpreter->waitFrames, 3 - engine::FrameStepAtLeastOne());
  }
  engine::GetBasicData().options[4] = rate;
  SetSystemLanguage(language);
}

TEST_F(InterpreterTest, WaitsCountFramesAndTenMessagesWaitInOrder) {
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Wait(10).Set(V0 + 1, 1).Message("a").Message("b").Build()), -1, -1);
  Frames(*interpreter, 10);
  EXPECT_EQ(V(1), 0);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(1), 1);
  windows.busy = true;  // the first message is still shown
  windows.CloseMessage();
  Frames(*interpreter, 2);
  EXPECT_EQ(windows.messages.size(), 1u);
  windows.busy = false;
  Frames(*interpreter, 1);
  EXPECT_EQ(windows.messages, (std::vector<std::string>{"a", "b"}));
}

TEST_F(InterpreterTest, ChoicesWithMessageEmptyChoicesAndMoreThanTen) {
  auto interpreter = engine::EventInterpreter::Make(false);
  CommandListBuilder b;
  b.Message("pick").Choices(0x53, {"x", "y", "z"}).Choices(0x40, {"", ""});
  std::vector<std::string> many(12, "c");
  b.Choices(12, many);
  interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
  Frames(*interpreter, 1);
  ASSERT_EQ(windows.choices.size(), 1u);
  EXPECT_TRUE(windows.choices[0].with_message);
  EXPECT_EQ(windows.choices[0].count, 3);
  EXPECT_EQ(windows.choices[0].cancel_value, 3);
  EXPECT_EQ(windows.choices[0].text, "x\ny\nz\n");
  windows.CloseMessage();
  Frames(*interpreter, 1);
  ASSERT_EQ(windows.empty_choices.size(), 1u);
  EXPECT_EQ(interpreter->branchResults[0], 4);  // the cancel setting, without waiting
  ASSERT_EQ(windows.choices.size(), 2u);  // the next choice runs in the same frame
  EXPECT_EQ(windows.choices[1].text.size(), 20u);  // ten choices of "c\n"
  EXPECT_EQ(windows.choices[1].count, 12);  // the low four bits, whatever the strings
}

TEST_F(InterpreterTest, ReserveAndEraseEvent) {
  engine::GetCommonEventList().Resize(10);
  struct { int32_t value, common, reserved; } reserves[] = {
      {600100, 3, 3}, {600000, 3, 0}, {600500, 3, 9}, {500050, 3, -1}, {500004, 3, 4}};
  for (const auto& r : reserves) {
    engine::GetSceneState().reserved_start_event = -1;
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Command(211, {r.value}).Build()), -1, r.common);
    Frames(*interpreter, 1);
    EXPECT_EQ(engine::GetSceneState().reserved_start_event, r.reserved) << r.value;
  }
  engine::GetSceneState().reserved_start_event = -1;
  // Erase of the running map event with fade 0: the list ends and the main interpreter picks
  // the next waiting event.
  world.events[4].pages = {Read(CommandListBuilder().Command(173, {-1, 0}).Set(V0 + 1, 7).Build())};
  world.events[4].start = true;
  world.events[6].pages = {Read(CommandListBuilder().Set(V0 + 2, 8).Build())};
  world.events[6].start = true;
  auto main = engine::EventInterpreter::Make(true);
  engine::GetVariableWorld();  // the idle world: current map -1, as selfMapId
  Frames(*main, 1);
  EXPECT_EQ(world.events[4].fades, std::vector<int32_t>{0});
  EXPECT_EQ(V(1), 0);
  EXPECT_TRUE(main->Running());  // picked in the frame of the erase
  EXPECT_EQ(main->mapEventId, 6);
  Frames(*main, 1);
  EXPECT_EQ(V(2), 8);
  EXPECT_FALSE(world.events[6].locked);  // released when its list ended
  // Erase of "this event" in a common event without a map event reports.
  auto parallel = engine::EventInterpreter::Make(false);
  parallel->StartOwnCopy(Read(CommandListBuilder().Command(173, {-1, 0}).Build()), -1, 2);
  Frames(*parallel, 1);
  EXPECT_EQ(reports.size(), 1u);
}

// The erase of another event fades it and the list goes on in the next frame; a missing event
// is passed over; "this event" on a map that is no longer current ends the list unerased; a
// negative fade is 0; the fade length is read only when a fade starts.
TEST_F(InterpreterTest, EraseEventTargets) {
  struct Case {
    const char* what;
    std::vector<int32_t> arguments;
    int32_t self_map;             // the interpreter's map (the current one is -1)
    std::vector<int32_t> fades5;  // the fades event 5 received
    bool list_goes_on;
  };
  const Case cases[] = {
      {"another event", {5, 30}, -1, {30}, true},
      {"another event with a negative fade", {5, -5}, -1, {0}, true},
      {"a missing event", {77, 30}, -1, {}, true},
      {"a missing event with a random fade", {77, 8000100}, -1, {}, true},
      {"this event on another map", {-1, 30}, 2, {}, false},
      {"this event", {-1, 12}, -1, {12}, false},
  };
  for (const Case& c : cases) {
    world.events[5] = events_test_support::FakeMapEvent();
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Command(173, c.arguments).Set(V0 + 1, 7).Build()), 5, -1);
    interpreter->selfMapId = c.self_map;
    const uint32_t random = engine::GameRandom(engine::kGameRandomGet);
    Frames(*interpreter, 1);
    EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), random) << c.what;
    EXPECT_EQ(world.events[5].fades, c.fades5) << c.what;
    EXPECT_EQ(V(1), 0) << c.what;  // the interpreter stops for this frame
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), c.list_goes_on ? 7 : 0) << c.what;
  }
  EXPECT_TRUE(reports.empty());
}

// The label scan's loop-stack operations, phase by phase: loops left on the way back to a label
// before the jump are undone last first (a loop wholly between the label and the jump cancels
// out), loops entered on the way forward are pushed, loops left forward are popped. An entry is
// 10 x indent + 1 for an endless loop and 10 x indent for a counted one.
TEST_F(InterpreterTest, TheLabelScanRecordsTheLoopsAJumpLeavesAndEnters) {
  const auto at = [](int32_t code, int8_t indent, const char* name = nullptr) {
    engine::EventCommand command({code});
    command.indent = indent;
    if (name != nullptr) command.strings = {name};
    return command;
  };
  const auto matches = [](const engine::EventCommand& command) {
    return command.code() == 212 && command.strings[0] == "x";
  };
  struct Case {
    const char* what;
    std::vector<engine::EventCommand> list;
    int64_t jump, target;
    std::vector<int64_t> operations;
  };
  const Case cases[] = {
      {"back out of an endless loop", {at(212, 0, "x"), at(170, 0), at(213, 1)}, 2, 0, {-1}},
      {"back past a whole counted loop", {at(212, 0, "x"), at(179, 0), at(498, 0), at(213, 0)}, 3, 0, {0, -1}},
      {"back out of the second of two loops inside an outer one",
       {at(170, 0), at(212, 1, "x"), at(179000, 1), at(498000, 1), at(179, 1), at(213, 2)},
       5, 1, {-1, 10, -1}},
      {"forward into a counted loop", {at(213, 0), at(179, 0), at(212, 1, "x")}, 0, 2, {0}},
      {"forward into an endless loop inside a counted one", {at(213, 0), at(179, 0), at(170, 1), at(212, 2, "x")}, 0, 3,
       {0, 11}},
      {"forward out of an endless loop", {at(170, 0), at(213, 1), at(498001, 0), at(212, 0, "x")}, 1, 3, {-1}},
      {"the label before the jump wins", {at(212, 0, "x"), at(213, 0), at(212, 0, "x")}, 1, 0, {}},
      {"no label", {at(213, 0), at(212, 0, "y")}, 0, -1, {}},
  };
  for (const Case& c : cases) {
    const engine::LabelSearch found = engine::SearchLabel(c.list, c.jump, matches);
    EXPECT_EQ(found.target, c.target) << c.what;
    if (c.target >= 0) {
      EXPECT_EQ(found.operations, c.operations) << c.what;
    }
  }
}

// A searching jump compares label names as they expand when it runs: the jump's own name and
// each label's. Variable 5 and 6 decide the names; variable 3 tells which label was reached (1
// the first, 2 the second, 100 none).
TEST_F(InterpreterTest, ASearchingJumpMatchesLabelNamesAfterTheirCodesAreExpanded) {
  const struct {
    const char* what;
    const char* jump;
    const char* first;
    const char* second;
    int32_t v5, v6;
    int32_t reached;
  } cases[] = {
      {"a reference in the jump's name", "L\\v[5]", "L1", "L2", 2, 0, 2},
      {"a reference in a label's name", "L2", "L\\v[5]", "L2", 2, 0, 1},
      {"a label whose name now expands to another", "L2", "L\\v[5]", "L2", 1, 0, 2},
      {"references on both sides, the first match wins", "L\\v[5]", "L\\v[6]", "L\\v[5]", 3, 3, 1},
      {"no name matches", "L\\v[5]", "L\\v[6]", "L9", 3, 4, 100},
  };
  neighbours.text = &text.live;  // the game's own expansion
  for (const auto& c : cases) {
    engine::GetVariableStore().SetNumber(V0 + 5, c.v5);
    engine::GetVariableStore().SetNumber(V0 + 6, c.v6);
    engine::GetVariableStore().SetNumber(V0 + 3, 0);
    CommandListBuilder b;
    b.Jump(c.jump).Set(V0 + 3, 100).Jump("end");
    b.Label(c.first).Set(V0 + 3, 1).Jump("end");
    b.Label(c.second).Set(V0 + 3, 2).Label("end");
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(3), c.reached) << c.what;
  }
  neighbours.text = &text;
}

// A prepared jump applies the loop operations stored with it in order (an indent of -1 pops,
// any other indent is pushed with its counter) and goes on after the label's line.
TEST_F(InterpreterTest, APreparedJumpAppliesItsStoredLoopOperationsInOrder) {
  std::vector<engine::EventCommand> list =
      Read(CommandListBuilder().Jump("x").Set(V0 + 1, 1).Label("x").Set(V0 + 2, 2).Wait(5).Build());
  list[0].jump_data = {1, 2, 3, -1, -1, 4, 0, 6, 2000000000};
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(list, -1, -1);
  interpreter->loopIndents = {1, 2};
  interpreter->loopCounters = {10, 20};
  Frames(*interpreter, 1);
  EXPECT_EQ(V(1), 0);
  EXPECT_EQ(V(2), 2);
  EXPECT_EQ(interpreter->loopIndents, (std::vector<int32_t>{1, 4, 6}));
  EXPECT_EQ(interpreter->loopCounters, (std::vector<int32_t>{10, 0, 2000000000}));
}

// Searching jumps on long pages reach the same labels with the same loop repairs wherever the
// label and the jump sit: a loop left by a jump back forty times leaves no loop open, a counted
// loop entered from outside runs the rest of its body once, and the label before a jump wins
// over a later one of the same name. The fillers (never run) make the page long and odd-sized.
TEST_F(InterpreterTest, SearchingJumpsOnLongPagesKeepTheirTargetsAndLoopCounts) {
  for (const int fillers : {0, 1, 1023, 4099}) {
    CommandListBuilder b;
    b.Jump("go");
    for (int i = 0; i < fillers; ++i) {
      if (i % 3 == 0) b.Label("filler" + std::to_string(i % 7));
      if (i % 5 == 0) b.Loop(2).Set(V0 + 6, 1).EndLoop();
      b.Set(V0 + 6, 1);
    }
    b.Label("go").Label("top").Variable(V0 + 1, 1, 0, 0x4 | 0x8 | 0x100);
    b.Loop(3).Variable(V0 + 2, 1, 0, 0x4 | 0x8 | 0x100).If(V0 + 1, 4, 40).Jump("top").EndIf().EndLoop();
    b.Jump("inside").Loop(7).Variable(V0 + 3, 100, 0, 0x4 | 0x8 | 0x100).Label("inside");
    b.Variable(V0 + 4, 1, 0, 0x4 | 0x8 | 0x100).EndLoop();
    b.Jump("end").Label("top").Set(V0 + 5, 9).Label("end").Wait(1).Wait(1);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), 40) << fillers;
    EXPECT_EQ(V(2), 39 + 3) << fillers;  // thirty-nine passes cut short, the last one whole
    EXPECT_EQ(V(3), 0) << fillers;
    EXPECT_EQ(V(4), 1) << fillers;
    EXPECT_EQ(V(5), 0) << fillers;
    EXPECT_EQ(V(6), 0) << fillers;
    EXPECT_TRUE(interpreter->loopIndents.empty()) << fillers;
    EXPECT_TRUE(interpreter->loopCounters.empty()) << fillers;
    for (int v = 1; v <= 6; ++v) engine::GetVariableStore().SetNumber(V0 + v, 0);
  }
}

// Lists no editor writes run safely: no end command, case markers at a negative indent, jump
// data outside the list, a skip that finds no command at its indent.
TEST_F(InterpreterTest, DamagedListsEndSafely) {
  std::vector<std::vector<engine::EventCommand>> lists;
  lists.push_back(std::vector<engine::EventCommand>{engine::EventCommand()});  // a default page
  {
    auto list = Read(CommandListBuilder().Command(111, {1, V0, 5, 2 | 16}).Command(401, {1}).Build());
    for (auto& command : list) command.indent = -3;
    lists.push_back(list);
  }
  {
    auto list = Read(CommandListBuilder().Command(171000).Command(103000).Build());
    list[0].jump_data = {INT_MAX};
    list[1].jump_data = {INT_MIN};
    lists.push_back(list);
  }
  {
    auto list = Read(CommandListBuilder().Command(402, {7}).Build());
    list[0].indent = 5;
    lists.push_back(list);
  }
  {
    auto list = Read(CommandListBuilder().Command(121).Command(111).Command(112, {15}).Command(213).Build());
    list[0].jump_data = {2, 4};
    list[0].places = {engine::VariablePlace{engine::VariablePlace::Kind::kSetEntry, 0, 99, 100000}};
    lists.push_back(list);
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(lists[i], -1, -1);
    Frames(*interpreter, 3);
    EXPECT_FALSE(interpreter->Running());
  }
}

// A list that ends inside its loops, restarted as parallel lists are, keeps no loop counter of
// an earlier run: the counters stay bounded however often it runs.
TEST_F(InterpreterTest, AListEndingInsideItsLoopsLeavesNoLoopCounters) {
  const auto list = Read(CommandListBuilder().EndlessLoop().Loop(3).Command(172).EndLoop().EndLoop().Build());
  auto interpreter = engine::EventInterpreter::Make(false);
  for (int run = 0; run < 1000; ++run) {
    interpreter->StartOwnCopy(list, -1, -1);
    Frames(*interpreter, 1);
    ASSERT_FALSE(interpreter->Running());
  }
  EXPECT_TRUE(interpreter->loopIndents.empty());
  EXPECT_TRUE(interpreter->loopCounters.empty());
}

// A list whose loop start lies one indent deeper than its loop end (no editor writes it) opens
// a loop at every pass: the interpreter keeps at most kMaxOpenLoops of them, and the loop goes
// on counting.
TEST_F(InterpreterTest, AListWhoseLoopsDoNotPairUpKeepsItsOpenLoopsBounded) {
  std::vector<engine::EventCommand> list =
      Read(CommandListBuilder().Command(1000).Command(170).Variable(V0 + 1, 1, 0, 0x10C).Command(498).Build());
  list[1].indent = 1;
  list[2].indent = 1;
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(list, -1, -1);
  for (int frame = 0; frame < 8; ++frame) {
    Frames(*interpreter, 1);
    ASSERT_LE(interpreter->loopIndents.size(), engine::kMaxOpenLoops);
    ASSERT_EQ(interpreter->loopCounters.size(), interpreter->loopIndents.size());
  }
  EXPECT_TRUE(interpreter->Running());
  EXPECT_GT(V(1), 1000000);
  // The innermost loop is the one just opened: an endless loop at indent 1.
  EXPECT_EQ(interpreter->loopIndents.back(), 1);
  EXPECT_EQ(interpreter->loopCounters.back(), engine::kEndlessLoop);
}

// Variable operations of a common event that the preparation pass leaves as code 121 with
// their places run by the prepared forms' own rules: a division by a zero right side leaves the
// target, a quotient by zero is the dividend and a remainder by zero 0, and the angle takes operand 2 as y and
// operand 1 as x (two sources) or 0 as y (one source, operand 2 the literal 0), whole tenths
// taken after adding the turn (so -0.57 gives 3599).
TEST_F(InterpreterTest, PreparedVariableOperationsFollowTheirOwnRules) {
  struct PreparedCase {
    const char* name;
    int32_t a, b, flags;
    int32_t v2, v3, before, after;
    int32_t entry0;  // the form the pass chose: 1 two sources, 2 one
  };
  const PreparedCase cases[] = {
      {"division by a zero sum", V0 + 2, V0 + 3, 0x400, 0, 0, 7, 7, 1},
      {"division by a zero difference", V0 + 2, V0 + 3, 0x400 | 0x1000, 4, 4, 7, 7, 1},
      {"division by a zero single source", V0 + 2, 0, 0x400, 0, 0, 7, 7, 2},
      {"remainder by a zero single source is 0", V0 + 2, 0, 0x500, 0, 0, 7, 0, 2},
      {"remainder by a single source", V0 + 2, 0, 0x500, -3, 0, 7, 1, 2},
      {"remainder by a zero sum is 0", V0 + 2, V0 + 3, 0x500, 2, -2, 7, 0, 1},
      {"division by a sum", V0 + 2, V0 + 3, 0x400, 1, 2, 7, 2, 1},
      {"a quotient by zero is the dividend", V0 + 2, V0 + 3, 0x3000, 9, 0, 5, 9, 1},
      {"a remainder by zero is 0", V0 + 2, V0 + 3, 0x4000, 9, 0, 5, 0, 1},
      {"a quotient", V0 + 2, V0 + 3, 0x3000, -9, 2, 5, -4, 1},
      {"angle of (1000, -1)", 1000, -1, 0x900, 0, 0, 5, 3599, 1},
      {"angle of (-1, 1000)", -1, 1000, 0x900, 0, 0, 5, 900, 1},
      {"angle of one negative source", V0 + 2, 0, 0x900, -5, 0, 5, 1800, 2},
      {"angle of one positive source", V0 + 2, 0, 0x900, 5, 0, 5, 0, 2},
  };
  for (const PreparedCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCommonLists({CommandListBuilder().Variable(V0 + 1, c.a, c.b, c.flags).Build()});
    engine::VariableStore& store = engine::GetVariableStore();
    store.PrepareCommonEvents();
    const engine::EventCommand& prepared = engine::GetCommonEventList().events[0].commands[0];
    ASSERT_EQ(prepared.code(), 121);
    ASSERT_EQ(prepared.Jump(0), c.entry0);
    store.SetNumber(V0 + 1, c.before);
    store.SetNumber(V0 + 2, c.v2);
    store.SetNumber(V0 + 3, c.v3);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartCommonEvent(0, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), c.after);
    EXPECT_TRUE(reports.empty());
  }
}

// A run of comments in a common event is one step: the dispatcher jumps over it. The step count
// of the frame (system value 108) read after five comments is 2 (the run loop's step and the
// run's), where each comment run through one by one would count.
TEST_F(InterpreterTest, APreparedRunOfCommentsIsOneStep) {
  CommandListBuilder list;
  for (int i = 0; i < 5; ++i) list.Command(103, {}, {"note"});
  list.Variable(V0 + 1, 9000108, 0, 0x8);
  LoadCommonLists({list.Build()});
  engine::GetVariableStore().PrepareCommonEvents();
  ASSERT_EQ(engine::GetCommonEventList().events[0].commands[0].code(), 103000);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartCommonEvent(0, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(1), 2);
  // The same list run as it stands counts each comment.
  interpreter->StartOwnCopy(Read(list.Build()), -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(1), 6);
}

TEST_F(InterpreterTest, PreparedPlacesReadZeroOnceTheirStorageIsGone) {
  engine::EventCommand command({121});
  command.jump_data = {2, 1};
  command.places = {engine::VariablePlace{engine::VariablePlace::Kind::kSetEntry, 0, 0, 3},
                    engine::VariablePlace{engine::VariablePlace::Kind::kLiteral, INT_MAX}};
  engine::GetVariableStore().SetNumber(V0 + 3, 1);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy({command, engine::EventCommand({-1})}, -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(3), INT_MIN);  // wraps
  engine::GetVariableStore().variableSets[0].clear();
  EXPECT_EQ(engine::ReadPlace(command.places[0]), 0);
  engine::WritePlace(command.places[0], 5);  // dropped
  EXPECT_TRUE(engine::GetVariableStore().variableSets[0].empty());
}

TEST_F(InterpreterTest, ReferencesExpireWithTheInterpreter) {
  engine::InterpreterRef ref;
  {
    auto interpreter = engine::EventInterpreter::Make(false);
    ref = interpreter->Ref();
    EXPECT_EQ(ref.Resolve().get(), interpreter.get());
  }
  EXPECT_EQ(ref.Resolve(), nullptr);
}

TEST_F(InterpreterTest, InterpreterIdsTranslateToThisEventsPlaces) {
  engine::GetCommonEventList().Resize(13);
  engine::GetVariableStore().ResizeSets();
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->commonEventId = 12;
  EXPECT_EQ(interpreter->ValueOf(999999), 999999);
  interpreter->StoreValue(1600003, 5);
  EXPECT_EQ(engine::GetVariableStore().GetNumber(15001203), 5);
  interpreter->StoreValue(1600123, 6);
  EXPECT_EQ(engine::GetVariableStore().GetNumber(15001223), 6);
  EXPECT_EQ(interpreter->ValueOf(1600123), 6);
  interpreter->StoreString(1600005, "text");
  EXPECT_EQ(interpreter->StringOf(1600005), "text");
  EXPECT_EQ(engine::GetVariableStore().GetString(15001205), "text");
  EXPECT_TRUE(reports.empty());
  interpreter->StoreValue(1100000, 1);  // a map-event self variable without a map event
  EXPECT_EQ(reports.size(), 1u);
}

// Ids 9,190,000 to 9,199,999 name field (id mod 10) of this map event for all four accesses;
// field 9 is its image file, a text; the first id after the range names nothing.
TEST_F(InterpreterTest, EventFieldIdsReachThisEventUpToTheLastIdOfTheirRange) {
  events_test_support::FakeWorld world;
  events_test_support::FakeCharacter& event = world.events[4];
  event.grid_x = 10;
  event.graphic = "ev4.png";
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->mapEventId = 4;
  const struct {
    int32_t id, number;
    const char* text;
  } cases[] = {
      {9190000, 5, "<<ERROR>>"},
      {9199990, 5, "<<ERROR>>"},
      {9190009, 0, "ev4.png"},
      {9199999, 0, "ev4.png"},
      {9200009, 0, "<<ERROR>>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(interpreter->ValueOf(c.id), c.number);
    EXPECT_EQ(interpreter->StringOf(c.id), c.text);
  }
  interpreter->StoreString(9199999, "new.png");
  EXPECT_EQ(event.graphic, "new.png");
  interpreter->StoreValue(9199990, 6);
  EXPECT_EQ(event.grid_x, 12);
  EXPECT_TRUE(reports.empty());
  interpreter->StoreString(9200009, "outside.png");  // a text into a place that names nothing
  EXPECT_EQ(event.graphic, "new.png");
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(InterpreterTest, TextTargetsCopyAppendAndRefuseNumbers) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(6, std::string());
  store.stringVariables[1] = "42abc";
  store.SetNumber(V0 + 7, 3000001);
  store.SetNumber(V0 + 8, 0);
  CommandListBuilder b;
  b.Variable(3000004, 0, V0 + 7, 0x40);         // operand 2 indirect: the text V7 names
  b.Variable(3000005, V0 + 8, 3000001, 0x20);   // operand 1 indirect: V8 holds 0, no number
  b.Variable(3000000, 0, 3000001, 0);           // copy
  b.Variable(3000000, 0, 3000001, 0x100);       // append
  b.Variable(3000002, 2000001, 0, 0);           // a number into a text: refused
  b.Variable(2000001, 3000001, 0, 0x8);         // a text read as a number
  b.Variable(2000002, V0 + 7, 0, 0x20 | 0x8);   // operand 1 indirect to that text: read as a number
  b.Variable(2000003, 0, V0 + 7, 0x40 | 0x4);   // operand 2 likewise
  store.stringVariables[3] = "old";
  b.Variable(3000003, 0, 3000001, 0x200);       // only operator 1 appends: 2 copies
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(store.stringVariables[0], "42abc42abc");
  EXPECT_EQ(store.stringVariables[2], "");
  EXPECT_EQ(store.stringVariables[3], "42abc");
  EXPECT_EQ(store.stringVariables[4], "42abc");
  EXPECT_EQ(store.stringVariables[5], "42abc");
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(V(1), 42);
  EXPECT_EQ(V(2), 42);
  EXPECT_EQ(V(3), 42);
}

// The text form by its operands: only a text operand 2 under operator 0 is copied (a number id
// and a text reading "<<ERROR>>" give nothing); operand 1 that names a number, or is marked a
// plain number even when 0, is refused with a report; a multi-target operation passes its text
// targets over.
TEST_F(InterpreterTest, TextTargetsTakeOnlyTextsAndPassOverManyTargets) {
  struct TextCase {
    const char* name;
    std::vector<int32_t> arguments;  // target, operand 1, operand 2, flags, ...
    std::vector<std::string> after;  // S0 to S4
    size_t reports;
  };
  const std::vector<std::string> before = {"a", "<<ERROR>>", "old", "", "x"};
  const TextCase cases[] = {
      {"a text is copied", {3000003, 0, 3000000, 0}, {"a", "<<ERROR>>", "old", "a", "x"}, 0},
      {"a number variable gives nothing", {3000002, 0, V0 + 1, 0}, {"a", "<<ERROR>>", "", "", "x"}, 0},
      {"a text that reads <<ERROR>> gives nothing", {3000002, 0, 3000001, 0}, {"a", "<<ERROR>>", "", "", "x"}, 0},
      {"another operator gives nothing", {3000002, 0, 3000000, 0x1000}, {"a", "<<ERROR>>", "", "", "x"}, 0},
      {"append keeps the text", {3000002, 0, 3000000, 0x100}, {"a", "<<ERROR>>", "olda", "", "x"}, 0},
      {"operand 1 naming a number is refused", {3000002, V0 + 1, 3000000, 0}, before, 1},
      {"operand 1 marked plain is refused even at 0", {3000002, 0, 3000000, 0x4}, before, 1},
      {"a multi-target operation passes its text targets", {3000002, 0, 3000000, 0x10000, 2}, before, 0},
  };
  engine::VariableStore& store = engine::GetVariableStore();
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    store.stringVariables = before;
    store.SetNumber(V0 + 1, 7);
    engine::EventCommand command(std::vector<int32_t>{121});
    command.arguments.insert(command.arguments.end(), c.arguments.begin(), c.arguments.end());
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy({command, engine::EventCommand({engine::kEndOfList})}, -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(store.stringVariables, c.after);
    EXPECT_EQ(reports.size(), c.reports);
    EXPECT_EQ(V(1), 7);
  }
}

// With the indirect target the target's own variable holds the id of the place that is read and
// stored; the variable itself keeps that id.
TEST_F(InterpreterTest, AnIndirectTargetWorksOnThePlaceItsVariableNames) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(V0 + 1, V0 + 5);
  store.SetNumber(V0 + 5, 10);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Variable(V0 + 1, 3, 0, 0xC | 0x10 | 0x100).Build()), -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(5), 13);
  EXPECT_EQ(V(1), V0 + 5);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// A multi-target operation reads its operands again for each target: V10 = V10 + 1 over V10 to
// V12 from V10 = 5 gives 6, then 6 + 1 twice (one read for all would give 6, 6, 6).
TEST_F(InterpreterTest, AMultiTargetOperationReadsItsOperandsAgainForEachTarget) {
  engine::GetVariableStore().SetNumber(V0 + 10, 5);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Variable(V0 + 10, V0 + 10, 1, 0x8 | 0x10000, {2}).Build()), -1,
                            -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(10), 6);
  EXPECT_EQ(V(11), 7);
  EXPECT_EQ(V(12), 7);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

// The text copied into a text target is expanded for the event that runs the command (its map
// event, common event and map); the target's own text, kept by the append, is not expanded again.
TEST_F(InterpreterTest, ATextTargetTakesItsSourceExpandedForTheRunningEvent) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(3, std::string());
  store.stringVariables[0] = "old";
  store.stringVariables[1] = "src";
  text.prefix = "<";
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Variable(3000000, 0, 3000001, 0x100).Build()), 3, 2);
  interpreter->selfMapId = 7;
  Frames(*interpreter, 1);
  EXPECT_EQ(store.stringVariables[0], "old<src");
  ASSERT_EQ(text.expansions.size(), 1u);
  EXPECT_EQ(text.expansions[0].text, "src");
  EXPECT_EQ(text.expansions[0].map_event, 3);
  EXPECT_EQ(text.expansions[0].common_event, 2);
  EXPECT_EQ(text.expansions[0].map, 7);
}

struct BranchCase {
  const char* name;
  std::vector<int32_t> arguments;
  std::vector<std::string> strings;
  int32_t result;
};

// A list that starts clears the branch results of indents 0 to 49 only: a case marker of the
// next list at indent 49 finds no case chosen, one at indent 50 or deeper finds the case the
// last list chose there.
TEST_F(InterpreterTest, AStartingListForgetsTheBranchResultsOfTheFirstFiftyIndentsOnly) {
  struct IndentCase {
    int32_t indent;
    bool entered;
  };
  const IndentCase cases[] = {{0, false}, {49, false}, {50, true}, {61, true}, {126, true}};  // an indent is one signed byte
  for (const IndentCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "indent " << c.indent);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->branchResults[static_cast<size_t>(c.indent)] = 2;  // case 2 chosen by the last list
    engine::EventCommand marker({401, 2});
    marker.indent = static_cast<int8_t>(c.indent);
    engine::EventCommand inside({121, V0 + 1, 1, 0, 0xC});  // V1 = 1
    inside.indent = static_cast<int8_t>(c.indent + 1);
    engine::EventCommand end_of_branch({499});
    end_of_branch.indent = static_cast<int8_t>(c.indent);
    engine::GetVariableStore().SetNumber(V0 + 1, 0);
    interpreter->StartOwnCopy({marker, inside, end_of_branch, engine::EventCommand({engine::kEndOfList})}, -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), c.entered ? 1 : 0);
  }
}

TEST_F(InterpreterTest, BranchResultTable) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(4, std::string());
  store.stringVariables[0] = "abc";
  store.stringVariables[1] = "cab";
  store.stringVariables[2] = "ab";
  store.SetNumber(V0 + 5, 4);
  const int32_t starts = 3 << 28, contains = 2 << 28, not_equal = 1 << 28, named = 1 << 24;
  const BranchCase cases[] = {
      {"first that holds", {111, 2, V0 + 5, 3, 0 | 16, V0 + 5, 1, 0 | 16}, {}, 1},
      {"none holds", {111, 1, V0 + 5, 9, 0 | 16}, {}, 0},
      {"bit test", {111, 1, V0 + 5, 4, 6 | 16}, {}, 1},
      // Every bit of the right side must be set in the left: 4 AND 5 is 4, not 5; 4 AND 0 is 0.
      {"bit test fails when a right bit is clear on the left", {111, 1, V0 + 5, 5, 6 | 16}, {}, 0},
      {"bit test of no bits holds", {111, 1, V0 + 5, 0, 6 | 16}, {}, 1},
      {"operator 9 never holds", {111, 1, V0 + 5, 4, 9 | 16}, {}, 0},
      {"starts with", {112, 1, starts | 3000000}, {"ab"}, 1},
      {"does not start with", {112, 1, starts | 3000001}, {"ab"}, 0},
      {"contains", {112, 1, contains | 3000001}, {"ab"}, 1},
      {"named right text", {112, 1, named | 3000000, 3000002}, {}, 0},
      {"named right text equal", {112, 2, named | 3000001, named | 3000000, 3000002, 3000000}, {}, 2},
      // A plain right number is compared as it stands, even where it could name a variable.
      {"plain number above a million", {111, 1, V0 + 5, V0 + 5, 4 | 16}, {}, 1},
      {"variable right side", {111, 1, V0 + 5, V0 + 5, 4}, {}, 0},
      {"not equal holds for other texts", {112, 1, not_equal | 3000000}, {"ab"}, 1},
      {"not equal fails for the same text", {112, 1, not_equal | 3000002}, {"ab"}, 0},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::EventCommand command(c.arguments);
    command.strings = c.strings;
    command.indent = 2;
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy({command, engine::EventCommand({-1})}, -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(interpreter->branchResults[2], c.result);
  }
  // The right text is expanded before the comparison and the left one is not: with the
  // expansion putting "a" in front, S2 ("ab") equals the right text "b".
  text.prefix = "a";
  engine::EventCommand expanded(std::vector<int32_t>{112, 1, 3000002});
  expanded.strings = {"b"};
  expanded.indent = 2;
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy({expanded, engine::EventCommand({-1})}, -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(interpreter->branchResults[2], 1);
}

// "Contains" over texts of many megabytes that repeat one byte: 16 MiB of a does not hold 8 MiB
// of a followed by b, and holds 8 MiB of a. (A search that takes the product of the lengths
// would not end within the test's time.)
TEST_F(InterpreterTest, AStringBranchTellsWhetherALongRepeatingTextHoldsAnother) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(3, std::string());
  store.stringVariables[0].assign(16 * 1024 * 1024, 'a');
  store.stringVariables[1].assign(8 * 1024 * 1024, 'a');
  store.stringVariables[1] += 'b';
  store.stringVariables[2].assign(8 * 1024 * 1024, 'a');
  const int32_t contains = 2 << 28, named = 1 << 24;
  for (const auto& [right, result] : {std::pair{3000001, 0}, std::pair{3000002, 1}}) {
    SCOPED_TRACE(right);
    engine::EventCommand command(std::vector<int32_t>{112, 1, contains | named | 3000000, right});
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy({command, engine::EventCommand({-1})}, -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(interpreter->branchResults[0], result);
  }
  store.stringVariables.clear();
}

TEST_F(InterpreterTest, StartSelectionOrder) {
  engine::GetCommonEventList().Resize(4);
  engine::GetCommonEventList().events[2].commands = Read(CommandListBuilder().Set(V0 + 1, 2).Build());
  world.events[3].pages = {Read(CommandListBuilder().Set(V0 + 2, 3).Build())};
  world.events[3].start = true;
  world.events[5].pages = {Read(CommandListBuilder().Set(V0 + 3, 5).Build())};
  world.events[5].start = true;
  world.events[5].trigger = 1;  // auto-run: keeps its request and does not turn
  auto main = engine::EventInterpreter::Make(true);
  engine::GetSceneState().reserved_start_event = 2;
  main->PickNextEvent();  // the reserved common event comes first
  EXPECT_EQ(main->commonEventId, 2);
  EXPECT_EQ(engine::GetSceneState().reserved_start_event, -1);
  main->Clear();
  main->PickNextEvent();
  EXPECT_EQ(main->mapEventId, 3);
  EXPECT_FALSE(world.events[3].start);
  EXPECT_TRUE(world.events[3].locked);
  main->Clear();
  main->PickNextEvent();
  EXPECT_EQ(main->mapEventId, 5);
  EXPECT_TRUE(world.events[5].start);
  EXPECT_FALSE(world.events[5].locked);
  // Beyond the common events a reservation starts nothing.
  main->Clear();
  world.events.clear();
  engine::GetSceneState().reserved_start_event = 40;
  main->PickNextEvent();
  EXPECT_FALSE(main->Running());
}

TEST_F(InterpreterTest, NothingRunsWhileALoadIsPendingOrTheSceneEnds) {
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 1, 1).Command(174).Set(V0 + 2, 1).Build()), -1, -1);
  engine::GetEventRunState().load_pending = true;
  interpreter->RunFrame();
  EXPECT_EQ(V(1), 0);
  engine::GetEventRunState().load_pending = false;
  Frames(*interpreter, 2);
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(V(2), 0);  // return to the title ended the list
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  // An interpreter that runs later in the frame of that request does nothing of its own.
  auto later = engine::EventInterpreter::Make(false);
  later->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 3, 1).Build()), -1, -1);
  Frames(*later, 1);
  EXPECT_EQ(V(3), 0);
  EXPECT_TRUE(later->Running());
}

// Every dispatch asks for the map events' pages to be chosen again, so that what a command
// changes shows in the pages; the start selection chooses them first when that was asked.
TEST_F(InterpreterTest, DispatchAsksForAPageRefreshAndTheStartSelectionMakesItFirst) {
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Command(1000).Build()), -1, -1);  // a marker changes nothing
  world.refresh = false;
  Frames(*interpreter, 1);
  EXPECT_TRUE(world.refresh);
  auto main = engine::EventInterpreter::Make(true);
  world.refresh = true;
  main->PickNextEvent();
  EXPECT_FALSE(world.refresh);
}

// The reservation of a map event sets its start request only for a page value below the
// event's page count, and not while the event is being erased.
TEST_F(InterpreterTest, AReservedMapEventStartsOnlyForAPageItHasAndWhenNotBeingErased) {
  struct {
    int32_t page;
    bool erased, starts;
  } cases[] = {{0, false, true}, {1, false, true}, {2, false, false}, {1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << " " << c.erased);
    world.events[4].pages = {Read(CommandListBuilder().Set(V0 + 1, 1).Build()),
                             Read(CommandListBuilder().Set(V0 + 1, 2).Build())};
    world.events[4].start = false;
    world.events[4].erased = c.erased;
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Command(211, {4, c.page}).Build()), -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(world.events[4].start, c.starts);
  }
}

// The page value of a reservation is read once the event is known to exist, before the tests
// of its page and of an erase under way: a random page value draws its number then.
TEST_F(InterpreterTest, AReservationDrawsARandomPageValueForAnyEventThatExists) {
  const struct {
    const char* what;
    int32_t event;
    bool erased;
    int draws;
  } cases[] = {
      {"an event", 4, false, 1},
      {"an event being erased", 4, true, 1},
      {"a missing event", 77, false, 0},
  };
  for (const auto& c : cases) {
    world.events[4].pages = {Read(CommandListBuilder().Set(V0 + 1, 1).Build()),
                             Read(CommandListBuilder().Set(V0 + 1, 2).Build())};
    world.events[4].start = false;
    world.events[4].erased = c.erased;
    // The state the generator must be left in: the seed advanced by the expected draws.
    engine::GameRandom(engine::kGameRandomSet, 12345);
    for (int i = 0; i < c.draws; ++i) engine::GameRandom(engine::kGameRandomNext);
    const uint32_t expected = engine::GameRandom(engine::kGameRandomGet);
    engine::GameRandom(engine::kGameRandomSet, 12345);
    auto interpreter = engine::EventInterpreter::Make(false);
    // Page value 8000001: a random number below 2, a page event 4 has.
    interpreter->StartOwnCopy(Read(CommandListBuilder().Command(211, {c.event, 8000001}).Build()), -1, -1);
    Frames(*interpreter, 1);
    EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), expected) << c.what;
    EXPECT_EQ(world.events[4].start, c.event == 4 && !c.erased) << c.what;
  }
}

TEST_F(InterpreterTest, DatabaseMissesAreReportedOncePerDispatch) {
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 1, 1).Wait(0).Build()), -1, 3);
  engine::DatabaseErrorFlag() = 2;
  Frames(*interpreter, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Ev-1 Common3 Line1 ", 0), 0u) << reports[0];
  EXPECT_EQ(engine::DatabaseErrorFlag(), 0);
}

TEST_F(InterpreterTest, MessagesGoToTheClipboardWhenAsked) {
  std::vector<std::string> clipboard;
  testsupport::ScriptedShellPlatform platform;
  platform.set_clipboard_text = [&](const std::string& text) { clipboard.push_back(text); };
  engine::GameIniSettings& settings = engine::GetGameIniSettings();
  const engine::GameIniSettings saved_settings = settings;
  for (const int main_text : {0, 1}) {
    settings.main_text_to_clipboard = main_text;
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Message("line").Message("").Build()), -1, -1);
    Frames(*interpreter, 1);
    windows.CloseMessage();
    Frames(*interpreter, 1);
  }
  EXPECT_EQ(clipboard, std::vector<std::string>{"line"});  // the empty message leaves it alone
  EXPECT_EQ(windows.messages, (std::vector<std::string>{"line", " ", "line", " "}));
  // The clipboard takes the text without its control codes (a colour code of four bytes), and
  // only while "ClipBoard_Use" allows the clipboard at all.
  const std::string coloured("a\x01\x03\x0C\x05" "b", 6);
  for (const int use : {0, 1}) {
    settings.main_text_to_clipboard = 1;
    settings.clipboard = use;
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy(Read(CommandListBuilder().Message(coloured).Build()), -1, -1);
    Frames(*interpreter, 1);
    windows.CloseMessage();
  }
  EXPECT_EQ(clipboard, (std::vector<std::string>{"line", "ab"}));
  settings = saved_settings;
}

TEST_F(InterpreterTest, PreparedDatabaseAccess) {
  using Kind = engine::VariablePlace::Kind;
  engine::Database& user = engine::UserDatabase();  // type 0: 3 data of (number, text)
  engine::GetVariableStore().SetNumber(V0 + 1, 10);
  auto make = [](int32_t code, int32_t op, int32_t switch_value, int32_t data_place_value, int32_t entry = 2) {
    engine::EventCommand command({code, 0});
    command.jump_data = {0, 0, op, 0, switch_value};
    command.places = {engine::VariablePlace{Kind::kDatabaseCell, 0, 2},
                      engine::VariablePlace{Kind::kLiteral, data_place_value},
                      engine::VariablePlace{Kind::kSetEntry, 0, 0, entry},
                      engine::VariablePlace{Kind::kItemDefault, 77}};
    return command;
  };
  engine::GetVariableStore().SetNumber(V0 + 2, 9);
  ASSERT_NE(user.NumberCellAddress(0, 2, 0), nullptr);
  *user.NumberCellAddress(0, 2, 0) = 0;
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy({make(250100, 0, 0, 10),   // write 9 to data 10: lengthens to 11
                             make(250101, 5, 0, 2),    // V2 = V2 % cell (0) -> 1
                             make(250101, 0, 0, 40, 3),  // beyond the data: the default
                             make(250100, 1, 0, -1),   // a negative data number: reported
                             make(250100, 0, 0, 10000),  // past every id: no growth
                             engine::EventCommand({-1})},
                            -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(user.DataCount(0), 11);
  ASSERT_NE(user.NumberCellAddress(0, 10, 0), nullptr);
  EXPECT_EQ(*user.NumberCellAddress(0, 10, 0), 9);
  EXPECT_EQ(V(2), 1);  // a remainder by 0 stores 1
  EXPECT_EQ(V(3), 77);
  EXPECT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
}

int registered_calls = 0;
bool CountAndWaitOnce(engine::EventInterpreter&) { return ++registered_calls > 1; }

TEST_F(InterpreterTest, RegisteredHandlersAndUnknownCodes) {
  // The handler table is the process's wiring and outlives the test; the count is the test's.
  registered_calls = 0;
  engine::RegisterCommandHandler(240, CountAndWaitOnce);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Command(99999).Command(240).Set(V0 + 1, 1).Build()), -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(registered_calls, 1);  // the unknown code was skipped; 240 asked to run again
  EXPECT_EQ(V(1), 0);
  Frames(*interpreter, 1);
  EXPECT_EQ(registered_calls, 2);
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(interpreter->currentCommand, nullptr);
}

// A map event's list that ends gives its event back (unlocked) and leaves the main interpreter
// without a map event, so the common event reserved next runs as no map event's; when the event
// is no longer on the map as its list ends, the interpreter keeps its id, and so does the
// reserved common event it starts.
TEST_F(InterpreterTest, AnEndedEventListLetsGoOfItsEventUnlessTheEventIsGone) {
  engine::GetCommonEventList().Resize(4);
  engine::GetCommonEventList().events[2].commands = Read(CommandListBuilder().Command(180, {5}).Build());
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone);
    world.events.clear();
    world.events[3].pages = {Read(CommandListBuilder().Command(211, {500002}).Command(180, {1}).Build())};
    world.events[3].start = true;
    engine::GetSceneState().reserved_start_event = -1;
    auto main = engine::EventInterpreter::Make(true);
    Frames(*main, 1);  // event 3 starts, reserves common event 2 and waits a frame
    ASSERT_EQ(main->mapEventId, 3);
    EXPECT_TRUE(world.events[3].locked);
    if (gone) world.events.erase(3);
    Frames(*main, 1);  // its list ends; the reserved common event starts and waits
    EXPECT_EQ(main->commonEventId, 2);
    EXPECT_TRUE(main->Running());
    EXPECT_EQ(main->mapEventId, gone ? 3 : -1);
    if (!gone) {
      EXPECT_FALSE(world.events[3].locked);
    }
  }
}

// A store into "this map event's" self variable from a list that runs for no map event stores
// nothing and is reported with the id as the command gave it, the command's place as the detail.
TEST_F(InterpreterTest, AStoreIntoThisEventsSelfVariableWithoutAMapEventIsReported) {
  std::vector<std::pair<std::string, std::string>> seen;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string&) {
    seen.emplace_back(message, detail);
  };
  data.error_location = [] { return std::string("at the command"); };
  auto common = engine::EventInterpreter::Make(false);
  common->StartOwnCopy(Read(CommandListBuilder().Set(1100003, 5).Build()), -1, 2);
  Frames(*common, 1);
  std::string expected =
      MessageCatalog::TextUtf8("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d");
  expected.replace(expected.find("%d"), 2, "1100003");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, expected);
  EXPECT_EQ(seen[0].second, "at the command");
  // Map event 3's list stores into event 3's own slot 3.
  world.events[3].pages = {};
  auto own = engine::EventInterpreter::Make(false);
  own->StartOwnCopy(Read(CommandListBuilder().Set(1100003, 5).Build()), 3, -1);
  Frames(*own, 1);
  EXPECT_EQ(seen.size(), 1u);
}

// The wait reads its length a second time after testing its sign, so a length of a random id
// draws twice: the wait is the second draw, and the generator has moved on by two draws.
TEST_F(InterpreterTest, AWaitOfRandomLengthDrawsTwiceAndWaitsTheSecondDraw) {
  // The generator's step, from its definition: state x 16807 mod 2^31 - 1, again while above 2e9.
  auto next = [](uint64_t state) {
    do {
      state = state * 16807 % 2147483647;
    } while (state > 2000000000);
    return state;
  };
  const uint64_t first = next(12345), second = next(first);
  ASSERT_NE(first % 1001, second % 1001);
  engine::GameRandom(engine::kGameRandomSet, 12345);
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Command(180, {8000000 + 1000}).Build()), -1, -1);
  EXPECT_TRUE(interpreter->ExecuteCommands());
  EXPECT_EQ(interpreter->waitFrames, static_cast<int32_t>(second % 1001));
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), second);
}

// The removed synthetic-speech command is reported with its message, the detail that nothing is
// done and the command's place, and the list goes on; while a restart of the game is under way
// the dispatcher runs nothing.
TEST_F(InterpreterTest, TheRemovedSpeechCommandIsReportedAndARestartStopsTheDispatcher) {
  std::vector<std::vector<std::string>> seen;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string& location) {
    seen.push_back({message, detail, location});
  };
  data.error_location = [] { return std::string("at the command"); };
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy(Read(CommandListBuilder().Command(141).Set(V0 + 1, 1).Build()), -1, 0);
  EXPECT_TRUE(interpreter->ExecuteCommands());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{
                         MessageCatalog::TextUtf8(
                             "【合成音声】＜エラー＞ Vexa RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                         MessageCatalog::TextUtf8("この処理は実行されません。"), "at the command"}));
  EXPECT_EQ(V(1), 1);

  auto restarting = engine::EventInterpreter::Make(false);
  restarting->StartOwnCopy(Read(CommandListBuilder().Set(V0 + 2, 1).Build()), -1, 0);
  engine::GetEventRunState().restart_pending = true;
  EXPECT_TRUE(restarting->ExecuteCommands());
  engine::GetEventRunState().restart_pending = false;
  EXPECT_EQ(V(2), 0);
}

}  // namespace
