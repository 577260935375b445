// The character record: sheet forms, overlay slots, settings, placement, screen position and
// the save record at every version that changes it.
#include <map>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/support/save_section_writer.h"

namespace {

using map_test_support::MapWorldTest;

// The text "$.png" outranks the others wherever it stands: "$.pngT.png" gives -1 although "T.png"
// comes after it. Letter case does not matter and other text may follow the match, so "aT.PNG.bak"
// is form 1. A name with none of the three texts, the empty one included, is form 0.
TEST(CharacterSheet, FormFollowsTheLastMatchingTextAnywhereInTheName) {
  struct Case {
    const char* name;
    int16_t form;
  } cases[] = {
      {"hero$.png", -1},          {"heroTX.png", 2},        {"heroT.png", 1},
      {"hero.png", 0},            {"heroT.png$.PNG", -1},   {"aT.PNG.bak", 1},
      {"TX.PNG_and_more", 2},     {"", 0},                  {"$.pngT.png", -1},
      {"$.pngTX.png", -1},        {"heroTX.png$.png", -1},
  };
  // One character takes all the names in turn, so a form left over from the name before would
  // show: "hero.png" must bring the 1 of "heroT.png" back to 0.
  engine::Game_Character c;
  for (const Case& k : cases) {
    c.SetGraphicFile(k.name);
    EXPECT_EQ(c.sheetForm, k.form) << k.name;
    EXPECT_EQ(c.graphicFile, k.name);
  }
}

// Slots count from 1 and the list is only as long as its last filled slot. Filling slot 3 first
// pads slots 1 and 2 with empty names.
TEST(CharacterSheet, OverlaySlotsKeepNoEmptyNameAtTheEnd) {
  engine::Game_Character c;
  c.SetTextSlot("three.png", 3);
  EXPECT_EQ(c.overlayFiles, (std::vector<std::string>{"", "", "three.png"}));
  EXPECT_EQ(c.overlaysChanged, 1);
  // Emptying slot 3 leaves three empty names, and all of them go, not just the one that was
  // cleared.
  c.SetTextSlot("", 3);
  EXPECT_TRUE(c.overlayFiles.empty());
  c.SetTextSlot("low.png", 0);   // acts as slot 1
  c.SetTextSlot("high.png", 9);  // acts as slot 5
  EXPECT_EQ(c.overlayFiles, (std::vector<std::string>{"low.png", "", "", "", "high.png"}));
}

TEST_F(MapWorldTest, PatternsPerDirectionSetTheStartingPatterns) {
  struct Case {
    uint8_t patterns;
    // With 3 or 5 patterns the character starts on the middle one, counted from 0. With 4 the
    // start is 1 but the centre is 0, so the two fields cannot stand in for each other.
    int16_t pattern, centre;
  } cases[] = {{3, 1, 1}, {5, 2, 2}, {4, 1, 0}};
  for (const Case& k : cases) {
    // The option has to be set before the character is made, because its constructor reads the
    // pattern count.
    SetOption(7, k.patterns);
    engine::Game_Character c;
    EXPECT_EQ(c.pattern, k.pattern) << int(k.patterns);
    EXPECT_EQ(c.centrePattern, k.centre);
    EXPECT_EQ(c.basePattern, k.centre);
  }
  SetOption(8, 1);
  SetOption(9, 1);
  engine::Game_Character whole;
  EXPECT_EQ(whole.stepWidth, 2);
  EXPECT_EQ(whole.tallCollision, 1);
}

// A new character holds the value each field of the record is given, row by row: the fixed
// ones, and those "Game.dat" decides (eight-direction sheets by option 1, the step width by
// option 8, the collision height by option 9), on both settings of each.
TEST_F(MapWorldTest, ANewCharacterHoldsTheValuesOfItsRecord) {
  for (const bool on : {false, true}) {
    SetOption(1, on ? 8 : 4);
    SetOption(7, 3);
    SetOption(8, on ? 1 : 0);
    SetOption(9, on ? 1 : 0);
    const engine::Game_Character c;
    // The fields have different integer types; widening them to int64_t lets one table hold them
    // all. The name is the key by which the expected value is looked up.
    const std::vector<std::pair<const char*, int64_t>> rows = {
        {"id", c.id}, {"gridX", c.gridX}, {"gridY", c.gridY}, {"posX", c.posX}, {"posY", c.posY},
        {"tileGraphic", c.tileGraphic}, {"opacity", c.opacity}, {"blend", c.blend}, {"direction", c.direction},
        {"pattern", c.pattern}, {"basePattern", c.basePattern}, {"baseDirection", c.baseDirection},
        {"sheetForm", c.sheetForm}, {"routeTemporary", c.routeTemporary}, {"passThrough", c.passThrough},
        {"isPlayer", c.isPlayer}, {"eightDirSheet", c.eightDirSheet}, {"moveType", c.moveType},
        {"moveSpeed", c.moveSpeed}, {"animSpeed", c.animSpeed}, {"moveFrequency", c.moveFrequency},
        {"animCounter", c.animCounter}, {"centrePattern", c.centrePattern}, {"stopTimer", c.stopTimer},
        {"jumpRemaining", c.jumpRemaining}, {"jumpPeak", c.jumpPeak}, {"routeWait", c.routeWait},
        {"savedDirection", c.savedDirection}, {"routeIndex", c.routeIndex}, {"savedRouteIndex", c.savedRouteIndex},
        {"walkAnim", c.walkAnim}, {"stepAnim", c.stepAnim}, {"fixedDirection", c.fixedDirection},
        {"above", c.above}, {"locked", c.locked}, {"stepWidth", c.stepWidth}, {"tallCollision", c.tallCollision},
        {"slideAlways", c.slideAlways}, {"slideOnce", c.slideOnce}, {"imageShown", c.imageShown},
        {"erased", c.erased}, {"isFollower", c.isFollower}, {"leaderStepped", c.leaderStepped},
        {"moving", c.moving}, {"movingBefore", c.movingBefore}, {"height", c.height},
        {"cellWidth", c.cellWidth}, {"cellHeight", c.cellHeight}, {"flashColour", c.flashColour},
        {"flashDuration", c.flashDuration}, {"flashRemaining", c.flashRemaining}, {"shakeX", c.shakeX},
        {"shakeY", c.shakeY}, {"shakeCount", c.shakeCount}, {"shakePeriod", c.shakePeriod},
        {"shakeTimer", c.shakeTimer}, {"drawOffsetX", c.drawOffsetX}, {"drawOffsetY", c.drawOffsetY},
        {"blinkColour", c.blinkColour}, {"blinkPeriod", c.blinkPeriod}, {"blinkCounter", c.blinkCounter},
        {"blinkMode", c.blinkMode}, {"lastStep", c.lastStep}, {"movingEarlier", c.movingEarlier},
        {"opacityTarget", c.opacityTarget}, {"opacityStart", c.opacityStart},
        {"opacityRemaining", c.opacityRemaining}, {"opacityDuration", c.opacityDuration},
        {"fixedCell", c.fixedCell}, {"overlaysChanged", c.overlaysChanged}, {"maskMode", c.maskMode},
        {"shiftX", c.shiftX}, {"shiftY", c.shiftY}, {"pixelMoved", c.pixelMoved},
        {"pixelGridChanged", c.pixelGridChanged}, {"pixelRequestX", c.pixelRequestX},
        {"pixelRequestY", c.pixelRequestY}, {"pixelDoneX", c.pixelDoneX}, {"pixelDoneY", c.pixelDoneY},
        {"pixelTrailPushed", c.pixelTrailPushed}, {"animTimer", static_cast<int64_t>(c.animTimer)},
    };
    // Only values other than 0 are listed; a row whose name is missing here is expected to be 0. A
    // name must be spelled as in its row, since the check walks the rows and not this map.
    const std::map<std::string, int64_t> want = {
        {"id", -2}, {"tileGraphic", -1}, {"opacity", 255}, {"direction", 2}, {"pattern", 1}, {"basePattern", 1},
        {"baseDirection", 2}, {"eightDirSheet", on ? 1 : 0}, {"moveSpeed", 3}, {"animSpeed", 2},
        {"moveFrequency", 6}, {"centrePattern", 1}, {"walkAnim", 1}, {"stepWidth", on ? 2 : 1},
        {"tallCollision", on ? 1 : 0}, {"imageShown", -1}, {"flashDuration", 1}, {"shakePeriod", 1},
    };
    for (const auto& [name, value] : rows) {
      const auto found = want.find(name);
      EXPECT_EQ(value, found == want.end() ? 0 : found->second) << name << (on ? " (options on)" : "");
    }
    EXPECT_TRUE(c.graphicFile.empty());
    // A new character already owns one extra byte, of value 0, so the list is not empty like those
    // checked below.
    EXPECT_EQ(c.pageExtras, std::vector<uint8_t>{0});
    EXPECT_TRUE(c.spareValues.empty() && c.trail.empty() && c.overlayFiles.empty());
    EXPECT_TRUE(c.pixelTrailX.empty() && c.pixelTrailY.empty());
    EXPECT_EQ(c.sprite, nullptr);
    for (const engine::MoveRoute* r : {&c.route, &c.savedRoute}) {
      EXPECT_EQ(std::vector<uint8_t>(r->options, r->options + 6), (std::vector<uint8_t>{0, 3, 3, 3, 3, 2}));
      EXPECT_TRUE(r->commands.empty());
    }
  }
  // The last pass leaves both options on, so they are switched off again here.
  SetOption(8, 0);
  SetOption(9, 0);
}

// A whole tile counts as two half tiles, so tile (5, 7) becomes grid (10, 14). On the map 5 tiles
// wide the grid wraps at 10 half tiles: tile -1 becomes -2, and half tile -11 leaves the remainder
// -1, as C++ remainders keep the sign of the left side.
TEST_F(MapWorldTest, PlacementOnTilesAndHalfTiles) {
  struct Case {
    int32_t w, h, x, y, half;
    int32_t grid_x, grid_y;
    bool reported;
  } cases[] = {
      {8, 8, 5, 7, 0, 10, 14, false},
      {5, 8, 11, 3, 1, 4, 3, true},    // x clamped to 4, then taken as a half tile
      {8, 8, 8, 2, 0, 14, 4, true},    // tile 8 of 8 is pulled to 7
      {5, 5, -1, 0, 0, -2, 0, false},  // negative places pass unreported and wrap with their sign
      {5, 5, -11, 0, 1, -1, 0, false},
  };
  for (const Case& k : cases) {
    MakeMap(k.w, k.h);
    services.reports.clear();
    engine::Game_Character c;
    // Values other than 0 are put in first to show that placing a character drops its display
    // shift and its saved direction.
    c.shiftX = 3;
    c.savedDirection = 4;
    c.PlaceAt(k.x, k.y, k.half);
    EXPECT_EQ(c.gridX, k.grid_x) << k.x << "," << k.y;
    EXPECT_EQ(c.gridY, k.grid_y);
    // One half tile is 64 position units, that is 16 pixels in quarter pixels, so column 10 lies
    // at 640.
    EXPECT_EQ(c.posX, k.grid_x * 64);
    EXPECT_EQ(c.posY, k.grid_y * 64);
    EXPECT_EQ(c.shiftX, 0);
    EXPECT_EQ(c.savedDirection, 0);
    EXPECT_EQ(services.reports.size(), k.reported ? 1u : 0u);
  }
  MakeMap(5, 8);
  services.reports.clear();
  engine::Game_Character c;
  c.id = 7;
  c.PlaceAt(11, 3, 1);
  ASSERT_EQ(services.reports.size(), 1u);
  // The report names the place as it was asked for, before it was pulled in. The detail line gives
  // the last tile of the 5 by 8 map, [4,7], in whole tiles even though this call counted in half
  // tiles.
  EXPECT_EQ(services.reports[0], "エラー：キャラクター7をマップ外[X11 Y3](Map1)に場所移動させようとしました");
  EXPECT_EQ(services.details[0], "強制的にマップ内におさめます、このマップ最大位置は[4,7]です");
}

TEST_F(MapWorldTest, JumpLiftRaisesTheGraphicByThePeakSquared) {
  MakeMap(20, 15);
  for (int32_t tile : {16, 32, 40, 48}) {
    SetOption(0, static_cast<uint8_t>(tile));
    engine::Game_Character c;
    Stand(c, 4, 4);
    // Positions are quarter pixels, so a half tile measures twice the tile size: 80 units for
    // tiles of 40 pixels. The position is set by hand to match the tile size of this pass.
    c.posY = 4 * tile * 2;
    c.jumpPeak = 8;
    // The remaining count runs down from twice the peak. The lift is 0 at 16, greatest at 8 and 0
    // again at the end.
    c.jumpRemaining = 16;
    const int32_t at_start = c.ScreenY(false);
    c.jumpRemaining = 8;
    const int32_t at_peak = c.ScreenY(false);
    // The division 160 / tile is done first and drops its fraction, which shapes the result. Tiles
    // of 32 give 192 / 5 = 38 pixels; tiles of 48 give 192 / 3 = 64, where an exact divisor would
    // give about 57.
    EXPECT_EQ(at_start - at_peak, 3 * 8 * 8 / (160 / tile)) << tile;
    c.jumpRemaining = 0;
    EXPECT_EQ(c.ScreenY(false), at_start);
  }
}

TEST_F(MapWorldTest, ScreenPositionOnALoopingMap) {
  MakeMap(30, 30);
  map.loopX = map.loopY = 1;
  engine::Game_Character c;
  Stand(c, 0, 0);
  // The scroll is in quarter pixels too, hence the factor 4. ScreenX then adds 16 to reach the
  // middle of the 32-pixel tile, and ScreenY adds 32 to reach its lower edge.
  map.scrollX = 5 * 4;  // five pixels right of the character
  map.scrollY = 3 * 4;
  EXPECT_EQ(c.ScreenX(false), -5 + 16);
  EXPECT_EQ(c.ScreenX(true), -5 + 16);
  map.scrollX = 20 * 4;
  EXPECT_EQ(c.ScreenX(false), -20 + 16);
  // Pulled around the map, then back: beyond the right edge of what the screen shows.
  EXPECT_EQ(c.ScreenX(true), -20 + 16);
  map.scrollX = 0;
  c.posX = 58 * 64;  // the last tile column of the map
  // The unfolded x is 928 + 16 = 944, too far right of the screen, so one map width of 960 is
  // taken off and the character shows at -16, just left of the view.
  EXPECT_EQ(c.ScreenX(false), 58 * 16 + 16 - 30 * 32);
  c.posX = 0;
  map.scrollY = 40 * 4;
  EXPECT_EQ(c.ScreenY(true), -40 + 32 + 30 * 32);
  EXPECT_EQ(c.ScreenY(false), -40 + 32 + 30 * 32);  // 0 or less: one map height down
  // Quarter pixels round toward plus infinity.
  map.scrollX = 0;
  // Five quarter pixels are 1.25 and become 2, where cutting the fraction would give 1. Below,
  // -1.25 becomes -1, where rounding down would give -2. It takes both signs to pin the rule.
  c.posX = 5;
  EXPECT_EQ(c.ScreenX(false), 2 + 16);
  c.posX = -5;
  EXPECT_EQ(c.ScreenX(false), -1 + 16);
}

// A record with a value in every field, as the save writer stores it.
testsupport::CharacterRecordContent FullRecord() {
  testsupport::CharacterRecordContent r;
  r.id = 4;
  r.grid_x = 7;
  r.grid_y = 9;
  r.height = 12;
  r.erased = 1;
  r.tile_graphic = 40;
  // The name carries "$.png", so a reader that restores the name must also bring the sheet form to
  // -1.
  r.graphic = "キャラ$.png";
  r.opacity = 128;
  r.blend = 1;
  r.direction = 6;
  r.pattern = 2;
  r.route_temporary = 1;
  r.pass_through = 1;
  r.route.options[0] = 1;
  r.route.steps = {{5, {1, 2}, std::string()}, {9, {}, std::string("say")}};
  r.saved_route.steps = {{3, {}, std::string()}};
  r.move_type = 2;
  r.move_speed = 5;
  r.move_frequency = 1;
  r.anim_speed = 4;
  r.route_index = 1;
  r.saved_route_index = 0;
  r.fixed_direction = 1;
  r.above = 1;
  r.locked = 1;
  r.spare_values = {-1, 2147483647};
  // A new character has 1 here, so 0 shows whether the field was really read.
  r.walk_anim = 0;
  r.step_anim = 1;
  r.blink_colour = 0x646464;
  r.blink_period = 30;
  r.blink_counter = 12;
  r.blink_mode = 1;
  r.step_width = 2;
  r.opacity_target = 50;
  r.opacity_duration = 60;
  r.opacity_remaining = 20;
  // The empty middle slot has to survive the round trip, or "c.png" would move to slot 2.
  r.overlays = {"a.png", "", "c.png"};
  r.fixed_cell = 3;
  r.mask_mode = 1;
  r.shift_x = 5;
  r.shift_y = -3;
  return r;
}

class CharacterRecordTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    MakeMap(20, 15);
  }
  // The text form and the save cursor are shared by the whole program, so they are reset here lest
  // one test's image reach the next.
  void TearDown() override {
    engine::SaveImageTextForm() = engine::SaveTextForm();
    engine::SaveCursor().Release();
    MapWorldTest::TearDown();
  }
  static bool Read(engine::Game_Character& c, const std::string& bytes, int32_t version) {
    return c.ReadSaveSection(map_test_support::SaveImageOf(bytes, version));
  }
};

