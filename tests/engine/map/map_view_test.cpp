// The map view: the character draw order with its bands and tile-row markers, and the order of
// one frame's drawing (panorama, picture bands, tile passes, characters, fog).
#include "engine/map/map_view.h"

#include <algorithm>
#include <array>

#include "engine/map/game_character.h"
#include "engine/map/map_state_queries.h"
#include "engine/shell/system_state.h"
#include "tests/engine/map/map_view_fixture.h"

namespace {

using map_test_support::MapViewTest;
using map_test_support::RecordingPictures;

TEST(DrawOrderPhase, MarkersFollowTheOriginWithinATile) {
  struct Case {
    int32_t tile, origin, phase, adjust;
  } cases[] = {
      {16, 0, 0, 0},   {16, 5, 1, 11},  {16, 8, 1, 8},   {16, 12, 0, 4},  {16, -3, 0, 3},  {16, -9, 1, 9},
      {32, 0, 2, 32},  {32, 10, 1, 22}, {32, 16, 1, 16}, {32, 20, 0, 12}, {32, 24, 0, 8},  {32, 25, 2, 39},
      {32, 64, 2, 32}, {32, -5, 2, 37}, {32, -20, 1, 20}, {40, 0, 2, 40}, {40, 30, 0, 10}, {40, 31, 2, 49},
      {40, -25, 1, 25}, {48, 36, 0, 12}, {48, 37, 2, 59}, {48, -10, 2, 58}, {48, 0, 2, 48},
  };
  for (const Case& k : cases) {
    int32_t phase = -1, adjust = -1;
    engine::CharacterDrawOrder::MarkerPhase(k.tile, k.origin, phase, adjust);
    EXPECT_EQ(phase, k.phase) << k.tile << " " << k.origin;
    EXPECT_EQ(adjust, k.adjust) << k.tile << " " << k.origin;
  }
  EXPECT_EQ(engine::CharacterDrawOrder::BandPixels(48), 3);
  EXPECT_EQ(engine::CharacterDrawOrder::BandPixels(32), 2);
  EXPECT_EQ(engine::CharacterDrawOrder::BandPixels(16), 2);
}

class DrawOrderTest : public MapViewTest {
 protected:
  std::vector<int32_t> ReadAll(engine::CharacterDrawOrder& order, int32_t origin_y) {
    std::vector<int32_t> out;
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t e = order.Next(origin_y);
      if (e == engine::kDrawOrderEnd) break;
      out.push_back(e);
    }
    EXPECT_EQ(order.Next(origin_y), engine::kDrawOrderEnd);
    return out;
  }
  static size_t Place(const std::vector<int32_t>& list, int32_t value) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), value) - list.begin());
  }
};

