/*
 * Checks how event commands, move routes, command lists and event pages are read from bytes, and
 * when a page's conditions hold. Test data is described in content structs, turned into bytes by
 * the support writers, and read back through a BinaryCursor. The return value, the decoded members
 * and the cursor's end position show whether the reader stayed aligned. The save test instead uses
 * the one cursor behind SaveCursor(), which it releases before and after use. The condition tests
 * read no bytes: they fill a page directly and answer its variable reads from a fake store that
 * records each id.
 */
#include "engine/data/event_data.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "tests/support/map_writer.h"
#include "tests/support/service_fakes.h"

namespace event_data_test {

using engine::BinaryCursor;
using testsupport::ByteWriter;

// The cursor gets its own copy of the bytes, so a temporary string can be passed in. The default
// utf8 of 1 matches code page 65001, with which CommandBytes writes its texts.
BinaryCursor CursorOver(const std::string& bytes, int utf8 = 1) {
  BinaryCursor cursor;
  cursor.Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  cursor.utf8 = utf8;
  return cursor;
}

// Fields such as argument_count, string_count and route_flag let a test store a value that
// disagrees with the content, which is how the refusal cases below are built.
std::string CommandBytes(const testsupport::CommandContent& command) {
  ByteWriter out;
  testsupport::WriteCommand(out, command, 65001);
  return out.bytes();
}

TEST(EventCommandRead, ReadsArgumentsIndentStringsAndRoute) {
  testsupport::CommandContent stored;
  stored.arguments = {201, -7, 65536};
  stored.indent = -2;
  stored.strings = {"勇者", ""};
  stored.route = testsupport::RouteContent{};
  // The size byte of a step's text counts the closing NUL, so "abc" is stored with size 4. A step
  // with nullopt stores size 0 and no text bytes, and must read back as an empty string.
  stored.route->steps = {{12, {1, 2}, "abc"}, {3, {}, std::nullopt}};
  BinaryCursor cursor = CursorOver(CommandBytes(stored));
  engine::EventCommand command;
  ASSERT_TRUE(command.ReadFrom(cursor));
  // Nothing may be left over: a reader that skipped or misjudged one field would usually still
  // return true, but would end at another position.
  EXPECT_EQ(cursor.remaining(), 0);
  EXPECT_EQ(command.arguments, (std::vector<int32_t>{201, -7, 65536}));
  EXPECT_EQ(command.indent, -2);
  EXPECT_EQ(command.strings, (std::vector<std::string>{"勇者", ""}));
  // The size checks are ASSERTs because the lines after them index into these vectors.
  ASSERT_EQ(command.move_route.size(), 1u);
  ASSERT_EQ(command.move_route[0].commands.size(), 2u);
  EXPECT_EQ(command.move_route[0].commands[0].opcode, 12);
  EXPECT_EQ(command.move_route[0].commands[0].arguments, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(command.move_route[0].commands[0].text, "abc");
  EXPECT_EQ(command.move_route[0].commands[1].text, "");  // size byte 0
  EXPECT_TRUE(command.jump_data.empty());
  EXPECT_TRUE(command.wide_strings.empty());
}

TEST(EventCommandRead, RouteFlagOfZeroOrLessMeansNoRoute) {
  // The flag is a signed byte, so 0x80 counts as -128 and not as 128. It is streamed as int below
  // because an int8_t would print as a character.
  for (int8_t flag : {0, -1, -128}) {
    testsupport::CommandContent stored;
    stored.route_flag = flag;
    BinaryCursor cursor = CursorOver(CommandBytes(stored) + "tail");
    engine::EventCommand command;
    ASSERT_TRUE(command.ReadFrom(cursor)) << int(flag);
    EXPECT_TRUE(command.move_route.empty());
    // The four bytes of "tail" must be untouched: without a route the command ends right at its
    // flag, and what follows belongs to the next reader.
    EXPECT_EQ(cursor.remaining(), 4);
  }
  // A flag of 1 or more makes exactly one route, whatever the command held before.
  testsupport::CommandContent stored;
  stored.route = testsupport::RouteContent{};
  stored.route_flag = 5;
  BinaryCursor cursor = CursorOver(CommandBytes(stored));
  engine::EventCommand command;
  // Three stale routes are put in first, so a reader that appended to the vector instead of
  // replacing its content would end with four.
  command.move_route.resize(3);
  ASSERT_TRUE(command.ReadFrom(cursor));
  EXPECT_EQ(command.move_route.size(), 1u);
}

// Counts that cannot be right refuse the command rather than reading on misaligned.
TEST(EventCommandRead, RefusesNegativeCountsTruncationAndOversizedRoutes) {
  struct Case {
    const char* what;
    testsupport::CommandContent command;
    size_t cut = 0;  // bytes dropped from the end
  };
  std::vector<Case> cases(5);
  cases[0].what = "negative argument count";
  cases[0].command.argument_count = -1;
  cases[0].command.arguments = {};
  cases[1].what = "negative string count";
  cases[1].command.string_count = -3;
  cases[2].what = "route of 65,537 steps";
  cases[2].command.route = testsupport::RouteContent{};
  // Only the count is stored here, with no steps behind it. AcceptsTheLimitAndRefusesOneMore
  // supplies all the steps, so there the limit alone decides.
  cases[2].command.route->stored_count = 65537;
  cases[3].what = "negative route count";
  cases[3].command.route = testsupport::RouteContent{};
  cases[3].command.route->stored_count = -1;
  cases[4].what = "string cut short";
  cases[4].command.strings = {"abcdef"};
  // The text is stored as length 7, "abcdef" and a NUL, followed by the route flag. Dropping five
  // bytes removes the flag, the NUL and "def", so the length promises 7 bytes where 3 remain.
  cases[4].cut = 5;
  for (const Case& c : cases) {
    std::string bytes = CommandBytes(c.command);
    bytes.resize(bytes.size() - c.cut);
    BinaryCursor cursor = CursorOver(bytes);
    engine::EventCommand command;
    EXPECT_FALSE(command.ReadFrom(cursor)) << c.what;
  }
}

TEST(MoveRouteRead, TakesOptionsInStoredOrderAndWritesThemBack) {
  ByteWriter out;
  // Six option bytes and a step count of 0. The file keeps the options in the order 1, 2, 3, 0, 4,
  // 5, so the first byte, 10, belongs in options[1] and the fourth, 13, in options[0].
  out.U8(10).U8(11).U8(12).U8(13).U8(14).U8(15).I32(0);
  BinaryCursor cursor = CursorOver(out.bytes());
  engine::MoveRoute route;
  ASSERT_TRUE(route.ReadFrom(cursor));
  EXPECT_EQ(route.options[0], 13);
  EXPECT_EQ(route.options[1], 10);
  EXPECT_EQ(route.options[2], 11);
  EXPECT_EQ(route.options[3], 12);
  EXPECT_EQ(route.options[4], 14);
  EXPECT_EQ(route.options[5], 15);

  BinaryCursor save;
  // Ten bytes are exactly the six options and the int32 count; WriteTo fills a buffer that must
  // already have its full size.
  save.Attach(std::vector<uint8_t>(10));
  route.WriteTo(save);
  EXPECT_EQ(std::string(save.buffer().begin(), save.buffer().end()), out.bytes());
}

TEST(MoveRouteRead, AcceptsTheLimitAndRefusesOneMore) {
  for (int32_t count : {65536, 65537}) {
    testsupport::RouteContent stored;
    // Each step is really present, so the data never runs out and a refusal of 65,537 can come
    // only from the limit.
    stored.steps.assign(static_cast<size_t>(count), testsupport::MoveStepContent{1, {}, std::nullopt});
    ByteWriter out;
    testsupport::WriteRoute(out, stored);
    BinaryCursor cursor = CursorOver(out.bytes());
    engine::MoveRoute route;
    route.commands.resize(2);
    const bool read = route.ReadFrom(cursor);
    EXPECT_EQ(read, count == 65536);
    // On refusal the two commands from before are still there: the count has to be checked before
    // the vector is resized.
    EXPECT_EQ(route.commands.size(), count == 65536 ? 65536u : 2u);
  }
}

// The save form through the save cursor: measured, written, read back. A text too long for
// the size byte is cut to 254 bytes.
TEST(MoveRouteSave, RoundTripsThroughTheSaveCursorAndCutsLongTexts) {
  engine::MoveRoute route;
  // A value above 127 shows that the option byte survives the round trip unsigned.
  route.options[4] = 0x81;
  route.commands.resize(2);
  route.commands[0].opcode = 40;
  route.commands[0].arguments = {-5, 70000};
  route.commands[0].text = "Actor1.png";
  route.commands[1].opcode = 41;
  route.commands[1].text = std::string(300, 'x');

  BinaryCursor& save = engine::SaveCursor();
  save.Release();
  // In this mode Write only advances position, so the same code that writes the route also tells
  // how large the buffer must be.
  save.measure_only = true;
  ASSERT_TRUE(route.Write());
  const int32_t size = save.position;
  // Options, step count, then two steps of opcode, argument count, arguments, size byte and text
  // with its NUL. "Actor1.png" takes 11 bytes and the cut text 254 + 1, which gives 10 + 22 + 258
  // = 290.
  EXPECT_EQ(size, 6 + 4 + (1 + 1 + 8 + 1 + 11) + (1 + 1 + 1 + 255));
  save.measure_only = false;
  save.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  ASSERT_TRUE(route.Write());
  EXPECT_FALSE(save.overrun);
  // The cut text and its NUL fill the last 255 bytes, so the size byte stands just before them, at
  // 290 - 256 = 34.
  EXPECT_EQ(save.data()[size - 256], 255);  // the size byte of the cut text

  // Writing left the cursor at the end of the buffer; reading back starts from the same cursor and
  // must be rewound by hand.
  save.position = 0;
  engine::MoveRoute back;
  ASSERT_TRUE(back.Read(true));
  EXPECT_EQ(back.options[4], 0x81);
  ASSERT_EQ(back.commands.size(), 2u);
  EXPECT_EQ(back.commands[0].arguments, route.commands[0].arguments);
  EXPECT_EQ(back.commands[0].text, "Actor1.png");
  EXPECT_EQ(back.commands[1].text, std::string(254, 'x'));

  // A save image that ends inside the route stops the read and records the overrun.
  save.position = 0;
  // Losing one byte is enough: it is the NUL of the second text, whose size byte still says 255.
  save.buffer().resize(static_cast<size_t>(size - 1));
  EXPECT_FALSE(back.Read(true));
  EXPECT_TRUE(save.overrun);
  // The cursor is shared by the whole process, so the shortened buffer and the overrun flag must
  // not reach a later test.
  save.Release();
}

TEST(CommandList, MarksTheEndAndRefusesEmptyLists) {
  ByteWriter out;
  testsupport::CommandContent one_argument;
  one_argument.arguments = {150};
  testsupport::CommandContent no_arguments;
  // The last command is stored with no arguments at all, yet must come back with one, kEndOfList,
  // so code that walks the list can look at its first argument.
  no_arguments.arguments = {};
  testsupport::WriteCommandList(out, {one_argument, no_arguments}, 65001);
  BinaryCursor cursor = CursorOver(out.bytes());
  std::vector<engine::EventCommand> list;
  ASSERT_TRUE(engine::ReadCommandList(cursor, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].arguments, std::vector<int32_t>{150});
  EXPECT_EQ(list[1].arguments, std::vector<int32_t>{engine::kEndOfList});

  // A list needs at least one command, its end mark, so a count of 0 is refused just like a
  // negative one.
  for (int32_t count : {0, -1}) {
    ByteWriter empty;
    testsupport::WriteCommandList(empty, {}, 65001, count);
    BinaryCursor at = CursorOver(empty.bytes());
    list.assign(3, engine::EventCommand());
    EXPECT_FALSE(engine::ReadCommandList(at, list)) << count;
  }
}

// ConditionsHold reads its operands through a fake variable store.
class PageConditions : public testing::Test {
 protected:
  // An id set in values gives that value, another id below 1,000,000 gives itself, as a plain
  // number, and the rest give 0. Every id asked for is recorded in order, after any remapping.
  PageConditions() {
    records.read_variable = [this](int32_t id) {
      read_ids.push_back(id);
      auto found = values.find(id);
      if (found != values.end()) return found->second;
      return id < 1000000 ? id : 0;
    };
  }

  // The flag byte holds the operator in its upper four bits and the on switch in bit 0: operator 6
  // becomes 0x61. The index i runs from 0 to 3.
  void Enable(int i, int op, int32_t variable, int32_t value) {
    page.condition_flags[i] = static_cast<uint8_t>(op << 4 | 1);
    page.condition_variables[i] = variable;
    page.condition_values[i] = value;
  }

  engine::EventPage page;
  testsupport::ScriptedRecordNeighbours records;
  std::map<int32_t, int32_t> values;
  std::vector<int32_t> read_ids;
};

TEST_F(PageConditions, ComparesByEachOperator) {
  struct Case {
    int op;
    int32_t x, y;
    bool holds;
  };
  // The operators 0 to 5 are >, >=, ==, <=, < and !=. Operator 6 asks whether all bits of y are
  // set in x: 13 & 5 is 5 and holds, 4 & 5 is 4 and does not. From 7 up nothing holds, not even
  // equal values. The last row shows that the comparison is signed.
  const Case cases[] = {
      {0, 5, 4, true},  {0, 4, 4, false}, {1, 4, 4, true},   {1, 3, 4, false}, {2, 4, 4, true},
      {2, 5, 4, false}, {3, 4, 4, true},  {3, 5, 4, false},  {4, 3, 4, true},  {4, 4, 4, false},
      {5, 3, 4, true},  {5, 4, 4, false}, {6, 7, 5, true},   {6, 13, 5, true}, {6, 4, 5, false},
      {7, 4, 4, false}, {15, 4, 4, false}, {0, -1, -2, true}};
  for (const Case& c : cases) {
    values[2000010] = c.x;
    Enable(0, c.op, 2000010, c.y);
    EXPECT_EQ(page.ConditionsHold(0), c.holds) << "op " << c.op << " x " << c.x << " y " << c.y;
  }
}

TEST_F(PageConditions, StopsAtTheFirstDisabledCondition) {
  EXPECT_TRUE(page.ConditionsHold(3));
  // With the first condition off, no variable may be read at all.
  EXPECT_TRUE(read_ids.empty());
  // Condition 1 off, condition 2 on and false: the conditions hold.
  Enable(1, 2, 5, 6);
  EXPECT_TRUE(page.ConditionsHold(3));
  // All on, the fourth false.
  Enable(0, 2, 1, 1);
  Enable(1, 2, 2, 2);
  Enable(2, 2, 3, 3);
  Enable(3, 2, 4, 5);
  EXPECT_FALSE(page.ConditionsHold(3));
  // Now 4 == 4 holds as well, so the false result before came from the fourth condition alone.
  page.condition_values[3] = 4;
  EXPECT_TRUE(page.ConditionsHold(3));
}

TEST_F(PageConditions, RemapsSelfVariablesAndFieldsOfTheOwningEvent) {
  struct Case {
    int32_t variable, value;
    int32_t read_left, read_right;
  };
  // For event 7 a remapped id is the base plus 7 * 10 plus the last digit of the stored id:
  // 1,100,004 becomes 1,000,000 + 70 + 4, and 9,190,003 becomes 9,100,000 + 70 + 3. The rows at
  // 1,199,999, 1,200,000 and 9,189,999 mark the edges of the ranges.
  const Case cases[] = {
      {1000004, 1000004, 1000074, 1000004},  // the right side remaps only from 1,100,000
      {1100004, 1100004, 1000074, 1000074},
      {1199999, 1199999, 1000079, 1000079},
      {1200000, 999999, 1200000, 999999},
      {9190003, 9190003, 9100073, 9100073},
      {9199999, 9189999, 9100079, 9189999},
  };
  for (const Case& c : cases) {
    // The ids pile up over calls, so each row starts with an empty record. The result of
    // ConditionsHold is ignored; only the ids and their order, left before right, count.
    read_ids.clear();
    Enable(0, 5, c.variable, c.value);
    page.ConditionsHold(7);
    EXPECT_EQ(read_ids, (std::vector<int32_t>{c.read_left, c.read_right})) << c.variable << " " << c.value;
  }
}

TEST_F(PageConditions, BitTestComparesWithTheStoredValueBeforeRemapping) {
  // Y is read from self variable 1,000,074; the mask is the stored 1,100,004.
  // X AND Y is the mask but not Y itself.
  values[2000000] = 1100004 | 0x10;
  // In hex the mask is 0x10C8E4, X is 0x10C8F4 and Y is 0x10C8E5. X & Y gives 0x10C8E4, so a
  // comparison with Y would fail where the one with the mask holds.
  values[1000074] = 1100004 | 0x01;
  Enable(0, 6, 2000000, 1100004);
  EXPECT_TRUE(page.ConditionsHold(7));
  // Now X & Y is 4, far from the mask, so the condition fails. This proves that Y does come from
  // the remapped variable.
  values[1000074] = 5;
  EXPECT_FALSE(page.ConditionsHold(7));
}

}  // namespace event_data_test

namespace event_data_test {

// Every field of a page in its file form, each stored with a value of its own, lands in its own
// member; the page is followed by a marker byte that the next read finds where it should.
TEST(EventPageRead, EveryFieldOfThePageLandsInItsOwnMember) {
  testsupport::PageContent stored;
  stored.marker = 0xEE;
  // Four different bytes, so a wrong byte order or a shift by one byte changes the value.
  stored.graphic_tile = 0x01020304;
  stored.graphic_file = "Chara/hero.png";
  stored.direction = 8;
  stored.pattern = 2;
  stored.opacity = 128;
  stored.blend = 3;
  stored.trigger = 4;
  // The last flag has bit 0 clear, but its variable and value must be read all the same: a
  // condition that is off still takes its place in the file.
  const uint8_t flags[4] = {0x01, 0x11, 0x21, 0x60};
  const int32_t variables[4] = {2000001, 1000004, 9190003, -5};
  const int32_t values[4] = {7, 1100002, -1, 0x7FFFFFFF};
  for (int i = 0; i < 4; ++i) {
    stored.condition_flags[i] = flags[i];
    stored.condition_variables[i] = variables[i];
    stored.condition_values[i] = values[i];
  }
  stored.route.options[3] = 9;
  stored.route.steps = {{40, {1, -2}, std::nullopt}};
  stored.commands.resize(2);
  stored.commands[0].arguments = {150, 6};
  stored.commands[0].indent = -1;
  // Four bytes, where a new page has three, so the stored length must replace the default one.
  stored.extra_bytes = {5, 6, 7, 8};
  stored.end_marker = 0x7A;
  ByteWriter out;
  testsupport::WritePage(out, stored, 65001);
  out.U8(0x5A);
  BinaryCursor cursor = CursorOver(out.bytes());
  engine::EventPage page;
  ASSERT_TRUE(page.ReadFrom(cursor));

  struct Field {
    const char* name;
    // Wide enough for every member type in the table, signed or unsigned, and printed as a number
    // where a uint8_t would print as a character.
    int64_t read, expected;
  };
  const Field fields[] = {
      {"graphic tile", page.graphic_tile, 0x01020304}, {"direction", page.direction, 8},
      {"pattern", page.pattern, 2},                     {"opacity", page.opacity, 128},
      {"blend", page.blend, 3},                         {"trigger", page.trigger, 4},
      {"flag 1", page.condition_flags[0], 0x01},        {"flag 2", page.condition_flags[1], 0x11},
      {"flag 3", page.condition_flags[2], 0x21},        {"flag 4", page.condition_flags[3], 0x60},
      {"variable 1", page.condition_variables[0], 2000001}, {"variable 2", page.condition_variables[1], 1000004},
      {"variable 3", page.condition_variables[2], 9190003}, {"variable 4", page.condition_variables[3], -5},
      {"value 1", page.condition_values[0], 7},         {"value 2", page.condition_values[1], 1100002},
      {"value 3", page.condition_values[2], -1},        {"value 4", page.condition_values[3], 0x7FFFFFFF},
      {"route option 3", page.move_route.options[3], 9}, {"route steps", static_cast<int64_t>(page.move_route.commands.size()), 1},
      {"step opcode", page.move_route.commands[0].opcode, 40},
      {"command count", page.command_count, 2},         {"commands", static_cast<int64_t>(page.commands.size()), 2},
      {"first code", page.commands[0].code(), 150},     {"first indent", page.commands[0].indent, -1},
      {"last code", page.commands[1].code(), engine::kEndOfList},
  };
  for (const Field& f : fields) EXPECT_EQ(f.read, f.expected) << f.name;
  EXPECT_EQ(page.graphic_file, "Chara/hero.png");
  EXPECT_TRUE(page.wide_graphic_file.empty());
  EXPECT_EQ(page.move_route.commands[0].arguments, (std::vector<int32_t>{1, -2}));
  EXPECT_EQ(page.extra_bytes, (std::vector<uint8_t>{5, 6, 7, 8}));
  uint8_t next = 0;
  ASSERT_TRUE(cursor.ReadByte(next));
  EXPECT_EQ(next, 0x5A);
}

// A new page holds the defaults of the record: no tile, facing down, pattern 1, opaque, normal
// blend, started by the confirm key, conditions off with operator 2, the default route, one new
// command and three zero extra bytes.
TEST(EventPageRead, ANewPageHoldsTheDefaults) {
  const engine::EventPage page;
  EXPECT_EQ(page.graphic_tile, -1);
  EXPECT_TRUE(page.graphic_file.empty());
  EXPECT_EQ(page.direction, 2);
  EXPECT_EQ(page.pattern, 1);
  EXPECT_EQ(page.opacity, 255);
  EXPECT_EQ(page.blend, 0);
  EXPECT_EQ(page.trigger, 0);
  for (int i = 0; i < 4; ++i) {
    // Operator 2 in the upper four bits, bit 0 clear.
    EXPECT_EQ(page.condition_flags[i], 0x20) << i;
    EXPECT_EQ(page.condition_variables[i], 0) << i;
    EXPECT_EQ(page.condition_values[i], 0) << i;
  }
  const uint8_t route_options[6] = {0, 3, 3, 3, 3, 2};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(page.move_route.options[k], route_options[k]) << k;
  EXPECT_TRUE(page.move_route.commands.empty());
  // The count and the vector differ in a new page: command_count is 0 although commands already
  // holds one command.
  EXPECT_EQ(page.command_count, 0);
  ASSERT_EQ(page.commands.size(), 1u);
  EXPECT_EQ(page.commands[0].arguments, std::vector<int32_t>{0});
  EXPECT_EQ(page.commands[0].indent, 0);
  EXPECT_EQ(page.extra_bytes, (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace event_data_test