TEST_F(CharacterRecordTest, EveryVersionGateRestoresItsFieldsAndKeepsTheOthers) {
  const testsupport::CharacterRecordContent r = FullRecord();
  // The versions lie on both sides of the gates checked below: 112 for the walking animation, 115
  // for the blink, 120 for the step width, 133 for the opacity change and 138 for overlays, fixed
  // cell and shift.
  for (int32_t version : {110, 111, 112, 115, 119, 120, 132, 133, 137, 138}) {
    testsupport::ByteWriter out;
    testsupport::WriteCharacterRecord(out, r, version);
    engine::Game_Character c;
    // These live values differ from the record's, so an older record that lacks the fields must
    // leave them as they are.
    c.stepWidth = 1;
    c.SetTextSlot("live.png", 1);
    c.shiftX = 1;
    ASSERT_TRUE(Read(c, out.bytes(), version)) << version;
    // The record must be used up to its last byte; a field read at the wrong version would leave
    // bytes over or run past the end.
    EXPECT_EQ(engine::SaveCursor().position, engine::SaveCursor().size()) << version;
    EXPECT_EQ(c.id, 4);
    EXPECT_EQ(c.gridX, 7);
    EXPECT_EQ(c.height, 12);
    EXPECT_EQ(c.erased, 1);
    EXPECT_EQ(c.tileGraphic, 40);
    EXPECT_EQ(c.graphicFile, "キャラ$.png");
    EXPECT_EQ(c.sheetForm, -1);
    EXPECT_EQ(c.opacity, 128);
    EXPECT_EQ(c.direction, 6);
    EXPECT_EQ(c.routeTemporary, 1);
    ASSERT_EQ(c.route.commands.size(), 2u);
    EXPECT_EQ(c.route.commands[1].text, "say");
    EXPECT_EQ(c.savedRoute.commands.size(), 1u);
    EXPECT_EQ(c.moveFrequency, 1);
    EXPECT_EQ(c.animSpeed, 4);
    EXPECT_EQ(c.locked, 1);
    EXPECT_EQ(c.spareValues, (std::vector<int32_t>{-1, 2147483647}));
    EXPECT_EQ(c.walkAnim, version >= 112 ? 0 : 1);
    EXPECT_EQ(c.blinkPeriod, version >= 115 ? 30 : 0);
    EXPECT_EQ(c.stepWidth, version >= 120 ? 2 : 1);
    EXPECT_EQ(c.opacityDuration, version >= 133 ? 60 : 0);
    EXPECT_EQ(c.opacityRemaining, version >= 133 ? 20 : 0);
    if (version >= 138) {
      EXPECT_EQ(c.overlayFiles, (std::vector<std::string>{"a.png", "", "c.png"}));
      EXPECT_EQ(c.shiftX, 5);
      EXPECT_EQ(c.shiftY, -3);
      EXPECT_EQ(c.fixedCell, 3);
      // The position is not taken as it stands but follows from grid and shift: 448 + 20 = 468
      // across and 576 - 12 = 564 down.
      EXPECT_EQ(c.posX, 7 * 64 + 5 * 4);
      EXPECT_EQ(c.posY, 9 * 64 - 3 * 4);
    } else {
      EXPECT_EQ(c.overlayFiles, (std::vector<std::string>{"live.png"}));
      EXPECT_EQ(c.shiftX, 1);
      // Below version 138 the live shift of 1 is kept, yet the position is that of the bare grid
      // place, 448.
      EXPECT_EQ(c.posX, 7 * 64);
    }
  }
}