// With T 32 and origin 0 the markers come at bands 2, 18, 34, ... and name map rows -1, 0, 1,
// ...: a character whose ground line is at y 32 (band 17) comes before row 0's marker, one at
// y 48 (band 25) after it. Pass-through characters come first, above ones last; within a band
// the earlier entry first, followers before the player.
TEST_F(DrawOrderTest, CharactersAndRowMarkersInterleave) {
  MakeMap(20, 30);
  engine::Game_Event& at32 = AddEvent(1, 4, 0);
  engine::Game_Event& at48 = AddEvent(2, 4, 1);
  engine::Game_Event& through = AddEvent(3, 6, 0);
  through.passThrough = 1;
  engine::Game_Event& above = AddEvent(4, 8, 0);
  above.above = 1;
  engine::Game_Event& same_band = AddEvent(5, 2, 1);
  engine::Game_Event& far = AddEvent(6, 2, 50);  // band 416: beyond the screen and its own height
  for (engine::Game_Event* e : {&at32, &at48, &through, &above, &same_band, &far}) {
    e->passThrough = e == &through ? 1 : 0;
  }
  engine::Game_Character follower;
  follower.isFollower = 1;
  map.party[1] = &follower;
  Stand(player, 4, 4);
  Stand(follower, 4, 4);

  engine::CharacterDrawOrder order;
  order.Build();
  EXPECT_EQ(order.bandCount(), 16 * 31);
  const std::vector<int32_t> list = ReadAll(order, 0);
  std::vector<int32_t> markers;
  for (int32_t e : list) {
    if (e <= engine::kDrawOrderRowMarkers) markers.push_back(-1000 - e);
  }
  ASSERT_EQ(markers.size(), 31u);
  for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(markers[i], static_cast<int32_t>(i) - 1);
  EXPECT_EQ(list.front(), 2);  // the pass-through event
  EXPECT_LT(Place(list, -999), Place(list, 0));
  EXPECT_LT(Place(list, 0), Place(list, -1000));
  EXPECT_LT(Place(list, -1000), Place(list, 1));
  EXPECT_EQ(Place(list, 1) + 1, Place(list, 4));  // same band: the later event on top
  EXPECT_LT(Place(list, 4), Place(list, -1001));
  EXPECT_EQ(Place(list, -11) + 1, Place(list, -10));  // the follower, then the player
  EXPECT_EQ(list.back(), 3);                            // the above event after the last row
  EXPECT_EQ(Place(list, 5), list.size());               // far off the screen: not drawn
  // A player that is above takes the follower with it into the last kind, after every row.
  player.above = 1;
  order.Build();
  const std::vector<int32_t> raised = ReadAll(order, 0);
  EXPECT_GT(Place(raised, -11), Place(raised, -1029));
  EXPECT_EQ(Place(raised, -11) + 1, Place(raised, -10));
  EXPECT_LT(Place(raised, -10), raised.size());
  player.above = 0;

  // A map no higher than the screen gets 2 T / d more bands.
  MakeMap(20, 15);
  order.Build();
  EXPECT_EQ(order.bandCount(), 16 * 16 + 32);
  // A tile-size byte other than 16, 32, 40 and 48 counts as 32 for the bands as for the tiles,
  // so there is never a band count of 0 to divide by.
  Screen(640, 480, 7);
  order.Build();
  EXPECT_EQ(order.bandCount(), 16 * 16 + 32);
  EXPECT_FALSE(ReadAll(order, 0).empty());
  // T 48 draws three pixels per band: 16 bands a tile row, and the map is higher than the 10
  // rows of the screen.
  Screen(640, 480, 48);
  order.Build();
  EXPECT_EQ(order.bandCount(), 16 * 16);
  // T 16 at origin 0 reads markers in phase 0, but band 0 never carries one: the first marker
  // is band 8's, for row -1.
  Screen(640, 480, 16);
  order.Build();
  const std::vector<int32_t> small = ReadAll(order, 0);
  const auto first = std::find_if(small.begin(), small.end(), [](int32_t e) { return e <= engine::kDrawOrderRowMarkers; });
  ASSERT_NE(first, small.end());
  EXPECT_EQ(-1000 - *first, -1);
}

