#include <gtest/gtest.h>

#include <filesystem>

#include "engine/data/data_services.h"
#include "engine/events/error_location.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "tests/engine/events/command_fixture.h"

namespace call_test {

using events_test_support::CommandTest;
using testsupport::CommandListBuilder;
constexpr int32_t V0 = 2000000;

// Common events 0 to 11; each records its number in V50, adds 1 to V51 and waits, so that a
// started child is still there after the frame. Event 3 has return slot 0, event 5 slot 6, event
// 6 slot 5 (the first text slot), event 10 slot 9 (the last text slot) and event 11 slot 4 (the
// last number slot before the texts).
class CallTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    std::vector<testsupport::CommonEventContent> events;
    for (int32_t c = 0; c < 12; ++c) {
      CommandListBuilder list;
      list.Variable(V0 + 50, c, 0, 0).Variable(V0 + 51, 1, 0, 0x100).Wait(5);
      events.push_back(Event(list, "event" + std::to_string(c)));
    }
    events[3].return_slot = 0;
    events[5].return_slot = 6;
    events[6].return_slot = 5;
    events[10].return_slot = 9;
    events[11].return_slot = 4;
    LoadCommons(events);
    engine::VariableStore& store = engine::GetVariableStore();
    store.stringVariables.assign(4, std::string());
    text.prefix = "x:";
  }

  // Runs one command as line 0 of a list owned by the interpreter, as common event `common`
  // started by map event `map_event`, at the call depth given; returns the interpreter.
  engine::InterpreterHandle Run(const engine::EventCommand& command, int32_t common, int32_t map_event = -1,
                                int32_t depth = 0, bool main = false) {
    auto interpreter = engine::EventInterpreter::Make(main);
    interpreter->StartOwnCopy({command, engine::EventCommand({engine::kEndOfList})}, map_event, common);
    interpreter->callDepth = depth;
    Frames(*interpreter, 1);
    return interpreter;
  }
  static engine::EventCommand Call(std::vector<int32_t> arguments, std::vector<std::string> strings = {},
                                   int32_t code = 210) {
    engine::EventCommand command;
    command.arguments = {code};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.strings = std::move(strings);
    return command;
  }
  static int32_t Self(int32_t c, int32_t slot) { return engine::GetVariableStore().commonSelfValues.Slots(c)[slot]; }
  static std::string SelfText(int32_t c, int32_t j) { return engine::GetVariableStore().commonSelfTexts[c][j]; }
};

TEST_F(CallTest, PassingNumbersAndTexts) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(V0, 9);
  store.stringVariables[0] = "abc";
  auto caller = Run(Call({500003, 18, 7, V0, 3000000}), 1);
  EXPECT_EQ(Self(3, 0), 7);
  EXPECT_EQ(Self(3, 1), 9);
  EXPECT_EQ(SelfText(3, 0), "abc");
  ASSERT_NE(caller->child, nullptr);
  EXPECT_EQ(caller->child->commonEventId, 3);
  EXPECT_EQ(caller->child->callDepth, 1);
  EXPECT_EQ(caller->child->parent, caller.get());
  EXPECT_FALSE(caller->child->isMain);
  EXPECT_EQ(V(50), 3);  // the called list started in the same frame
  EXPECT_EQ(caller->returnTarget, 0);
  // A common event called in the main chain is in it (it may read ".common" files).
  auto in_main = Run(Call({500003, 0}), 1, -1, 0, true);
  ASSERT_NE(in_main->child, nullptr);
  EXPECT_TRUE(in_main->child->isMain);

  // The literal bit: string 1 expanded; argument 5 skipped but counted, so the return id is 6.
  auto literal = Run(Call({500003, 18 | (1 << 12) | (1 << 24), 7, V0, 3000000, 2000010}, {"", "lit"}), 1);
  EXPECT_EQ(SelfText(3, 0), "x:lit");
  EXPECT_EQ(literal->returnTarget, 2000010);
  EXPECT_EQ(literal->returnSource, 15000300);
  EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
}

TEST_F(CallTest, RelativeCommonEventNumbers) {
  struct Case {
    int32_t caller, target, called;
  };
  engine::GetVariableStore().SetNumber(V0 + 20, 2000000000);  // a value far above the last event
  const Case cases[] = {{10, 600100, 10}, {10, 600098, 8}, {10, 600000, 0}, {10, V0 + 20, 11},
                        {-1, 600100, 0}, {4, 500011, 11}};
  for (const Case& c : cases) {
    auto caller = Run(Call({c.target, 0}), c.caller);
    ASSERT_NE(caller->child, nullptr) << c.target;
    EXPECT_EQ(caller->child->commonEventId, c.called) << c.target;
  }
}

