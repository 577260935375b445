#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <tuple>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "tests/engine/events/command_fixture.h"

namespace prepare_pass_test {

using events_test_support::CommandTest;
using testsupport::CommandListBuilder;
using Kind = engine::VariablePlace::Kind;
constexpr int32_t V0 = 2000000;

struct Expected {
  int32_t event, line, code;
  std::optional<std::vector<int32_t>> jump;  // the whole jump data, when given
};

enum class Mode { kBoth, kPlayOnly, kTestPlayOnly };

struct PassCase {
  const char* name;
  Mode mode;
  std::vector<testsupport::CommonEventContent> events;
  std::vector<Expected> expected;
};

CommandListBuilder Filler(int lines) {
  CommandListBuilder list;
  for (int i = 0; i < lines; ++i) list.Command(1000);
  return list;
}

testsupport::CommonEventContent Event(const CommandListBuilder& list) {
  testsupport::CommonEventContent event;
  event.commands = list.Build();
  return event;
}

std::vector<PassCase> Cases() {
  std::vector<PassCase> cases;
  {
    CommandListBuilder list = Filler(4);
    list.Command(103, {}, {"a"}).Command(103, {}, {"b"}).Command(103, {}, {"c"}).Command(1000).Command(103, {}, {"d"});
    cases.push_back({"comment run", Mode::kBoth, {Event(list)},
                     {{0, 4, 103000, {{6}}}, {0, 5, 103, {{}}}, {0, 8, 103, {{}}}}});
  }
  {
    CommandListBuilder list;
    list.Command(106, {}, {"look"}).Command(1000).Command(106, {}, {"MessageBox:look"}).Command(1000);
    list.Command(106, {}, {"MessageBox look"}).Command(1000);  // no colon: an ordinary debug text
    cases.push_back({"debug texts outside test play", Mode::kPlayOnly, {Event(list)},
                     {{0, 0, 103, {{}}}, {0, 2, 106, {{}}}, {0, 4, 103, {{}}}}});
    cases.push_back({"debug texts in test play", Mode::kTestPlayOnly, {Event(list)},
                     {{0, 0, 106, {{}}}, {0, 2, 106, {{}}}, {0, 4, 106, {{}}}}});
  }
  {
    // Debug texts join a run of comments outside test play only.
    CommandListBuilder list;
    list.Command(103, {}, {"a"}).Command(106, {}, {"MessageBox:b"}).Command(107).Command(103, {}, {"c"}).Command(1000);
    cases.push_back({"debug texts in a comment run", Mode::kPlayOnly, {Event(list)}, {{0, 0, 103000, {{3}}}}});
    cases.push_back({"debug texts break a comment run in test play", Mode::kTestPlayOnly, {Event(list)},
                     {{0, 0, 103, {{}}}, {0, 3, 103, {{}}}}});
  }
  {
    CommandListBuilder other;
    other.Variable(V0 + 1, 1, 0, 0).Command(103).Command(103);
    CommandListBuilder watch;
    watch.Command(106, {}, {"ValWatch:1"});
    cases.push_back({"value watch keeps every list plain", Mode::kTestPlayOnly, {Event(other), Event(watch)},
                     {{0, 0, 121, {{}}}, {0, 1, 103, {{}}}, {1, 0, 106, {{}}}}});
    cases.push_back({"value watch outside test play", Mode::kPlayOnly, {Event(other), Event(watch)},
                     {{0, 0, 210000, std::nullopt}, {0, 1, 103000, {{2}}}, {1, 0, 103, {{}}}}});
  }
  {
    CommandListBuilder list = Filler(10);
    list.EndlessLoop().Command(1000).Command(1000).Command(1000).Command(1000).Break();
    list.Command(1000).Command(1000).Command(1000).Command(1000).EndLoop();
    cases.push_back({"endless loop with a break", Mode::kBoth, {Event(list)},
                     {{0, 20, 498000, {{10}}}, {0, 15, 171000, {{20}}}, {0, 10, 170, {{}}}}});
  }
  {
    CommandListBuilder zero = Filler(3);
    zero.Loop(0).Command(1000).Command(1000).Command(1000).Command(176).Command(1000).EndLoop();
    CommandListBuilder by_id = Filler(3);
    by_id.Loop(V0 + 5).Command(1000).Command(1000).Command(1000).Command(1000).Command(1000).EndLoop();
    cases.push_back({"counted loops", Mode::kBoth, {Event(zero), Event(by_id)},
                     {{0, 3, 179000, {{9}}}, {0, 9, 498001, {{3}}}, {0, 7, 176000, {{3, 9}}},
                      {1, 3, 179, {{}}}, {1, 9, 498001, {{3}}}}});
  }
  {
    CommandListBuilder list;
    list.Command(176).Command(171);
    cases.push_back({"continue and break outside loops", Mode::kBoth, {Event(list)},
                     {{0, 0, 176, {{}}}, {0, 1, 171, {{}}}}});
  }
  {
    CommandListBuilder forward = Filler(2);
    forward.Jump("L").Command(1000).Command(1000).EndlessLoop().Command(1000).Command(1000).Label("L").EndLoop();
    CommandListBuilder backward;
    backward.EndlessLoop().Label("B").EndLoop().Command(1000).Jump("B").Jump("X\\v[1]").Jump("none");
    cases.push_back({"label jumps", Mode::kBoth, {Event(forward), Event(backward)},
                     {{0, 2, 213, {{1, 8, 1, 0, 2000000000}}},
                      {1, 4, 213, {{1, 1, 1, 0, 2000000000}}},
                      {1, 5, 213, {{}}},
                      {1, 6, 213, {{}}}}});
  }
  {
    // Back to a label over a loop end that closes nothing (no operation) and a counted loop's
    // start (undone); forward over an endless loop's start and end (entered, then left), to
    // the earliest of two labels.
    CommandListBuilder back;
    back.Label("L").Command(498).Loop(3).Command(1000).Jump("L");
    CommandListBuilder ahead;
    ahead.Jump("M").EndlessLoop().Command(1000).EndLoop().Label("M").Label("M");
    cases.push_back({"label jumps over unmatched loop ends", Mode::kBoth, {Event(back), Event(ahead)},
                     {{0, 4, 213, {{1, 0, 1, -1, -1}}}, {1, 0, 213, {{1, 4, 2, 0, 2000000000, -1, -1}}}}});
  }
  {
    CommandListBuilder branch = Filler(10);
    branch.If(V0 + 3, 0, 5).Command(1000).Command(1000).EndIf();
    CommandListBuilder literal;
    literal.If(7, 0, 5).EndIf();
    CommandListBuilder later;
    later.If(V0 + 3, 2, V0 + 4).EndIf();
    later.Command(111, {1, V0 + 3, 5, 7 | 16}).Command(401, {1}).Command(499);  // operator 7
    std::vector<int32_t> jump(12, 0);
    jump[0] = 1, jump[1] = 1, jump[6] = 11, jump[10] = 14;
    cases.push_back({"number branches", Mode::kBoth, {Event(branch), Event(literal), Event(later)},
                     {{0, 10, 111000, jump}, {0, 11, 401, {{2, 14}}},
                      {1, 0, 111, {{}}}, {1, 1, 401, {{1, 2}}},
                      {2, 0, 111002, std::nullopt}, {2, 1, 401, {{2, 2}}},
                      {2, 3, 111, {{}}}, {2, 4, 401, {{1, 5}}}}});
  }
  {
    // Two conditions and one case marker: the second condition goes to the branch end, never
    // to line 0.
    CommandListBuilder list;
    list.Command(111, {2, V0 + 3, 5, 16, V0 + 4, 6, 16}).Command(401, {1}).Command(499);
    cases.push_back({"branch with a missing case marker", Mode::kBoth, {Event(list)},
                     {{0, 0, 111, {{1, 2, 0, 0, 0, 0, 1, 2, 0, 0, 2, 0}}}}});
  }
  {
    // An else marker takes a case's position without giving it its line: the second condition
    // goes to the branch end; the else marker is the branch's first.
    CommandListBuilder list;
    list.Command(111, {2, V0 + 3, 5, 16, V0 + 4, 6, 16}).Command(401, {1}).Command(420, {0}).Command(499);
    cases.push_back({"branch whose else marker takes a case's position", Mode::kBoth, {Event(list)},
                     {{0, 0, 111, {{1, 2, 0, 0, 0, 0, 1, 3, 0, 0, 2, 0}}}, {0, 2, 420, {{2, 3}}}}});
  }
  {
    // Six markers at the branch's indent: the branch stays plain and its markers are plain ones.
    CommandListBuilder list;
    list.Command(111, {1, V0 + 3, 5, 16});
    for (int i = 0; i < 6; ++i) list.Command(401, {i + 1});
    list.Command(499);
    cases.push_back({"branch with six markers", Mode::kBoth, {Event(list)},
                     {{0, 0, 111, {{}}}, {0, 1, 401, {{1, 2}}}, {0, 6, 401, {{1, 7}}}}});
  }
  {
    CommandListBuilder list;
    list.Variable(V0 + 1, V0 + 2, 7, 0);
    list.Variable(V0 + 1, 6, 0, 0x400);
    list.Variable(V0 + 1, 3, 3, 0x400 | 0x1000);
    list.Variable(V0 + 1, 3, 3, 0x8);            // a flag bit: plain
    list.Variable(1100000000, 3, 3, 0, {0, 0, 0});  // the indirect database target: plain
    list.Variable(V0 + 1, 9, 0, 0x3000);          // division in the arithmetic: prepared 121
    list.Variable(V0 + 1, 9, 4, 0x400 | 0x1000);  // divided by 9 minus 4
    cases.push_back({"variable operations", Mode::kBoth, {Event(list)},
                     {{0, 0, 210000, {{1, 0, 0, 0, 0, 0, 0, 0}}},
                      {0, 1, 210040, {{2, 4, 0, 0, 0, 0, 0, 0}}},
                      {0, 2, 121, {{1, 4, 1, 0, 0, 0, 0, 0}}},
                      {0, 3, 121, {{}}},
                      {0, 4, 121, {{}}},
                      {0, 5, 121, {{1, 0, 3, 0, 0, 0, 0, 0}}},
                      {0, 6, 210041, {{1, 4, 1, 0, 0, 0, 0, 0}}}}});
  }
  {
    // Five conditions, a left operand in the variable database and a continue in a loop that
    // never ends keep their plain forms; a right operand of a million or more with flag bit 4 is a
    // number in place.
    CommandListBuilder list;
    list.Command(111, {5, V0 + 1, 1, 16, V0 + 1, 1, 16, V0 + 1, 1, 16, V0 + 1, 1, 16, V0 + 1, 1, 16});
    list.Command(401, {1}).Command(499);
    list.If(1100000000, 0, 1).EndIf();
    list.Command(111, {1, V0 + 3, V0 + 150, 1 | 16}).Command(401, {1}).Command(499);
    list.EndlessLoop().Command(176);
    std::vector<int32_t> literal(12, 0);
    literal[0] = 1, literal[1] = 1, literal[2] = 1, literal[6] = 7, literal[10] = 8;
    cases.push_back({"number branches the pass leaves plain", Mode::kBoth, {Event(list)},
                     {{0, 0, 111, {{}}}, {0, 3, 111, {{}}}, {0, 6, 111001, literal}, {0, 10, 176, {{}}}}});
  }
  {
    CommandListBuilder list;
    list.Variable(V0 + 1, V0 + 2, 0, 0x1000);          // minus the literal 0
    list.Variable(V0 + 1, V0 + 2, 0, 0x10000);         // flag bit 16: plain
    list.Variable(V0 + 1, 999999, 7, 0x400);           // 999,999 is the largest literal
    cases.push_back({"variable operations by their operands", Mode::kBoth, {Event(list)},
                     {{0, 0, 210001, {{2, 0, 1, 0, 0, 0, 0, 0}}},
                      {0, 1, 121, {{}}},
                      {0, 2, 210040, {{1, 4, 0, 0, 0, 0, 0, 0}}}}});
  }
  {
    CommandListBuilder list;
    list.Command(250, {14, 2, 0, (1 << 8) | (1 << 12), V0 + 5});  // system database
    list.Command(250, {0, 2, 0, (0 << 8) | (1 << 12), V0 + 5});   // variable database
    list.Command(250, {0, 2, 1, (2 << 8), V0 + 5});               // a text item: plain
    list.Command(250, {0, 2, 0, (3 << 8), V0 + 5});               // no such database: plain
    cases.push_back({"database reads", Mode::kBoth, {Event(list)},
                     {{0, 0, 250101, {{1, 0, 0, 1, 1}}}, {0, 1, 250101, {{1, 0, 0, 1, 0}}},
                      {0, 2, 250, {{}}}, {0, 3, 250, {{}}}}});
  }
  return cases;
}

// Every worked example, in and outside test play, and again after a second run of the pass over
// the same lists (which turns prepared forms back and prepares them again).
TEST_F(CommandTest, PassTable) {
  for (const PassCase& c : Cases()) {
    for (const bool test_play : {false, true}) {
      if ((c.mode == Mode::kPlayOnly && test_play) || (c.mode == Mode::kTestPlayOnly && !test_play)) continue;
      SCOPED_TRACE(std::string(c.name) + (test_play ? " (test play)" : ""));
      engine::GetShellGlobals().test_play = test_play;
      LoadCommons(c.events);
      for (int run = 0; run < 2; ++run) {
        engine::GetVariableStore().PrepareCommonEvents();
        for (const Expected& e : c.expected) {
          const engine::EventCommand& command = Commands(e.event)[static_cast<size_t>(e.line)];
          EXPECT_EQ(command.code(), e.code) << "event " << e.event << " line " << e.line << " run " << run;
          if (e.jump) {
            EXPECT_EQ(command.jump_data, *e.jump) << "event " << e.event << " line " << e.line << " run " << run;
          }
        }
      }
    }
  }
}

// A list of 3,001 jumps over 3,001 loops to one label would store nine million loop-stack
// operations: the pass stores its budget of them, jump by jump, and leaves the jumps past it
// plain; a plain jump still reaches its label while it runs.
TEST_F(CommandTest, JumpDataOfThePassStaysWithinItsBudget) {
  constexpr int kJumps = 3001, kLoops = 3001;
  CommandListBuilder list;
  list.Set(V0 + 1, 0).Command(1000);
  for (int i = 0; i < kJumps; ++i) list.Jump("L");
  for (int i = 0; i < kLoops; ++i) list.EndlessLoop().EndLoop();
  list.Label("L").Variable(V0 + 1, 1, 0, 0x10C);
  LoadCommons({Event(list)});
  engine::GetVariableStore().PrepareCommonEvents();
  const size_t budget = engine::VariableStore::kPreparedJumpOperations;
  size_t prepared = 0, operations = 0, stored = 0;
  for (int i = 0; i < kJumps; ++i) {
    const engine::EventCommand& jump = Commands(0)[static_cast<size_t>(2 + i)];
    stored += jump.jump_data.size();
    if (jump.jump_data.empty()) continue;
    ++prepared;
    ASSERT_EQ(jump.Jump(2), 2 * kLoops);
    operations += static_cast<size_t>(jump.Jump(2));
  }
  EXPECT_EQ(prepared, budget / (2 * kLoops));
  EXPECT_LE(operations, budget);
  EXPECT_LE(stored, 3 * static_cast<size_t>(kJumps) + 2 * budget);
  EXPECT_TRUE(Commands(0)[2 + kJumps - 1].jump_data.empty());
  // The last jump, plain, runs to the label: the loops it passes are entered and left.
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartCommonEvent(0, -1);
  interpreter->line = 2 + kJumps - 1;
  Frames(*interpreter, 1);
  EXPECT_EQ(V(1), 1);
  EXPECT_FALSE(interpreter->Running());
  EXPECT_TRUE(interpreter->loopIndents.empty());
}

TEST_F(CommandTest, ValueWatchAnnouncesThatThePassIsOff) {
  engine::GetShellGlobals().test_play = true;
  LoadCommons({Event(CommandListBuilder().Command(106, {}, {"ValWatch:2000000"}))});
  engine::GetVariableStore().PrepareCommonEvents();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], MessageCatalog::TextUtf8("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
  EXPECT_EQ(waits, std::vector<int32_t>{400});
  EXPECT_EQ(pumps, 1);
}

// The window's messages are pumped before the common events 0, 40, 80, ... are prepared.
TEST_F(CommandTest, ThePassPumpsTheWindowBeforeEveryFortiethCommonEvent) {
  engine::GetShellGlobals().test_play = false;
  const std::pair<size_t, int> counts[] = {{1, 1}, {40, 1}, {41, 2}, {80, 2}, {81, 3}, {121, 4}};
  for (const auto& [events, expected] : counts) {
    SCOPED_TRACE(events);
    LoadCommons(std::vector<testsupport::CommonEventContent>(events, Event(CommandListBuilder())));
    pumps = 0;
    engine::GetVariableStore().PrepareCommonEvents();
    EXPECT_EQ(pumps, expected);
  }
}

TEST_F(CommandTest, PlacesOfPreparedCommands) {
  CommandListBuilder list;
  list.Variable(V0 + 1, V0 + 2, 7, 0);
  list.Variable(1600003, 15000102, 2, 0);  // own self variable; event 1's slot 2
  list.Command(250, {14, 2, 0, (1 << 8) | (1 << 12) | (3 << 4), V0 + 5});
  list.Command(250, {0, V0 + 9, 0, (2 << 8), 1600004});
  list.If(1600008, 1, 5).EndIf();  // a text slot: no place
  LoadCommons({Event(CommandListBuilder()), Event(CommandListBuilder()), Event(list)});
  engine::GetVariableStore().PrepareCommonEvents();
  const auto& commands = Commands(2);
  auto place = [](Kind kind, int32_t value, int32_t group, int32_t index, int32_t data = 0, int32_t item = 0) {
    return std::make_tuple(kind, value, group, index, data, item);
  };
  auto of = [](const engine::VariablePlace& p) { return std::make_tuple(p.kind, p.value, p.group, p.index, p.data, p.item); };
  ASSERT_EQ(commands[0].places.size(), 3u);
  EXPECT_EQ(of(commands[0].places[0]), place(Kind::kSetEntry, 0, 0, 1));
  EXPECT_EQ(of(commands[0].places[1]), place(Kind::kSetEntry, 0, 0, 2));
  EXPECT_EQ(of(commands[0].places[2]), place(Kind::kLiteral, 7, 0, 0));
  ASSERT_EQ(commands[1].places.size(), 3u);
  EXPECT_EQ(of(commands[1].places[0]), place(Kind::kCommonSelf, 0, 2, 3));
  EXPECT_EQ(of(commands[1].places[1]), place(Kind::kCommonSelf, 0, 1, 2));
  ASSERT_EQ(commands[2].places.size(), 4u);
  EXPECT_EQ(of(commands[2].places[0]), place(Kind::kDatabaseCell, 0, 1, 0));
  EXPECT_EQ(of(commands[2].places[1]), place(Kind::kLiteral, 2, 0, 0));
  EXPECT_EQ(of(commands[2].places[3]), place(Kind::kItemDefault, 0, 0, 0));
  EXPECT_EQ(commands[2].jump_data, (std::vector<int32_t>{1, 0, 3, 1, 1}));
  EXPECT_EQ(commands[3].code(), 250100);
  EXPECT_EQ(of(commands[3].places[0]), place(Kind::kDatabaseCell, 0, 2, 0));
  EXPECT_EQ(of(commands[3].places[1]), place(Kind::kSetEntry, 0, 0, 9));
  EXPECT_EQ(of(commands[3].places[2]), place(Kind::kCommonSelf, 0, 2, 4));
  EXPECT_EQ(of(commands[3].places[3]), place(Kind::kItemDefault, 5, 0, 0));  // the user item's default
  EXPECT_EQ(commands[4].code(), 111);
  EXPECT_TRUE(commands[4].jump_data.empty());
  // The database cell of a branch resolves to its database, type, data and item.
  engine::VariablePlace cell;
  ASSERT_TRUE(engine::GetVariableStore().NumberPlace(1300000000 + 14 * 1000000 + 200, 2, cell));
  EXPECT_EQ(of(cell), place(Kind::kDatabaseCell, 0, 1, 14, 2, 0));
  ASSERT_TRUE(engine::GetVariableStore().NumberPlace(1100000000 + 200, 2, cell));
  EXPECT_EQ(of(cell), place(Kind::kDatabaseCell, 0, 0, 0, 2, 0));
  ASSERT_TRUE(engine::GetVariableStore().NumberPlace(1000000000 + 100, 2, cell));
  EXPECT_EQ(of(cell), place(Kind::kDatabaseCell, 0, 2, 0, 1, 0));
  EXPECT_FALSE(engine::GetVariableStore().NumberPlace(1100000000 + 201, 2, cell));  // a text item
  EXPECT_FALSE(engine::GetVariableStore().NumberPlace(1600005, 2, cell));
  EXPECT_FALSE(engine::GetVariableStore().NumberPlace(V0 + 100, 2, cell));  // past set 0
}

// Names of a database operation that are known when the pass runs become numbers (the type's,
// the data's of the system and user databases, the item's), and their bits are cleared; data
// names of the variable database change while the game runs and stay names, which keeps the
// command plain.
TEST_F(CommandTest, DatabaseNamesKnownBeforehandBecomeNumbers) {
  constexpr int32_t kTypeName = 1 << 16, kDataName = 1 << 17, kItemName = 1 << 18, kRead = 1 << 12;
  engine::UserDatabase().types[0].data_names = {"a", "b", "c"};
  engine::VariableDatabase().types[0].data_names = {"x", "y", "z"};
  engine::BuildDatabaseNameIndex();
  CommandListBuilder list;
  list.Command(250, {77, 77, 77, (2 << 8) | kRead | kTypeName | kDataName | kItemName, V0 + 5}, {"", "U", "b", "n"});
  list.Command(250, {0, 77, 0, (0 << 8) | kRead | kDataName, V0 + 5}, {"", "", "y"});
  list.Command(250, {77, 1, 0, (2 << 8) | kRead | kTypeName, V0 + 5}, {"", "no such type"});
  list.Command(250, {0, 1, 77, (2 << 8) | kRead | kItemName, V0 + 5}, {"", ""});  // no string 3: no lookup
  LoadCommons({Event(list)});
  engine::GetVariableStore().PrepareCommonEvents();
  const auto& commands = Commands(0);
  EXPECT_EQ(commands[0].code(), 250101);
  EXPECT_EQ(std::vector<int32_t>(commands[0].arguments.begin() + 1, commands[0].arguments.begin() + 5),
            (std::vector<int32_t>{0, 1, 0, (2 << 8) | kRead}));
  EXPECT_EQ(commands[0].jump_data, (std::vector<int32_t>{1, 0, 0, 1, 1}));
  EXPECT_EQ(commands[1].code(), 250);
  EXPECT_EQ(commands[1].Argument(2), 77);
  EXPECT_EQ(commands[1].Argument(4), (0 << 8) | kRead | kDataName);
  for (const size_t k : {size_t{2}, size_t{3}}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(commands[k].code(), 250);
    EXPECT_TRUE(commands[k].jump_data.empty());
  }
  EXPECT_EQ(commands[2].Argument(1), 77);
}

// A second run after the store changed: a branch prepared again or no longer prepared takes its
// markers with it, so they never jump past the cases of a plain branch.
TEST_F(CommandTest, RerunsFollowTheStore) {
  testsupport::CommonEventContent event;
  auto command = [](std::vector<int32_t> arguments, int8_t indent) {
    testsupport::CommandContent content;
    content.arguments = std::move(arguments);
    content.indent = indent;
    return content;
  };
  event.commands = {command({111, 1, V0 + 150, 5, 16}, 0), command({401, 1}, 0), command({1000}, 1),
                    command({420, 0}, 0), command({1000}, 1), command({499}, 0), command({0}, 0)};
  LoadCommons({event});
  engine::VariableStore& store = engine::GetVariableStore();
  auto check = [&](int32_t branch_code, std::vector<int32_t> marker, int32_t else_code, std::vector<int32_t> else_jump) {
    EXPECT_EQ(Commands(0)[0].code(), branch_code);
    EXPECT_EQ(Commands(0)[1].jump_data, marker);
    EXPECT_EQ(Commands(0)[3].code(), else_code);
    EXPECT_EQ(Commands(0)[3].jump_data, else_jump);
  };
  store.PrepareCommonEvents();  // entry 150 of a set of 100: plain
  check(111, {1, 3}, 420000, {1, 5});
  store.variableSets[0].resize(200);
  store.PrepareCommonEvents();
  check(111000, {2, 5}, 420, {2, 5});
  EXPECT_EQ(Commands(0)[0].Jump(10), 3);  // no condition: the else
  store.variableSets[0].resize(100);
  store.PrepareCommonEvents();
  check(111, {1, 3}, 420000, {1, 5});
}

}  // namespace prepare_pass_test
