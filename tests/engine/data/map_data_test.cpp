/*
 * Writes map files from described content into a temporary folder, reads them with MapData::Load
 * and checks the record, the message boxes and the exit codes that result. The fixture's one
 * record is read over by each Load of a test, so later reads also show whether an earlier map left
 * something behind. Good files are compared field by field; refused files must give false and
 * leave no events. The expected texts are Japanese, which relies on RecordedServices setting the
 * language before the record is built.
 */
#include "engine/data/map_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_location.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/map_writer.h"
#include "tests/support/temp_folder.h"

namespace map_data_test {

using data_test_support::RecordedServices;
using engine::MapData;
using testsupport::MapContent;
using testsupport::MapEventContent;

// Spelled out here and not taken from the message catalogue, so that a changed wording or line end
// makes the tests fail.
const char kDamagedText[] =
    "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。";

class MapFile : public testing::Test {
 protected:
  MapFile() { engine::SetExecutableFolder(folder.path().string()); }
  ~MapFile() override {
    // Both settings are process-wide and would otherwise carry over into the next test.
    engine::SetExecutableFolder("");
    engine::GameCharSet = 1;
  }

  // The file is written under Data/, while MapData::Load gets the name without that prefix because
  // it looks in the data folder itself. A repeated name replaces the file written before.
  bool Load(const MapContent& content, const std::string& name = "MapData/Map001.mps") {
    folder.Write("Data/" + name, testsupport::WriteMap(content));
    return map.Load(name);
  }

  // The damage message carries the name as it was given to Load, without the data folder that the
  // message for a missing file includes.
  std::string DamagedBox(const std::string& name) {
    std::string text = kDamagedText;
    return text.replace(text.find("%s"), 2, name);
  }

