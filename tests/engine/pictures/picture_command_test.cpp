// The picture command (150) of a writer-made event list, run by the main interpreter over the
// engine's own wiring: the pictures it shows, moves and erases are drawn frame by frame with
// the calls of a direct blit of the same cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/event_data.h"
#include "engine/events/event_interpreter.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/pictures/picture_fixture.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/map_writer.h"
#include "tests/support/scrambled_writer.h"

namespace picture_command_test {

using Calls = std::vector<std::string>;

class PictureCommandTest : public picture_test::PictureTest {
 protected:
  PictureCommandTest() {
    WriteImage("a.png", 40, 20);
    engine::GetSceneState().scene_index = 1;
    engine::GetEventRunState() = engine::EventRunState();
  }
  // Runs one picture command in a main interpreter.
  void Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    testsupport::CommandListBuilder list;
    list.Command(150, std::move(arguments), std::move(strings));
    RunList(list, -1, -1);
  }
  // Runs the writer's list for one frame in a main interpreter started by a map event and a
  // common event.
  static void RunList(const testsupport::CommandListBuilder& list, int32_t map_event, int32_t common_event) {
    testsupport::ByteWriter out;
    testsupport::WriteCommandList(out, list.Build(), 65001);
    engine::DataCursor().Attach(std::vector<uint8_t>(out.bytes().begin(), out.bytes().end()));
    std::vector<engine::EventCommand> commands;
    ASSERT_TRUE(engine::ReadCommandList(engine::DataCursor(), commands));
    auto main = engine::EventInterpreter::Make(true);
    main->StartOwnCopy(commands, map_event, common_event);
    engine::GetEventRunState().step_counter = 0;
    main->RunFrame();
  }
  // One frame: the update, then the band over the map.
  Calls Frame() {
    list().UpdateFrame();
    graphics.calls.clear();
    list().DrawBand(0);
    return graphics.calls;
  }
  // What a direct blit of the cell draws: blend, brightness, the stretched cell, the restore.
  static Calls Blit(int parameter, const std::string& bright, int x1, int y1, int x2, int y2, int cell) {
    return {"blend 1," + std::to_string(parameter), bright,
            "stretch " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                std::to_string(y2) + "," + std::to_string(cell) + ",1",
            "blend 0,255", "bright 255,255,255"};
  }
};

TEST_F(PictureCommandTest, ShowMoveAndEraseDrawAsDirectBlits) {
  const int32_t tint = 50 * 65536 + 100 * 256 + 100;  // red halved: -127
  // Show picture 1 at once: 40 x 20 at (100, 50), zoom 150, opacity 200.
  Command({0x0, 1, 0, 1, 1, 1, 200, 100, 50, 150, 0, 0, tint, 0}, {"a.png"});
  ASSERT_NE(list().Find(1), nullptr);
  const int cell = list().Find(1)->cellHandles[0];
  // Fading in over no frames: the first image takes its values at once.
  EXPECT_EQ(Frame(), Blit(200, "bright 128,255,255", 100, 50, 160, 80, cell));
  // Move to (200, 50) over 10 frames.
  Command({0x1, 1, 10, 0, 0, 1, 200, 200, 50, 150, 0, 0, tint, 0});
  for (int f = 1; f <= 10; ++f) {
    const int x = 200 - 100 * (10 - f) / 10;
    EXPECT_EQ(Frame(), Blit(200, "bright 128,255,255", x, 50, x + 60, 80, cell)) << f;
  }
  // Erase over 5 frames: the opacity fades, the picture goes on the last one.
  Command({0x2, 1, 5});
  for (int f = 1; f <= 4; ++f) {
    EXPECT_EQ(Frame(), Blit(200 * (5 - f) / 5, "bright 128,255,255", 200, 50, 260, 80, cell)) << f;
  }
  EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(list().Find(1), nullptr);
}