// Who enters the order: an event whose band is -1 (just above the screen) is drawn, one a band
// higher is left out, while the player is entered however far above the screen it stands; the
// five followers come from the fifth to the first, then the player, in their shared band; an
// event that is above and pass-through is drawn with the above kind, after every row.
TEST_F(DrawOrderTest, TheEdgeOfTheScreenAndThePartyDecideWhoIsEntered) {
  MakeMap(20, 30);
  map.scrollY = 4 * 34;  // the screen starts 34 pixels down the map
  engine::Game_Event& edge = AddEvent(1, 4, 0);
  engine::Game_Event& out = AddEvent(2, 6, -1);
  engine::Game_Event& above = AddEvent(3, 8, 12);
  above.above = 1;
  above.passThrough = 1;
  for (engine::Game_Event* e : {&edge, &out}) e->passThrough = 0;
  ASSERT_EQ(edge.ScreenBaseY(), -2);  // band -1
  ASSERT_EQ(out.ScreenBaseY(), -18);  // band -9
  std::array<engine::Game_Character, 5> followers;
  for (size_t k = 0; k < followers.size(); ++k) {
    followers[k].isFollower = 1;
    Stand(followers[k], 10, 20);
    map.party[k + 1] = &followers[k];
  }
  Stand(player, 10, 20);
  engine::CharacterDrawOrder order;
  order.Build();
  std::vector<int32_t> list = ReadAll(order, 0);
  EXPECT_LT(Place(list, 0), list.size());
  EXPECT_EQ(Place(list, 1), list.size());
  const size_t fifth = Place(list, -15);
  ASSERT_LT(fifth + 5, list.size());
  EXPECT_EQ(std::vector<int32_t>(list.begin() + static_cast<long>(fifth), list.begin() + static_cast<long>(fifth) + 6),
            (std::vector<int32_t>{-15, -14, -13, -12, -11, -10}));
  EXPECT_EQ(list.back(), 2);
  // Far above the screen the player and a follower are still drawn: their band is taken as 0.
  Stand(player, 10, -40);
  Stand(followers[0], 10, -40);
  order.Build();
  list = ReadAll(order, 0);
  EXPECT_LT(Place(list, -10), list.size());
  EXPECT_LT(Place(list, -11), list.size());
  for (engine::Game_Character*& member : map.party) {
    if (member != &player) member = nullptr;
  }
}

// While a mask transition runs, the map turns mask drawing off after the pictures below it and
// before its tiles; without one it leaves the mask screen alone.
TEST_F(DrawOrderTest, AMaskTransitionTurnsMaskDrawingOffBeforeTheTiles) {
  MakeMap(20, 15);
  RecordingPictures pictures(graphics.calls);
  engine::MapView view;
  for (const bool transition : {true, false}) {
    SCOPED_TRACE(transition ? "transition" : "no transition");
    pictures.on = transition;
    graphics.calls.clear();
    view.DrawMap();
    std::vector<std::string> calls = Calls({"maskuse", "pictures"});
    calls.resize(static_cast<size_t>(std::find(calls.begin(), calls.end(), "pictures band -1") - calls.begin()));
    // Up to the lowest picture band: the map's own switch, then the tile pass's by its mask setting.
    const std::vector<std::string> want = transition
                                              ? std::vector<std::string>{"pictures below", "maskuse 0", "maskuse 0"}
                                              : std::vector<std::string>{"pictures below"};
    EXPECT_EQ(calls, want);
  }
}

// Every frame measures the tiles' visible range again: after the screen grows from 640 x 480
// to 800 x 600, the next frame draws the tiles that have come into view.
TEST_F(DrawOrderTest, EachFrameDrawsTheTilesOfTheScreenSizeInForce) {
  MakeMap(30, 20);
  Sheet("MapChip/base.png", 256, 256);
  map.baseTileImage = "MapChip/base.png";
  SetCell(0, 23, 17, 1);  // a tile at x 736, y 544: off a 640 x 480 screen
  RecordingPictures pictures(graphics.calls);
  engine::MapView view;
  const std::string tile = "draw 736,544," + std::to_string(CellHandle("MapChip/base.png", 2)) + ",1";
  const auto drawn = [&] { return std::count(graphics.calls.begin(), graphics.calls.end(), tile); };
  graphics.calls.clear();
  view.DrawMap();
  EXPECT_EQ(drawn(), 0);
  Screen(800, 600, 32);
  graphics.calls.clear();
  view.DrawMap();
  EXPECT_EQ(drawn(), 1);
  Screen(640, 480, 32);
}

