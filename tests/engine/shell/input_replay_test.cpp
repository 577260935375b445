/*
 * Drives InputReplay as recorder, player and save section reader, and checks the two parallel
 * lists that make up a record. Entry i pairs counts[i] with values[i]: a small count is a run of
 * frames holding that button value, while 250, 251 and 252 mark a seed, a seed check and a key.
 * Recording appends to the lists; playback walks them with one PlayFrame call per frame and uses
 * the counts up. The random seed, the system language and ReplayEnded live outside the record, so
 * tests set them before relying on them.
 */
#include "engine/shell/input_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_random.h"
#include "tests/support/service_fakes.h"

namespace input_replay_test {

using engine::InputReplay;
using engine::ReplayButtons;

class InputReplayTest : public ::testing::Test {
 protected:
  // The expected reports are Japanese text, so the language is fixed first. ReplayEnded outlives a
  // test and has to be cleared for the next one.
  InputReplayTest() {
    SetSystemLanguage(kSystemLanguageJapanese);
    data.report_error = [this](const std::string& message, const std::string&, const std::string&) {
      reports.push_back(message);
    };
    engine::ReplayEnded = 0;
  }

  // Replaces both lists, since a new InputReplay already holds a seed entry. The two vectors need
  // equal lengths because they are paired by index.
  static InputReplay Record(std::vector<uint8_t> counts, std::vector<int32_t> values) {
    InputReplay replay;
    replay.counts = std::move(counts);
    replay.values = std::move(values);
    return replay;
  }

  // Packs the buttons as a run's value holds them, up in bit 0 to fourth in bit 7, so 0x11 is up
  // with confirm.
  static uint8_t Bits(const ReplayButtons& b) {
    return static_cast<uint8_t>(b.up | b.down << 1 | b.left << 2 | b.right << 3 | b.confirm << 4 |
                                b.cancel << 5 | b.sub << 6 | b.fourth << 7);
  }

  testsupport::ScriptedDataServices data;
  std::vector<std::string> reports;
};

TEST_F(InputReplayTest, NewRecordStartsWithTheSeed) {
  engine::GameRandom(engine::kGameRandomSet, 4242);
  InputReplay replay;
  EXPECT_EQ(replay.counts, std::vector<uint8_t>{250});
  EXPECT_EQ(replay.values, std::vector<int32_t>{4242});
  EXPECT_EQ(replay.run_length, 0);
  EXPECT_EQ(replay.cursor, 0);
}

TEST_F(InputReplayTest, RecordingCodesRuns) {
  engine::GameRandom(engine::kGameRandomSet, 5);
  InputReplay replay;
  // A run closes at 240 frames, which keeps its count below the markers from 250 up: 500 frames
  // give 240, 240 and 20 still open in run_length.
  for (int i = 0; i < 500; ++i) replay.RecordFrame(0x11);
  EXPECT_EQ(replay.counts, (std::vector<uint8_t>{250, 240, 240}));
  EXPECT_EQ(replay.values, (std::vector<int32_t>{5, 0x11, 0x11}));
  EXPECT_EQ(replay.run_length, 20);
  // A changed value closes the open run of 20. The two new frames stay pending until FlushRun
  // stores them.
  replay.RecordFrame(0x02);
  replay.RecordFrame(0x02);
  replay.FlushRun();
  EXPECT_EQ(replay.counts, (std::vector<uint8_t>{250, 240, 240, 20, 2}));
  EXPECT_EQ(replay.values, (std::vector<int32_t>{5, 0x11, 0x11, 0x11, 0x02}));
  EXPECT_EQ(replay.run_length, 0);
  EXPECT_EQ(replay.run_value, 0);
}

TEST_F(InputReplayTest, PlaysRunsAndReportsTheEnd) {
  // The zero count takes no frame, so five frames come from the runs. The sixth call finds the
  // end, releases all buttons and still counts as played.
  InputReplay replay = Record({250, 3, 0, 2}, {1, 0x11, 0, 0x02});
  std::vector<uint8_t> played;
  ReplayButtons buttons;
  for (int i = 0; i < 6; ++i) {
    replay.PlayFrame(buttons);
    played.push_back(Bits(buttons));
  }
  EXPECT_EQ(played, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x02, 0x02, 0}));
  EXPECT_EQ(reports, std::vector<std::string>{"リプレイデータが終了しました"});
  EXPECT_EQ(engine::ReplayEnded, 1);
  EXPECT_EQ(replay.frames_played, 6);
  EXPECT_EQ(replay.counts[1], 0);  // consumed as it played
}

