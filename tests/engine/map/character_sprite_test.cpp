// Character sprites: the cell of each sheet form and direction, both ends of the cell range, the
// bush split, the shadow inset, the flash and blink tint passes, overlays and damaged sheets.
#include "engine/map/character_sprite.h"

#include <functional>

#include "engine/map/game_character.h"
#include "engine/shell/system_state.h"
#include "tests/engine/map/map_view_fixture.h"

namespace {

using map_test_support::MapViewTest;

class SpriteTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    MakeMap(20, 15);
    SetOption(7, 3);
    SetOption(5, 0);  // no shadows unless a test asks for them
    Stand(hero, 4, 4);  // screen x 80, foot line 96
  }
  // Shows the sheet of the form on the character.
  void Show(const std::string& name, int32_t form, bool eight, int32_t width, int32_t height) {
    Sheet(name, width, height);
    hero.graphicFile = name;
    hero.sheetForm = static_cast<int16_t>(form);
    hero.eightDirSheet = eight ? 1 : 0;
  }
  // The draws of one sprite draw, after the constructor's.
  std::vector<std::string> DrawOnce(engine::CharacterSprite& sprite) {
    graphics.calls.clear();
    sprite.Draw();
    return graphics.calls;
  }
  std::string At(int32_t x, int32_t y, int32_t graph) {
    return "draw " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(graph) + ",1";
  }

  engine::Game_Character hero;
};

TEST(SheetPatterns, OnlyThreeAndFiveCount) {
  for (auto [byte, patterns] : {std::pair{0, 3}, {1, 3}, {3, 3}, {4, 3}, {5, 5}, {255, 3}}) {
    auto& options = engine::GetBasicData().options;
    options.resize(8, 0);
    options[7] = static_cast<uint8_t>(byte);
    EXPECT_EQ(engine::SheetPatterns(), patterns) << byte;
  }
}

// Cells for each form, direction, pattern and movement, with 3 patterns: facing right with
// pattern 2 on a plain sheet is cell 9, facing up-left with pattern 1 on an eight-direction one
// 17; the first and the last cell of the sheet are reached.
TEST_F(SpriteTest, CellFollowsFormDirectionAndPattern) {
  struct Case {
    int32_t form;
    bool eight;
    int32_t columns, direction, pattern;
    bool moving;
    int32_t cell;
  } cases[] = {
      {0, false, 3, 6, 2, false, 9},  {0, true, 6, 7, 1, false, 17}, {0, false, 3, 2, 0, false, 1},
      {0, true, 6, 9, 2, false, 24},  {0, true, 6, 1, 0, false, 4},  {1, false, 4, 4, 1, false, 5},
      {1, false, 4, 4, 1, true, 7},   {1, true, 8, 3, 2, true, 4 + 8 + 4}, {2, false, 6, 8, 0, true, 22},
      {2, false, 6, 8, 2, false, 21}, {2, true, 12, 3, 2, true, 24}, {2, true, 12, 2, 1, true, 5},
      {2, true, 12, 6, 0, true, 28},  {2, true, 12, 6, 0, false, 25},
  };
  for (const Case& k : cases) {
    const std::string name = "CharaChip/f" + std::to_string(k.form) + (k.eight ? "e" : "") + ".png";
    Show(name, k.form, k.eight, k.columns * 32, 4 * 48);
    hero.direction = static_cast<int16_t>(k.direction);
    hero.pattern = static_cast<int16_t>(k.pattern);
    hero.moving = k.moving ? 1 : 0;
    engine::CharacterSprite sprite(&hero);
    const std::vector<std::string> calls = DrawOnce(sprite);
    EXPECT_EQ(sprite.cell(), k.cell) << name << " d" << k.direction << " p" << k.pattern;
    EXPECT_EQ(sprite.columns(), k.columns);
    EXPECT_EQ(calls.at(1), At(80 - 16, 96 - 48, CellHandle(name, static_cast<size_t>(k.cell)))) << name;
    EXPECT_EQ(hero.sprite, &sprite);
    EXPECT_EQ(hero.cellWidth, 32);
    EXPECT_EQ(hero.cellHeight, 48);
  }
}

