#include "engine/data/common_event.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/service_fakes.h"

namespace common_event_test {

using data_test_support::RecordedServices;
using engine::CommonEvent;
using engine::CommonEventList;
using testsupport::CommonEventContent;
using testsupport::CommonEventFileContent;

const char kVersionText[] =
    "コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。";

std::string DamagedText(const std::string& path) {
  return "コモンイベントファイル \"" + path + "\"が破損しています。";
}

CommonEventContent Named(const std::string& name, int extensions = 4) {
  CommonEventContent event;
  event.name = name;
  event.extensions = extensions;
  event.text_list = {"a", "b", "c"};
  event.byte_list = {1, 2};
  event.text_table = {{"x"}, {}, {"y", "z"}};
  event.number_table = {{1, 2, 3}};
  event.number_list = {9, 8, 7, 6, 5, 4};
  event.extension2_number = 77;
  event.text_block[99] = "last";
  event.extension3_text = "three";
  event.extension4_text = "four";
  event.return_slot = 12;
  return event;
}

class CommonEventFile : public testing::Test {
 protected:
  CommonEventFile() {
    engine::SetExecutableFolder(folder.path().string());
    engine::SetDataRoot((folder.path() / "Data").string() + "/");
  }
  ~CommonEventFile() override {
    engine::SetExecutableFolder("");
    engine::SetDataRoot("Data/");
  }

  int Load(const CommonEventFileContent& content) {
    folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(content));
    return list.Load("BasicData/CommonEvent.dat");
  }
  std::string Path() const { return engine::DataRoot() + "BasicData/CommonEvent.dat"; }

  testsupport::TempFolder folder;
  RecordedServices services;
  CommonEventList list;
};