// One frame of the map: tone, panorama, pictures below the map, pass 0, the lowest band with the
// game's filter, the characters with pass 1 between them, pass 2 and the fog last.
TEST_F(DrawOrderTest, DrawMapLayersEverythingInOrder) {
  MakeMap(20, 15);
  Sheet("MapChip/base.png", 256, 256);
  Sheet("CharaChip/a.png", 96, 128, "blue");
  Sheet("Pano/sky.png", 640, 480, "white");
  map.baseTileImage = "MapChip/base.png";
  map.tileFlags[33] = engine::kTileRowDrawn;
  SetCell(1, 4, 3, 1);  // a class-1 tile in map row 3
  map.tileFlags[34] = engine::kTileOverCharacters;
  SetCell(1, 6, 3, 2);  // a class-2 tile in map row 3
  AddEvent(1, 8, 8, "CharaChip/a.png");
  SetOption(6, 1);  // the game's default filter
  engine::GetSystemState().map_draw_value = 1;
  engine::GetSystemState().panorama_file = "Pano/sky.png";
  engine::GetSystemState().fog_file = "Pano/sky.png";
  engine::GetSceneState().map_image_flags = {1, 1};
  RecordingPictures pictures(graphics.calls);
  engine::MapView view;
  graphics.calls.clear();
  view.DrawMap();
  const std::vector<std::string> calls = graphics.calls;
  const auto first = [&](const std::string& prefix) {
    return static_cast<size_t>(std::find_if(calls.begin(), calls.end(),
                                            [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) -
                               calls.begin());
  };
  const auto last = [&](const std::string& prefix) {
    size_t at = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) at = i;
    }
    return at;
  };
  const std::string tile = "draw 128,96," + std::to_string(CellHandle("MapChip/base.png", 2)) + ",1";
  const std::string event_graph = "," + std::to_string(CellHandle("CharaChip/a.png", 2)) + ",1";
  size_t event_at = calls.size();
  for (size_t i = 0; i < calls.size() && event_at == calls.size(); ++i) {
    if (calls[i].rfind("draw ", 0) == 0 && calls[i].size() > event_graph.size() &&
        calls[i].compare(calls[i].size() - event_graph.size(), event_graph.size(), event_graph) == 0) {
      event_at = i;
    }
  }
  ASSERT_LT(event_at, calls.size());
  const std::string event = calls[event_at];
  ASSERT_LT(last("sub"), calls.size());
  EXPECT_EQ(calls[0], "bright 255,255,255");
  EXPECT_EQ(calls[1], "blend 0,255");
  EXPECT_LT(first("sub"), first("pictures below"));
  EXPECT_LT(first("pictures below"), first("filtermode 1"));
  EXPECT_LT(first("filtermode 1"), first("draw"));
  EXPECT_EQ(Calls({"filtermode", "pictures"}),
            (std::vector<std::string>{"pictures below", "filtermode 1", "filtermode 1", "pictures band -1",
                                      "filtermode 0", "filtermode 1"}));
  EXPECT_LT(first("pictures band -1"), first(tile));  // the class-1 tile comes with its row
  EXPECT_LT(first(tile), first(event));
  EXPECT_EQ(first(tile), last(tile));
  // The class-2 tile waits for the last pass: over the characters, under the fog.
  const std::string top_tile = "draw 192,96," + std::to_string(CellHandle("MapChip/base.png", 3)) + ",1";
  EXPECT_GT(first(top_tile), first(event));
  EXPECT_EQ(first(top_tile), last(top_tile));
  EXPECT_GT(first("sub 0,0,0,0,640,480," + std::to_string(CellHandle("Pano/sky.png", 0)) + ",1"), first(top_tile));
  EXPECT_EQ(last("sub"), calls.size() - 1);  // the fog ends the map
}