// A fixed cell is drawn up to the sheet's last cell; one beyond falls back to the walking cell.
// A pattern or direction outside the sheet draws nothing.
TEST_F(SpriteTest, CellRangeEndsAreKept) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  hero.direction = 2;
  hero.pattern = 1;
  engine::CharacterSprite sprite(&hero);
  struct Case {
    int32_t fixed, direction, pattern, drawn;
  } cases[] = {{12, 2, 1, 12}, {13, 2, 1, 2}, {1, 2, 1, 1}, {0, 8, 2, 12}, {0, 8, 3, 0}, {0, 0, 0, 0}};
  for (const Case& k : cases) {
    hero.fixedCell = k.fixed;
    hero.direction = static_cast<int16_t>(k.direction);
    hero.pattern = static_cast<int16_t>(k.pattern);
    std::vector<std::string> draws;
    for (const std::string& call : DrawOnce(sprite)) {
      if (call.rfind("draw ", 0) == 0) draws.push_back(call);
    }
    if (k.drawn == 0) {
      EXPECT_TRUE(draws.empty()) << k.direction << "/" << k.pattern;
    } else {
      EXPECT_EQ(draws, std::vector<std::string>{At(64, 64, CellHandle("CharaChip/a.png", static_cast<size_t>(k.drawn)))})
          << k.fixed;
    }
  }
}

// On bush tiles at opacity 255 the lower half tile is drawn at 85 (255 / 3) and the rest at full
// opacity with the blend one above; jumping or raised, the character is not in the bush.
TEST_F(SpriteTest, BushDrawsTheLowerHalfTileTranslucent) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  map.tileFlags[32] = engine::kTileBush;
  engine::CharacterSprite sprite(&hero);
  const int32_t cell = CellHandle("CharaChip/a.png", 2);
  const std::string c = std::to_string(cell);
  EXPECT_EQ(DrawOnce(sprite), (std::vector<std::string>{"blend 1,85", "sub 64,80,0,16,32,16," + c + ",1,0,0",
                                                        "blend 1,255", "sub 64,64,0,0,32,16," + c + ",1,0,0",
                                                        "bright 255,255,255"}));
  hero.height = 1;  // still on the bush layer, but raised out of it
  EXPECT_EQ(DrawOnce(sprite)[0], "blend 0,255");
  EXPECT_EQ(DrawOnce(sprite)[1].rfind("draw ", 0), 0u);
  hero.height = 0;
  map.tileFlags[32] = 0;
  EXPECT_EQ(DrawOnce(sprite)[0], "blend 0,255");
  hero.opacity = 120;
  hero.blend = 1;
  EXPECT_EQ(DrawOnce(sprite)[0], "blend 2,120");
  hero.blend = 3;
  EXPECT_EQ(DrawOnce(sprite)[0], "blend 11,120");
  hero.opacity = 0;
  EXPECT_TRUE(DrawOnce(sprite).empty());
}

// In the bush every blend draws the lowest half tile at a third of the opacity, in its own
// mode (0 and below alpha, 1 add, 2 subtract, 3 the multiplying mode), then the rest of a cell
// taller than a tile in the mode one above at the full opacity.
TEST_F(SpriteTest, EveryBlendDrawsTheBushPartAtAThirdOfATallCell) {
  Show("CharaChip/tall.png", 0, false, 96, 192);  // cells of 32 x 48
  map.tileFlags[32] = engine::kTileBush;
  engine::CharacterSprite sprite(&hero);
  const std::string c = std::to_string(CellHandle("CharaChip/tall.png", 2));
  struct Case {
    int16_t blend, opacity;
    int32_t mode, bush_opacity;
  } cases[] = {{0, 255, 1, 85}, {1, 255, 2, 85}, {2, 255, 3, 85}, {3, 255, 11, 85}, {2, 121, 3, 40}};
  for (const Case& k : cases) {
    hero.blend = k.blend;
    hero.opacity = k.opacity;
    const std::vector<std::string> calls = DrawOnce(sprite);
    ASSERT_GE(calls.size(), 4u) << k.blend;
    EXPECT_EQ(calls[0], "blend " + std::to_string(k.mode) + "," + std::to_string(k.bush_opacity)) << k.blend;
    EXPECT_EQ(calls[1], "sub 64,80,0,32,32,16," + c + ",1,0,0") << k.blend;
    EXPECT_EQ(calls[2], "blend " + std::to_string(k.blend + 1) + "," + std::to_string(k.opacity)) << k.blend;
    EXPECT_EQ(calls[3], "sub 64,48,0,0,32,32," + c + ",1,0,0") << k.blend;
  }
}

