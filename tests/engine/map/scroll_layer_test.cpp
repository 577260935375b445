// Panorama and fog: loading by number and by text, the movement with speed, frame step and
// parallax, the four wrapped pieces, the blends and the zoomed pieces.
#include "engine/map/scroll_layer.h"

#include <cstdio>

#include "engine/shell/game_ini.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/map/map_view_fixture.h"

namespace {

using map_test_support::MapViewTest;

class ScrollLayerTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    MakeMap(40, 30);
    SetOption(4, 60);
    Sheet("Pano/sky.png", 640, 480);
  }
  void TearDown() override {
    engine::GetGameIniSettings().soft_mode = 0;
    MapViewTest::TearDown();
  }
  engine::SystemState& system() { return engine::GetSystemState(); }
  std::string Graph() { return std::to_string(CellHandle("Pano/sky.png", 0)); }
};

// A text of four lines names the file and sets both speeds and the parallax (clamped to 999); a
// text without a line break changes only the file.
TEST_F(ScrollLayerTest, TextNamesTheImageAndItsNumbers) {
  engine::ScrollLayer panorama(engine::ScrollLayerKind::kPanorama);
  system().panorama_file = "Pano/sky.png\r\n16\r\n-8\r\n2000";
  engine::GetSceneState().map_image_flags[0] = 1;
  panorama.Draw();
  EXPECT_EQ(system().panorama_file, "Pano/sky.png");
  EXPECT_EQ(system().panorama[1], 16);
  EXPECT_EQ(system().panorama[2], -8);
  EXPECT_EQ(system().panorama_value, 999);
  EXPECT_EQ(system().panorama[0], -2);
  EXPECT_EQ(panorama.shownNumber, -2);
  EXPECT_EQ(engine::GetSceneState().map_image_flags[0], 0);
  EXPECT_EQ(Calls({"sub"}).size(), 4u);

  Sheet("Pano/small.png", 100, 100);
  system().fog_file = "Pano/small.png";
  system().fog[1] = 5;
  engine::GetSceneState().map_image_flags[1] = 1;
  engine::ScrollLayer fog(engine::ScrollLayerKind::kFog);
  fog.LoadFromText();
  EXPECT_EQ(system().fog[1], 5);
  EXPECT_EQ(fog.imageWidth, 100);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横100 縦100 (必須 640x480以上)");

  system().fog_file = "Pano/none.png";
  fog.LoadFromText();
  EXPECT_EQ(services.reports.back(), "フォグ画像が変更されましたが、以下の画像はありません！");
  EXPECT_EQ(fog.cacheIndex, -1);

  // The panorama tells the same with its own name, the file and the advice.
  system().panorama_file = "Pano/small.png";
  engine::ScrollLayer small(engine::ScrollLayerKind::kPanorama);
  small.LoadFromText();
  EXPECT_EQ(services.reports.back(), "変更された遠景画像が、１画面以上のサイズになっていません！ > 横100 縦100 (必須 640x480以上)");
  EXPECT_EQ(services.details.back(), "Pano/small.png");
  EXPECT_EQ(services.locations.back(), "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください");
  system().panorama_file = "Pano/none.png";
  small.LoadFromText();
  EXPECT_EQ(services.reports.back(), "遠景画像が変更されましたが、以下の画像はありません！");
  EXPECT_EQ(services.details.back(), "Pano/none.png");
}