// Each tile-row marker draws the class-1 tiles of the row it names: with T 32 and origin 0 the
// marker of map row 3 comes at band 66, so a character whose ground line is at y 128 (band 65)
// is drawn under that row's class-1 tile and one at y 144 (band 73) over it; the same holds a
// tile row lower when the screen has scrolled down one tile.
TEST_F(DrawOrderTest, ARowMarkerDrawsTheClassOneTilesOfTheRowItNames) {
  MakeMap(21, 31);
  Sheet("MapChip/base.png", 256, 256);
  Sheet("CharaChip/a.png", 96, 128, "blue");
  Sheet("CharaChip/b.png", 96, 128, "green");
  map.baseTileImage = "MapChip/base.png";
  map.tileFlags[33] = engine::kTileRowDrawn;
  RecordingPictures pictures(graphics.calls);
  struct Case {
    const char* name;
    int32_t scroll_rows;
  } cases[] = {{"origin 0", 0}, {"origin 32", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    map.events.clear();
    MakeMap(21, 31);
    map.tileFlags[33] = engine::kTileRowDrawn;
    const int32_t row = 3 + k.scroll_rows;
    SetCell(1, 5, row, 1);
    engine::Game_Event& under = AddEvent(1, 2, 6 + 2 * k.scroll_rows, "CharaChip/a.png");
    engine::Game_Event& over = AddEvent(2, 8, 7 + 2 * k.scroll_rows, "CharaChip/b.png");
    under.passThrough = over.passThrough = 0;
    map.scrollY = 4 * 32 * k.scroll_rows;
    ASSERT_EQ(under.ScreenBaseY(), 128);
    ASSERT_EQ(over.ScreenBaseY(), 144);
    engine::MapView view;
    view.tileView().originY = 32 * k.scroll_rows;
    graphics.calls.clear();
    view.DrawMap();
    const auto first_with = [&](const std::string& part) {
      for (size_t i = 0; i < graphics.calls.size(); ++i) {
        if (graphics.calls[i].rfind("draw", 0) == 0 && graphics.calls[i].find(part) != std::string::npos) return i;
      }
      return graphics.calls.size();
    };
    const size_t tile = first_with("draw 160,96," + std::to_string(CellHandle("MapChip/base.png", 2)) + ",");
    const size_t a = first_with("," + std::to_string(CellHandle("CharaChip/a.png", 2)) + ",");
    const size_t b = first_with("," + std::to_string(CellHandle("CharaChip/b.png", 2)) + ",");
    ASSERT_LT(tile, graphics.calls.size());
    ASSERT_LT(b, graphics.calls.size());
    EXPECT_LT(a, tile);
    EXPECT_LT(tile, b);
  }
  map.scrollY = 0;
}

// The lowest picture band takes the game's own filter mode ("Game.dat" option byte 6), and the
// tiles and characters around it the map-filter setting (system value 122): bilinear when it is
// 1, nearest when it is 0, each row of the table a pair of the two settings.
TEST_F(DrawOrderTest, TheLowestPictureBandTakesTheGamesFilterAndTheTilesTheMapFilter) {
  struct Case {
    const char* name;
    uint8_t game_filter;
    int32_t map_filter;
    std::vector<std::string> calls;
  } cases[] = {
      {"game nearest, map bilinear", 0, 1,
       {"pictures below", "filtermode 1", "filtermode 0", "pictures band -1", "filtermode 0", "filtermode 1"}},
      {"game bilinear, map nearest", 1, 0, {"pictures below", "filtermode 1", "pictures band -1", "filtermode 0"}},
      {"game mode 2, map nearest", 2, 0, {"pictures below", "filtermode 2", "pictures band -1", "filtermode 0"}},
  };
  MakeMap(21, 15);
  RecordingPictures pictures(graphics.calls);
  engine::MapView view;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetOption(6, k.game_filter);
    engine::GetSystemState().map_draw_value = k.map_filter;
    graphics.calls.clear();
    view.DrawMap();
    EXPECT_EQ(Calls({"filtermode", "pictures"}), k.calls);
  }
  SetOption(6, 0);
  engine::GetSystemState().map_draw_value = 0;
}