TEST_F(CommonEventFile, ReadsEveryPartOfARecord) {
  for (bool scrambled : {false, true}) {
    CommonEventFileContent content;
    content.scrambled = scrambled;
    content.code_page = scrambled ? 932 : 65001;
    CommonEventContent event = Named("回復");
    event.id = 55;
    event.trigger = 0x52;
    event.condition_variable = 1600003;
    event.condition_value = -4;
    event.setting_byte1 = 7;
    event.setting_byte2 = 8;
    event.commands.resize(2);
    event.commands[0].arguments = {121, 5};
    event.setting_bytes = {3};
    event.setting_text = "設定";
    content.events = {Named("最初"), event};
    ASSERT_EQ(Load(content), 1) << scrambled;
    ASSERT_EQ(list.size(), 2);
    const CommonEvent& read = list.events[1];
    EXPECT_EQ(list.events[0].name, "最初");
    EXPECT_EQ(read.id, 1);  // the position, not the stored 55
    EXPECT_EQ(read.name, "回復");
    EXPECT_EQ(read.trigger, 0x52);
    EXPECT_EQ(read.condition_variable, 1600003);
    EXPECT_EQ(read.condition_value, -4);
    EXPECT_EQ(read.setting_byte1, 7);
    EXPECT_EQ(read.setting_byte2, 8);
    ASSERT_EQ(read.commands.size(), 2u);
    EXPECT_EQ(read.commands[0].arguments, (std::vector<int32_t>{121, 5}));
    EXPECT_EQ(read.commands[1].code(), engine::kEndOfList);
    EXPECT_EQ(read.setting_bytes, std::vector<uint8_t>{3});
    EXPECT_EQ(read.setting_text, "設定");
    std::vector<std::string> texts = {"a", "b", "c"};
    texts.resize(11);
    EXPECT_EQ(read.text_list, texts);  // 3 read, 8 left empty
    EXPECT_EQ(read.byte_list, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(read.text_table.size(), 10u);
    EXPECT_EQ(read.text_table[2], (std::vector<std::string>{"y", "z"}));
    ASSERT_EQ(read.number_table.size(), 10u);
    EXPECT_EQ(read.number_table[0], (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(read.number_list, (std::vector<int32_t>{9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(read.extension2_number, 77);
    ASSERT_EQ(read.text_block.size(), 100u);
    EXPECT_EQ(read.text_block[99], "last");
    EXPECT_EQ(read.extension3_text, "three");
    EXPECT_EQ(read.extension4_text, "four");
    EXPECT_EQ(read.return_slot, 12);
  }
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_TRUE(services.exit_codes.empty());
}

// Each end marker stops the record there; the fields of later parts keep their defaults.
TEST_F(CommonEventFile, EndsTheRecordAtEachExtensionMarker) {
  for (int extensions = 0; extensions <= 4; ++extensions) {
    CommonEventFileContent content;
    content.events = {Named("e", extensions), Named("next")};
    ASSERT_EQ(Load(content), 1) << extensions;
    const CommonEvent& read = list.events[0];
    SCOPED_TRACE(extensions);
    EXPECT_EQ(read.text_list.size(), 11u);
    EXPECT_EQ(read.text_list[0], extensions >= 1 ? "a" : "");
    EXPECT_EQ(read.byte_list.size(), extensions >= 1 ? 2u : 10u);
    EXPECT_EQ(read.number_list.size(), extensions >= 1 ? 6u : 5u);
    EXPECT_EQ(read.extension2_number, extensions >= 2 ? 77 : 0);
    EXPECT_EQ(read.text_block.size(), 100u);
    EXPECT_EQ(read.text_block[99], extensions >= 2 ? "last" : "");
    EXPECT_EQ(read.extension3_text, extensions >= 3 ? "three" : "");
    EXPECT_EQ(read.extension4_text, extensions >= 4 ? "four" : "");
    EXPECT_EQ(read.return_slot, extensions >= 4 ? 12 : -1);
    EXPECT_EQ(list.events[1].name, "next");
  }
  EXPECT_TRUE(services.boxes.empty());
}

// A text list stored with 15 entries holds 15; a zero setting-byte count has no setting text.
TEST_F(CommonEventFile, GrowsListsToTheStoredCountAndSkipsAnAbsentSettingText) {
  CommonEventFileContent content;
  CommonEventContent event = Named("e", 1);
  event.text_list.assign(15, "t");
  event.number_list = {4, 5};
  event.setting_bytes = {};
  event.setting_text = "never written";
  content.events = {event};
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(list.events[0].text_list, std::vector<std::string>(15, "t"));
  EXPECT_EQ(list.events[0].number_list, (std::vector<int32_t>{4, 5, 0, 0, 0}));
  EXPECT_EQ(list.events[0].setting_text, "");
  EXPECT_TRUE(list.events[0].setting_bytes.empty());
}

// Unknown marker values show the version message and then read on (after the basic part) or
// end the record (after an extension).
TEST_F(CommonEventFile, UnknownMarkersShowTheVersionMessage) {
  struct Case {
    int index;
    uint8_t value;
    int extensions;
    bool ext1_read, ext2_read;
  };
  // A marker that ends the record is the last byte the writer writes for it.
  const Case cases[] = {{0, 0x77, 4, true, true}, {1, 0x91, 1, true, false}, {2, 0x92, 2, true, true},
                        {3, 0x77, 3, true, true},  {3, 0x93, 3, true, true},
                        {4, 0x00, 4, true, true}, {4, 0x93, 4, true, true}};
  for (const Case& c : cases) {
    services.boxes.clear();
    CommonEventFileContent content;
    CommonEventContent event = Named("e", c.extensions);
    event.markers[c.index] = c.value;
    content.events = {event, Named("next")};
    ASSERT_EQ(Load(content), 1) << c.index;
    ASSERT_EQ(services.boxes.size(), 1u) << c.index;
    EXPECT_EQ(services.boxes[0].text, kVersionText);
    EXPECT_EQ(services.boxes[0].caption, "読み込み失敗");
    EXPECT_EQ(list.events[0].text_list[0], c.ext1_read ? "a" : "");
    EXPECT_EQ(list.events[0].extension2_number, c.ext2_read ? 77 : 0) << c.index;
    // Only a marker after the basic part reads on (through the four extensions here).
    EXPECT_EQ(list.events[0].extension4_text, c.index == 0 || c.index == 4 ? "four" : "") << c.index;
    EXPECT_EQ(list.events[1].name, "next") << c.index;
  }
}

// The damaged record keeps what was read of it: the fields before the damage; a command list
// cut short leaves the default one in place.
TEST_F(CommonEventFile, DamagedRecordIsShownAndLeavesTheRestDefault) {
  struct Case {
    const char* what;
    void (*damage)(CommonEventContent&);
    const char* kept_name;
    int32_t last_code;  // of the kept command list: the end code when it was read whole
    int32_t kept_extension2_number;  // read only when marker 2 announced extension 2
  };
  const Case cases[] = {
      {"start marker 0", [](CommonEventContent& e) { e.start_marker = 0; }, "", 0, 0},
      {"no commands", [](CommonEventContent& e) { e.commands.clear(); }, "bad", 0, 0},
      {"negative command count", [](CommonEventContent& e) { e.stored_command_count = -5; }, "bad", 0, 0},
      {"marker 1 is 0", [](CommonEventContent& e) { e.markers[0] = 0; }, "bad", -1, 0},
      {"marker 3 is 0", [](CommonEventContent& e) { e.markers[2] = 0; }, "bad", -1, 77},
      {"route over the limit",
       [](CommonEventContent& e) {
         e.commands[0].route = testsupport::RouteContent{};
         e.commands[0].route->stored_count = 65537;
       },
       "bad", 0, 0},
  };
  for (const Case& c : cases) {
    services.boxes.clear();
    CommonEventFileContent content;
    CommonEventContent bad = Named("bad");
    c.damage(bad);
    content.events = {Named("good"), bad, Named("after")};
    EXPECT_EQ(Load(content), 0) << c.what;
    ASSERT_EQ(services.boxes.size(), 1u) << c.what;
    EXPECT_EQ(services.boxes[0].text, DamagedText(Path())) << c.what;
    EXPECT_EQ(services.boxes[0].caption, "Error");
    ASSERT_EQ(list.size(), 3) << c.what;
    EXPECT_EQ(list.events[0].name, "good");
    EXPECT_EQ(list.events[1].name, c.kept_name) << c.what;
    ASSERT_EQ(list.events[1].commands.size(), 1u) << c.what;
    EXPECT_EQ(list.events[1].commands.back().code(), c.last_code) << c.what;
    EXPECT_EQ(list.events[1].extension2_number, c.kept_extension2_number) << c.what;
    EXPECT_EQ(list.events[1].return_slot, -1) << c.what;
    EXPECT_EQ(list.events[1].id, 1);
    EXPECT_EQ(list.events[2].name, "");
    EXPECT_EQ(list.events[2].return_slot, -1);
  }
}

// Every text of a record is read into a work area of 512 bytes: whichever text it is, 511
// bytes fit and 512 (no room left for the terminating zero) make the record damaged. In code
// page 932 the text's converted length counts: 170 two-byte characters are 510 bytes of UTF-8,
// 171 are 513.
TEST_F(CommonEventFile, TextsBeyondTheirWorkAreaMakeTheRecordDamaged) {
  struct Case {
    const char* what;
    void (*set)(CommonEventContent&, const std::string&);
  };
  const Case cases[] = {
      {"name", [](CommonEventContent& e, const std::string& t) { e.name = t; }},
      {"setting text",
       [](CommonEventContent& e, const std::string& t) {
         e.setting_bytes = {1, 2, 3};
         e.setting_text = t;
       }},
      {"text list", [](CommonEventContent& e, const std::string& t) { e.text_list[1] = t; }},
      {"text table", [](CommonEventContent& e, const std::string& t) { e.text_table[2][1] = t; }},
      {"text block", [](CommonEventContent& e, const std::string& t) { e.text_block[37] = t; }},
      {"extension 3 text", [](CommonEventContent& e, const std::string& t) { e.extension3_text = t; }},
      {"extension 4 text", [](CommonEventContent& e, const std::string& t) { e.extension4_text = t; }},
  };
  std::string kana_510, kana_513;
  for (int i = 0; i < 170; ++i) kana_510 += "\xE3\x81\x82";
  kana_513 = kana_510 + "\xE3\x81\x82";
  struct Length {
    std::string text;
    int code_page;
    bool fits;
  };
  const Length lengths[] = {{std::string(511, 't'), 65001, true},
                            {std::string(512, 't'), 65001, false},
                            {kana_510, 932, true},
                            {kana_513, 932, false}};
  for (const Case& c : cases) {
    for (const Length& length : lengths) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(length.text.size()) + " bytes");
      services.boxes.clear();
      CommonEventContent event = Named("long");
      c.set(event, length.text);
      CommonEventFileContent content;
      content.code_page = length.code_page;
      content.events = {Named("good"), event};
      EXPECT_EQ(Load(content), length.fits ? 1 : 0);
      if (length.fits) {
        EXPECT_TRUE(services.boxes.empty());
      } else {
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].text, DamagedText(Path()));
      }
    }
  }
}

// A bad format or end byte, a count the file cannot hold and a cut file are shown too.
TEST_F(CommonEventFile, RefusesBadFormatEndByteCountAndCutFiles) {
  CommonEventFileContent bad_format;
  bad_format.format = 0x91;
  CommonEventFileContent bad_end;
  bad_end.end = 0x91;
  CommonEventFileContent negative;
  negative.stored_count = -1;
  CommonEventFileContent huge;
  huge.stored_count = 1 << 30;
  for (const auto* content : {&bad_format, &bad_end, &negative, &huge}) EXPECT_EQ(Load(*content), 0);

  CommonEventFileContent whole;
  whole.events = {Named("a"), Named("b")};
  const std::string bytes = testsupport::WriteCommonEventFile(whole);
  for (size_t keep : {size_t{0}, size_t{10}, size_t{14}, bytes.size() / 2, bytes.size() - 1}) {
    folder.Write("Data/BasicData/CommonEvent.dat", bytes.substr(0, keep));
    EXPECT_EQ(list.Load("BasicData/CommonEvent.dat"), 0) << keep;
  }
  ASSERT_EQ(services.boxes.size(), 9u);
  for (const auto& box : services.boxes) EXPECT_EQ(box.text, DamagedText(Path()));

  // Accepted format bytes.
  for (uint8_t format : {0x8F, 0x90, 0xC9}) {
    CommonEventFileContent content;
    content.format = format;
    content.end = 0x8F;
    EXPECT_EQ(Load(content), 1) << int(format);
  }
}

// A game has at most 10,000 common events. A file that promises more is refused before anything
// is read, however many bytes back the promise, so the list never holds more records than that:
// each takes some 5 KB even when its file form takes a few dozen bytes. Up to the bound, a
// damaged record still leaves the records after it at their defaults.
TEST_F(CommonEventFile, HoldsAtMostTenThousandCommonEvents) {
  // The smallest whole record: no extension, one command, no setting bytes.
  CommonEventContent small;
  small.name = "whole";
  small.extensions = 0;
  small.text_block.clear();
  // Zero bytes past the written records: each would start a record with the damage marker 0,
  // and 37 of them are the least a record takes, so the promised count passes the size check.
  constexpr size_t kLeastRecordBytes = 37;
  struct Case {
    const char* what;
    int32_t whole_records;
    int32_t promised;
    int expected_result;
    int32_t expected_size;  // the list held 1 record before
  };
  const Case cases[] = {
      {"the most a game has, all whole", 10000, 10000, 1, 10000},
      {"one more than a game can have", 10001, 10001, 0, 1},
      {"a count far beyond the one record written", 1, 20001, 0, 1},
      {"damaged below the bound", 1, 9999, 0, 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.boxes.clear();
    list.Resize(1);
    list.events[0].name = "before";
    CommonEventFileContent content;
    content.events.assign(static_cast<size_t>(c.whole_records), small);
    content.events[0].name = "first";
    content.stored_count = c.promised;
    std::string bytes = testsupport::WriteCommonEventFile(content);
    if (c.whole_records < c.promised) bytes += std::string(static_cast<size_t>(c.promised) * kLeastRecordBytes, '\0');
    folder.Write("Data/BasicData/CommonEvent.dat", bytes);
    EXPECT_EQ(list.Load("BasicData/CommonEvent.dat"), c.expected_result);
    EXPECT_EQ(list.size(), c.expected_size);
    if (list.size() != c.expected_size) continue;
    if (c.expected_result == 1) {
      EXPECT_TRUE(services.boxes.empty());
    } else {
      ASSERT_EQ(services.boxes.size(), 1u);
      EXPECT_EQ(services.boxes[0].text, DamagedText(Path()));
    }
    if (c.expected_size == 1) {
      EXPECT_EQ(list.events[0].name, "before");
      continue;
    }
    EXPECT_EQ(list.events[0].name, "first");
    const CommonEvent& last = list.events.back();
    EXPECT_EQ(last.id, c.expected_size - 1);
    EXPECT_EQ(last.name, c.whole_records == c.promised ? "whole" : "");  // read, or at its default
    EXPECT_EQ(last.text_block.size(), 100u);
  }
}

TEST_F(CommonEventFile, MissingFileIsShown) {
  EXPECT_EQ(list.Load("BasicData/CommonEvent.dat"), 0);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].text, "コモンイベントデータの読み込みに失敗しました");
  EXPECT_EQ(services.boxes[0].caption, "読み込みエラー");
}

TEST_F(CommonEventFile, WrongSumEndsTheGame) {
  CommonEventFileContent content;
  content.scrambled = true;
  content.events = {Named("a")};
  std::string bytes = testsupport::WriteCommonEventFile(content);
  bytes[2] = static_cast<char>(bytes[2] + 1);
  folder.Write("Data/BasicData/CommonEvent.dat", bytes);
  list.Load("BasicData/CommonEvent.dat");
  EXPECT_EQ(services.exit_codes, std::vector<int>{1});
}

TEST(CommonEventListResize, NumbersRecordsAndKeepsTheirAddresses) {
  CommonEventList list;
  list.Resize(3);
  const CommonEvent* first = &list.events[0];
  list.Resize(1000);
  EXPECT_EQ(first, &list.events[0]);
  EXPECT_EQ(list.events[999].id, 999);
  list.Resize(2);
  EXPECT_EQ(list.size(), 2);
}

// ".common" files in both magics.
class CommonFile : public testing::Test {
 protected:
  ~CommonFile() override { engine::GameCharSet = 1; }
  std::string Write(const std::string& bytes) { return folder.Write("Events/x.common", bytes).string(); }
  testsupport::TempFolder folder;
  RecordedServices services;
};

TEST_F(CommonFile, ReadsBothMagicsFromTheFirstNumberOn) {
  for (int code_page : {65001, 932}) {
    CommonEventList list;
    list.Resize(10);
    list.events[3].name = "kept";
    const std::string path = Write(testsupport::WriteCommonFile({Named("宿屋"), Named("商店")}, code_page));
    EXPECT_EQ(engine::LoadCommonEventFile(path, 50, list), 2) << code_page;
    ASSERT_EQ(list.size(), 52);
    EXPECT_EQ(list.events[3].name, "kept");
    EXPECT_EQ(list.events[30].name, "");
    EXPECT_EQ(list.events[30].id, 30);
    EXPECT_EQ(list.events[50].name, "宿屋");
    EXPECT_EQ(list.events[50].id, 50);
    EXPECT_EQ(list.events[51].name, "商店");
    EXPECT_EQ(list.events[51].return_slot, 12);
    // Into the middle of a longer list: the list keeps its size.
    EXPECT_EQ(engine::LoadCommonEventFile(path, 1, list), 2);
    EXPECT_EQ(list.size(), 52);
    EXPECT_EQ(list.events[2].name, "商店");
  }
  EXPECT_TRUE(services.reports.empty());
}

TEST_F(CommonFile, RefusesMissingForeignAndDamagedFiles) {
  CommonEventList list;
  list.Resize(4);
  EXPECT_EQ(engine::LoadCommonEventFile((folder.path() / "none.common").string(), 0, list), -1);
  std::string bytes = testsupport::WriteCommonFile({Named("a")}, 65001);
  bytes[0] = 0x6E;
  EXPECT_EQ(engine::LoadCommonEventFile(Write(bytes), 0, list), -1);
  EXPECT_TRUE(services.reports.empty());

  // Damage is reported and leaves the list as it was.
  CommonEventContent bad = Named("bad");
  bad.commands.clear();
  const std::string damaged[] = {
      testsupport::WriteCommonFile({Named("a"), bad}, 65001),
      testsupport::WriteCommonFile({Named("a")}, 65001, 1000),  // more than the bytes left hold
      testsupport::WriteCommonFile({Named("a")}, 65001, -1),
      testsupport::WriteCommonFile({Named("a")}, 65001).substr(0, 40),
      // A name longer than its work area.
      testsupport::WriteCommonFile({Named("a"), Named(std::string(512, 'n'))}, 65001),
  };
  for (const std::string& file : damaged) {
    const std::string path = Write(file);
    EXPECT_EQ(engine::LoadCommonEventFile(path, 2, list), -1);
    ASSERT_FALSE(services.reports.empty());
    EXPECT_EQ(services.reports.back(), DamagedText(path));
    EXPECT_EQ(services.details.back(), "location");
  }
  EXPECT_EQ(services.reports.size(), 5u);
  EXPECT_EQ(list.size(), 4);
  EXPECT_EQ(list.events[2].name, "");
}

// A ".common" insert may take the list up to 10,000 common events and no further.
TEST_F(CommonFile, InsertsUpToTenThousandCommonEvents) {
  const std::string path = Write(testsupport::WriteCommonFile({Named("a"), Named("b")}, 65001));
  CommonEventList list;
  list.Resize(9998);
  EXPECT_EQ(engine::LoadCommonEventFile(path, 9998, list), 2);
  EXPECT_EQ(list.size(), 10000);
  EXPECT_EQ(list.events[9999].name, "b");
  EXPECT_TRUE(services.reports.empty());

  list.Resize(9999);
  EXPECT_EQ(engine::LoadCommonEventFile(path, 9999, list), -1);
  EXPECT_EQ(list.size(), 9999);
  EXPECT_EQ(list.events[9998].name, "a");  // from the first insert, left as it was
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], DamagedText(path));
}

