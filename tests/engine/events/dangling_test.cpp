// Prepared commands keep running correctly while the storage they name is rebuilt, lengthened,
// shortened or replaced, and running lists stay valid while the list of common events grows.
// Run under the address sanitizer, these catch any place or list held by address.
#include <gtest/gtest.h>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "tests/engine/events/command_fixture.h"
#include "tests/support/save_section_writer.h"

namespace dangling_test {

using events_test_support::CommandTest;
using testsupport::CommandListBuilder;
constexpr int32_t V0 = 2000000;

class DanglingTest : public CommandTest {
 protected:
  void TearDown() override {
    engine::SaveCursor().Release();
    engine::SaveCursor().overrun = false;
    CommandTest::TearDown();
  }
  // Applies a writer-made variable-store section with set 0 of `entries` entries, V1 and V2 set.
  static void ApplySave(engine::VariableStore& store, size_t entries, int32_t v1, int32_t v2) {
    testsupport::VariableStoreSection section;
    section.sets = {std::vector<int32_t>(entries, 0)};
    section.sets[0][1] = v1;
    section.sets[0][2] = v2;
    section.common_values = std::vector<std::vector<int32_t>>(3, std::vector<int32_t>(100, 0));
    section.common_texts = std::vector<std::vector<std::string>>(3, std::vector<std::string>(5));
    const std::string bytes = testsupport::WriteVariableStoreSection(section);
    engine::SaveCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(store.ReadSaveSection(false));
  }
};

// A parallel common event adds V2 to V1 and its own self variable 0 once a frame, through
// prepared places, while saves are applied and the set is lengthened between its frames.
TEST_F(DanglingTest, SavesAppliedAndSetsLengthenedBetweenFrames) {
  CommandListBuilder list;
  list.EndlessLoop().Variable(V0 + 1, V0 + 2, 0, 0x100).Variable(1600000, V0 + 2, 0, 0x100);
  list.If(V0 + 1, 0, 1000).Variable(V0 + 3, 1, 0, 0x100).EndIf().Wait(1).EndLoop();
  LoadCommons({Event(list), Event(CommandListBuilder()), Event(CommandListBuilder())});
  engine::VariableStore& store = engine::GetVariableStore();
  store.PrepareCommonEvents();
  ASSERT_EQ(Commands(0)[1].code(), 210010);
  ASSERT_EQ(Commands(0)[3].code(), 111000);
  store.SetNumber(V0 + 2, 3);
  auto parallel = engine::EventInterpreter::Make(false);
  parallel->StartCommonEvent(0, -1);
  Frames(*parallel, 1);
  EXPECT_EQ(V(1), 3);

  // A save with a longer set 0: the store's lists are reallocated under the places.
  ApplySave(store, 50000, 1000, 7);
  Frames(*parallel, 1);
  EXPECT_EQ(V(1), 1007);
  EXPECT_EQ(V(3), 1);  // the prepared branch read the new set
  EXPECT_EQ(store.commonSelfValues.Slots(0)[0], 7);

  // The set lengthened in place.
  store.variableSets[0].resize(200000);
  Frames(*parallel, 1);
  EXPECT_EQ(V(1), 1014);

  // A fresh store built and loaded, then moved over the live one, as a save outside test play.
  engine::VariableStore fresh(engine::UserDatabase(), engine::VariableDatabase(), engine::SystemDatabase(),
                              engine::GetCommonEventList());
  fresh.ResizeSets();
  ApplySave(fresh, 100, 5, 1);
  store = std::move(fresh);
  Frames(*parallel, 1);
  EXPECT_EQ(V(1), 6);

  // A save without any set: the places name nothing, read 0 and keep nothing.
  testsupport::VariableStoreSection empty;
  const std::string bytes = testsupport::WriteVariableStoreSection(empty);
  engine::SaveCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(store.ReadSaveSection(false));
  ASSERT_TRUE(store.variableSets.empty());
  Frames(*parallel, 1);
  EXPECT_TRUE(parallel->Running());
  EXPECT_EQ(V(1), 0);
}

// Prepared database reads and writes keep running while their type is shortened, reset and
// rebuilt.
TEST_F(DanglingTest, TypesShortenedAndResetUnderPreparedDatabaseCommands) {
  CommandListBuilder list;
  list.EndlessLoop();
  list.Command(250, {0, 2, 0, (0 << 8) | (1 << 4), V0 + 1});              // variable db: cell += V1
  list.Command(250, {0, 2, 0, (0 << 8) | (1 << 12), V0 + 2});             // V2 = cell
  list.Command(250, {0, 2, 0, (2 << 8) | (1 << 4), V0 + 1});              // user db: cell += V1
  list.Command(250, {0, 2, 0, (2 << 8) | (1 << 12), V0 + 3});             // V3 = cell
  list.Wait(1).EndLoop();
  LoadCommons({Event(list)});
  engine::GetVariableStore().PrepareCommonEvents();
  for (int line = 1; line <= 4; ++line) ASSERT_GE(Commands(0)[static_cast<size_t>(line)].code(), 250100) << line;
  engine::Database& variable = engine::VariableDatabase();
  engine::Database& user = engine::UserDatabase();
  engine::VariableDatabaseLookup().data_counts = {3};
  engine::GetVariableStore().SetNumber(V0 + 1, 1);
  auto parallel = engine::EventInterpreter::Make(false);
  parallel->StartCommonEvent(0, -1);
  Frames(*parallel, 1);
  EXPECT_EQ(V(2), 7);  // default 6, plus 1
  EXPECT_EQ(V(3), 6);  // default 5, plus 1

  variable.SetDataCount(0, 1);  // shortened: the write lengthens it again
  user.SetDataCount(0, 1);      // shortened: known to exist when prepared, now gone
  Frames(*parallel, 1);
  EXPECT_EQ(variable.DataCount(0), 3);
  EXPECT_EQ(V(2), 7);
  EXPECT_EQ(V(3), 0);  // the user cell is gone: nothing is read from freed storage
  EXPECT_EQ(user.DataCount(0), 1);

  // The reset form of another interpreter restores the loaded count and the defaults.
  variable.SetDataCount(0, 40);
  auto other = engine::EventInterpreter::Make(false);
  other->StartOwnCopy(Read(CommandListBuilder().Command(250, {0, -2, 0, 0, 0}).Build()), -1, -1);
  Frames(*other, 1);
  Frames(*parallel, 1);
  EXPECT_EQ(variable.DataCount(0), 3);
  EXPECT_EQ(V(2), 7);

  // The whole database rebuilt, with the type's items in another order.
  variable.type_data[0].item_kinds = {2000, 1000};
  variable.SetDataCount(0, 0);
  variable.SetDataCount(0, 3);
  Frames(*parallel, 1);
  EXPECT_TRUE(parallel->Running());
  variable = engine::Database();
  Frames(*parallel, 1);
  EXPECT_TRUE(parallel->Running());
}

// A ".common" file loaded by the call by name at the end of a chain of calls, while a parallel
// common event runs its list in place; once more in test play with a value-watch debug text in
// the file, which leaves the pass off.
TEST_F(DanglingTest, CommonFileLoadedUnderRunningLists) {
  for (const bool value_watch : {false, true}) {
    SCOPED_TRACE(value_watch ? "value watch in test play" : "ordinary play");
    engine::GetShellGlobals().test_play = value_watch;
    const testsupport::TempFolder& game = GameFolder();
    CommandListBuilder file_event;
    file_event.Variable(V0 + 10, 1, 0, 0x100).Wait(2).Variable(V0 + 11, 1, 0, 0x100);
    CommandListBuilder watch;
    if (value_watch) watch.Command(106, {}, {"ValWatch:2000000"});
    std::vector<testsupport::CommonEventContent> added;
    for (int i = 0; i < 40; ++i) added.push_back(Event(i == 0 ? file_event : watch, "added" + std::to_string(i)));
    game.Write("more.common", testsupport::WriteCommonFile(added, 65001));

    CommandListBuilder top, middle, parallel_list;
    top.Variable(V0 + 20, 1, 0, 0x100).Command(210, {500001, 0}).Variable(V0 + 21, 1, 0, 0x100);
    middle.Variable(V0 + 22, 1, 0, 0x100).Command(300, {0, 0}, {"more.common"}).Variable(V0 + 23, 1, 0, 0x100);
    parallel_list.EndlessLoop().Variable(V0 + 30, 1, 0, 0x100).Wait(1).EndLoop();
    LoadCommons({Event(top), Event(middle), Event(parallel_list)});
    engine::VariableStore& store = engine::GetVariableStore();
    store.PrepareCommonEvents();
    titles.clear();

    auto main = engine::EventInterpreter::Make(true);
    main->StartCommonEvent(0, -1);
    auto parallel = engine::EventInterpreter::Make(false);
    parallel->StartCommonEvent(2, -1);
    for (int frame = 0; frame < 6; ++frame) {
      engine::GetEventRunState().step_counter = 0;
      main->RunFrame();
      parallel->RunFrame();
    }
    EXPECT_EQ(engine::GetCommonEventList().size(), 43);
    EXPECT_EQ(V(10), 1);
    EXPECT_EQ(V(11), 1);
    EXPECT_EQ(V(20) + V(21) + V(22) + V(23), 4);  // the chain ran to its end
    EXPECT_EQ(V(30), 6);
    EXPECT_FALSE(main->Running());
    EXPECT_EQ(Commands(2)[1].code(), 210010);  // prepared before, still prepared
    EXPECT_EQ(Commands(3)[0].code(), value_watch ? 121 : 210010);
    EXPECT_EQ(titles.size(), value_watch ? 1u : 0u);
    for (int n = 10; n <= 30; ++n) store.SetNumber(V0 + n, 0);
  }
}

}  // namespace dangling_test
