// The effect command (290) run by an interpreter from writer-made command lists: picture ranges,
// character effects, the map zoom and the mask effects.
#include "engine/map/effect_command.h"

#include "engine/data/binary_cursor.h"
#include "engine/data/text_encoding.h"
#include "engine/events/event_interpreter.h"
#include "engine/map/game_character.h"
#include "engine/messages/system_language.h"
#include "engine/shell/error_report.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "engine/shell/test_play_record.h"
#include "tests/engine/map/map_view_fixture.h"
#include "tests/support/command_list_builder.h"

namespace {

using map_test_support::MapViewTest;
using map_test_support::RecordingPictures;

class EffectCommandTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    MakeMap(20, 15);
    engine::GetSceneState().scene_index = 1;  // the game scene runs
    AddEvent(3, 2, 2);
    AddEvent(7, 4, 2);
  }
  // Runs one effect command as map event 3 would: option word, frames, arguments 3 and 4, A, B,
  // C and the text.
  void Effect(int32_t kind, int32_t effect, int32_t frames, int32_t first, int32_t last, int32_t a, int32_t b,
              int32_t c, const std::string& text = std::string()) {
    testsupport::ByteWriter out;
    testsupport::WriteCommandList(
        out,
        testsupport::CommandListBuilder()
            .Command(290, {kind | (effect << 4), frames, first, last, a, b, c}, text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text})
            .Build(),
        65001);
    engine::DataCursor().Attach(std::vector<uint8_t>(out.bytes().begin(), out.bytes().end()));
    std::vector<engine::EventCommand> list;
    ASSERT_TRUE(engine::ReadCommandList(engine::DataCursor(), list));
    auto interpreter = engine::EventInterpreter::Make(true);
    interpreter->StartOwnCopy(list, 3, -1);
    engine::GetEventRunState().step_counter = 0;
    interpreter->RunFrame();
    EXPECT_FALSE(interpreter->Running());  // finished in the same frame
  }
  engine::Game_Character& Event(int32_t id) { return *map.FindEvent(id); }
  RecordingPictures pictures{graphics.calls};
};

TEST_F(EffectCommandTest, PicturesTakeTheirRangeInEitherOrder) {
  graphics.calls.clear();
  Effect(0, 12, 30, 20, 5, 1, 2, 3);
  Effect(0, 0, 0, -4, -4, 0, 0, 0);
  Effect(5, 0, 0, 1, 2, 0, 0, 0);  // kind 5: nothing
  EXPECT_EQ(Calls({"effect"}), (std::vector<std::string>{"effect 5,20,12,1,2,3,30", "effect -4,-4,0,0,0,0,0"}));
}

// With the debug window open, each watched picture inside the range writes an "Effect" line.
TEST_F(EffectCommandTest, WatchedPicturesInTheRangeWriteAnEffectLine) {
  const int32_t language = GetSystemLanguage(), char_set = engine::GameCharSet;
  SetSystemLanguage(kSystemLanguageJapanese);
  engine::GameCharSet = 1;
  engine::TestPlayRecord& record = engine::GetTestPlayRecord();
  record.picture_watch = {{4, 1}, {8, 1}, {30, 1}};
  record.debug_window_open = true;
  engine::DebugText().clear();
  Effect(0, 12, 30, 20, 5, 1, 2, 3);
  EXPECT_EQ(engine::DebugText(), "# PictureWatch=> 8 <Effect>\r\n     -->[MapEv3/0\x8D\x73]\r\n");
  record = engine::TestPlayRecord();
  engine::DebugText().clear();
  SetSystemLanguage(language);
  engine::GameCharSet = char_set;
}

// The effect number is the whole byte of bits 4 to 11: 128 is no effect, not effect 0.
TEST_F(EffectCommandTest, TheEffectNumberTakesAllEightBits) {
  engine::Game_Character& e = Event(7);
  Effect(1, 128, 40, 7, 0, 50, 50, 50);
  EXPECT_EQ(e.flashRemaining, 0);
  Effect(1, 0, 40, 7, 0, 50, 50, 50);
  EXPECT_EQ(e.flashRemaining, 40);
}

TEST_F(EffectCommandTest, CharacterEffectsSetTheirFields) {
  engine::Game_Character& e = Event(7);
  Effect(1, 0, 40, 7, 0, 300, -150, 0);  // flash: red clamped to 100 (+100), green to -100
  EXPECT_EQ(e.flashColour, 200 * 65536 + 0 * 256 + 100);
  EXPECT_EQ(e.flashDuration, 40);
  EXPECT_EQ(e.flashRemaining, 40);
  Effect(1, 1, 0, 7, 0, 3, 4, 100000);  // shake that never runs out, period at least 1
  EXPECT_EQ(e.shakeX, 3);
  EXPECT_EQ(e.shakeY, 4);
  EXPECT_EQ(e.shakeCount, 100000);
  EXPECT_EQ(e.shakePeriod, 1);
  EXPECT_EQ(e.shakeTimer, 2);
  Effect(1, 3, 12, 7, 0, 0, 50, -50);
  EXPECT_EQ(e.blinkColour, 100 * 65536 + 150 * 256 + 50);
  EXPECT_EQ(e.blinkPeriod, 12);
  EXPECT_EQ(e.blinkMode, 1);
  e.blinkCounter = 5;
  Effect(1, 2, 6, 7, 0, 10, 20, 30);  // the repeating tint of mode 0 starts its count again
  EXPECT_EQ(e.blinkColour, 110 * 65536 + 120 * 256 + 130);
  EXPECT_EQ(e.blinkPeriod, 6);
  EXPECT_EQ(e.blinkMode, 0);
  EXPECT_EQ(e.blinkCounter, 0);
  const int32_t requested_x = e.pixelRequestX, requested_y = e.pixelRequestY;
  Effect(1, 7, 0, 7, 0, 5, -3, 0);  // a shift by pixels
  EXPECT_EQ(e.pixelRequestX, requested_x + 5);
  EXPECT_EQ(e.pixelRequestY, requested_y - 3);
  // An opacity offset started half-way through another continues from its present value.
  e.opacityStart = 0;
  e.opacityTarget = -100;
  e.opacityDuration = 10;
  e.opacityRemaining = 5;
  Effect(1, 4, 20, 7, 0, -200, 0, 0);
  EXPECT_EQ(e.opacityStart, -50);
  EXPECT_EQ(e.opacityTarget, -200);
  EXPECT_EQ(e.opacityRemaining, 20);
  Effect(1, 5, 0, 7, 0, 9, 0, 0);
  EXPECT_EQ(e.fixedCell, 9);
  Effect(1, 6, 0, 7, 0, 16, 0, 0);
  EXPECT_EQ(e.height, 16);
  Effect(1, 50, 0, -1, 0, 0, 0, 0, "CharaChip/$one.png");  // -1: the running event (3)
  EXPECT_EQ(Event(3).graphicFile, "CharaChip/$one.png");
  Effect(1, 51, 0, -2, 0, 2, 0, 0, "CharaChip/hat.png");
  ASSERT_EQ(player.overlayFiles.size(), 2u);
  EXPECT_EQ(player.overlayFiles[1], "CharaChip/hat.png");
  Effect(1, 0, 10, 99, 0, 1, 1, 1);  // no event 99: nothing, no report
  EXPECT_TRUE(services.reports.empty());
}