// The parallel upkeep against a fake variable store and a fake interpreter.
class ParallelCommonEvents : public testing::Test {
 protected:
  ParallelCommonEvents() {
    engine::GetCommonEventList().Resize(30);
    records.read_variable = [this](int32_t id) {
      read_ids.push_back(id);
      return values[id];
    };
    records.make_parallel = [this] {
      ++made;
      return FakeInterpreter();
    };
  }

  // A handle that stands for an interpreter; nothing reads through it.
  static engine::InterpreterHandle FakeInterpreter() {
    auto token = std::make_shared<int>(0);
    return engine::InterpreterHandle(token, reinterpret_cast<engine::EventInterpreter*>(token.get()));
  }

  CommonEvent& Event(int number) { return engine::GetCommonEventList().events[static_cast<size_t>(number)]; }

  testsupport::ScriptedRecordNeighbours records;
  std::map<int32_t, int32_t> values;
  std::vector<int32_t> read_ids;
  int made = 0;
};

TEST_F(ParallelCommonEvents, KeepsTheInterpreterWhileTheConditionHolds) {
  Event(21).trigger = 0x22;  // parallel while variable = value
  Event(21).condition_variable = 1600007;
  Event(21).condition_value = 4;
  values[15002107] = 4;
  engine::ParallelCommonEvent entry;
  entry.number = 21;
  engine::UpdateParallelCommonEvent(entry);
  ASSERT_EQ(entry.interpreter.size(), 1u);
  const engine::EventInterpreter* first = entry.interpreter[0].get();
  engine::UpdateParallelCommonEvent(entry);
  ASSERT_EQ(entry.interpreter.size(), 1u);
  EXPECT_EQ(entry.interpreter[0].get(), first);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(read_ids, (std::vector<int32_t>{15002107, 15002107}));
  values[15002107] = 5;
  engine::UpdateParallelCommonEvent(entry);
  EXPECT_TRUE(entry.interpreter.empty());

  // Every id from 1,600,000 to 1,699,999 names this event's self variable of its last two digits;
  // the ids beside the range are read as they are.
  for (const auto& [condition, read] : std::vector<std::pair<int32_t, int32_t>>{
           {1600000, 15002100}, {1650007, 15002107}, {1699999, 15002199}, {1599999, 1599999},
           {1700000, 1700000}}) {
    read_ids.clear();
    Event(21).condition_variable = condition;
    engine::ParallelCommonEvent other;
    other.number = 21;
    engine::UpdateParallelCommonEvent(other);
    EXPECT_EQ(read_ids, std::vector<int32_t>{read}) << condition;
  }
}