TEST_F(CharacterRecordTest, WriterAndReaderAgreeAndTheWriterCutsNamesToTheirLengthFields) {
  testsupport::ByteWriter out;
  testsupport::WriteCharacterRecord(out, FullRecord(), 138);
  engine::Game_Character source;
  ASSERT_TRUE(Read(source, out.bytes(), 138));
  // Our writer and the test's writer store the same bytes.
  engine::BinaryCursor written;
  // The 16 spare bytes leave room for a writer that stores too much, so the excess shows up in the
  // comparison, which goes by the cursor's position.
  written.Attach(std::vector<uint8_t>(out.size() + 16));
  ASSERT_TRUE(source.WriteSaveSection(written));
  EXPECT_EQ(std::string(written.data(), written.data() + written.position), out.bytes());

  engine::Game_Character long_names;
  long_names.SetGraphicFile(std::string(40000, 'g'));
  long_names.SetTextSlot(std::string(300, 'o'), 2);
  const std::string image =
      map_test_support::WrittenImage([&](engine::BinaryCursor& out) { long_names.WriteSaveSection(out); });
  engine::Game_Character back;
  ASSERT_TRUE(Read(back, image, 138));
  // Names are cut on writing, 40000 characters to 32766 and an overlay name of 300 to 255, and the
  // record still reads back whole.
  EXPECT_EQ(back.graphicFile, std::string(32766, 'g'));
  EXPECT_EQ(back.overlayFiles, (std::vector<std::string>{"", std::string(255, 'o')}));
}