// A zoom from rest takes the new centre at once; one started half-way continues from the
// half-way zoom and centre.
TEST_F(EffectCommandTest, ZoomContinuesFromItsPresentValue) {
  Effect(2, 0, 10, 0, 0, 100, 50, 200);
  EXPECT_EQ(map.zoomStart, 100);
  EXPECT_EQ(map.zoomStartX, 100);
  EXPECT_EQ(map.zoomStartY, 50);
  EXPECT_EQ(map.zoomTarget, 200);
  EXPECT_EQ(map.zoomRemaining, 10);
  map.zoomRemaining = 5;
  Effect(2, 0, 4, 0, 0, 0, 0, 0);
  EXPECT_EQ(map.zoomStart, 150);
  EXPECT_EQ(map.zoomStartX, 100);
  EXPECT_EQ(map.zoomTargetX, 0);
  EXPECT_EQ(map.zoomTarget, 1);  // at least 1 percent
  EXPECT_EQ(map.zoomDuration, 4);
  Effect(2, 1, 9, 0, 0, 7, 7, 300);  // an effect number: nothing
  EXPECT_EQ(map.zoomTarget, 1);
}

// Mask effects: the transition switched on once, the mask filled, images loaded, the mask mode
// of characters by id range and the tile layers' setting.
TEST_F(EffectCommandTest, MaskEffectsDriveTheMaskScreen) {
  engine::Game_Character follower;
  map.party[1] = &follower;
  graphics.calls.clear();
  Effect(3, 3, 0, 0, 0, 0, 0, 0);
  Effect(3, 4, 0, 0, 0, 0, 0, 0);
  Effect(3, 6, 0, 0, 0, 5, 6, 77, "Mask/m.png");
  Effect(3, 1, 8, 9, 2, 1, 2, 3);
  Effect(3, 0, 8, 0, 0, 1, 2, 3);
  EXPECT_EQ(graphics.calls,
            (std::vector<std::string>{"makemask", "transition on", "transition set -1,-1,-1,0 ", "clearmask 0",
                                      "transition set -1,-1,-1,0 ", "clearmask 1", "transition set -1,-1,-1,1 ",
                                      "transition image 5,6,1,77 Mask/m.png", "effect 2,9,1001,1,2,3,8",
                                      "effect -2147483647,2147483646,1002,1,2,3,8", "transition reset"}));

  Effect(3, 7, 0, -1, -7, 0, 0, 0);
  EXPECT_EQ(follower.maskMode, 1);
  EXPECT_EQ(player.maskMode, 1);
  EXPECT_EQ(Event(3).maskMode, 1);  // the running event
  EXPECT_EQ(Event(7).maskMode, 0);
  Effect(3, 7, 0, 7, 100, 0, 0, 0);
  EXPECT_EQ(Event(7).maskMode, 1);
  Effect(3, 8, 0, -2, 3, 0, 0, 0);
  EXPECT_EQ(player.maskMode, 0);
  EXPECT_EQ(Event(3).maskMode, 0);
  EXPECT_EQ(follower.maskMode, 1);
  // A range without -1 leaves the running event to its own id.
  Effect(3, 7, 0, 4, 100, 0, 0, 0);
  EXPECT_EQ(Event(3).maskMode, 0);
  EXPECT_EQ(player.maskMode, 0);

  Effect(3, 9, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(engine::GetSystemState().tile_draw_value, 1);
  Effect(3, 10, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(engine::GetSystemState().tile_draw_value, 0);
  map.party[1] = nullptr;

  // The image load takes argument 7 as it stands, also where it would name a variable.
  graphics.calls.clear();
  Effect(3, 5, 0, 0, 0, 1, 2, 2000000, "Mask/n.png");
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{"transition image 1,2,0,2000000 Mask/n.png"}));
}

TEST(EffectColour, ChannelsAreClampedAndShifted) {
  EXPECT_EQ(engine::PackEffectColour(0, 0, 0), 100 * 65536 + 100 * 256 + 100);
  EXPECT_EQ(engine::PackEffectColour(-1000, 1000, INT32_MIN), 0 * 65536 + 200 * 256 + 0);
}

}  // namespace