// A layer built afresh (after a rebuild of the game scene or a loaded save) whose number says its
// image was named by text loads that image again from the file-name string at its first draw,
// keeping the speeds and parallax the text gave, and runs one update at once. Worked by hand for
// a 640 x 480 image (5,120 x 3,840 eighths) at frame step 1: x 16 + 5,120 -> start 16; y -8 +
// 3,840, dy = 3,832 + 3,840 = 7,672 -> start 7,672 mod 3,840 = 3,832.
TEST_F(ScrollLayerTest, AFreshLayerShowsTheImageItsTextNamedAndKeepsItsNumbers) {
  for (const engine::ScrollLayerKind kind : {engine::ScrollLayerKind::kPanorama, engine::ScrollLayerKind::kFog}) {
    const bool panorama = kind == engine::ScrollLayerKind::kPanorama;
    SCOPED_TRACE(panorama ? "panorama" : "fog");
    std::string& file = panorama ? system().panorama_file : system().fog_file;
    int32_t& number = panorama ? system().panorama[0] : system().fog[0];
    file = "Pano/sky.png\r\n16\r\n-8\r\n3";
    engine::GetSceneState().map_image_flags[panorama ? 0 : 1] = 1;
    {
      engine::ScrollLayer named(kind);
      named.Draw();
      ASSERT_EQ(number, -2);
    }
    engine::ScrollLayer fresh(kind);
    graphics.calls.clear();
    fresh.Draw();
    EXPECT_EQ(fresh.shownNumber, -2);
    EXPECT_GE(fresh.cacheIndex, 0);
    EXPECT_EQ(fresh.imageWidth, 640);
    EXPECT_EQ(file, "Pano/sky.png");
    EXPECT_EQ(panorama ? system().panorama[1] : system().fog[1], 16);
    EXPECT_EQ(panorama ? system().panorama[2] : system().fog[2], -8);
    EXPECT_EQ(panorama ? system().panorama_value : system().fog_value, 3);
    EXPECT_EQ(fresh.offsetX, 16);
    EXPECT_EQ(fresh.offsetY, 3832);
    EXPECT_EQ(Calls({"sub"}).size(), 4u);
  }
  EXPECT_TRUE(services.reports.empty()) << services.reports.front();
}

// A text whose first line is empty names no image: the layer's number becomes -1, the file name
// empty, and nothing is loaded or reported; the fog alike.
TEST_F(ScrollLayerTest, AnEmptyTextNameSetsTheNumberToNone) {
  struct Case {
    const char* what;
    engine::ScrollLayerKind kind;
    std::string& file;
    int32_t& number;
  };
  const Case cases[] = {
      {"panorama", engine::ScrollLayerKind::kPanorama, system().panorama_file, system().panorama[0]},
      {"fog", engine::ScrollLayerKind::kFog, system().fog_file, system().fog[0]},
  };
  for (const Case& c : cases) {
    c.file = "\r\n4\r\n5";
    c.number = -2;
    engine::ScrollLayer layer(c.kind);
    layer.LoadFromText();
    EXPECT_EQ(c.number, -1) << c.what;
    EXPECT_EQ(c.file, "") << c.what;
    EXPECT_EQ(layer.cacheIndex, -1) << c.what;
  }
  EXPECT_TRUE(services.reports.empty());
}