// A show records in each picture where it was shown, and a move where it was last moved: the
// current map and the map event, common event and line of the command.
TEST_F(PictureCommandTest, PicturesRecordThePlaceOfTheCommandThatShowedAndMovedThem) {
  engine::MapState& map = engine::CurrentMapState();
  const int32_t saved_map = map.mapId;
  map.mapId = 9;
  testsupport::CommandListBuilder builder;
  builder.Set(2000000, 1);
  builder.Command(150, {0x01000000, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 6579300, 0, 2}, {"a.png"});  // 1..2
  builder.Set(2000000, 2).Set(2000000, 3);
  builder.Command(150, {0x1, 2, 10, 0, 0, 1, 200, 20, 30, 100, 0, 0, 6579300, 0});
  RunList(builder, 3, 5);
  map.mapId = saved_map;
  const auto place = [](const engine::Picture* p, bool moved) {
    return moved ? std::vector<int32_t>{p->movedByMap, p->movedByEvent, p->movedByCommonEvent, p->movedByLine}
                 : std::vector<int32_t>{p->shownByMap, p->shownByEvent, p->shownByCommonEvent, p->shownByLine};
  };
  for (const int32_t number : {1, 2}) {
    ASSERT_NE(list().Find(number), nullptr) << number;
    EXPECT_EQ(place(list().Find(number), false), (std::vector<int32_t>{9, 3, 5, 1})) << number;
  }
  EXPECT_EQ(place(list().Find(1), true), (std::vector<int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(place(list().Find(2), true), (std::vector<int32_t>{9, 3, 5, 4}));
}

// The mask commands of the effect command (290, kind 3) over the engine's own wiring: a fill
// makes the mask screen once and starts the step list again; a mask drawn at x -20,000 is drawn
// and recorded at -9998, one drawn centred at (100, 10) on a screen shown doubled at
// (200 - 101 / 2, 20); the file is loaded once; a device reload replays the steps at their
// recorded places; the masks-off command switches every picture's masked drawing off, releases
// the masks and leaves one fill of 0.
TEST_F(PictureCommandTest, MaskCommandsRecordTheirStepsAndAReloadReplaysThem) {
  engine::MaskTransition& mask = engine::GetMaskTransition();
  engine::GetShellGlobals().window_scale = 2;
  graphics.mask_width = 101;
  const auto mask_command = [](int32_t effect, std::vector<int32_t> more = {}) {
    std::vector<int32_t> arguments = {3 | (effect << 4), 0, 1, 1};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  testsupport::CommandListBuilder builder;
  builder.Command(150, {0x0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 6579300, 0}, {"a.png"});
  builder.Command(290, mask_command(4));                           // fill with 1
  builder.Command(290, mask_command(5, {-20000, 0, 0}), {"m.png"});  // draw, mode 0
  builder.Command(290, mask_command(6, {100, 10, 1}), {"m.png"});    // draw centred, mode 1
  builder.Command(290, mask_command(1));                           // picture 1 drawn through the mask
  RunList(builder, -1, -1);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "makemask"), 1);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "loadmask " + DataPath("m.png")), 1);
  EXPECT_EQ(mask.maskScreenMade, 1);
  EXPECT_EQ(mask.maskSteps, (std::vector<std::array<int32_t, 3>>{{-9999, -1, 1}, {-9998, 0, 0}, {150, 20, 1}}));
  EXPECT_EQ(mask.maskStepNames, (std::vector<std::string>{"", "m.png", "m.png"}));
  EXPECT_EQ(list().Find(1)->maskedDraw, 1);
  graphics.calls.clear();
  engine::ReloadPictureImages(0);
  const std::string handle = std::to_string(graphics.next_handle - 1);
  const Calls replay(std::find(graphics.calls.begin(), graphics.calls.end(), "releasemaskscreen"), graphics.calls.end());
  EXPECT_EQ(replay, (Calls{"releasemaskscreen", "releaseallmasks", "makemask", "clearmask 1",
                           "loadmask " + DataPath("m.png"), "drawmask -9998,0," + handle + ",0",
                           "drawmask 150,20," + handle + ",1"}));
  EXPECT_EQ(mask.maskSteps.size(), 3u);
  EXPECT_EQ(mask.recordingSteps, 1);
  // A fill with 0 leaves one step: the fill.
  testsupport::CommandListBuilder fill;
  fill.Command(290, mask_command(3));
  RunList(fill, -1, -1);
  EXPECT_EQ(mask.maskSteps, (std::vector<std::array<int32_t, 3>>{{-9999, -1, 0}}));
  EXPECT_EQ(mask.maskStepNames, (std::vector<std::string>{""}));
  graphics.calls.clear();
  testsupport::CommandListBuilder off;
  off.Command(290, mask_command(0));
  RunList(off, -1, -1);
  EXPECT_EQ(list().Find(1)->maskedDraw, 0);
  EXPECT_EQ(graphics.calls, (Calls{"releasemask " + handle, "clearmask 0"}));
  EXPECT_TRUE(mask.maskHandles.empty());
  EXPECT_EQ(mask.maskSteps, (std::vector<std::array<int32_t, 3>>{{-9999, -1, 0}}));
  engine::GetShellGlobals().window_scale = 1;
}