// The shadow image of an eight-direction character has twice the columns: a 192-pixel-wide
// shadow sheet gives cells of 32, a shadow 32 wide at the character's foot.
TEST_F(SpriteTest, AnEightDirectionShadowSheetHasTwiceTheColumns) {
  SetOption(5, 1);
  testsupport::DbTypeBlockContent shadows;
  shadows.kinds = {2000};
  shadows.entries = {Row({}, {"CharaChip/shadow8.png"})};
  SystemTypes({{9, shadows}});
  Sheet("CharaChip/shadow8.png", 192, 128);
  Show("CharaChip/a8.png", 0, true, 192, 128);
  engine::CharacterSprite sprite(&hero);
  const std::string shadow = std::to_string(CellHandle("CharaChip/shadow8.png", 2));
  EXPECT_EQ(DrawOnce(sprite).at(1), "stretch 64,64,96,96," + shadow + ",1");
}

// A character 16 pixels up casts its shadow inset by 4 on each side and 2 at top and bottom.
TEST_F(SpriteTest, ShadowShrinksAsTheCharacterRises) {
  SetOption(5, 1);
  testsupport::DbTypeBlockContent shadows;
  shadows.kinds = {2000};
  shadows.entries = {Row({}, {"CharaChip/shadow.png"})};
  SystemTypes({{9, shadows}});
  Sheet("CharaChip/shadow.png", 96, 128);
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  const std::string shadow = std::to_string(CellHandle("CharaChip/shadow.png", 2));
  struct Case {
    int32_t height;
    std::string rect;
  } cases[] = {{0, "64,64,96,96"}, {16, "68,66,92,94"}, {-5, "64,64,96,96"}, {400, "76,72,84,88"}};
  for (const Case& k : cases) {
    hero.height = k.height;
    const std::vector<std::string> calls = DrawOnce(sprite);
    EXPECT_EQ(calls.at(1), "stretch " + k.rect + "," + shadow + ",1") << k.height;
  }
  hero.pageExtras[0] = 255;  // no shadow
  EXPECT_EQ(DrawOnce(sprite).at(1).rfind("draw ", 0), 0u);
}

// Flash and blink tint: darkening through the brightness of the normal draw, then the positive
// part added in a second, additive draw; the tone's brightness is restored at the end.
TEST_F(SpriteTest, TintDrawsTwiceWithTheNegativeAndPositiveParts) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  const std::string d = At(64, 64, CellHandle("CharaChip/a.png", 2));
  hero.flashColour = 200 * 65536 + 100 * 256 + 0;  // +100, 0, -100
  hero.flashDuration = hero.flashRemaining = 30;
  engine::GetSystemState().tone.current = {-40, 10, 0};
  // 100 x 2.55 is just below 255 in double arithmetic: the full flash adds 254.
  EXPECT_EQ(DrawOnce(sprite), (std::vector<std::string>{"blend 0,255", "bright 255,255,1", d, "blend 2,255",
                                                        "bright 254,0,0", d, "bright 215,255,255"}));
  // Half-way through the flash, with a blink of (150, 50, 100) at counter 0 of 10 in mode 0.
  hero.flashRemaining = 15;
  hero.blinkColour = 150 * 65536 + 50 * 256 + 100;
  hero.blinkPeriod = 10;
  hero.blinkCounter = 0;
  engine::GetSystemState().tone.current = {1, 1, 1};
  // red: 50 x 2.55 + trunc(50 x 2.55) = 127.5 + 127; green: -50 x 2.55 + 0; blue: 0 + trunc(-50 x 2.55).
  EXPECT_EQ(DrawOnce(sprite), (std::vector<std::string>{"blend 0,255", "bright 255,128,128", d, "blend 2,255",
                                                        "bright 254,0,0", d}));
}