TEST_F(CharacterRecordTest, EveryTruncatedRecordIsRefused) {
  for (int32_t version : {111, 137, 138}) {
    testsupport::ByteWriter out;
    testsupport::WriteCharacterRecord(out, FullRecord(), version);
    const std::string whole = out.bytes();
    // Each length from nothing up to one byte short is tried; the full length is left out because
    // that record is valid.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      engine::Game_Character c;
      EXPECT_FALSE(Read(c, whole.substr(0, cut), version)) << version << " cut at " << cut;
      EXPECT_TRUE(engine::SaveCursor().overrun);
    }
  }
}

TEST_F(CharacterRecordTest, CountsBeyondTheBytesLeftAreRefusedBeforeSizing) {
  testsupport::CharacterRecordContent r = FullRecord();
  // A count this large would ask for about 8 GB of 32-bit values, so it has to be held against the
  // bytes left before the list is sized.
  r.stored_spare_count = 0x7FFFFFFF;
  testsupport::ByteWriter out;
  testsupport::WriteCharacterRecord(out, r, 138);
  engine::Game_Character c;
  EXPECT_FALSE(Read(c, out.bytes(), 138));
  EXPECT_TRUE(c.spareValues.empty());
  r = FullRecord();
  // A negative count must be refused as well, not turned into a huge unsigned size.
  r.stored_overlay_count = -1;
  testsupport::ByteWriter negative;
  testsupport::WriteCharacterRecord(negative, r, 138);
  EXPECT_FALSE(Read(c, negative.bytes(), 138));
}