TEST_F(ParallelCommonEvents, RunsByStartKindAndOperator) {
  struct Case {
    uint8_t trigger;
    int32_t x, y;
    bool runs;
  };
  const Case cases[] = {{0x03, 0, 1, true},  {0x73, 0, 1, true},  {0x00, 0, 0, false}, {0x01, 0, 0, false},
                        {0x02, 2, 1, true},  {0x02, 1, 1, false}, {0x12, 1, 1, true},  {0x32, 1, 1, true},
                        {0x42, 1, 1, false}, {0x52, 0, 1, true},  {0x62, 7, 5, true},  {0x62, 4, 5, false},
                        {0x72, 1, 1, false}, {0xF2, 1, 1, false}};
  for (const Case& c : cases) {
    Event(3).trigger = c.trigger;
    Event(3).condition_variable = 2000005;
    Event(3).condition_value = c.y;
    values[2000005] = c.x;
    engine::ParallelCommonEvent entry;
    entry.number = 3;
    entry.interpreter.push_back(FakeInterpreter());
    engine::UpdateParallelCommonEvent(entry);
    EXPECT_EQ(entry.interpreter.size(), c.runs ? 1u : 0u) << std::hex << int(c.trigger) << " " << c.x;
  }
  // A number outside the list never runs.
  engine::ParallelCommonEvent outside;
  outside.number = 30;
  engine::UpdateParallelCommonEvent(outside);
  outside.number = -1;
  engine::UpdateParallelCommonEvent(outside);
  EXPECT_TRUE(outside.interpreter.empty());
}

}  // namespace common_event_test

namespace common_event_test {

// The name index enters every named common event in number order: a later one of a name replaces
// an earlier one, nameless ones are left out, and the ".common" files read before are forgotten.
TEST_F(CommonEventFile, TheNameIndexHoldsTheLastEventOfEachName) {
  CommonEventFileContent content;
  content.events = {Named("door"), Named(""), Named("shop"), Named("door")};
  list.file_index["Old.common"] = 9;
  ASSERT_EQ(Load(content), 1);
  EXPECT_EQ(list.name_index, (std::unordered_map<std::string, int32_t>{{"door", 3}, {"shop", 2}}));
  EXPECT_TRUE(list.file_index.empty());
}

}  // namespace common_event_test