// An overlay of another size than the sheet is reported once and dropped from the slot; a
// one-cell sheet takes an overlay of its own size and draws it over the whole image.
TEST_F(SpriteTest, OverlaysMustMatchTheSheet) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  Sheet("CharaChip/small.png", 48, 128);
  hero.overlayFiles = {"CharaChip/small.png"};
  hero.overlaysChanged = 1;
  engine::CharacterSprite sprite(&hero);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "重ねキャラチップのサイズがベースと異なります！ > 横48 縦128 (ベース 96 x 128)");
  EXPECT_EQ(services.details[0], "CharaChip/small.png");
  // The slot is emptied, and the list keeps no empty name at its end.
  EXPECT_TRUE(hero.overlayFiles.empty());
  sprite.Draw();
  EXPECT_EQ(services.reports.size(), 1u);
  // A fitting slot before the one that does not fit stays.
  Sheet("CharaChip/band.png", 96, 128);
  hero.overlayFiles = {"CharaChip/band.png", "CharaChip/small.png"};
  hero.overlaysChanged = 1;
  sprite.Draw();
  ASSERT_EQ(services.reports.size(), 2u);
  EXPECT_EQ(services.details[1], "CharaChip/small.png");
  EXPECT_EQ(hero.overlayFiles, std::vector<std::string>{"CharaChip/band.png"});

  Show("CharaChip/whole.png", -1, false, 40, 60);
  Sheet("CharaChip/hat.png", 40, 60);
  hero.overlayFiles = {"CharaChip/hat.png"};
  hero.overlaysChanged = 1;
  const std::vector<std::string> calls = DrawOnce(sprite);
  EXPECT_EQ(services.reports.size(), 2u);
  EXPECT_EQ(calls, (std::vector<std::string>{"blend 0,255", At(60, 36, CellHandle("CharaChip/whole.png", 1)),
                                             At(60, 36, CellHandle("CharaChip/hat.png", 1)), "bright 255,255,255"}));
}

// A change of the overlay slots loads again only the slots whose name changed while the sheet
// keeps its form, even when the character's image changed with them; a new form loads every
// slot, and each is measured against the image of that form.
TEST_F(SpriteTest, OnlyChangedOverlaySlotsAreLoadedAgainWhileTheFormStays) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  Sheet("CharaChip/hat.png", 96, 128);
  Sheet("CharaChip/band.png", 96, 128);
  hero.overlayFiles = {"CharaChip/hat.png", "CharaChip/band.png"};
  hero.overlaysChanged = 1;
  engine::CharacterSprite sprite(&hero);
  ASSERT_TRUE(services.reports.empty());
  // A wider image of the same form, and the second slot changed for one made for it: the first
  // slot is kept as it was loaded, unmeasured against the new image.
  Show("CharaChip/wide.png", 0, false, 192, 128);
  Sheet("CharaChip/cape.png", 192, 128);
  hero.overlayFiles = {"CharaChip/hat.png", "CharaChip/cape.png"};
  hero.overlaysChanged = 1;
  sprite.Draw();
  EXPECT_TRUE(services.reports.empty());
  EXPECT_EQ(hero.overlayFiles, (std::vector<std::string>{"CharaChip/hat.png", "CharaChip/cape.png"}));
  // A new form loads every slot again: the hat no longer fits and is dropped.
  Show("CharaChip/wideT.png", 1, false, 192, 128);
  hero.overlaysChanged = 1;
  sprite.Draw();
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.details[0], "CharaChip/hat.png");
  EXPECT_EQ(hero.overlayFiles, (std::vector<std::string>{"", "CharaChip/cape.png"}));
}

