// The sound, picture and screen tint commands hand exact values to the recording fakes of the
// sound manager and the pictures, and to the system state's tone and flash.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/data/text_encoding.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/media_operations.h"
#include "engine/messages/system_language.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_random.h"
#include "engine/shell/system_state.h"
#include "engine/shell/test_play_record.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/engine/events/variable_fixture.h"
#include "tests/support/media_fakes.h"

namespace {

using testsupport::CommandListBuilder;
constexpr int32_t kMediaVar = 2000000;

class MediaCommandTest : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    neighbours.pictures = &pictures;
    neighbours.sound = &sound;
  }
  // Runs the commands once in a main interpreter.
  void Run(const CommandListBuilder& list) {
    auto main = engine::EventInterpreter::Make(true);
    main->StartOwnCopy(Read(list.Build()), -1, -1);
    Frames(*main, 1);
  }
  void RunOne(int32_t code, std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    CommandListBuilder list;
    list.Command(code, std::move(arguments), std::move(strings));
    Run(list);
  }

  testsupport::RecordingPictures pictures;
  testsupport::RecordingSound sound;
};

// ---- sound (140) ----

TEST_F(MediaCommandTest, SoundFromTheListsPassesTheDecodedValues) {
  // Play music with the literal id 65,535: the sound manager reads it as "stop", over v(2).
  RunOne(140, {0x00FFFF00, 30, 0});  // 4 integers: from position 0
  // A command of 7 integers: SE by variable, option -1; start position v(4).
  CommandListBuilder list;
  list.Set(kMediaVar + 5, 17).Set(kMediaVar + 6, 1200);
  list.Command(140, {0x01000020, 4, kMediaVar + 5, kMediaVar + 6, 0, 0});
  // A command of 8 integers: the SE option is v(7).
  list.Command(140, {0x00000520, 2, 0, 0, 0, 0, 1});
  // Preload and delete; delete by a variable holding -1 does nothing.
  list.Command(140, {0x00000311, 0, 0, 0});
  list.Command(140, {0x00000402, 0, 0, 0});
  list.Set(kMediaVar + 7, -1).Command(140, {0x01000002, 0, kMediaVar + 7, 0});
  // Release ignores kind and id.
  list.Command(140, {0x00000723, 0, 0, 0});
  Run(list);
  ASSERT_EQ(sound.plays.size(), 3u);
  const auto play = [&](size_t i) {
    const auto& p = sound.plays[i];
    return std::vector<int32_t>{p.kind, p.id, p.frames, p.start_ms, p.effect_option};
  };
  EXPECT_EQ(play(0), (std::vector<int32_t>{0, 65535, 30, 0, -1}));
  EXPECT_EQ(play(1), (std::vector<int32_t>{2, 17, 4, 1200, -1}));
  EXPECT_EQ(play(2), (std::vector<int32_t>{2, 5, 2, 0, 1}));
  EXPECT_EQ(sound.preloads, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  EXPECT_EQ(sound.deletes, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}}));
  EXPECT_EQ(sound.releases, std::vector<int32_t>{0});
  EXPECT_TRUE(sound.file_plays.empty());
}

TEST_F(MediaCommandTest, SoundFromAFileRegistersItThenPlaysTheReturnedId) {
  // BGM file: volume and tempo 0 mean 100; the loop position is v(7).
  RunOne(140, {0x02000000, 20, 0, 500, 0, 0, 3000}, {"BGM/a.ogg"});
  // SE file: loop position 0, then played with the SE option v(7).
  RunOne(140, {0x02000020, 6, 0, 0, 80, 120, 9}, {"SE/b.ogg"});
  // "INITIALIZE" ends the command whatever the operation.
  RunOne(140, {0x02000001, 0, 0, 0, 0, 0, 0, 0}, {"INITIALIZE"});
  ASSERT_EQ(sound.file_plays.size(), 3u);
  const auto& bgm = sound.file_plays[0];
  EXPECT_EQ((std::vector<int32_t>{bgm.kind, bgm.frames, bgm.loop_ms, bgm.volume, bgm.tempo, bgm.start_ms}),
            (std::vector<int32_t>{0, 20, 3000, 100, 100, 500}));
  EXPECT_EQ(bgm.name, "BGM/a.ogg");
  const auto& se = sound.file_plays[1];
  EXPECT_EQ((std::vector<int32_t>{se.kind, se.frames, se.loop_ms, se.volume, se.tempo, se.start_ms}),
            (std::vector<int32_t>{2, 6, 0, 80, 120, 0}));
  ASSERT_EQ(sound.plays.size(), 2u);
  EXPECT_EQ(sound.plays[0].id, sound.file_id);
  EXPECT_EQ(sound.plays[0].effect_option, -1);
  EXPECT_EQ(sound.plays[1].id, sound.file_id);
  EXPECT_EQ(sound.plays[1].effect_option, 9);
  EXPECT_TRUE(sound.preloads.empty());
}