// Key entries (252) stand between runs: a playback that asks for them gets each with the frame
// of the run after it, in order; one that does not (the game's own replay) plays the same frames
// and passes over them.
TEST_F(InputReplayTest, KeyEntriesGoWithTheFrameOfTheRunAfterThem) {
  const std::vector<uint8_t> counts{250, 252, 2, 252, 252, 1, 252};
  const std::vector<int32_t> values{1, 0x58, 0x08, 0x2A, 0x0357, 0x10, 0x58};
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked);
    // Built anew on each pass, because playback changes the counts.
    InputReplay replay = Record(counts, values);
    std::vector<uint8_t> played;
    std::vector<std::vector<int32_t>> keys;
    ReplayButtons buttons;
    for (int i = 0; i < 4; ++i) {
      std::vector<int32_t> frame_keys;
      replay.PlayFrame(buttons, asked ? &frame_keys : nullptr);
      played.push_back(Bits(buttons));
      keys.push_back(frame_keys);
    }
    EXPECT_EQ(played, (std::vector<uint8_t>{0x08, 0x08, 0x10, 0}));
    // The last key has no run after it, so it arrives with the fourth call, the one that finds the
    // end.
    const std::vector<std::vector<int32_t>> expected{{0x58}, {}, {0x2A, 0x0357}, {0x58}};
    EXPECT_EQ(keys, asked ? expected : std::vector<std::vector<int32_t>>(4));
    EXPECT_EQ(engine::ReplayEnded, 1);
    engine::ReplayEnded = 0;
  }
}

TEST_F(InputReplayTest, SeedChecksFromPositionTenOn) {
  engine::GameRandom(engine::kGameRandomSet, 99);
  std::vector<uint8_t> counts(12, 0);
  std::vector<int32_t> values(12, 0);
  counts[0] = 250;
  counts[5] = 251;  // before position 10: passed unchecked
  values[5] = 1;
  counts[10] = 251;
  values[10] = 98;
  counts[11] = 1;
  values[11] = 0x80;
  InputReplay replay = Record(counts, values);
  ReplayButtons buttons;
  // One call passes the zero counts and both checks to reach the run at 11. The mismatch at 10 is
  // reported, yet the frame still plays.
  replay.PlayFrame(buttons);
  EXPECT_EQ(Bits(buttons), 0x80);
  EXPECT_EQ(reports, std::vector<std::string>{"乱数シードが違います 保存=98 現在=99"});
}

TEST_F(InputReplayTest, ReadsSaveSections) {
  InputReplay replay = Record({250}, {7});
  engine::BinaryCursor cursor;
  cursor.Attach({0, 0xEE});  // marker 0: nothing follows
  EXPECT_TRUE(replay.ReadSaveSection(cursor));
  EXPECT_EQ(replay.counts, std::vector<uint8_t>{250});
  EXPECT_EQ(cursor.position, 1);

  // Marker 1, a four-byte little-endian count of 3, then the entries: 250 and 255 carry four-byte
  // values, the run of 5 a single byte.
  cursor.Attach({1, 3, 0, 0, 0, 250, 0x78, 0x56, 0x34, 0x12, 5, 0x31, 255, 1, 0, 0, 0x80});
  ASSERT_TRUE(replay.ReadSaveSection(cursor));
  EXPECT_EQ(replay.counts, (std::vector<uint8_t>{250, 5, 255}));
  EXPECT_EQ(replay.values, (std::vector<int32_t>{0x12345678, 0x31, static_cast<int32_t>(0x80000001)}));

  // A section written by this program reads back as no record.
  cursor.Attach(std::vector<uint8_t>(1));
  cursor.measure_only = false;
  InputReplay::WriteSaveSection(cursor);
  EXPECT_EQ(cursor.data()[0], 0);
}

TEST_F(InputReplayTest, RefusesDamagedSections) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // In the last case the first entry is whole, but the second has one of its four value bytes.
  const Case cases[] = {
      {"huge count", {1, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
      {"negative count", {1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"short count", {1, 2, 0}},
      {"entry cut short", {1, 2, 0, 0, 0, 250, 1, 2, 3, 4, 250, 1}},
  };
  for (const Case& c : cases) {
    InputReplay replay;
    engine::BinaryCursor cursor;
    cursor.Attach(c.bytes);
    EXPECT_FALSE(replay.ReadSaveSection(cursor)) << c.name;
    EXPECT_TRUE(cursor.overrun) << c.name;
    // A count of 0x7FFFFFFF must not size the lists before the bytes are known to exist.
    EXPECT_LE(replay.counts.size(), 2u) << c.name;
  }
}

}  // namespace input_replay_test