// With the form and the slots as before, the switch that reloads every sprite loads every overlay
// slot again: the hat, kept while only the second slot changed, is measured against the wider
// image, reported and dropped.
TEST_F(SpriteTest, TheReloadAllSwitchLoadsEveryOverlaySlotAgain) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  Sheet("CharaChip/hat.png", 96, 128);
  hero.overlayFiles = {"CharaChip/hat.png", ""};
  hero.overlaysChanged = 1;
  engine::CharacterSprite sprite(&hero);
  Show("CharaChip/wide.png", 0, false, 192, 128);
  Sheet("CharaChip/cape.png", 192, 128);
  hero.overlayFiles = {"CharaChip/hat.png", "CharaChip/cape.png"};
  hero.overlaysChanged = 1;
  sprite.Draw();
  ASSERT_TRUE(services.reports.empty());
  hero.overlaysChanged = 1;
  engine::SpriteReloadSwitch() = true;
  sprite.Draw();
  engine::SpriteReloadSwitch() = false;
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.details[0], "CharaChip/hat.png");
  EXPECT_EQ(hero.overlayFiles, (std::vector<std::string>{"", "CharaChip/cape.png"}));
}

// The draw settings of one frame, a row each: the opacity with its timed offset, every blend
// kind's blend mode, the depth of an above character, the mask screen by mask mode while the
// mask transition runs, and a tile graphic drawn as its cell of the map's base tile image.
TEST_F(SpriteTest, EachDrawSettingTakesItsRow) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  Sheet("MapChip/base.png", 256, 64);  // 8 x 2 tiles of 32
  map.baseTileImage = "MapChip/base.png";
  map_test_support::RecordingPictures pictures(graphics.calls);
  struct Case {
    const char* name;
    std::function<void(engine::Game_Character&)> set;
    bool mask_transition;
    std::vector<std::string> first_calls;  // the first calls of the draw
    int32_t depth;
  } cases[] = {
      {"full opacity, normal blend", [](auto&) {}, false, {"blend 0,255"}, 0},
      {"opacity 200", [](auto& c) { c.opacity = 200; }, false, {"blend 1,200"}, 0},
      {"timed offset halfway from 0 to -50",
       [](auto& c) {
         c.opacity = 200;
         c.opacityTarget = -50;
         c.opacityStart = 0;
         c.opacityRemaining = 10;
         c.opacityDuration = 20;
       },
       false, {"blend 1,175"}, 0},
      {"additive", [](auto& c) { c.blend = 1; c.opacity = 200; }, false, {"blend 2,200"}, 0},
      {"subtractive", [](auto& c) { c.blend = 2; c.opacity = 200; }, false, {"blend 3,200"}, 0},
      {"multiplied", [](auto& c) { c.blend = 3; c.opacity = 200; }, false, {"blend 11,200"}, 0},
      {"above", [](auto& c) { c.above = 1; }, false, {"blend 0,255"}, 999},
      {"mask mode 0 in a transition", [](auto&) {}, true, {"maskuse 0", "blend 0,255"}, 0},
      {"mask mode 1 in a transition", [](auto& c) { c.maskMode = 1; }, true, {"maskuse 1", "blend 0,255"}, 0},
      {"mask mode 2 leaves the mask screen", [](auto& c) { c.maskMode = 2; }, true, {"blend 0,255"}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine::Game_Character c;
    c.graphicFile = "CharaChip/a.png";
    Stand(c, 4, 4);
    k.set(c);
    pictures.on = k.mask_transition;
    engine::CharacterSprite sprite(&c);
    const std::vector<std::string> calls = DrawOnce(sprite);
    ASSERT_GE(calls.size(), k.first_calls.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(k.first_calls.size())),
              k.first_calls);
    EXPECT_EQ(sprite.depth, k.depth);
  }
  pictures.on = false;
  // Tile 3 of the base tile image: cell 4, a tile wide and high, its foot centre on the
  // character's.
  engine::Game_Character tile;
  Stand(tile, 4, 4);
  tile.tileGraphic = 3;
  engine::CharacterSprite sprite(&tile);
  EXPECT_EQ(DrawOnce(sprite), (std::vector<std::string>{"blend 0,255", At(64, 64, CellHandle("MapChip/base.png", 4)),
                                                        "bright 255,255,255"}));
  EXPECT_EQ(tile.cellWidth, 32);
  EXPECT_EQ(tile.cellHeight, 32);
}