// Where the sound id comes from, by the source in bits 24 to 27, and what each operation does
// with it: sources 3 to 15 name id -1 whatever the literal bits hold; an id of -2 (from a
// variable or from the file registration) neither plays nor preloads, but is still deleted;
// operations 4 to 15 do nothing. Commands of 5 and 7 integers as well as 4 and 8.
TEST_F(MediaCommandTest, TheSoundIdFollowsItsSourceAndMinusTwoNeitherPlaysNorPreloads) {
  using Pair = std::pair<int32_t, int32_t>;
  struct Case {
    const char* what;
    std::vector<int32_t> arguments;  // after the code
    int32_t file_answer;             // the id the file registration answers
    std::vector<Pair> plays, preloads, deletes;
  };
  const int32_t holds13 = kMediaVar + 8, holdsMinus2 = kMediaVar + 9;
  const std::vector<Case> cases = {
      {"source 0: the literal id of bits 8 to 23", {0x00000710, 0, 0, 0}, 0, {{1, 7}}, {}, {}},
      {"source 1: the id by value", {0x01000510, 0, holds13, 0}, 0, {{1, 13}}, {}, {}},
      {"source 3: id -1, not the literal bits", {0x03000500, 9, 0, 0, 0}, 0, {{0, -1}}, {}, {}},
      {"source 15: id -1 preloaded", {0x0F000321, 0, 0, 0, 0, 0}, 0, {}, {{2, -1}}, {}},
      {"source 3: id -1 deleted", {0x03000412, 0, 0}, 0, {}, {}, {{1, -1}}},
      {"source 1 holding -2: play does nothing", {0x01000000, 0, holdsMinus2, 0}, 0, {}, {}, {}},
      {"source 1 holding -2: preload does nothing", {0x01000011, 0, holdsMinus2, 0, 0}, 0, {}, {}, {}},
      {"source 1 holding -2: delete still deletes", {0x01000022, 0, holdsMinus2, 0}, 0, {}, {}, {{2, -2}}},
      {"source 2 answering -2: play does nothing", {0x02000000, 0, 0, 0, 0, 0, 0}, -2, {}, {}, {}},
      {"source 2 answering -2: preload does nothing", {0x02000011, 0, 0, 0, 0, 0}, -2, {}, {}, {}},
      {"operation 4 does nothing", {0x00000704, 0, 0, 0, 0}, 0, {}, {}, {}},
      {"operation 15 does nothing", {0x0000071F, 0, 0, 0}, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    sound.plays.clear();
    sound.preloads.clear();
    sound.deletes.clear();
    sound.releases.clear();
    sound.file_id = c.file_answer;
    CommandListBuilder list;
    list.Set(holds13, 13).Set(holdsMinus2, -2).Command(140, c.arguments, {"SE/a.ogg"});
    Run(list);
    std::vector<Pair> plays;
    for (const auto& p : sound.plays) plays.emplace_back(p.kind, p.id);
    EXPECT_EQ(plays, c.plays) << c.what;
    EXPECT_EQ(sound.preloads, c.preloads) << c.what;
    EXPECT_EQ(sound.deletes, c.deletes) << c.what;
    EXPECT_TRUE(sound.releases.empty()) << c.what;
  }
}

// Only music and background sound take argument 7 as their loop position; an SE and the kinds
// that name no sound list pass 0 and never read argument 7, so a random id there draws nothing.
TEST_F(MediaCommandTest, OnlyMusicAndBackgroundSoundReadTheLoopPositionOfAFile) {
  struct Case {
    const char* kind_name;
    int32_t kind;
    bool reads_loop;
  };
  const Case cases[] = {
      {"BGM", 0, true}, {"BGS", 1, true}, {"SE", 2, false}, {"kind 3", 3, false}, {"kind 15", 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind_name);
    sound.file_plays.clear();
    RunOne(140, {0x02000000 | (c.kind << 4), 0, 0, 0, 0, 0, 1234}, {"a.ogg"});
    ASSERT_EQ(sound.file_plays.size(), 1u);
    EXPECT_EQ(sound.file_plays[0].kind, c.kind);
    EXPECT_EQ(sound.file_plays[0].loop_ms, c.reads_loop ? 1234 : 0);

    // Argument 7 naming a random number from 0 to 0: read, it takes one draw of the game's
    // generator; unread, the generator stays where it was.
    engine::GameRandom(engine::kGameRandomSet, 4242);
    RunOne(140, {0x02000003 | (c.kind << 4), 0, 0, 0, 0, 0, 8000000}, {"a.ogg"});
    const uint32_t after = engine::GameRandom(engine::kGameRandomGet);
    engine::GameRandom(engine::kGameRandomSet, 4242);
    if (c.reads_loop) engine::GameRandom(engine::kGameRandomNext);
    EXPECT_EQ(after, engine::GameRandom(engine::kGameRandomGet));
    EXPECT_EQ(sound.file_plays.back().loop_ms, 0);
  }
}

TEST_F(MediaCommandTest, SoundFileNameTurnsEscapedBackslashesBack) {
  RunOne(140, {0x02000000, 0, 0, 0, 0, 0, 250}, {std::string("BGM\x01\x02\x01" "c.ogg")});
  ASSERT_EQ(sound.file_plays.size(), 1u);
  EXPECT_EQ(sound.file_plays[0].name, "BGM\\c.ogg");
  EXPECT_EQ(sound.file_plays[0].loop_ms, 250);
}

// ---- picture (150) ----

// A full show command: option word, number, frames, cells, cell, opacity, x, y, zoom, angle,
// text id, tint, delay, range end.
std::vector<int32_t> ShowArguments(int32_t word, int32_t number, int32_t range_end, int32_t tint) {
  return {word, number, 10, 2, 3, 1, 200, 40, 50, 150, 45, 0, tint, 7, range_end};
}

TEST_F(MediaCommandTest, PictureShowHandsOverEveryValue) {
  // Range 10..5 shows 5 to 10; anchor 1 (centre), display 3 plus 256 (bit 25), relative.
  RunOne(150, ShowArguments(0x03011300, 10, 5, 0x00646464), {"Picture/a.png"});
  ASSERT_EQ(pictures.shows.size(), 1u);
  const engine::PictureShow& show = pictures.shows[0];
  EXPECT_EQ(show.first, 5);
  EXPECT_EQ(show.last, 10);
  EXPECT_EQ(show.name, "Picture/a.png");
  EXPECT_EQ((std::vector<int32_t>{show.cells_x, show.cells_y, show.x, show.y, show.cell, show.opacity, show.display,
                                  show.frames, show.zoom_x, show.zoom_y, show.angle, show.anchor, show.tint,
                                  show.delay, show.relative, show.window}),
            (std::vector<int32_t>{2, 3, 40, 50, 1, 200, 256 + 3, 10, 150, 150, 45, 1, 0x00646464, 7, 1, 0}));
}

// The show on four corners hands over the number range, the name, the cells across and down,
// the four corner points, the cell, the opacity, the display setting with 512 (bit 27 wins over
// bit 25), the frames, the kept zooms and angle, the anchor, the tint, the delay and the relative
// switch; argument 10 (zoom) and 11 (angle) are not used.
TEST_F(MediaCommandTest, PictureShowOnCornersHandsOverEveryValue) {
  const int32_t word = 0x0F015500;  // corners, 512 over 256, range, relative, anchor 5, display 5
  RunOne(150,
         {word, 9, 13, 3, 5, 2, 201, 11, 12, 150, 45, 0, 0x00646464, 6, 7, 0, 0, 0, 0, 21, 22, 31, 32, 41, 42},
         {"Picture/c.png"});
  ASSERT_EQ(pictures.corner_shows.size(), 1u);
  EXPECT_TRUE(pictures.shows.empty());
  const engine::PictureCornersShow& show = pictures.corner_shows[0];
  EXPECT_EQ(show.name, "Picture/c.png");
  EXPECT_EQ((std::vector<int32_t>{show.first, show.last, show.cells_x, show.cells_y, show.x1, show.y1, show.x2, show.y2,
                                  show.x3, show.y3, show.x4, show.y4, show.cell, show.opacity, show.display,
                                  show.frames, show.zoom_x, show.zoom_y, show.angle, show.anchor, show.tint,
                                  show.delay, show.relative}),
            (std::vector<int32_t>{7, 9, 3, 5, 11, 12, 21, 22, 31, 32, 41, 42, 2, 201, 512 + 5, 13,
                                  engine::kKeepPictureValue, engine::kKeepPictureValue, engine::kKeepPictureValue,
                                  5, 0x00646464, 6, 1}));
}

// The show of a text hands over the number range, the text, x and y, the cell, the opacity, the
// display setting with 256 (bit 25), the frames, both zooms of zoom mode 3 (argument 10 across,
// 19 down), the angle, the anchor, the tint, the delay and the relative switch. The tint word
// with its bit 25 takes its colour from arguments 16 to 18, each held to 0..200: 250, -5 and
// 100 give red 200, green 0 and blue 100.
TEST_F(MediaCommandTest, PictureShowOfATextHandsOverEveryValue) {
  const int32_t word = 0x03316420;  // range, 256, zoom mode 3, relative, anchor 6, display 4, text
  RunOne(150, {word, 20, 15, 0, 0, 3, 128, -30, 77, 150, 45, 0, 0x02000000, 9, 17, 250, -5, 100, 75}, {"Hello"});
  ASSERT_EQ(pictures.string_shows.size(), 1u);
  EXPECT_TRUE(pictures.shows.empty());
  const engine::StringPictureShow& show = pictures.string_shows[0];
  EXPECT_EQ(show.text, "Hello");
  EXPECT_EQ((std::vector<int32_t>{show.first, show.last, show.x, show.y, show.cell, show.opacity, show.display,
                                  show.frames, show.zoom_x, show.zoom_y, show.angle, show.anchor, show.tint,
                                  show.delay, show.relative}),
            (std::vector<int32_t>{17, 20, -30, 77, 3, 128, 256 + 4, 15, 150, 75, 45, 6, 200 * 65536 + 0 * 256 + 100,
                                  9, 1}));
}

// The last mover a move records is the map the game is on when the command runs, which for a
// list the main interpreter started before a transfer is not the map the list started on.
TEST_F(MediaCommandTest, APictureMoveRecordsTheMapTheGameIsOnNotTheMapTheListStartedOn) {
  pictures.existing = {4};
  events_test_support::FakeWorld map_world;
  map_world.map_id = 3;
  CommandListBuilder list;
  list.Command(150, {0x00000001, 4, 10, 0, 0, 0, 255, 0, 0, 100, 0, 0, 0x00646464, 0});
  auto main = engine::EventInterpreter::Make(true);
  main->StartOwnCopy(Read(list.Build()), 6, -1);
  map_world.map_id = 11;  // the game moved on to another map before the command ran
  Frames(*main, 1);
  ASSERT_EQ(pictures.movers.count(4), 1u);
  const engine::PictureMover& mover = pictures.movers[4];
  EXPECT_EQ((std::vector<int32_t>{mover.map_id, mover.map_event, mover.common_event, mover.line}),
            (std::vector<int32_t>{11, 6, -1, 0}));
}

struct PictureShowCase {
  const char* name;
  std::vector<int32_t> arguments;
  int32_t display, zoom_x, zoom_y, tint, delay;
  int32_t relative = 0;
};

TEST_F(MediaCommandTest, PictureShowOptionsTable) {
  const std::vector<PictureShowCase> cases = {
      // Only 13 integers: the neutral tint and no delay.
      {"thirteen integers", {0, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, 0, 100, 100, engine::kNeutralPictureTint, 0},
      // Too short to hold the zoom (argument 10): the zooms keep their default 100, whatever
      // zoom mode asks for argument 10.
      {"ten integers", {0, 1, 0, 0, 0, 0, 255, 0, 0}, 0, 100, 100, engine::kNeutralPictureTint, 0},
      {"ten integers, zoom mode 1", {0x00100000, 1, 0, 0, 0, 0, 255, 0, 0}, 0, 100, 100,
       engine::kNeutralPictureTint, 0},
      {"ten integers, zoom mode 3", {0x00300000, 1, 0, 0, 0, 0, 255, 0, 0}, 0, 100, 100,
       engine::kNeutralPictureTint, 0},
      // Bit 27 wins over bit 25.
      {"bit 27 over 25", {0x0A000200, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, 2 + 512, 100, 100,
       engine::kNeutralPictureTint, 0},
      {"zoom mode 1", {0x00100000, 1, 0, 0, 0, 0, 255, 0, 0, 70, 0, 0}, 0, 100, 70, engine::kNeutralPictureTint, 0},
      {"zoom mode 2", {0x00200000, 1, 0, 0, 0, 0, 255, 0, 0, 70, 0, 0}, 0, 70, 100, engine::kNeutralPictureTint, 0},
      {"zoom mode 3", {0x00300000, 1, 0, 0, 0, 0, 255, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0, 0, 40}, 0, 70, 40,
       0, 0},
      // Zoom mode 3 without its vertical zoom takes 100.
      {"zoom mode 3 short", {0x00300000, 1, 0, 0, 0, 0, 255, 0, 0, 70, 0, 0}, 0, 70, 100,
       engine::kNeutralPictureTint, 0},
      {"zoom mode 4 keeps", {0x00400000, 1, 0, 0, 0, 0, 255, 0, 0, 70, 0, 0}, 0, engine::kKeepPictureValue,
       engine::kKeepPictureValue, engine::kNeutralPictureTint, 0},
      {"zoom mode 9", {0x00900000, 1, 0, 0, 0, 0, 255, 0, 0, 70, 0, 0}, 0, 100, 100, engine::kNeutralPictureTint, 0},
      // A tint word with bit 25: red, green and blue from v(16..18), limited to 0..200.
      {"tint from values", {0, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0, 1 << 25, 0, 0, 250, -5, 100}, 0, 100, 100,
       200 * 65536 + 0 * 256 + 100, 0},
      // The same word without the three values takes the neutral 100 each.
      {"tint word short", {0, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0, 1 << 25}, 0, 100, 100,
       engine::kNeutralPictureTint, 0},
      // Bits 16-19 make the position relative with the value 1 alone.
      {"relative 1", {0x00010000, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, 0, 100, 100, engine::kNeutralPictureTint, 0,
       1},
      {"relative bits 2", {0x00020000, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, 0, 100, 100,
       engine::kNeutralPictureTint, 0, 0},
      {"relative bits 15", {0x000F0000, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, 0, 100, 100,
       engine::kNeutralPictureTint, 0, 0},
  };
  for (const PictureShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    pictures.shows.clear();
    RunOne(150, c.arguments, {"p.png"});
    ASSERT_EQ(pictures.shows.size(), 1u);
    const engine::PictureShow& show = pictures.shows[0];
    EXPECT_EQ(show.display, c.display);
    EXPECT_EQ(show.zoom_x, c.zoom_x);
    EXPECT_EQ(show.zoom_y, c.zoom_y);
    EXPECT_EQ(show.tint, c.tint);
    EXPECT_EQ(show.delay, c.delay);
    EXPECT_EQ(show.relative, c.relative);
  }
}

TEST_F(MediaCommandTest, PictureSourcesChooseTheShowOperation) {
  engine::GetVariableStore().SetString(3000000, nullptr, "line1\nline2");
  CommandListBuilder list;
  // Source 1: the file name from a text variable, its line break written as backslash n.
  list.Command(150, {0x10, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 3000000}, {});
  // Source 2: a text picture.
  list.Command(150, {0x20, 2, 0, 0, 0, 0, 255, 5, 6, 100, 0, 0}, {"text"});
  // Sources 3 and 4: window pictures.
  list.Command(150, {0x30, 3, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, {"window"});
  list.Command(150, {0x40, 4, 0, 0, 0, 0, 255, 0, 0, 100, 0, 3000000}, {});
  // Source 5 shows nothing.
  list.Command(150, {0x50, 5, 0, 0, 0, 0, 255, 0, 0, 100, 0, 0}, {"none"});
  // Bit 26: the free-transform show with its corner points and kept zooms and angle.
  list.Command(150, {0x04000000, 6, 0, 1, 1, 0, 255, 11, 12, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21, 22, 31, 32, 41, 42},
               {"q.png"});
  Run(list);
  ASSERT_EQ(pictures.shows.size(), 3u);
  EXPECT_EQ(pictures.shows[0].name, "line1\\nline2");
  EXPECT_EQ(pictures.shows[0].window, 0);
  EXPECT_EQ(pictures.shows[1].name, "window");
  EXPECT_EQ(pictures.shows[1].window, 1);
  EXPECT_EQ(pictures.shows[2].name, "line1\nline2");
  EXPECT_EQ(pictures.shows[2].window, 1);
  ASSERT_EQ(pictures.string_shows.size(), 1u);
  EXPECT_EQ(pictures.string_shows[0].text, "text");
  EXPECT_EQ(pictures.string_shows[0].x, 5);
  ASSERT_EQ(pictures.corner_shows.size(), 1u);
  const engine::PictureCornersShow& corners = pictures.corner_shows[0];
  EXPECT_EQ((std::vector<int32_t>{corners.x1, corners.y1, corners.x2, corners.y2, corners.x3, corners.y3, corners.x4,
                                  corners.y4, corners.zoom_x, corners.zoom_y, corners.angle}),
            (std::vector<int32_t>{11, 12, 21, 22, 31, 32, 41, 42, engine::kKeepPictureValue,
                                  engine::kKeepPictureValue, engine::kKeepPictureValue}));

  // Names from a text variable are turned back into the form a user types: the escaped
  // backslash a stored text holds is a folder separator again, in the image and window sources.
  engine::GetVariableStore().SetString(3000001, nullptr, std::string("Pic\x01\x02\x01" "a.png"));
  pictures.shows.clear();
  CommandListBuilder escaped;
  escaped.Command(150, {0x10, 1, 0, 0, 0, 0, 255, 0, 0, 100, 0, 3000001}, {});
  escaped.Command(150, {0x40, 2, 0, 0, 0, 0, 255, 0, 0, 100, 0, 3000001}, {});
  Run(escaped);
  ASSERT_EQ(pictures.shows.size(), 2u);
  EXPECT_EQ(pictures.shows[0].name, "Pic\\a.png");
  EXPECT_EQ(pictures.shows[1].name, "Pic\\a.png");
}

TEST_F(MediaCommandTest, PictureMoveEraseAndCancelWalkTheExistingPictures) {
  pictures.existing = {2, 5, 6, 9};
  events_test_support::FakeWorld map_world;
  map_world.map_id = 8;
  CommandListBuilder list;
  list.Set(kMediaVar + 90, 1);
  // Move 1..3 (only 2 exists), display 15 keeps; the mover is recorded: the current map and the
  // map event, common event and line of the command.
  list.Command(150, {0x01000F01, 1, 12, 0, 0, 0, 128, 70, 80, 100, 30, 0, 0x00646464, 0, 3});
  // Erase 6..5 after delay 4 over 8 frames, with the keeping tint.
  list.Command(150, {0x01000002, 6, 8, 4, 0, 5});
  // Cancel delayed operations of 9..4 leaves pictures outside the range.
  list.Command(150, {0x01000003, 9, 4});
  // Operation 4 does nothing.
  list.Command(150, {0x00000004, 2, 0});
  auto main = engine::EventInterpreter::Make(true);
  main->StartOwnCopy(Read(list.Build()), 7, 2);
  Frames(*main, 1);
  ASSERT_EQ(pictures.moves.size(), 1u);
  EXPECT_EQ(pictures.moves[0].first, 2);
  const engine::PictureMove& move = pictures.moves[0].second;
  EXPECT_EQ((std::vector<int32_t>{move.x, move.y, move.opacity, move.display, move.frames, move.zoom_x, move.angle}),
            (std::vector<int32_t>{70, 80, 128, 15, 12, 100, 30}));
  ASSERT_EQ(pictures.movers.count(2), 1u);
  const engine::PictureMover& mover = pictures.movers[2];
  EXPECT_EQ((std::vector<int32_t>{mover.map_id, mover.map_event, mover.common_event, mover.line}),
            (std::vector<int32_t>{8, 7, 2, 1}));
  ASSERT_EQ(pictures.erases.size(), 2u);
  EXPECT_EQ(pictures.erases[0].number, 5);
  EXPECT_EQ(pictures.erases[1].number, 6);
  EXPECT_EQ(pictures.erases[0].frames, 8);
  EXPECT_EQ(pictures.erases[0].delay, 4);
  EXPECT_EQ(pictures.erases[0].tint, engine::kKeepPictureTint);
  EXPECT_EQ(pictures.cleared, (std::vector<int32_t>{5, 6, 9}));
}

// An erase takes its delay (argument 4) when the command holds five integers or more, else 0.
TEST_F(MediaCommandTest, AnEraseTakesItsDelayFromFiveIntegersOn) {
  pictures.existing = {6};
  const struct {
    std::vector<int32_t> arguments;
    int32_t delay;
  } cases[] = {{{0x2, 6, 8}, 0}, {{0x2, 6, 8, 4}, 4}, {{0x2, 6, 8, 5, 0}, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size() + 1);
    pictures.erases.clear();
    RunOne(150, c.arguments);
    ASSERT_EQ(pictures.erases.size(), 1u);
    EXPECT_EQ(pictures.erases[0].frames, 8);
    EXPECT_EQ(pictures.erases[0].delay, c.delay);
  }
}

// A move too short to hold its zoom (argument 10) moves to the default zoom 100, and without its
// colour argument to the neutral tint.
TEST_F(MediaCommandTest, PictureMoveWithoutItsZoomArgumentTakesTheDefaultZoom) {
  pictures.existing = {1};
  RunOne(150, {0x00000001, 1, 5, 0, 0, 0, 255, 30, 40});
  ASSERT_EQ(pictures.moves.size(), 1u);
  const engine::PictureMove& move = pictures.moves[0].second;
  EXPECT_EQ((std::vector<int32_t>{move.x, move.y, move.frames, move.zoom_x, move.zoom_y, move.tint}),
            (std::vector<int32_t>{30, 40, 5, 100, 100, engine::kNeutralPictureTint}));
}

// A move with bit 26 moves the four corners of picture 3 (arguments 8, 9 and 20 to 25), zoom and
// angle kept; a move's blend is the bits 8 to 11 alone, whatever the map-link and frame bits.
TEST_F(MediaCommandTest, PictureMovesOfCornersAndTheirBlendWithoutTheShowFlags) {
  pictures.existing = {3};
  RunOne(150, {0x06000101, 3, 10, 0, 0, 2, 200, 11, 21, 100, 0, 0, 0x00646464, 0, 0, 0, 0, 0, 0, 31, 23, 13, 41, 33,
               43});
  EXPECT_TRUE(pictures.moves.empty());
  ASSERT_EQ(pictures.corner_moves.size(), 1u);
  EXPECT_EQ(pictures.corner_moves[0].first, 3);
  const engine::PictureCornersMove& move = pictures.corner_moves[0].second;
  EXPECT_EQ((std::vector<int32_t>{move.x1, move.y1, move.x2, move.y2, move.x3, move.y3, move.x4, move.y4}),
            (std::vector<int32_t>{11, 21, 31, 23, 13, 41, 33, 43}));
  EXPECT_EQ((std::vector<int32_t>{move.cell, move.opacity, move.display, move.frames, move.zoom_x, move.zoom_y,
                                  move.angle}),
            (std::vector<int32_t>{2, 200, 1, 10, engine::kKeepPictureValue, engine::kKeepPictureValue,
                                  engine::kKeepPictureValue}));
  pictures.corner_moves.clear();
  RunOne(150, {0x0A000201, 3, 10, 0, 0, 2, 200, 11, 21, 100, 0, 0, 0x00646464, 0});
  ASSERT_EQ(pictures.moves.size(), 1u);
  EXPECT_EQ(pictures.moves[0].second.display, 2);
}

TEST_F(MediaCommandTest, PictureWalkEndsAtTheLargestNumber) {
  pictures.existing = {INT32_MAX - 1, INT32_MAX};
  engine::GetVariableStore().SetNumber(kMediaVar + 1, INT32_MAX - 5);
  engine::GetVariableStore().SetNumber(kMediaVar + 2, INT32_MAX);
  RunOne(150, {0x01000003, kMediaVar + 1, kMediaVar + 2});
  EXPECT_EQ(pictures.cleared, (std::vector<int32_t>{INT32_MAX - 1, INT32_MAX}));
}

// The range bit takes the last number only from a command that holds its argument (15 for a
// move, 6 for an erase, 3 for clearing); a shorter command reaches its first number alone.
TEST_F(MediaCommandTest, ARangeWithoutItsLastNumberReachesOnlyTheFirst) {
  pictures.existing = {0, 1, 2, 5};
  // Move: 14 integers after the code, so argument 15 is missing.
  RunOne(150, {0x01000001, 5, 0, 0, 0, 1, 255, 10, 10, 100, 0, 0, 0x00646464, 0});
  ASSERT_EQ(pictures.moves.size(), 1u);
  EXPECT_EQ(pictures.moves[0].first, 5);
  // Erase: 5 integers, argument 6 missing.
  RunOne(150, {0x01000002, 5, 0, 0, 0});
  ASSERT_EQ(pictures.erases.size(), 1u);
  EXPECT_EQ(pictures.erases[0].number, 5);
  // Clearing delayed operations: 2 integers, argument 3 missing.
  RunOne(150, {0x01000003, 5});
  EXPECT_EQ(pictures.cleared, (std::vector<int32_t>{5}));
}

// The delay, like every argument but the option word, may name a variable.
TEST_F(MediaCommandTest, APictureDelayIsReadThroughItsVariable) {
  pictures.existing = {5};
  engine::GetVariableStore().SetNumber(kMediaVar + 3, 9);
  RunOne(150, {0x00000001, 5, 0, 0, 0, 1, 255, 10, 10, 100, 0, 0, 0x00646464, kMediaVar + 3});
  RunOne(150, {0x00000000, 6, 0, 1, 1, 1, 255, 10, 10, 100, 0, 0, 0x00646464, kMediaVar + 3}, {"a.png"});
  ASSERT_EQ(pictures.moves.size(), 1u);
  EXPECT_EQ(pictures.moves[0].second.delay, 9);
  ASSERT_EQ(pictures.shows.size(), 1u);
  EXPECT_EQ(pictures.shows[0].delay, 9);
}

// Bit 26 makes a corner show of the image-file sources (0 and 1) only: a sized picture and a text
// picture with the bit are shown as they are without it.
TEST_F(MediaCommandTest, OnlyImageFileShowsTakeTheCornerForm) {
  RunOne(150, {0x04000030, 1, 0, 64, 32, 0, 255, 11, 12, 100, 0, 0, 0x00646464, 0}, {"window"});
  RunOne(150, {0x04000020, 2, 0, 0, 0, 0, 255, 5, 6, 100, 0, 0, 0x00646464, 0}, {"text"});
  EXPECT_TRUE(pictures.corner_shows.empty());
  ASSERT_EQ(pictures.shows.size(), 1u);
  EXPECT_EQ(pictures.shows[0].window, 1);
  EXPECT_EQ((std::vector<int32_t>{pictures.shows[0].x, pictures.shows[0].y}), (std::vector<int32_t>{11, 12}));
  ASSERT_EQ(pictures.string_shows.size(), 1u);
  EXPECT_EQ(pictures.string_shows[0].text, "text");
}

// While the debug window is open, each watched picture number a command reaches writes a line
// with the operation and the command's place; other numbers and a closed window write none.
TEST_F(MediaCommandTest, WatchedPicturesWriteALinePerCommandWhileTheDebugWindowIsOpen) {
  // The catalogue's Japanese texts, in code page 932.
  const int32_t language = GetSystemLanguage(), char_set = engine::GameCharSet;
  SetSystemLanguage(kSystemLanguageJapanese);
  engine::GameCharSet = 1;
  engine::TestPlayRecord& record = engine::GetTestPlayRecord();
  record.picture_watch = {{2, 1}, {5, 1}, {40, 1}};
  engine::DebugText().clear();
  CommandListBuilder list;
  list.Command(150, {0x01000002, 6, 8, 4, 0, 5});  // erase 5..6
  Run(list);
  EXPECT_EQ(engine::DebugText(), "");
  record.debug_window_open = true;
  list.Command(150, {0x01000003, 1, 50});  // cancel delays of 1..50
  list.Command(150, {0x00000004, 2, 0});   // an unknown operation on 2
  Run(list);
  const std::string place = "     -->[";
  const std::string line0 = "0\x8D\x73]\r\n", line1 = "1\x8D\x73]\r\n", line2 = "2\x8D\x73]\r\n";
  EXPECT_EQ(engine::DebugText(), "# PictureWatch=> 5 <Delete>\r\n" + place + line0 +
                                     "# PictureWatch=> 2 <Delay Reset>\r\n" + place + line1 +
                                     "# PictureWatch=> 5 <Delay Reset>\r\n" + place + line1 +
                                     "# PictureWatch=> 40 <Delay Reset>\r\n" + place + line1 +
                                     "# PictureWatch=> 2 <>\r\n" + place + line2);
  record = engine::TestPlayRecord();
  engine::DebugText().clear();
  SetSystemLanguage(language);
  engine::GameCharSet = char_set;
}

// In English the watch lines keep the operation names but for the cancel of delays, which
// reads "Reset Delay".
TEST_F(MediaCommandTest, WatchedPictureLinesNameTheOperationInEnglish) {
  struct Restore {
    int32_t language = GetSystemLanguage();
    ~Restore() {
      SetSystemLanguage(language);
      engine::GetTestPlayRecord() = engine::TestPlayRecord();
      engine::DebugText().clear();
    }
  } restore;
  SetSystemLanguage(kSystemLanguageEnglish);
  engine::TestPlayRecord& record = engine::GetTestPlayRecord();
  record.picture_watch = {{2, 1}, {5, 1}};
  record.debug_window_open = true;
  engine::DebugText().clear();
  CommandListBuilder list;
  list.Command(150, {0x01000002, 6, 8, 4, 0, 5});  // erase 5..6
  list.Command(150, {0x01000003, 1, 50});          // cancel delays of 1..50
  Run(list);
  std::vector<std::string> heads;
  const std::string& text = engine::DebugText();
  for (size_t at = 0; (at = text.find("# ", at)) != std::string::npos; at = text.find("\r\n", at)) {
    heads.push_back(text.substr(at, text.find("\r\n", at) - at));
  }
  EXPECT_EQ(heads, (std::vector<std::string>{"# PictureWatch=> 5 <Delete>", "# PictureWatch=> 2 <Reset Delay>",
                                            "# PictureWatch=> 5 <Reset Delay>"})) << text;
}

// ---- screen tint and flash (151) ----

TEST_F(MediaCommandTest, TintStartsFromTheReachedToneAndConvertsTheColour) {
  engine::SystemState& system = engine::GetSystemState();
  system.tone.current = {10, -20, 30};
  RunOne(151, {0x00FF00C8, 9});  // bytes: red 200, green 0, blue 255
  EXPECT_EQ(system.tone.start, (std::array<int16_t, 3>{10, -20, 30}));
  EXPECT_EQ(system.tone.target, (std::array<int16_t, 3>{255, -255, 395}));
  EXPECT_EQ(system.tone.remaining, 10);
  EXPECT_EQ(system.tone.total, 10);
}

TEST_F(MediaCommandTest, FlashWithValuesIgnoresTheColourBytesButKeepsBit24) {
  engine::SystemState& system = engine::GetSystemState();
  RunOne(151, {0x01FFFFFF, 10, 200, 100, 0});
  EXPECT_EQ(system.flash.color, (std::array<int16_t, 3>{510, 255, 0}));
  EXPECT_EQ(system.flash.remaining, 11);
  EXPECT_EQ(system.flash.total, 11);
}

// The colour comes from the values once the command holds 4 integers (its code counted); a
// value the command does not hold reads 0. With 3 it comes from the bytes of argument 1 (here
// red 200, green 0, blue 255). Worked by hand: (c - 100) x 255 / 100 cut toward zero.
TEST_F(MediaCommandTest, TheColourComesFromTheValuesFromFourIntegersOn) {
  engine::SystemState& system = engine::GetSystemState();
  const struct {
    const char* name;
    std::vector<int32_t> arguments;
    std::array<int16_t, 3> tint;
  } rows[] = {
      {"three integers: the bytes", {0x00FF00C8, 5}, {255, -255, 395}},
      {"four integers: red only", {0x00FF00C8, 5, 100}, {0, -255, -255}},
      {"five integers: red and green", {0x00FF00C8, 5, 100, 150}, {0, 127, -255}},
      {"six integers: all three", {0x00FF00C8, 5, 100, 150, 1}, {0, 127, -252}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    system.tone.target = {1, 1, 1};
    RunOne(151, row.arguments);
    EXPECT_EQ(system.tone.target, row.tint);
  }
}

// Each colour value c gives the tint channel (c - 100) x 255 / 100 and the flash channel 255 more,
// the division cut toward zero (not down): worked by hand from exact products, e.g. 99 gives
// -255 / 100 = -2.55, so -2 and 253.
TEST_F(MediaCommandTest, ColourValuesConvertWithTheDivisionCutTowardZero) {
  engine::SystemState& system = engine::GetSystemState();
  struct Row {
    const char* name;
    int32_t red, green, blue;
    std::array<int16_t, 3> tint, flash;
  };
  const Row rows[] = {
      {"black, one above, half", 0, 1, 50, {-255, -252, -127}, {0, 3, 128}},
      {"just below, at and above neutral", 99, 100, 101, {-2, 0, 2}, {253, 255, 257}},
      {"near full, full, past full", 199, 200, 255, {252, 255, 395}, {507, 510, 650}},
      {"negative values", -1, -37, -100, {-257, -349, -510}, {-2, -94, -255}},
      {"odd values past the bytes", 333, 1001, 7, {594, 2297, -237}, {849, 2552, 18}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOne(151, {0x00646464, 5, row.red, row.green, row.blue});
    EXPECT_EQ(system.tone.target, row.tint);
    RunOne(151, {0x01646464, 5, row.red, row.green, row.blue});
    EXPECT_EQ(system.flash.color, row.flash);
    // The bytes of argument 1 give the same for the values a byte holds.
    if (row.red >= 0 && row.red <= 255 && row.green >= 0 && row.green <= 255 && row.blue >= 0 && row.blue <= 255) {
      const int32_t bytes = row.red | (row.green << 8) | (row.blue << 16);
      RunOne(151, {bytes, 5});
      EXPECT_EQ(system.tone.target, row.tint);
      RunOne(151, {(1 << 24) | bytes, 5});
      EXPECT_EQ(system.flash.color, row.flash);
    }
  }
}

// The frames are the length plus one, held to the int16 fields without wrapping; the step never
// divides by a duration of 0. A negative count moves nothing; 0 (a length of -1) reaches the
// target at the first step.
TEST_F(MediaCommandTest, TintLengthIsLimitedSoTheToneStepNeverDividesByZero) {
  engine::SystemState& system = engine::GetSystemState();
  struct Case {
    int32_t length;
    int16_t frames;
    int16_t red_after_step;  // from -255 toward the neutral 0
  };
  const Case cases[] = {{-1, 0, 0},          {-50, -49, -255},       {0, 1, -255},
                        {40000, 32767, -255}, {999999, 32767, -255}, {INT32_MIN, INT16_MIN, -255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    system.tone.current = {-255, -255, -255};
    RunOne(151, {0x00646464, c.length});
    EXPECT_EQ(system.tone.total, c.frames);
    EXPECT_EQ(system.tone.remaining, c.frames);
    system.StepScreenEffects();  // divides by the duration
    EXPECT_EQ(system.tone.current[0], c.red_after_step);
    RunOne(151, {0x01646464, c.length});
    EXPECT_EQ(system.flash.total, c.frames);
    EXPECT_EQ(system.flash.remaining, c.frames);
  }
}

TEST_F(MediaCommandTest, NeutralTintReturnsToZeroAtStepLengthPlusTwo) {
  engine::SystemState& system = engine::GetSystemState();
  // Odd and even lengths, and 0: the first step still shows the start tone.
  for (const int32_t length : {0, 3, 8}) {
    SCOPED_TRACE(length);
    system.tone.current = {-100, 50, 200};
    system.tone.remaining = -1;
    RunOne(151, {0x00646464, length});  // 100, 100, 100 over the length
    system.StepScreenEffects();
    EXPECT_EQ(system.tone.current, (std::array<int16_t, 3>{-100, 50, 200}));
    int steps = 1;
    while (system.tone.current != std::array<int16_t, 3>{0, 0, 0} && steps < 100) {
      system.StepScreenEffects();
      ++steps;
    }
    EXPECT_EQ(steps, length + 2);
  }
}

}  // namespace