TEST_F(CallTest, MissingTargetsReportOnlyInTestPlay) {
  world.events[4].pages.resize(2);
  for (const bool test_play : {false, true}) {
    engine::GetShellGlobals().test_play = test_play;
    reports.clear();
    EXPECT_EQ(Run(Call({500012, 0}), -1)->child, nullptr);
    EXPECT_EQ(Run(Call({4, 2}), -1)->child, nullptr);   // page 2 of two
    EXPECT_EQ(Run(Call({77, 0}), -1)->child, nullptr);  // no such map event
    EXPECT_EQ(reports.size(), test_play ? 3u : 0u);
  }
  // The details name the common event modulo 500,000 and the page counted from 1; no location.
  data.report_error = [this](const std::string&, const std::string& detail, const std::string& location) {
    reports.push_back(detail + location);
  };
  data.error_location = [] { return std::string("|here"); };
  reports.clear();
  Run(Call({500012, 0}), -1);
  Run(Call({-1, 2}), -1, 4);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         engine::FillMessage(MessageCatalog::TextUtf8("存在しないコモンEv%dを呼び出そうとしました"), {"12"}),
                         engine::FillMessage(MessageCatalog::TextUtf8("存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                             {"-1", "3"})}));
}

TEST_F(CallTest, MapEventPages) {
  world.events[4].pages = {Read(CommandListBuilder().Set(V0 + 60, 10).Wait(5).Build()),
                           Read(CommandListBuilder().Set(V0 + 60, 11).Wait(5).Build())};
  world.events[4].page = 1;
  auto current = Run(Call({4, -1}), -1);
  ASSERT_NE(current->child, nullptr);
  EXPECT_EQ(V(60), 11);  // the current page ran as the child's own copy
  EXPECT_EQ(current->child->mapEventId, 4);
  EXPECT_EQ(current->child->commonEventId, -1);
  EXPECT_EQ(current->child->callDepth, 0);
  EXPECT_FALSE(current->child->isMain);
  auto page0 = Run(Call({-1, 0}), 2, 4, 300, true);
  ASSERT_NE(page0->child, nullptr);
  EXPECT_EQ(V(60), 10);
  EXPECT_EQ(page0->child->callDepth, 0);
  EXPECT_FALSE(page0->child->isMain);
  // An event that shows no page: the child ends at once.
  world.events[4].page = -1;
  engine::GetVariableStore().SetNumber(V0 + 60, 0);
  auto none = Run(Call({4, -1}), -1);
  EXPECT_EQ(none->child, nullptr);
  EXPECT_EQ(V(60), 0);
  EXPECT_TRUE(reports.empty());
}

TEST_F(CallTest, DepthLimits) {
  // The event call: from depth 500 the call is made, from 501 refused with nothing passed.
  auto at500 = Run(Call({500002, 1, 44}), -1, -1, 500);
  ASSERT_NE(at500->child, nullptr);
  EXPECT_EQ(at500->child->callDepth, 501);
  EXPECT_EQ(Self(2, 0), 44);
  auto at501 = Run(Call({500002, 1, 55}), -1, -1, 501);
  EXPECT_EQ(at501->child, nullptr);
  EXPECT_EQ(Self(2, 0), 44);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], MessageCatalog::TextUtf8("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"));
  // The call by name warns from 501 and still calls, up to the hard bound of 1,000 levels.
  reports.clear();
  auto named = Run(Call({0, 1, 66}, {"event2"}, 300), -1, -1, 501);
  ASSERT_NE(named->child, nullptr);
  EXPECT_EQ(named->child->callDepth, 502);
  EXPECT_EQ(Self(2, 0), 66);
  auto bound = Run(Call({0, 1, 77}, {"event2"}, 300), -1, -1, 1000);
  EXPECT_EQ(bound->child, nullptr);
  EXPECT_EQ(Self(2, 0), 66);
  const std::string warning = MessageCatalog::TextUtf8("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
  EXPECT_EQ(reports, (std::vector<std::string>{warning, warning}));
  // The refused call's detail names the common event by number and name.
  data.report_error = [this](const std::string&, const std::string& detail, const std::string&) {
    reports.push_back(detail);
  };
  reports.clear();
  Run(Call({500002, 1, 55}), -1, -1, 501);
  EXPECT_EQ(reports, (std::vector<std::string>{engine::FillMessage(MessageCatalog::TextUtf8("コモンイベント %d [%s]"),
                                                                   {"2", engine::GetCommonEventList().events[2].name})}));
  EXPECT_FALSE(engine::GetCommonEventList().events[2].name.empty());
}

// A read of a database part that does not exist is told once more by the run loop, with the
// event, common event and line; a called common event's line names the child interpreter. The
// dispatcher runs on from the read to the wait after it, so the line told is the wait's.
TEST_F(CallTest, MissedDatabaseReadNamesTheChildInterpreter) {
  std::vector<testsupport::CommonEventContent> events;
  for (int32_t c = 0; c < 3; ++c) {
    CommandListBuilder list;
    if (c == 2) list.Variable(V0 + 52, 1090000000, 0, 0);  // user database type 90: none
    events.push_back(Event(list.Wait(5), "event" + std::to_string(c)));
  }
  LoadCommons(events);
  auto caller = Run(Call({500002, 0}), 1, 4);
  ASSERT_NE(caller->child, nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(),
            engine::FillMessage(
                MessageCatalog::TextUtf8("子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                {std::to_string(caller->child->mapEventId), "2", "1"}));
  // A called map-event page runs in a child interpreter as well.
  world.events[4].pages = {Read(CommandListBuilder().Variable(V0 + 52, 1090000000, 0, 0).Wait(5).Build())};
  reports.clear();
  auto page_caller = Run(Call({4, 0}), 1, -1);
  ASSERT_NE(page_caller->child, nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(),
            engine::FillMessage(
                MessageCatalog::TextUtf8("子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                {"4", "-1", "1"}));
  reports.clear();
  auto reader = engine::EventInterpreter::Make(false);
  reader->StartOwnCopy(Read(CommandListBuilder().Variable(V0 + 52, 1090000000, 0, 0).Wait(5).Build()), 4, 1);
  Frames(*reader, 1);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(),
            engine::FillMessage(MessageCatalog::TextUtf8("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                {"4", "1", "1"}));
}

// "Erase this event" run by a common event that no map event started erases nothing and says
// that a common event cannot be erased, with the running command's place as the detail line and
// no location of its own.
TEST_F(CallTest, ACommonEventCannotEraseItself) {
  std::vector<std::string> details, locations;
  data.error_location = [] { return std::string("at the erase"); };
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string& location) {
    reports.push_back(message);
    details.push_back(detail);
    locations.push_back(location);
  };
  Run(engine::EventCommand({173, -1, 0}), 2, -1);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         MessageCatalog::TextUtf8("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。")}));
  EXPECT_EQ(details, std::vector<std::string>{"at the erase"});
  EXPECT_EQ(locations, std::vector<std::string>{""});
  reports.clear();
  Run(engine::EventCommand({173, -1, 0}), -1, -1);
  EXPECT_TRUE(reports.empty());
  data.report_error = nullptr;
  data.error_location = nullptr;
}

// A common event that calls itself by name runs 1,000 levels deep and no deeper.
TEST_F(CallTest, EndlessCallByNameStopsAtTheBound) {
  CommandListBuilder list;
  list.Variable(V0 + 51, 1, 0, 0x100).Command(300, {0, 0}, {"self"});
  LoadCommons({Event(list, "self")});
  auto main = engine::EventInterpreter::Make(true);
  main->StartCommonEvent(0, -1);
  Frames(*main, 1);
  EXPECT_EQ(V(51), 1001);  // depths 0 to 1,000
  EXPECT_EQ(reports.size(), 500u);
}

TEST_F(CallTest, ReturnValues) {
  engine::VariableStore& store = engine::GetVariableStore();
  auto from4 = Run(Call({500003, 1 << 24, 1600007}), 4);
  EXPECT_EQ(from4->returnTarget, 15000407);
  EXPECT_EQ(from4->returnSource, 15000300);
  auto from_map = Run(Call({500003, 1 << 24, 1100003}), 5, 12);
  EXPECT_EQ(from_map->returnTarget, 1000123);
  auto field = Run(Call({500003, 1 << 24, 9190004}), 5, 12);
  EXPECT_EQ(field->returnTarget, 9100124);
  // No map event to store into: reported, the child still runs.
  auto orphan = Run(Call({500003, 1 << 24, 1100003}), 5);
  EXPECT_EQ(orphan->returnTarget, 0);
  EXPECT_NE(orphan->child, nullptr);
  EXPECT_EQ(reports.size(), 1u);
  // Without a return slot nothing is set up.
  EXPECT_EQ(Run(Call({500004, 1 << 24, V0 + 1}), 5)->returnTarget, 0);

  // The value is stored when the child's list ends: a number from slots 0 and 4, a text from
  // slots 5, 6 and 9.
  *store.commonSelfValues.Number(3, 0) = 42;
  auto number = Run(Call({500003, 1 << 24, 1600010}), 4);
  store.commonSelfTexts[5][1] = "back";
  auto text = Run(Call({500005, 1 << 24, 3000001}), 4);
  store.commonSelfTexts[6][0] = "five";
  auto first_text = Run(Call({500006, 1 << 24, 3000003}), 4);
  store.commonSelfTexts[10][4] = "nine";
  auto last_text = Run(Call({500010, 1 << 24, 3000002}), 4);
  *store.commonSelfValues.Number(11, 4) = 44;
  auto last_number = Run(Call({500011, 1 << 24, 1600011}), 4);
  for (engine::InterpreterHandle* run : {&number, &text, &first_text, &last_text, &last_number}) Frames(**run, 8);
  EXPECT_EQ(store.commonSelfValues.Slots(4)[10], 42);
  EXPECT_EQ(store.stringVariables[1], "back");
  EXPECT_EQ(store.stringVariables[3], "five");
  EXPECT_EQ(store.stringVariables[2], "nine");
  EXPECT_EQ(store.commonSelfValues.Slots(4)[11], 44);
  EXPECT_EQ(number->child, nullptr);
  EXPECT_EQ(number->returnTarget, 0);
}

// A child that ends the game, or hands it back to the title, stops its parent in that frame:
// the parent takes no return value and runs none of its own commands after the call (a save
// or a file written there would be written while the program ends).
TEST_F(CallTest, AChildThatLeavesTheGameSceneStopsItsParentInTheSameFrame) {
  struct Leaving {
    const char* command;
    int32_t code;
    int32_t scene_index;
  };
  const Leaving rows[] = {{"end the game", 175, -1}, {"return to the title", 174, 0}};
  for (const Leaving& row : rows) {
    SCOPED_TRACE(row.command);
    CommandListBuilder leaving;
    leaving.Command(row.code);
    std::vector<testsupport::CommonEventContent> events = {Event(leaving, "leaving")};
    events[0].return_slot = 0;
    LoadCommons(events);
    *engine::GetVariableStore().commonSelfValues.Number(0, 0) = 42;
    engine::GetVariableStore().SetNumber(V0 + 60, 0);
    engine::GetVariableStore().SetNumber(V0 + 61, 0);
    engine::GetSceneState().scene_index = 1;
    auto parent = engine::EventInterpreter::Make(false);
    parent->StartOwnCopy({Call({500000, 1 << 24, V0 + 60}), engine::EventCommand({121, V0 + 61, 1, 0, 0xC}),
                          engine::EventCommand({engine::kEndOfList})},
                         -1, 1);
    Frames(*parent, 1);
    EXPECT_EQ(engine::GetSceneState().scene_index, row.scene_index);
    EXPECT_EQ(V(61), 0) << "the parent ran its next command";
    EXPECT_EQ(V(60), 0) << "the parent took the return value";
    EXPECT_TRUE(parent->Running());
  }
  engine::GetSceneState().scene_index = 1;
}

// Once a child has run and ended, its parent's next command reports from the parent's own
// place: the run loop publishes the parent's map event, common event and line again before it
// dispatches, over the child's that the child's run left.
TEST_F(CallTest, AfterItsChildEndsAParentReportsFromItsOwnPlace) {
  LoadCommons({Event(CommandListBuilder(), "ends at once")});
  struct Place {
    int32_t map_event, common_event, line;
  };
  std::vector<Place> places;
  data.report_error = [&places](const std::string&, const std::string&, const std::string&) {
    const engine::EventRunState& run = engine::GetEventRunState();
    places.push_back({run.location_map_event, run.location_common_event, run.location_line});
  };
  auto parent = engine::EventInterpreter::Make(false);
  parent->StartOwnCopy({engine::EventCommand({121, V0 + 1, 1, 0, 0xC}), Call({500000, 0}), engine::EventCommand({141}),
                        engine::EventCommand({engine::kEndOfList})},
                       4, 1);
  Frames(*parent, 1);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ((std::vector<int32_t>{places[0].map_event, places[0].common_event, places[0].line}),
            (std::vector<int32_t>{4, 1, 2}));
  EXPECT_EQ(parent->child, nullptr);
}

// A report raised in a called common event names the place of the command and, behind it, its
// caller: the run loop makes the interpreter it dispatches the running one, so the location text
// finds the chain of calls.
TEST_F(CallTest, AReportInACalledCommonEventNamesItsCaller) {
  CommandListBuilder reporting;
  reporting.Command(141);
  LoadCommons({Event(reporting, "reports")});
  std::vector<std::string> locations;
  data.report_error = [&locations](const std::string&, const std::string&, const std::string&) {
    locations.push_back(engine::ErrorLocationText());
  };
  engine::GetSceneState().running_interpreter.Clear();
  auto parent = engine::EventInterpreter::Make(false);
  parent->StartOwnCopy({engine::EventCommand({121, V0 + 1, 1, 0, 0xC}), Call({500000, 0}),
                        engine::EventCommand({engine::kEndOfList})},
                       -1, 1);
  Frames(*parent, 1);
  ASSERT_EQ(locations.size(), 1u);
  const std::string place = MessageCatalog::TextUtf8("処理地点:【") +
                            engine::FillMessage(MessageCatalog::TextUtf8("コモンEv %d "), {"0"}) +
                            engine::FillMessage(MessageCatalog::TextUtf8("行 %d 】"), {"0"});
  EXPECT_EQ(locations[0].rfind(place, 0), 0u) << locations[0];
  EXPECT_NE(locations[0].find("Common1 line1"), std::string::npos) << locations[0];
  engine::GetSceneState().running_interpreter.Clear();
}

TEST_F(CallTest, CallByNameAndCommonFiles) {
  const testsupport::TempFolder& game = GameFolder();
  CommandListBuilder added;
  added.Variable(V0 + 70, 1, 0, 0x100).Wait(5);
  testsupport::CommonEventContent first = Event(added, "fromFile");
  testsupport::CommonEventContent second = Event(CommandListBuilder().Variable(V0 + 71, 1, 0, 0), "event3");
  game.Write("Events/extra.common", testsupport::WriteCommonFile({first, second}, 65001));

  // By name.
  EXPECT_NE(Run(Call({0, 0}, {"event7"}, 300), -1)->child, nullptr);
  EXPECT_EQ(V(50), 7);
  EXPECT_EQ(Run(Call({0, 0}, {"nobody"}, 300), -1)->child, nullptr);
  EXPECT_EQ(Run(Call({0, 0}, {"short"}, 300), -1)->child, nullptr);  // fewer than 7 bytes: a name

  // A ".common" file is read in the main chain only.
  EXPECT_EQ(Run(Call({0, 0}, {"Events/extra.common"}, 300), -1)->child, nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(engine::GetCommonEventList().size(), 12);
  reports.clear();
  auto loaded = Run(Call({0, 1, 9}, {"Events/extra.common"}, 300), -1, -1, 0, true);
  ASSERT_EQ(engine::GetCommonEventList().size(), 14);
  ASSERT_NE(loaded->child, nullptr);
  EXPECT_EQ(loaded->child->commonEventId, 12);
  EXPECT_EQ(Self(12, 0), 9);  // the new events have self variables
  EXPECT_EQ(V(70), 1);
  EXPECT_EQ(engine::GetCommonEventList().name_index.at("event3"), 13);  // a later name replaces
  EXPECT_EQ(Commands(12)[0].code(), 210010);  // the pass ran over the new events
  EXPECT_TRUE(reports.empty());

  // Read once: with the file gone, the same name runs the same first event.
  std::filesystem::remove(game.path() / "Events/extra.common");
  auto again = Run(Call({0, 0}, {"Events/extra.common"}, 300), -1, -1, 0, true);
  ASSERT_NE(again->child, nullptr);
  EXPECT_EQ(again->child->commonEventId, 12);
  EXPECT_EQ(engine::GetCommonEventList().size(), 14);
  // ".common" followed by more characters is still a file name (here a missing one).
  EXPECT_EQ(Run(Call({0, 0}, {"other.commonx"}, 300), -1, -1, 0, true)->child, nullptr);
  // A name that leaves the game folder is refused before anything is read.
  reports.clear();
  EXPECT_EQ(Run(Call({0, 0}, {"../x.common"}, 300), -1, -1, 0, true)->child, nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{MessageCatalog::TextUtf8(
                         "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)")});
  // An unnamed event of a file is named by the empty name, which names none of the game's own.
  EXPECT_EQ(Run(Call({0, 0}, {""}, 300), -1)->child, nullptr);
  game.Write("Events/unnamed.common",
             testsupport::WriteCommonFile({Event(CommandListBuilder().Variable(V0 + 72, 1, 0, 0).Wait(5), "")}, 65001));
  ASSERT_NE(Run(Call({0, 0}, {"Events/unnamed.common"}, 300), -1, -1, 0, true)->child, nullptr);
  auto unnamed = Run(Call({0, 0}, {""}, 300), -1);
  ASSERT_NE(unnamed->child, nullptr);
  EXPECT_EQ(unnamed->child->commonEventId, 14);
  // In test play the file notice comes first.
  engine::GetShellGlobals().test_play = true;
  reports.clear();
  Run(Call({0, 0}, {"Events/extra.common"}, 300), -1, -1, 0, true);
  EXPECT_EQ(reports.size(), 1u);
  // With the expansion bit the name is expanded first.
  EXPECT_EQ(Run(Call({0, 0x100}, {"event7"}, 300), -1)->child, nullptr);  // expands to "x:event7"
}

// The reports of a ".common" file named to the call by name, each with its message, detail and
// place as the log shows them: outside the main chain the refusal with the place as its detail
// (nothing is read), and in test play the notice with its warning as the detail and the place
// after it (the file is read and called).
TEST_F(CallTest, CommonFileReportsGiveTheirMessageDetailAndPlace) {
  GameFolder().Write("Events/told.common",
                     testsupport::WriteCommonFile({Event(CommandListBuilder().Wait(5), "told")}, 65001));
  struct Row {
    const char* name;
    bool main, test_play;
    std::vector<std::string> report;  // message, detail, place (keys looked up)
    bool called;
  };
  const Row rows[] = {
      {"file read outside the main chain", false, false,
       {"【エラー】並列イベント中では.commonファイルの読み込みはできません。", "|here", ""}, false},
      {"file read outside the main chain in test play", false, true,
       {"【エラー】並列イベント中では.commonファイルの読み込みはできません。", "|here", ""}, false},
      {"file read in test play", true, true,
       {"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。",
        "正常動作は保証できませんのでご了承ください", "|here"},
       true},
      {"file read in play", true, false, {}, true},
  };
  std::vector<std::string> told;
  data.report_error = [&told](const std::string& message, const std::string& detail, const std::string& location) {
    told = {message, detail, location};
  };
  data.error_location = [] { return std::string("|here"); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::GetShellGlobals().test_play = row.test_play;
    told.clear();
    const engine::InterpreterHandle caller = Run(Call({0, 0}, {"Events/told.common"}, 300), -1, -1, 0, row.main);
    std::vector<std::string> expected;
    for (const std::string& text : row.report) {
      expected.push_back(text.empty() || text == "|here" ? text : MessageCatalog::TextUtf8(text));
    }
    EXPECT_EQ(told, expected);
    EXPECT_EQ(caller->child != nullptr, row.called);
  }
  engine::GetShellGlobals().test_play = false;
  data.report_error = nullptr;
  data.error_location = nullptr;
}

// Only the main interpreter itself picks the next event: a common event it called runs as its
// child at a deeper call depth and, once that child's list ends, starts nothing in its place. A
// map event that asked to start (and waits inside its list) is started by the main interpreter
// after its own list, which goes on in the frame its child ended.
TEST_F(CallTest, AChildOfTheMainInterpreterStartsNoWaitingEventWhenItsListEnds) {
  LoadCommons({Event(CommandListBuilder(), "ends at once")});
  world.events[3].pages = {Read(CommandListBuilder().Wait(5).Set(V0 + 3, 1).Build())};
  world.events[3].start = true;
  engine::GetVariableStore().SetNumber(V0 + 2, 0);
  engine::GetVariableStore().SetNumber(V0 + 3, 0);
  auto main = engine::EventInterpreter::Make(true);
  main->StartOwnCopy(Read(CommandListBuilder().Command(210, {500000}).Set(V0 + 2, 1).Build()), -1, -1);
  Frames(*main, 1);
  EXPECT_EQ(main->child, nullptr);
  EXPECT_EQ(V(2), 1) << "the main interpreter's own next command waited for a child";
  EXPECT_EQ(main->mapEventId, 3);
  EXPECT_FALSE(world.events[3].start);
  Frames(*main, 6);
  EXPECT_EQ(V(3), 1);
}

}  // namespace call_test