// Damaged sheets: one narrower than its columns gives empty cells and draws safely; a missing
// file marks the sprite failed (reported by the cache) and draws nothing.
TEST_F(SpriteTest, DamagedSheetsAreRefusedSafely) {
  SetOption(7, 0);  // 0 patterns: counts as 3
  Show("CharaChip/narrow.png", 0, true, 2, 3);
  engine::CharacterSprite narrow(&hero);
  EXPECT_FALSE(narrow.failed());
  EXPECT_EQ(narrow.columns(), 6);
  EXPECT_EQ(hero.cellWidth, 0);
  DrawOnce(narrow);

  hero.graphicFile = "CharaChip/missing.png";
  engine::CharacterSprite missing(&hero);
  EXPECT_TRUE(missing.failed());
  EXPECT_TRUE(DrawOnce(missing).empty());
  EXPECT_FALSE(services.reports.empty());
}

// The zoom moves the sprite about the zoom centre and stretches a derived cell; off-screen
// sprites are culled.
TEST_F(SpriteTest, ZoomStretchesAndCullsOffScreen) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  map.zoom = 200;
  map.zoomCentreX = 0;
  map.zoomCentreY = 0;
  const std::vector<std::string> calls = DrawOnce(sprite);
  // x 80 -> 160, foot 96 -> 192; the 32 x 32 cell becomes 64 x 64.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].rfind("stretch 128,128,192,192,", 0), 0u) << calls[1];
  EXPECT_EQ(graphs.Alive(), static_cast<int>(graphs.graphs.size()) - 1);  // the derived cell is released
  map.zoom = 100;
  Stand(hero, 80, 4);  // 80 half tiles: far right of the screen
  EXPECT_EQ(DrawOnce(sprite).size(), 1u);  // the blend only
  // Below the screen: the cell's top may lie up to one tile below its bottom edge (480 + 32).
  MakeMap(20, 30);
  Stand(hero, 4, 32);  // foot line 544, top 512
  EXPECT_EQ(DrawOnce(sprite).size(), 3u);  // the blend, the cell and the tone
  Stand(hero, 4, 34);  // foot line 576, top 544
  EXPECT_EQ(DrawOnce(sprite).size(), 1u);
}

// The screen shake moves a sprite with the tiles' shake across, and twice as far up and down:
// its screen position holds the shake once and the drawing adds the vertical part again.
TEST_F(SpriteTest, TheVerticalShakeIsAddedTwiceAndTheHorizontalOnce) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  const int32_t cell = CellHandle("CharaChip/a.png", 2);
  struct Case {
    int32_t shake_x, shake_y, x, y;
  } cases[] = {{0, 0, 64, 64}, {3, 0, 67, 64}, {0, 5, 64, 74}, {-7, -3, 57, 58}, {1, 1, 65, 66}};
  for (const Case& k : cases) {
    map.shakeOffsetX = k.shake_x;
    map.shakeOffsetY = k.shake_y;
    EXPECT_EQ(DrawOnce(sprite).at(1), At(k.x, k.y, cell)) << k.shake_x << "," << k.shake_y;
    EXPECT_EQ(sprite.screenX, 80 + k.shake_x);
    EXPECT_EQ(sprite.screenY, 96 + k.shake_y);
    EXPECT_EQ(sprite.baseY, 96 + k.shake_y);
  }
}

// In the safe mode of a start after a failed one, characters are drawn at most at 254: an
// opaque character blends at 254, a translucent one keeps its opacity.
TEST_F(SpriteTest, TheSafeStartHoldsCharactersBelowFullOpacity) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  const std::string d = At(64, 64, CellHandle("CharaChip/a.png", 2));
  struct Case {
    int32_t safe, opacity;
    std::string blend;
  } cases[] = {{0, 255, "blend 0,255"}, {1, 255, "blend 1,254"}, {1, 254, "blend 1,254"}, {1, 100, "blend 1,100"},
               {0, 100, "blend 1,100"}};
  for (const Case& k : cases) {
    engine::GetShellGlobals().safe_start = k.safe;
    hero.opacity = static_cast<int16_t>(k.opacity);
    const std::vector<std::string> calls = DrawOnce(sprite);
    EXPECT_EQ(calls.at(0), k.blend) << k.safe << " " << k.opacity;
    EXPECT_EQ(calls.at(1), d);
    EXPECT_EQ(sprite.drawOpacity, std::min(k.opacity, 255 - k.safe));
  }
  engine::GetShellGlobals().safe_start = 0;
}