// At a resolution factor of 2 the game's screen is twice its set size (1,280 x 960 for 640 x 480)
// and a text-named image must cover that screen divided by the factor, 640 x 480: an image of
// that size or larger is not reported, one a pixel narrower or lower is, with 640 x 480 required.
TEST_F(ScrollLayerTest, AtAResolutionFactorATextNamedImageMustCoverTheDividedScreen) {
  engine::GetShellGlobals().window_scale = 2;
  ASSERT_EQ(engine::ScreenWidth(), 1280);
  const struct {
    const char* file;
    int32_t width, height;
    const char* report;  // empty: none
  } cases[] = {
      {"Pano/exact.png", 640, 480, ""},
      {"Pano/wider.png", 641, 481, ""},
      {"Pano/narrow.png", 639, 480, "変更された遠景画像が、１画面以上のサイズになっていません！ > 横639 縦480 (必須 640x480以上)"},
      {"Pano/low.png", 640, 479, "変更された遠景画像が、１画面以上のサイズになっていません！ > 横640 縦479 (必須 640x480以上)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Sheet(c.file, c.width, c.height);
    services.reports.clear();
    system().panorama_file = c.file;
    engine::ScrollLayer panorama(engine::ScrollLayerKind::kPanorama);
    panorama.LoadFromText();
    EXPECT_EQ(panorama.imageWidth, c.width);
    if (*c.report == '\0') {
      EXPECT_TRUE(services.reports.empty()) << services.reports.front();
    } else {
      ASSERT_EQ(services.reports.size(), 1u);
      EXPECT_EQ(services.reports[0], c.report);
    }
  }
  engine::GetShellGlobals().window_scale = 1;
}

// By number: system database type 13 gives the file, the speeds and the parallax; a missing
// image is reported and leaves the layer empty.
TEST_F(ScrollLayerTest, NumberReadsTheSystemDatabase) {
  testsupport::DbTypeBlockContent images;
  images.kinds = {2000, 1000, 1001, 1002};
  images.entries = {Row({0, 0, 0}, {""}), Row({8, -4, 2}, {"Pano/sky.png"}), Row({1, 1, 1}, {"Pano/gone.png"})};
  SystemTypes({{13, images}});
  engine::ScrollLayer panorama(engine::ScrollLayerKind::kPanorama);
  system().panorama[0] = 1;
  panorama.Draw();
  EXPECT_EQ(panorama.shownNumber, 1);
  EXPECT_EQ(system().panorama_file, "Pano/sky.png");
  EXPECT_EQ(system().panorama[1], 8);
  EXPECT_EQ(system().panorama[2], -4);
  EXPECT_EQ(system().panorama_value, 2);
  EXPECT_EQ(panorama.offsetX, 8);  // the update right after the load
  system().panorama[0] = 2;
  graphics.calls.clear();
  panorama.Draw();
  EXPECT_EQ(services.reports.back(), "遠景画像2番に変更されましたが、画像がありません！");
  EXPECT_EQ(services.details.back(), "Pano/gone.png");
  EXPECT_TRUE(graphics.calls.empty());
  system().panorama[0] = -1;
  panorama.Draw();
  EXPECT_EQ(system().panorama_file, "");
}

// A number whose image is missing is reported at the draw that loads it and not again at every
// later draw: the layer keeps that number as shown, with no image, until the number changes.
TEST_F(ScrollLayerTest, AMissingImageIsReportedOnceNotAtEveryDraw) {
  testsupport::DbTypeBlockContent images;
  images.kinds = {2000, 1000, 1001};
  images.entries = {Row({0, 0}, {""}), Row({1, 1}, {"Pano/gone.png"}), Row({0, 0}, {"Pano/sky.png"})};
  SystemTypes({{13, images}});
  for (const engine::ScrollLayerKind kind : {engine::ScrollLayerKind::kPanorama, engine::ScrollLayerKind::kFog}) {
    const bool panorama = kind == engine::ScrollLayerKind::kPanorama;
    SCOPED_TRACE(panorama ? "panorama" : "fog");
    int32_t& number = panorama ? system().panorama[0] : system().fog[0];
    engine::ScrollLayer layer(kind);
    number = 1;
    const size_t before = services.reports.size();
    layer.Draw();
    const size_t after_first = services.reports.size();
    ASSERT_GT(after_first, before);
    EXPECT_EQ(services.reports.back(), panorama ? "遠景画像1番に変更されましたが、画像がありません！"
                                                : "フォグ画像1番に変更されましたが、画像がありません！");
    layer.Draw();
    layer.Draw();
    EXPECT_EQ(services.reports.size(), after_first);
    EXPECT_EQ(layer.shownNumber, 1);
    EXPECT_EQ(layer.cacheIndex, -1);
    // Another number loads again.
    number = 2;
    layer.Draw();
    EXPECT_EQ(services.reports.size(), after_first);
    EXPECT_EQ(layer.shownNumber, 2);
    EXPECT_GE(layer.cacheIndex, 0);
  }
}

// An image table of three items (file and speeds, as older games have it) gives no parallax:
// the layer keeps the divisor it had, and nothing is read from beyond the table.
TEST_F(ScrollLayerTest, AnImageTableOfThreeItemsKeepsTheParallax) {
  testsupport::DbTypeBlockContent images;
  images.kinds = {2000, 1000, 1001};
  images.entries = {Row({0, 0}, {""}), Row({8, -4}, {"Pano/sky.png"})};
  SystemTypes({{13, images}});
  for (const engine::ScrollLayerKind kind : {engine::ScrollLayerKind::kPanorama, engine::ScrollLayerKind::kFog}) {
    engine::ScrollLayer layer(kind);
    const bool panorama = kind == engine::ScrollLayerKind::kPanorama;
    int32_t& divisor = panorama ? system().panorama_value : system().fog_value;
    divisor = 7;
    (panorama ? system().panorama[0] : system().fog[0]) = 1;
    layer.Draw();
    EXPECT_EQ(layer.shownNumber, 1);
    EXPECT_EQ(panorama ? system().panorama[1] : system().fog[1], 8);
    EXPECT_EQ(panorama ? system().panorama[2] : system().fog[2], -4);
    EXPECT_EQ(divisor, 7) << (panorama ? "panorama" : "fog");
  }
  EXPECT_TRUE(services.reports.empty()) << services.reports.front();
}

// Every report of both layers, a row each, with its texts in their places: a number whose image
// is missing, a text naming a missing image, and a text naming an image smaller than the screen.
TEST_F(ScrollLayerTest, EachLayerReportsItsOwnTexts) {
  testsupport::DbTypeBlockContent images;
  images.kinds = {2000, 1000, 1001};
  images.entries = {Row({0, 0}, {""}), Row({0, 0}, {""}), Row({0, 0}, {""}), Row({1, 1}, {"Pano/gone.png"})};
  SystemTypes({{13, images}});
  Sheet("Pano/small.png", 100, 479);
  struct Case {
    engine::ScrollLayerKind kind;
    bool by_text;
    const char* file;
    const char* message;
    const char* detail;
    const char* location;
  } cases[] = {
      {engine::ScrollLayerKind::kPanorama, false, "", "遠景画像3番に変更されましたが、画像がありません！", "Pano/gone.png", ""},
      {engine::ScrollLayerKind::kFog, false, "", "フォグ画像3番に変更されましたが、画像がありません！", "Pano/gone.png", ""},
      {engine::ScrollLayerKind::kPanorama, true, "Pano/gone.png", "遠景画像が変更されましたが、以下の画像はありません！",
       "Pano/gone.png", ""},
      {engine::ScrollLayerKind::kFog, true, "Pano/gone.png", "フォグ画像が変更されましたが、以下の画像はありません！",
       "Pano/gone.png", ""},
      {engine::ScrollLayerKind::kPanorama, true, "Pano/small.png",
       "変更された遠景画像が、１画面以上のサイズになっていません！ > 横100 縦479 (必須 640x480以上)", "Pano/small.png",
       "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"},
      {engine::ScrollLayerKind::kFog, true, "Pano/small.png",
       "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横100 縦479 (必須 640x480以上)", "Pano/small.png",
       "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const bool panorama = k.kind == engine::ScrollLayerKind::kPanorama;
    engine::ScrollLayer layer(k.kind);
    (panorama ? system().panorama[0] : system().fog[0]) = k.by_text ? -1 : 3;
    (panorama ? system().panorama_file : system().fog_file) = k.file;
    if (k.by_text) {
      layer.LoadFromText();
    } else {
      layer.Draw();
    }
    ASSERT_FALSE(services.reports.empty());
    EXPECT_EQ(services.reports.back(), k.message);
    EXPECT_EQ(services.details.back(), k.detail);
    EXPECT_EQ(services.locations.back(), k.location);
  }
}

// At 30 frames a second (frame step 2) the panorama moves twice its speed per frame and the fog
// half of it; with parallax 2 the layer moves by half the scroll the other way, with 0 not at
// all.
TEST_F(ScrollLayerTest, MovementFollowsSpeedFrameStepAndParallax) {
  SetOption(4, 30);
  system().panorama_file = "Pano/sky.png";
  system().fog_file = "Pano/sky.png";
  system().panorama[1] = system().fog[1] = 8;
  engine::GetSceneState().map_image_flags = {1, 1};
  engine::ScrollLayer panorama(engine::ScrollLayerKind::kPanorama), fog(engine::ScrollLayerKind::kFog);
  panorama.LoadFromText();
  fog.LoadFromText();
  for (int frame = 1; frame <= 3; ++frame) {
    panorama.Update();
    fog.Update();
    EXPECT_EQ(panorama.offsetX, 16 * frame);
    EXPECT_EQ(fog.offsetX, 4 * frame);
  }
  struct Case {
    int32_t parallax, scroll, offset;
  } cases[] = {{2, 400, 8 * (640 - 50)}, {0, 400, 0}, {-2, 400, 8 * 50}, {4, -800, 8 * 50}};
  for (const Case& k : cases) {
    system().panorama[1] = 0;
    system().panorama_value = k.parallax;
    map.scrollX = k.scroll;
    panorama.accumX = 0;
    panorama.Update();
    EXPECT_EQ(panorama.offsetX, k.offset) << k.parallax << " " << k.scroll;
  }
}

// Down the screen, one update from a fresh load of an image 483 pixels high (3,864 eighths) at
// frame step 2, worked by hand: dy = accumulated + speed part + 3,864 + parallax part + shake,
// the start is dy mod 3,864 and whole heights leave the accumulator. The fog's speed -9 / 2 and
// the scroll -800 / 3 truncate toward zero (-4 and -266; floors would give one less).
TEST_F(ScrollLayerTest, VerticalMovementFollowsSpeedFrameStepParallaxAndShake) {
  SetOption(4, 30);
  Sheet("Pano/odd.png", 641, 483);
  struct Case {
    const char* name;
    engine::ScrollLayerKind kind;
    int32_t speed, parallax, scroll, shake;
    int32_t offset, accum;
  } cases[] = {
      // 16 + 3,864 = 3,880; dy 7,744 -> 16; 3,880 - 7,728.
      {"panorama speed times the step", engine::ScrollLayerKind::kPanorama, 8, 0, 0, 0, 16, -3848},
      // -4 + 3,864 = 3,860; dy 7,724 -> 3,860; 3,860 - 3,864.
      {"fog speed divided by the step", engine::ScrollLayerKind::kFog, -9, 0, 0, 0, 3860, -4},
      // 3,864 - 400 + 3,864 = 7,328 -> 3,464; one height leaves the accumulator.
      {"parallax 2 follows half the scroll the other way", engine::ScrollLayerKind::kPanorama, 0, 2, 400, 0, 3464, 0},
      // 3,864 - 266 + 3,864 = 7,462 -> 3,598.
      {"parallax 3 truncates", engine::ScrollLayerKind::kFog, 0, 3, 400, 0, 3598, 0},
      {"parallax 0 ignores the scroll", engine::ScrollLayerKind::kPanorama, 0, 0, 400, 0, 0, -3864},
      // 3,864 - 4,000 + 3,864 = 3,728: not past one height, so the accumulator keeps 3,864.
      {"within one height nothing leaves the accumulator", engine::ScrollLayerKind::kPanorama, 0, 1, 2000, 0, 3728, 3864},
      // 7,728 + 24 = 7,752 -> 24; 7,728 - 5 = 7,723 -> 3,859.
      {"shake down", engine::ScrollLayerKind::kPanorama, 0, 0, 0, 24, 24, -3864},
      {"shake up", engine::ScrollLayerKind::kFog, 0, 0, 0, -5, 3859, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const bool panorama = k.kind == engine::ScrollLayerKind::kPanorama;
    (panorama ? system().panorama_file : system().fog_file) = "Pano/odd.png";
    engine::ScrollLayer layer(k.kind);
    layer.LoadFromText();
    ASSERT_EQ(layer.imageHeight, 483);
    (panorama ? system().panorama[2] : system().fog[2]) = k.speed;
    (panorama ? system().panorama_value : system().fog_value) = k.parallax;
    map.scrollY = k.scroll;
    map.shakeOffsetY = k.shake;
    layer.Update();
    EXPECT_EQ(layer.offsetY, k.offset);
    EXPECT_EQ(layer.accumY, k.accum);
  }
  map.scrollY = 0;
  map.shakeOffsetY = 0;
}

// Zoomed to 133% about (101, 57) at a resolution factor of 2, the fog's image 641 x 483 starting
// at (299, 165) eighths (37, 20 pixels; 3 and 5 eighths are more than a whole pixel, so they
// stay) goes in four derived pieces, each stretched between its edges, worked by hand with
// 33 x 2 = 66: left -(101 x 66) / 100 = -66; split x (37 - 101) x 66 / 100 + 598 / 8 = -42 + 74
// = 32 (truncating, where a floor would give -43); right 540 x 66 / 100 + 1,282 = 1,638; top
// -37; split y -2,442 / 100 + 330 / 8 = -24 + 41 = 17; bottom 28,116 / 100 + 966 = 1,247.
TEST_F(ScrollLayerTest, ZoomedPiecesTakeTheirSourcesAndEdgesAtAResolutionFactor) {
  Sheet("Pano/odd.png", 641, 483);
  system().fog_file = "Pano/odd.png";
  engine::ScrollLayer fog(engine::ScrollLayerKind::kFog);
  fog.LoadFromText();
  fog.offsetX = 299;
  fog.offsetY = 165;
  engine::GetShellGlobals().window_scale = 2;
  map.zoom = 133;
  map.zoomCentreX = 101;
  map.zoomCentreY = 57;
  graphics.calls.clear();
  fog.Draw();
  struct Piece {
    const char* name;
    int32_t sx, sy, width, height;
    std::string edges;
  } pieces[] = {
      {"piece 1", 0, 0, 604, 463, "stretch 32,17,1638,1247,"},
      {"piece 2", 604, 463, 37, 20, "stretch -66,-37,32,17,"},
      {"piece 3", 604, 0, 37, 463, "stretch -66,17,32,1247,"},
      {"piece 4", 0, 463, 604, 20, "stretch 32,-37,1638,17,"},
  };
  const std::vector<std::string> stretched = Calls({"stretch"});
  ASSERT_EQ(stretched.size(), 4u);
  const int32_t image = CellHandle("Pano/odd.png", 0);
  for (size_t i = 0; i < 4; ++i) {
    const Piece& k = pieces[i];
    SCOPED_TRACE(k.name);
    ASSERT_EQ(stretched[i].rfind(k.edges, 0), 0u) << stretched[i];
    int32_t handle = -1, transparent = -1;
    ASSERT_EQ(std::sscanf(stretched[i].c_str() + k.edges.size(), "%d,%d", &handle, &transparent), 2);
    EXPECT_EQ(transparent, 1);
    const auto found = graphs.graphs.find(handle);
    ASSERT_NE(found, graphs.graphs.end());
    EXPECT_EQ(found->second.source, image);
    EXPECT_EQ(found->second.x, k.sx);
    EXPECT_EQ(found->second.y, k.sy);
    EXPECT_EQ(found->second.width, k.width);
    EXPECT_EQ(found->second.height, k.height);
    EXPECT_FALSE(found->second.alive);
  }
  engine::GetShellGlobals().window_scale = 1;
}

// Scrolled far from the map's corner (parallax 1), the layer's start lies more than one image
// behind what it has accumulated: an image 641 x 483 (5,128 x 3,864 eighths) at scroll 20,000
// gives dx = 5,128 - 40,000 = -34,872, whose start is -34,872 mod 5,128 = 1,024 (128 pixels in).
// A remainder with the dividend's sign would be -4,104, a start left of the screen whose four
// pieces leave a strip of the screen bare. Vertically the same: 2 x 3,864 - 40,000 = -32,272,
// mod 3,864 = 2,504. Every piece drawn has a size of 0 or more.
TEST_F(ScrollLayerTest, AFarScrollStillStartsTheImageWithinItsSize) {
  Sheet("Pano/odd.png", 641, 483);
  struct Case {
    const char* name;
    engine::ScrollLayerKind kind;
    int32_t scroll_x, scroll_y;
    int32_t offset_x, offset_y;
  } cases[] = {
      {"panorama scrolled right", engine::ScrollLayerKind::kPanorama, 20000, 0, 1024, 0},
      {"fog scrolled down", engine::ScrollLayerKind::kFog, 0, 20000, 0, 2504},
      {"panorama scrolled both ways", engine::ScrollLayerKind::kPanorama, 20000, 20000, 1024, 2504},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const bool panorama = k.kind == engine::ScrollLayerKind::kPanorama;
    (panorama ? system().panorama_file : system().fog_file) = "Pano/odd.png";
    (panorama ? system().panorama_value : system().fog_value) = 1;
    engine::GetSceneState().map_image_flags = {0, 0};
    engine::ScrollLayer layer(k.kind);
    layer.LoadFromText();
    map.scrollX = k.scroll_x;
    map.scrollY = k.scroll_y;
    layer.Update();
    EXPECT_EQ(layer.offsetX, k.offset_x);
    EXPECT_EQ(layer.offsetY, k.offset_y);
    graphics.calls.clear();
    layer.Draw();
    const std::vector<std::string> pieces = Calls({"sub"});
    ASSERT_EQ(pieces.size(), 4u);
    for (const std::string& piece : pieces) {
      int x = 0, y = 0, sx = 0, sy = 0, w = -1, h = -1;
      ASSERT_EQ(std::sscanf(piece.c_str(), "sub %d,%d,%d,%d,%d,%d", &x, &y, &sx, &sy, &w, &h), 6) << piece;
      EXPECT_GE(w, 0) << piece;
      EXPECT_GE(h, 0) << piece;
      EXPECT_GE(x, 0) << piece;
      EXPECT_GE(y, 0) << piece;
    }
  }
  map.scrollX = map.scrollY = 0;
}

// The image wraps in four pieces around its start; the fog's opacity and blend kind pick its
// blend (opacity 300 in soft mode draws at 254), the panorama is opaque or 254 in soft mode.
TEST_F(ScrollLayerTest, FourPiecesWrapTheImage) {
  system().fog_file = "Pano/sky.png";
  engine::GetSceneState().map_image_flags[1] = 1;
  system().fog[4] = 300;
  engine::GetGameIniSettings().soft_mode = 1;
  engine::ScrollLayer fog(engine::ScrollLayerKind::kFog);
  fog.LoadFromText();
  fog.offsetX = 8 * 100 + 5;
  fog.offsetY = 8 * 30;
  graphics.calls.clear();
  fog.Draw();
  const std::string g = Graph();
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{
                                "blend 1,254", "sub 100,30,0,0,540,450," + g + ",1,0,0",
                                "sub 0,0,540,450,100,30," + g + ",1,0,0", "sub 0,30,540,0,100,450," + g + ",1,0,0",
                                "sub 100,0,0,450,540,30," + g + ",1,0,0"}));
  struct Case {
    int32_t blend;
    std::string call;
  } blends[] = {{-3, "blend 1,254"}, {1, "blend 2,254"}, {2, "blend 3,254"}, {7, "blend 4,254"}};
  for (const Case& k : blends) {
    system().fog[3] = k.blend;
    graphics.calls.clear();
    fog.Draw();
    EXPECT_EQ(graphics.calls.at(0), k.call);
  }
  system().panorama_file = "Pano/sky.png";
  engine::GetSceneState().map_image_flags[0] = 1;
  engine::ScrollLayer panorama(engine::ScrollLayerKind::kPanorama);
  graphics.calls.clear();
  panorama.Draw();
  EXPECT_EQ(graphics.calls.at(0), "blend 1,254");
  EXPECT_EQ(graphics.calls.at(1), "sub 0,0,0,0,640,480," + g + ",0,0,0");
}

// Zoomed, the pieces are derived graphs stretched about the zoom centre and released again.
TEST_F(ScrollLayerTest, ZoomStretchesDerivedPieces) {
  system().panorama_file = "Pano/sky.png";
  engine::GetSceneState().map_image_flags[0] = 1;
  engine::ScrollLayer panorama(engine::ScrollLayerKind::kPanorama);
  panorama.LoadFromText();
  panorama.offsetX = 8 * 100 + 5;  // 5 eighths: raised to a whole pixel
  map.zoom = 200;
  map.zoomCentreX = 320;
  map.zoomCentreY = 240;
  graphics.calls.clear();
  const int alive = graphs.Alive();
  panorama.Draw();
  EXPECT_EQ(panorama.offsetX, 8 * 100 + 5);  // only 4 to 7 eighths in all are raised
  // left -320, split x (100 - 320) + 100 = -120, right (640 - 320) + 640 = 960; top -240,
  // split y -240, bottom (480 - 240) + 480 = 720.
  const std::vector<std::string> stretched = Calls({"stretch"});
  ASSERT_EQ(stretched.size(), 4u);
  EXPECT_EQ(stretched[0].rfind("stretch -120,-240,960,720,", 0), 0u) << stretched[0];
  EXPECT_EQ(stretched[1].rfind("stretch -320,-240,-120,-240,", 0), 0u) << stretched[1];
  EXPECT_EQ(graphs.Alive(), alive);
  panorama.offsetX = 6;
  panorama.offsetY = 5;
  panorama.Draw();
  EXPECT_EQ(panorama.offsetX, 8);
  EXPECT_EQ(panorama.offsetY, 8);
}

}  // namespace