// On a looping map the screen x is taken one map width back only beyond half the part of the map
// the screen does not show, past the screen's right edge; with the wrap switch a screen y more
// than a map height above the screen is brought down by whole heights, without it by one.
TEST_F(MapWorldTest, LoopingScreenPositionsFoldAtTheirOwnBounds) {
  MakeMap(30, 30);  // 960 x 960 pixels; the screen shows 640 x 480
  map.loopX = map.loopY = 1;
  engine::Game_Character c;
  Stand(c, 0, 0);
  struct Row {
    const char* name;
    int32_t screen_x;  // before the fold: pixel x of the character's centre
    int32_t expected;
  };
  // Bound: max(0, (960 - 640) / 2) + 640 = 800.
  const std::vector<Row> rows = {
      {"just past the screen's right edge", 700, 700},
      {"at the bound", 800, 800},
      {"one past the bound", 801, 801 - 960},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This undoes what ScreenX computes, so the character lands on the wanted pixel: 801 becomes
    // (801 - 16) * 4 = 3140.
    c.posX = (row.screen_x - 16) * 4;
    map.scrollX = 0;
    EXPECT_EQ(c.ScreenX(false), row.expected);
  }
  c.posX = 0;
  c.posY = 0;
  map.scrollY = 1500 * 4;  // the character lies 1,500 pixels above the screen's top
  // The start is -1468. With the switch whole heights are added until the character is back in
  // range, -508 and then 452; without it the single height leaves it at -508, still above the
  // screen.
  EXPECT_EQ(c.ScreenY(true), -1500 + 32 + 2 * 960);
  EXPECT_EQ(c.ScreenY(false), -1500 + 32 + 960);
}

}  // namespace