// A form-1 sheet shows its walking cells while the character moved in this frame or either of
// the two before it, and its standing cell only after three still frames.
TEST_F(SpriteTest, MotionInAnyOfTheLastThreeFramesShowsTheWalkingCells) {
  struct Row {
    const char* name;
    uint8_t moving, before, earlier;
    int32_t cell;
  };
  const std::vector<Row> rows = {
      {"still for three frames", 0, 0, 0, 5},
      {"moving now", 1, 0, 0, 7},
      {"moved last frame", 0, 1, 0, 7},
      {"moved two frames ago", 0, 0, 1, 7},
  };
  Show("CharaChip/fT.png", 1, false, 4 * 32, 4 * 48);
  hero.direction = 4;
  hero.pattern = 1;
  engine::CharacterSprite sprite(&hero);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hero.moving = row.moving;
    hero.movingBefore = row.before;
    hero.movingEarlier = row.earlier;
    DrawOnce(sprite);
    EXPECT_EQ(sprite.cell(), row.cell);
  }
}

// A character in mid-jump over bush tiles is drawn whole, as one raised out of them is.
TEST_F(SpriteTest, AJumpingCharacterIsNotInTheBush) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  map.tileFlags[32] = engine::kTileBush;
  engine::CharacterSprite sprite(&hero);
  EXPECT_EQ(DrawOnce(sprite)[0], "blend 1,85");
  hero.jumpRemaining = 4;
  hero.jumpPeak = 4;
  const std::vector<std::string> calls = DrawOnce(sprite);
  EXPECT_EQ(calls.at(0), "blend 0,255");
  EXPECT_EQ(calls.at(1).rfind("draw ", 0), 0u);
  map.tileFlags[32] = 0;
}

// The flash part of a tint is cut to whole steps before the blink part (kept with its fraction)
// is added: a blink and a flash of one step above neutral each give 2.55, together 2 + 2.55.
TEST_F(SpriteTest, TheFlashPartOfATintIsCutBeforeTheBlinkPartIsAdded) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  const std::string d = At(64, 64, CellHandle("CharaChip/a.png", 2));
  hero.flashColour = 101 * 65536 + 100 * 256 + 100;
  hero.flashDuration = hero.flashRemaining = 7;
  hero.blinkColour = 101 * 65536 + 100 * 256 + 100;
  hero.blinkPeriod = 9;
  hero.blinkCounter = 0;  // mode 0 at counter 0: the whole blink
  engine::GetSystemState().tone.current = {1, 1, 1};
  EXPECT_EQ(DrawOnce(sprite), (std::vector<std::string>{"blend 0,255", "bright 255,255,255", d, "blend 2,255",
                                                        "bright 4,0,0", d}));
  // A blink one step below neutral keeps its fraction too: -2.55 + 5 = 2.45, cut to 2.
  hero.flashColour = 102 * 65536 + 100 * 256 + 100;
  hero.blinkColour = 99 * 65536 + 100 * 256 + 100;
  EXPECT_EQ(DrawOnce(sprite), (std::vector<std::string>{"blend 0,255", "bright 255,255,255", d, "blend 2,255",
                                                        "bright 2,0,0", d}));
}

// A character whose ground line lies more than four tiles above the screen is not drawn.
TEST_F(SpriteTest, ASpriteFourTilesAboveTheScreenIsCulled) {
  Show("CharaChip/a.png", 0, false, 96, 128);
  engine::CharacterSprite sprite(&hero);
  struct Row {
    const char* name;
    int32_t grid_y;
    bool drawn;
  };
  // Ground line: grid y x 16 + 32 pixels; the bound is -4 x 32 = -128.
  const std::vector<Row> rows = {{"ground line at -128", -10, true}, {"ground line at -144", -11, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Stand(hero, 4, row.grid_y);
    bool drew = false;
    for (const std::string& call : DrawOnce(sprite)) drew = drew || call.rfind("draw ", 0) == 0;
    EXPECT_EQ(drew, row.drawn);
  }
}

}  // namespace