// Before any fill or draw made the mask screen, the masks-off reset releases the loaded masks
// and touches no mask screen: nothing is cleared and no fill is recorded to be replayed.
TEST_F(PictureCommandTest, AResetBeforeTheMaskScreenIsMadeClearsNothing) {
  engine::MaskTransition& mask = engine::GetMaskTransition();
  ASSERT_EQ(mask.maskScreenMade, 0);
  mask.maskHandles["m.png"] = 7;
  graphics.calls.clear();
  mask.Reset();
  EXPECT_EQ(graphics.calls, (Calls{"releasemask 7"}));
  EXPECT_TRUE(mask.maskHandles.empty());
  EXPECT_TRUE(mask.maskSteps.empty());
}

// A mask file that is missing is reported once, with its name as the detail and the read error
// in place of the place; its -1 stays under the name for later draws, and a device reload that
// loads it again reports it again. A mode other than 0 and 1 draws and records nothing; a
// centred mask 101 x 31 at (100, 10) is drawn at (50, -5).
TEST_F(PictureCommandTest, AMissingMaskIsReportedOnceAndAnUnknownModeDrawsNothing) {
  engine::MaskTransition& mask = engine::GetMaskTransition();
  std::vector<std::array<std::string, 3>> told;
  data.report_error = [&told](const std::string& m, const std::string& d, const std::string& l) {
    told.push_back({m, d, l});
  };
  graphics.fail_creation = true;
  mask.LoadImage(10, 0, 0, 0, "gone.png");
  mask.LoadImage(20, 0, 1, 0, "gone.png");
  graphics.fail_creation = false;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0][0], std::string(MessageCatalog::TextUtf8("■LoadGraphic error:以下のファイルが見つかりません")));
  EXPECT_EQ(told[0][1], "gone.png");
  EXPECT_EQ(told[0][2],
            std::string(MessageCatalog::TextUtf8("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります")));
  EXPECT_EQ(mask.maskHandles.at("gone.png"), -1);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "drawmask 10,0,-1,0"), 1);
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "drawmask 20,0,-1,1"), 1);
  // A device reload replays both draws, loading the file again once: still missing, it is
  // reported once more, as the first draw reported it.
  graphics.fail_creation = true;
  mask.Reload();
  graphics.fail_creation = false;
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], told[0]);
  graphics.mask_width = 101;
  graphics.mask_height = 31;
  graphics.calls.clear();
  mask.LoadImage(5, 5, 2, 0, "m.png");
  const std::vector<std::array<int32_t, 3>> steps = mask.maskSteps;
  EXPECT_TRUE(std::none_of(graphics.calls.begin(), graphics.calls.end(),
                           [](const std::string& call) { return call.rfind("drawmask", 0) == 0; }));
  mask.LoadImage(100, 10, 0, 1, "m.png");
  const std::string handle = std::to_string(mask.maskHandles.at("m.png"));
  EXPECT_EQ(graphics.calls.back(), "drawmask 50,-5," + handle + ",0");
  std::vector<std::array<int32_t, 3>> with = steps;
  with.push_back({50, -5, 0});
  EXPECT_EQ(mask.maskSteps, with);
}

// Masks switched off stay off through a device reload: the reset leaves one step, a fill with 0,
// so the reload clears the new mask screen and draws no mask the game had drawn before.
TEST_F(PictureCommandTest, MasksSwitchedOffStayOffThroughAReload) {
  engine::MaskTransition& mask = engine::GetMaskTransition();
  mask.LoadImage(11, 7, 1, 0, "m.png");
  ASSERT_EQ(mask.maskSteps.size(), 2u);
  mask.Reset();
  EXPECT_EQ(mask.maskSteps, (std::vector<std::array<int32_t, 3>>{{-9999, -1, 0}}));
  EXPECT_EQ(mask.maskStepNames, (std::vector<std::string>{""}));
  graphics.calls.clear();
  mask.Reload();
  EXPECT_EQ(graphics.calls, (Calls{"releasemaskscreen", "releaseallmasks", "makemask", "clearmask 0"}));
}

}  // namespace picture_command_test