  // The order of these members matters: building RecordedServices switches the language to
  // Japanese, and a MapData takes its default name from the language in force when it is built, so
  // services must come before map.
  testsupport::TempFolder folder;
  RecordedServices services;
  MapData map;
};

// The other fields keep the writer's defaults, which include one page with at least one command;
// the tests rely on that when they change pages[0].
MapEventContent Event(int32_t id, const std::string& name) {
  MapEventContent event;
  event.id = id;
  event.name = name;
  return event;
}

TEST_F(MapFile, NewRecordHasDefaultHeaderAndEmptyLayers) {
  EXPECT_EQ(map.header.name, "なし");
  EXPECT_EQ(map.header.width, 20);
  EXPECT_EQ(map.header.height, 15);
  for (const auto& layer : map.layers) {
    // 20 x 15 cells make 300, the last at index 299.
    ASSERT_EQ(layer.size(), 300u);
    EXPECT_EQ(layer[299], engine::kEmptyMapCell);
  }
  EXPECT_EQ(map.FindEventIndex(0), -1);
  // The default name is the catalogue's, in the language in force.
  SetSystemLanguage(kSystemLanguageEnglish);
  // This takes a new record, since the fixture's one got its name when it was built.
  EXPECT_EQ(MapData().header.name, "None");
  // The destructor of RecordedServices restores the services but not the language, so it is set
  // back here.
  SetSystemLanguage(kSystemLanguageJapanese);
}

TEST_F(MapFile, ReadsHeaderThreeLayersColumnByColumnAndEvents) {
  MapContent content;
  content.name = "城下町";
  content.tile_set = 3;
  content.width = 3;
  content.height = 2;
  // Three layers of 3 x 2 cells take 18 values. Numbering them makes each value tell its place in
  // the file: 1000 + layer * 6 + x * 2 + y.
  for (int32_t k = 0; k < 18; ++k) content.cells.push_back(1000 + k);
  MapEventContent event = Event(4, "門番");
  event.x = 7;
  event.y = -1;
  event.extra_bytes = {9, 8};
  event.pages[0].graphic_file = "Chara/guard.png";
  event.pages[0].trigger = 3;
  event.pages[0].route.options[0] = 1;
  event.pages[0].route.steps = {{5, {2}, "se"}};
  event.pages[0].commands.resize(3);
  event.pages[0].commands[0].arguments = {101, 1};
  event.pages[0].commands[0].strings = {"こんにちは"};
  // The last command is written with the single argument 0 and must read back with the code
  // kEndOfList.
  event.pages[0].commands[2].arguments = {0};
  event.pages[0].extra_bytes = {2, 1, 4};
  event.pages.push_back(testsupport::PageContent{});
  event.pages[1].graphic_tile = 40;
  content.events = {event};
  ASSERT_TRUE(Load(content));
  EXPECT_TRUE(services.boxes.empty());

  EXPECT_EQ(map.header.name, "城下町");
  EXPECT_EQ(map.header.tile_set, 3);
  EXPECT_EQ(map.header.event_count, 1);
  ASSERT_EQ(map.layers[0].size(), 6u);
  EXPECT_EQ(map.Cell(0, 0, 0), 1000);
  EXPECT_EQ(map.Cell(0, 0, 1), 1001);  // within a column, row after row
  EXPECT_EQ(map.Cell(0, 1, 0), 1002);
  EXPECT_EQ(map.Cell(1, 0, 0), 1006);
  // Layer 2, column 2, row 1 is 2 * 6 + 2 * 2 + 1 = 17, the last value written.
  EXPECT_EQ(map.Cell(2, 2, 1), 1017);

  ASSERT_EQ(map.events.size(), 1u);
  const engine::MapEventData& read = map.events[0];
  EXPECT_EQ(read.id, 4);
  EXPECT_EQ(read.name, "門番");
  EXPECT_EQ(read.x, 7);
  EXPECT_EQ(read.y, -1);
  EXPECT_EQ(read.page_count, 2);
  EXPECT_EQ(read.extra_bytes, (std::vector<uint8_t>{9, 8}));
  ASSERT_EQ(read.pages.size(), 2u);
  const engine::EventPage& page = read.pages[0];
  EXPECT_EQ(page.graphic_file, "Chara/guard.png");
  EXPECT_EQ(page.trigger, 3);
  EXPECT_EQ(page.move_route.options[0], 1);
  ASSERT_EQ(page.move_route.commands.size(), 1u);
  EXPECT_EQ(page.move_route.commands[0].text, "se");
  EXPECT_EQ(page.command_count, 3);
  ASSERT_EQ(page.commands.size(), 3u);
  EXPECT_EQ(page.commands[0].strings, std::vector<std::string>{"こんにちは"});
  EXPECT_EQ(page.commands[2].code(), engine::kEndOfList);
  EXPECT_EQ(page.extra_bytes, (std::vector<uint8_t>{2, 1, 4}));
  EXPECT_EQ(read.pages[1].graphic_tile, 40);
  // The result is a position in the list, not an id: event 4 is at position 0, and an absent id
  // gives -1.
  EXPECT_EQ(map.FindEventIndex(4), 0);
  EXPECT_EQ(map.FindEventIndex(5), -1);
}

TEST_F(MapFile, NoLayersLeavesEveryCellEmptyAndEventsFollowAtOnce) {
  MapContent content;
  content.width = 4;
  content.height = 3;
  content.events = {Event(1, "a")};
  ASSERT_TRUE(Load(content));
  // The layers still get their full 4 x 3 = 12 cells although the content gave none, so their size
  // keeps matching the header.
  for (const auto& layer : map.layers) EXPECT_EQ(layer, engine::MapLayer(12, engine::kEmptyMapCell));
  ASSERT_EQ(map.events.size(), 1u);
  // The name comes out right only if the reader took no bytes for the absent layers.
  EXPECT_EQ(map.events[0].name, "a");
}

TEST_F(MapFile, KeepsEventsSortedByIdWithEqualIdsInFileOrder) {
  MapContent content;
  // Ids 5, 2, 9, 2 must come out as 2, 2, 5, 9.
  content.events = {Event(5, "five"), Event(2, "two first"), Event(9, "nine"), Event(2, "two second")};
  ASSERT_TRUE(Load(content));
  std::vector<std::string> names;
  for (const auto& event : map.events) names.push_back(event.name);
  EXPECT_EQ(names, (std::vector<std::string>{"two first", "two second", "five", "nine"}));
  // Of several events with the same id, the first one in the file is found.
  EXPECT_EQ(map.FindEventIndex(2), 0);
  EXPECT_EQ(map.FindEventIndex(9), 3);

  // Many events, few ids, stored out of order: each id's events keep the order of the file.
  content.events.clear();
  // The ids run 4, 6, 1, 3, 5, 0, 2 and repeat, which gives each of the seven ids 13 or 14 events.
  // The name holds the event's place in the file, so comparing names below compares file order.
  for (int k = 0; k < 97; ++k) content.events.push_back(Event((k * 37 + 11) % 7, std::to_string(k)));
  ASSERT_TRUE(Load(content));
  ASSERT_EQ(map.events.size(), 97u);
  for (size_t i = 1; i < map.events.size(); ++i) {
    const engine::MapEventData& before = map.events[i - 1];
    const engine::MapEventData& after = map.events[i];
    ASSERT_LE(before.id, after.id) << i;
    if (before.id == after.id) {
      EXPECT_LT(std::stoi(before.name), std::stoi(after.name)) << i;
    }
  }
}

TEST_F(MapFile, PageCountOfZeroOrLessKeepsTheDefaultPage) {
  for (int32_t count : {0, -4}) {
    MapContent content;
    MapEventContent event = Event(3, "empty");
    event.pages.clear();
    // Stored in place of the real number of pages, which lets the file hold a count that no list
    // could have.
    event.stored_page_count = count;
    content.events = {event, Event(4, "next")};
    ASSERT_TRUE(Load(content)) << count;
    ASSERT_EQ(map.events.size(), 2u);
    ASSERT_EQ(map.events[0].pages.size(), 1u);
    EXPECT_EQ(map.events[0].pages[0].graphic_tile, -1);
    ASSERT_EQ(map.events[0].pages[0].commands.size(), 1u);
    // The default page keeps its one default command, without the end mark of a read list.
    EXPECT_EQ(map.events[0].pages[0].commands[0].code(), 0);
    // The next event is read correctly only if no page bytes were taken for the one before it.
    EXPECT_EQ(map.events[1].name, "next");
  }
}

TEST_F(MapFile, ReadsScrambledAndCodePageFilesAndChecksTheSum) {
  engine::GameCharSet = 1;
  // All four pairs of plain or scrambled with UTF-8 (65001) or code page 932 must give the same
  // record, with its texts in UTF-8 whatever the file used.
  for (bool scrambled : {false, true}) {
    for (int code_page : {65001, 932}) {
      MapContent content;
      content.name = "地下迷宮";
      content.scrambled = scrambled;
      content.code_page = code_page;
      content.width = 2;
      content.height = 2;
      content.cells.assign(12, 7);
      content.events = {Event(1, "宝箱")};
      ASSERT_TRUE(Load(content)) << scrambled << code_page;
      EXPECT_EQ(map.header.name, "地下迷宮");
      ASSERT_EQ(map.events.size(), 1u);
      EXPECT_EQ(map.events[0].name, "宝箱");
      EXPECT_EQ(map.Cell(2, 1, 1), 7);
    }
  }
  EXPECT_TRUE(services.reports.empty());
  EXPECT_TRUE(services.exit_codes.empty());

  // A plain file that carries seeds is read as it is and sum-checked: a wrong sum ends the game.
  MapContent seeded;
  seeded.seeds_when_plain = true;
  ASSERT_TRUE(Load(seeded));
  EXPECT_TRUE(services.exit_codes.empty());
  seeded.wrong_sum = true;
  // The result is left unchecked: the recorded EndProcess only notes the code and returns, so the
  // reader goes on here where the program would have ended. The second file name keeps the renamed
  // file apart from the good one.
  Load(seeded, "MapData/Map002.mps");
  EXPECT_EQ(services.exit_codes, std::vector<int>{1});
  EXPECT_FALSE(folder.Read("Data/MapData/Map002.mps.broken").empty());
}

// Any one non-zero seed byte of the three asks for the sum check; only three zero seeds skip it.
TEST_F(MapFile, EachSeedByteAloneAsksForTheSumCheck) {
  struct Case {
    const char* name;
    uint8_t seeds[3];
    // Stands for two results that must agree: exit code 1 together with a renamed file, or neither
    // of them.
    bool checked;
  };
  const Case cases[] = {
      {"no seeds", {0, 0, 0}, false},
      {"seed of pass 1", {0x41, 0, 0}, true},
      {"seed of pass 2", {0, 0x07, 0}, true},
      {"seed of pass 3", {0, 0, 0xB3}, true},
  };
  for (const Case& c : cases) {
    services.exit_codes.clear();
    MapContent content;
    content.seeds_when_plain = true;
    // The sum is wrong in every case, so an exit code shows that the check ran and its absence
    // that it was skipped.
    content.wrong_sum = true;
    std::copy(std::begin(c.seeds), std::end(c.seeds), content.seeds);
    // Each case has its own file, so a .broken file can only come from that case's load, and a
    // rename finds the name with that ending still free.
    const std::string name = std::string("MapData/") + c.name + ".mps";
    Load(content, name);
    EXPECT_EQ(services.exit_codes, c.checked ? std::vector<int>{1} : std::vector<int>{}) << c.name;
    EXPECT_EQ(std::filesystem::exists(folder.path() / "Data" / (name + ".broken")), c.checked) << c.name;
  }
}

TEST_F(MapFile, MissingFileAndMissingNameAreShownAndKeepTheRecord) {
  // A mark in the record: finding it again at the end shows that these two failures return without
  // the reset that a damaged file causes.
  map.header.tile_set = 6;
  EXPECT_FALSE(map.Load("MapData/none.mps"));
  EXPECT_FALSE(map.Load(""));
  ASSERT_EQ(services.boxes.size(), 2u);
  EXPECT_EQ(services.boxes[0].text, "マップファイル " + engine::DataFolderPath() + "MapData/none.mps がありません");
  EXPECT_EQ(services.boxes[0].caption, "読み込みエラー");
  EXPECT_EQ(services.boxes[1].text, "マップファイル名が設定されていないマップに移動しようとしました。");
  // Both of these boxes offer OK and Cancel, while the one for a damaged file offers OK alone.
  for (const auto& box : services.boxes) EXPECT_EQ(box.buttons, engine::kMessageBoxOkCancel);
  EXPECT_EQ(services.boxes[1].caption, "読み込みエラー");
  EXPECT_EQ(map.header.tile_set, 6);
}

// Damaged files are refused with the map message and leave the record reset.
TEST_F(MapFile, RefusesDamagedFiles) {
  struct Case {
    const char* what;
    MapContent content;
    // Bytes taken off the end of the written file. A value at or above the file's size keeps its
    // first 25 bytes instead.
    size_t cut = 0;
  };
  std::vector<Case> cases;
  // The returned reference points into the last element of cases and may dangle once the next call
  // grows the vector, so each one must be used up before add is called again.
  auto add = [&](const char* what) -> MapContent& {
    cases.push_back({what, MapContent{}, 0});
    cases.back().content.events = {Event(1, "x")};
    return cases.back().content;
  };
  add("format letter").format_letter = 'g';
  add("negative width").width = -1;
  add("negative event count").stored_event_count = -2;
  add("more events than stored").stored_event_count = 3;
  {
    // The product is 10,000,000,000 cells, beyond 32 bits. Cut to 32 bits it would be
    // 1,410,065,408, still positive, so a test for a negative cell count alone would not notice
    // the overflow.
    MapContent& c = add("huge map");
    c.width = 100000;
    c.height = 100000;
  }
  {
    MapContent& c = add("layers cut short");
    c.width = 2;
    c.height = 2;
    c.cells.assign(12, 1);
    c.events.clear();
    // Without events only the end byte follows the layers, so a cut of 8 reaches into the cells of
    // the last layer.
    cases.back().cut = 8;
  }
  {
    MapContent& c = add("page without commands");
    // An empty command list counts as damage, whereas an event without pages is accepted and gets
    // the default page.
    c.events[0].pages[0].commands.clear();
  }
  {
    MapContent& c = add("route count over the limit");
    c.events[0].pages[0].route.stored_count = 70000;
  }
  {
    MapContent& c = add("negative string count");
    c.events[0].pages[0].commands[0].string_count = -1;
  }
  // All the content is there and only the last byte is missing, which is still enough to refuse
  // the map.
  add("no end byte");
  cases.back().cut = 1;
  add("header only");
  cases.back().cut = 10000;

  for (const Case& c : cases) {
    services.boxes.clear();
    std::string bytes = testsupport::WriteMap(c.content);
    bytes.resize(c.cut >= bytes.size() ? 25 : bytes.size() - c.cut);
    folder.Write("Data/MapData/bad.mps", bytes);
    // Leftovers of an earlier map: the width of 20 and the empty event list expected below then
    // prove that the refusal reset them.
    map.header.width = 77;
    map.events.resize(2);
    EXPECT_FALSE(map.Load("MapData/bad.mps")) << c.what;
    ASSERT_EQ(services.boxes.size(), 1u) << c.what;
    EXPECT_EQ(services.boxes[0].text, DamagedBox("MapData/bad.mps")) << c.what;
    EXPECT_EQ(services.boxes[0].caption, "マップ移動エラー");
    EXPECT_EQ(services.boxes[0].buttons, engine::kMessageBoxOk);
    EXPECT_EQ(map.header.width, 20) << c.what;
    EXPECT_TRUE(map.events.empty()) << c.what;
    // The layer has no cells although the width is back at its default of 20. After a refused load
    // the header therefore does not describe the layers, unlike in a new record, whose layers hold
    // 300 cells each.
    EXPECT_TRUE(map.layers[0].empty()) << c.what;
  }
}

// The map's name and its events' names are read into work areas of 512 bytes: a stored length
// above 512, or a text that takes 512 bytes or more once converted (no room for its terminating
// zero), is a damaged map; 511 bytes fit. A page's graphic file has no such area and is read
// whole.
TEST_F(MapFile, NamesBeyondTheirWorkAreaMakeTheMapDamaged) {
  struct Case {
    const char* what;
    std::string map_name;
    std::string event_name;
    int code_page;
    bool read;
  };
  // 170 of these take 340 bytes in code page 932 and 510 in UTF-8; 171 take 342 and 513. The
  // stored length is far below 512 both times, so the converted size alone decides.
  const std::string a = "\xE3\x81\x82";  // one character: two bytes in code page 932, three in UTF-8
  auto repeated = [](const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
  };
  // Only one of the two names is long in each case, so a refusal must come from that name.
  const Case cases[] = {
      {"map name of 511 bytes", std::string(511, 'm'), "e", 65001, true},
      {"map name of 512 bytes", std::string(512, 'm'), "e", 65001, false},
      {"event name of 511 bytes", "m", std::string(511, 'e'), 65001, true},
      {"event name of 512 bytes", "m", std::string(512, 'e'), 65001, false},
      {"event name of 1,500 bytes", "m", std::string(1500, 'e'), 65001, false},
      // Two bytes of text and a stored length of 601.
      {"stored length above 512", "m", "ab" + std::string(599, '\0'), 65001, false},
      {"map name converted to 510 bytes", repeated(a, 170), "e", 932, true},
      {"map name converted to 513 bytes", repeated(a, 171), "e", 932, false},
      {"event name converted to 513 bytes", "m", repeated(a, 171), 932, false},
  };
  for (const Case& c : cases) {
    services.boxes.clear();
    MapContent content;
    content.code_page = c.code_page;
    content.name = c.map_name;
    MapEventContent event = Event(3, c.event_name);
    // Present in every case, so each map that is accepted also shows that the limit on names does
    // not apply here.
    event.pages[0].graphic_file = std::string(900, 'g');
    content.events = {event};
    EXPECT_EQ(Load(content), c.read) << c.what;
    if (c.read) {
      EXPECT_TRUE(services.boxes.empty()) << c.what;
      EXPECT_EQ(map.header.name, c.map_name) << c.what;
      ASSERT_EQ(map.events.size(), 1u) << c.what;
      EXPECT_EQ(map.events[0].name, c.event_name) << c.what;
      EXPECT_EQ(map.events[0].pages[0].graphic_file.size(), 900u) << c.what;
    } else {
      ASSERT_EQ(services.boxes.size(), 1u) << c.what;
      EXPECT_EQ(services.boxes[0].text, DamagedBox("MapData/Map001.mps")) << c.what;
      EXPECT_EQ(services.boxes[0].caption, "マップ移動エラー") << c.what;
      EXPECT_TRUE(map.events.empty()) << c.what;
    }
  }
}

// Every field of the events that a map read leaves, as text, so that two records compare whole.
std::string DescribeEvents(const MapData& map) {
  // Wide texts, jump data and places are written as sizes only. That is enough to find leftovers,
  // because the test that compares records puts at least one element in each of them beforehand.
  std::string out;
  // The brackets keep an empty list visible and stop neighbouring lists from running together, so
  // different records cannot give the same text that way.
  auto numbers = [&out](const auto& list) {
    out += "[";
    for (const auto& value : list) out += std::to_string(static_cast<int64_t>(value)) + ",";
    out += "]";
  };
  auto route = [&](const engine::MoveRoute& read) {
    out += " route";
    numbers(read.options);
    for (const engine::MoveCommand& step : read.commands) {
      out += " step" + std::to_string(step.opcode);
      numbers(step.arguments);
      out += "'" + step.text + "'";
    }
  };
  for (const engine::MapEventData& event : map.events) {
    // The stored page count is written beside the pages themselves, so a count that no longer fits
    // its list shows up as a difference.
    out += "\nevent " + std::to_string(event.id) + " '" + event.name + "' " + std::to_string(event.x) + " " +
           std::to_string(event.y) + " pages " + std::to_string(event.page_count) + " wide " +
           std::to_string(event.wide_name.size());
    numbers(event.extra_bytes);
    for (const engine::EventPage& page : event.pages) {
      out += "\n page " + std::to_string(page.graphic_tile) + " '" + page.graphic_file + "' wide " +
             std::to_string(page.wide_graphic_file.size());
      numbers(std::vector<int>{page.direction, page.pattern, page.opacity, page.blend, page.trigger});
      numbers(page.condition_flags);
      numbers(page.condition_variables);
      numbers(page.condition_values);
      route(page.move_route);
      out += " count " + std::to_string(page.command_count);
      numbers(page.extra_bytes);
      for (const engine::EventCommand& command : page.commands) {
        out += "\n  command " + std::to_string(command.indent);
        numbers(command.arguments);
        for (const std::string& text : command.strings) out += " '" + text + "'";
        out += " wide " + std::to_string(command.wide_strings.size()) + " jumps " +
               std::to_string(command.jump_data.size()) + " places " + std::to_string(command.places.size()) +
               " routes " + std::to_string(command.move_route.size());
        for (const engine::MoveRoute& read : command.move_route) route(read);
      }
    }
  }
  return out;
}

// A map of `events` events, each with `pages` pages of `commands` commands; `seed` varies
// every count, text and route so that two such maps differ wherever they can.
MapContent VariedMap(int events, int pages, int commands, int seed) {
  MapContent content;
  for (int e = 0; e < events; ++e) {
    // With the event counts used below the ids are distinct but out of order: 9 events with seed 1
    // begin 1, 8, 6, 4, so sorting has work to do. With no events the loop body, and so the modulo
    // by zero, is never reached.
    MapEventContent event = Event((e * 7 + seed) % events, "ev" + std::to_string(seed * 100 + e));
    event.x = e + seed;
    event.extra_bytes.assign(static_cast<size_t>((e + seed) % 3), static_cast<uint8_t>(seed));
    event.pages.resize(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
      testsupport::PageContent& page = event.pages[static_cast<size_t>(p)];
      page.graphic_file = std::string(static_cast<size_t>((p + seed) % 3) * 12, 'g');
      page.trigger = static_cast<uint8_t>(seed);
      page.condition_variables[1] = seed * 1000 + p;
      if ((e + p + seed) % 2 == 0) page.route.steps = {{44, {seed, p}, "route text " + std::to_string(seed)}};
      page.commands.resize(static_cast<size_t>(commands));
      for (int c = 0; c < commands; ++c) {
        testsupport::CommandContent& command = page.commands[static_cast<size_t>(c)];
        command.arguments.assign(static_cast<size_t>(1 + (c + seed) % 4), 100 + c + seed);
        command.indent = static_cast<int8_t>((c + seed) % 3);
        // Here c and seed are both odd or both even, so an odd seed gives two strings to each
        // chosen command and an even seed one. Seed 1 with six commands fills commands 1, 3 and 5;
        // seed 2 with four fills 0 and 2.
        if ((c + seed) % 2 == 0) command.strings.assign(static_cast<size_t>(1 + c % 2), "text of a command " + std::to_string(seed));
        if ((c + seed) % 3 == 0) {
          testsupport::RouteContent command_route;
          command_route.steps = {{1, {}, std::nullopt}, {7, {c}, "x"}};
          command.route = command_route;
        }
      }
    }
    // For 9 events and seed 1 these are events 2 and 6. They store no pages, so the default page
    // must also replace whatever pages a reused event held.
    if ((e + seed) % 4 == 3) {
      event.pages.clear();
      event.stored_page_count = 0;
    }
    content.events.push_back(event);
  }
  return content;
}

// A record reads the next map over the events, pages, commands and texts of the map it held
// (keeping their memory): what it then holds is what a fresh record reads from the same file,
// whether the map before had more or fewer of each, and nothing of the map before (its
// prepared jump data and places, its routes and wide texts) is left behind.
TEST_F(MapFile, AMapReadOverAnotherEqualsTheSameMapReadFresh) {
  struct Case {
    const char* what;
    MapContent before, after;
  };
  // The seeds differ within each pair, so the contents differ even where the counts are the same.
  const Case cases[] = {
      {"larger before", VariedMap(9, 3, 6, 1), VariedMap(5, 2, 4, 2)},
      {"smaller before", VariedMap(3, 1, 2, 3), VariedMap(8, 3, 7, 4)},
      {"same shape", VariedMap(6, 2, 5, 5), VariedMap(6, 2, 5, 6)},
      {"no events after", VariedMap(4, 2, 3, 7), VariedMap(0, 1, 1, 8)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(c.before, "MapData/Before.mps")) << c.what;
    // Filled by hand in every event, page and command, so that a value that survives the next read
    // gives a size other than zero in the description.
    for (engine::MapEventData& event : map.events) {
      event.wide_name = u"w";
      for (engine::EventPage& page : event.pages) {
        page.wide_graphic_file = u"w";
        for (engine::EventCommand& command : page.commands) {
          command.wide_strings = {u"w"};
          command.jump_data = {1, 2};
          command.places.resize(2);
        }
      }
    }
    ASSERT_TRUE(Load(c.after, "MapData/After.mps")) << c.what;
    // Never loaded before, so it has nothing to leave behind, and it reads the very same file.
    MapData fresh;
    ASSERT_TRUE(fresh.Load("MapData/After.mps")) << c.what;
    EXPECT_EQ(DescribeEvents(map), DescribeEvents(fresh)) << c.what;
    // Guards against two records that agree only because both lost the same events.
    EXPECT_EQ(map.events.size(), c.after.events.size()) << c.what;
  }
}

// A page count far above what the rest of the file can hold is refused without reserving
// room for it.
TEST_F(MapFile, AHugeStoredPageCountIsRefusedAsDamage) {
  MapContent content;
  MapEventContent event = Event(1, "huge");
  // The largest signed 32-bit value, 2,147,483,647, against the one page really in the file.
  // Sizing the page list by it before checking would ask for memory for all those pages.
  event.stored_page_count = 0x7FFFFFFF;
  content.events = {event};
  EXPECT_FALSE(Load(content));
  EXPECT_TRUE(map.events.empty());
}

}  // namespace map_data_test