// Every character is drawn at the brightness of the screen tone, whatever the character drawn
// before it left set: after a flashing event (which ends on its own additive brightness under a
// tone of three positive values) the next event is drawn at full brightness; under a darkening
// tone each channel at or below 0 is 255 plus it.
TEST_F(DrawOrderTest, EachCharacterIsDrawnAtTheToneBrightnessWhateverTheOneBeforeLeft) {
  struct Case {
    const char* name;
    std::array<int16_t, 3> tone;
    std::string brightness;
  } cases[] = {
      {"all three above 0", {10, 20, 30}, "bright 255,255,255"},
      {"all three at or below 0", {-55, -100, 0}, "bright 200,155,255"},
      {"one below 0", {-7, 20, 30}, "bright 248,255,255"},
  };
  MakeMap(21, 15);
  Sheet("CharaChip/a.png", 96, 128, "blue");
  Sheet("CharaChip/b.png", 96, 128, "green");
  engine::Game_Event& flashing = AddEvent(1, 4, 4, "CharaChip/a.png");
  engine::Game_Event& next = AddEvent(2, 4, 10, "CharaChip/b.png");
  flashing.passThrough = next.passThrough = 0;
  RecordingPictures pictures(graphics.calls);
  engine::MapView view;
  engine::SystemState& system = engine::GetSystemState();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    system.tone.current = k.tone;
    flashing.flashColour = 0xC08040;
    flashing.flashDuration = 20;
    flashing.flashRemaining = 10;
    graphics.calls.clear();
    view.DrawMap();
    const std::string graph = "," + std::to_string(CellHandle("CharaChip/b.png", 2)) + ",";
    size_t at = graphics.calls.size();
    for (size_t i = 0; i < graphics.calls.size() && at == graphics.calls.size(); ++i) {
      if (graphics.calls[i].rfind("draw", 0) == 0 && graphics.calls[i].find(graph) != std::string::npos) at = i;
    }
    ASSERT_LT(at, graphics.calls.size());
    std::string last_brightness;
    for (size_t i = 0; i < at; ++i) {
      if (graphics.calls[i].rfind("bright ", 0) == 0) last_brightness = graphics.calls[i];
    }
    EXPECT_EQ(last_brightness, k.brightness);
  }
  system.tone.current = {0, 0, 0};
}

}  // namespace

namespace {

using map_test_support::MapViewTest;

// Sprites follow the characters they draw: a map whose events were replaced without a sprite
// rebuild (the test-play reload) gets fresh sprites at the next draw, never a sprite of a
// character that is gone.
// A rebuild (a map change, a load) takes both layers back to no image, and the fog's parallax
// to 0: the next draw loads the image again and a moving layer starts over at the corner.
TEST_F(MapViewTest, ARebuildStartsBothLayersOverWithoutParallax) {
  MakeMap(20, 15);
  Sheet("Pano/sky.png", 640, 480);
  engine::SystemState& system = engine::GetSystemState();
  system.panorama_file = system.fog_file = "Pano/sky.png";
  system.panorama[1] = system.fog[1] = 16;  // two pixels a frame
  engine::GetSceneState().map_image_flags = {1, 1};
  engine::MapView view;
  for (engine::ScrollLayer* layer : {&view.panorama(), &view.fog()}) {
    layer->Draw();
    for (int frame = 0; frame < 5; ++frame) layer->Update();
    EXPECT_EQ(layer->offsetX, 80);
    EXPECT_EQ(layer->shownNumber, -2);
  }
  system.fog_value = 3;
  view.RebuildSprites();
  EXPECT_EQ(system.fog_value, 0);
  for (engine::ScrollLayer* layer : {&view.panorama(), &view.fog()}) {
    EXPECT_EQ(layer->shownNumber, -1);
    EXPECT_EQ(layer->cacheIndex, -1);
    EXPECT_EQ(layer->offsetX, 0);
    EXPECT_EQ(layer->accumX, 0);
  }
}

TEST_F(MapViewTest, SpritesOfReplacedCharactersAreBuiltAgain) {
  MakeMap(20, 15);
  Sheet("CharaChip/a.png", 96, 128, "blue");
  AddEvent(1, 4, 4, "CharaChip/a.png");
  engine::MapView view;
  EXPECT_EQ(view.eventSprites(), 1u);
  map.events.clear();
  AddEvent(2, 6, 6, "CharaChip/a.png");
  AddEvent(3, 8, 8, "CharaChip/a.png");
  view.DrawMap();
  EXPECT_EQ(view.eventSprites(), 2u);
  for (const auto& e : map.events) EXPECT_NE(e->sprite, nullptr);
  graphics.calls.clear();
  view.DrawMap();  // a frame with the sprites in place: each event drawn once
  size_t sprite_draws = 0;
  const std::string graph = "," + std::to_string(CellHandle("CharaChip/a.png", 2)) + ",1";
  for (const std::string& call : graphics.calls) {
    sprite_draws += call.size() > graph.size() && call.compare(call.size() - graph.size(), graph.size(), graph) == 0;
  }
  EXPECT_EQ(sprite_draws, 2u);
  map.events.clear();
  view.DrawMap();
  EXPECT_EQ(view.eventSprites(), 0u);
}

// The variable operation+ reads a character's cells per row and shown cell from the sprite of
// the map view that drew last; a view that is gone answers nothing.
TEST_F(MapViewTest, TheSpriteQueriesReadTheViewThatDrewLast) {
  MakeMap(20, 15);
  Sheet("CharaChip/a.png", 96, 128, "blue");
  AddEvent(1, 4, 4, "CharaChip/a.png");
  engine::MapStateQueries queries(map);
  int32_t cells_per_row = -1, cell = -1;
  {
    engine::MapView view;
    EXPECT_FALSE(queries.Sprite(1, &cells_per_row, &cell));  // the view has not drawn yet
    view.DrawMap();
    ASSERT_TRUE(queries.Sprite(1, &cells_per_row, &cell));
    const engine::CharacterSprite* sprite = view.SpriteOf(map.events[0].get());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(cells_per_row, sprite->columns());
    EXPECT_EQ(cell, sprite->cell());
    EXPECT_GT(cells_per_row, 0);
    EXPECT_FALSE(queries.Sprite(99, &cells_per_row, &cell));
  }
  EXPECT_FALSE(queries.Sprite(1, &cells_per_row, &cell));
}

}  // namespace


namespace {

using map_test_support::MapViewTest;

// The player and a follower keep the overlays they wear across a rebuild of the view (a map
// change): the fresh sprites load them again and draw them over the sheet.
TEST_F(MapViewTest, ThePartysOverlaysAreDrawnAgainAfterARebuild) {
  MakeMap(20, 15);
  Sheet("CharaChip/a.png", 96, 128, "blue");
  Sheet("CharaChip/hat.png", 96, 128, "green");
  engine::Game_Character follower;
  follower.isFollower = 1;
  map.party[1] = &follower;
  for (engine::Game_Character* c : {&player, &follower}) {
    Stand(*c, 4, 4);
    c->graphicFile = "CharaChip/a.png";
    c->SetTextSlot("CharaChip/hat.png", 1);
  }
  const auto hats = [&]() {
    const std::string graph = "," + std::to_string(CellHandle("CharaChip/hat.png", 2)) + ",1";
    size_t count = 0;
    for (const std::string& call : graphics.calls) {
      count += call.rfind("draw ", 0) == 0 && call.size() > graph.size() &&
               call.compare(call.size() - graph.size(), graph.size(), graph) == 0;
    }
    return count;
  };
  engine::MapView view;
  graphics.calls.clear();
  view.DrawMap();
  EXPECT_EQ(hats(), 2u);
  EXPECT_EQ(player.overlaysChanged, 0);
  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    view.RebuildSprites();
    graphics.calls.clear();
    view.DrawMap();
    EXPECT_EQ(hats(), 2u) << "rebuild " << rebuild;
  }
}

}  // namespace
