// Pictures whose software drawing the player's README describes, played by the built program:
// a picture 65,536 pixels wide drawn whole and shrunk in software, and a panorama with alpha
// drawn without blending on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace software_picture_rules_test {

constexpr int kCapturedFrame = 20;
constexpr int kScreenWidth = 640, kScreenHeight = 480;

uint32_t PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(frame[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(frame[at + 1])) << 8 | static_cast<uint8_t>(frame[at + 2]);
}

// Plays the game in `folder` on `renderer` and returns the captured frame, width x height RGBA
// bytes (empty when the run captured none).
std::string PlayedFrame(const testsupport::TempFolder& folder, const char* renderer) {
  const ostel_program::ProgramRun run =
      ostel_program::PlayCapturing(folder, renderer, renderer, {kCapturedFrame}, kCapturedFrame + 2);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  return ostel_program::ReadCapturedFrame(folder.path() / renderer, kCapturedFrame);
}

// How many pixels of the top-left `width` x `height` corner of the frame are not the colour
// `want(x, y)` gives, the first few reported.
template <class Want>
int WrongPixels(const std::string& frame, int width, int height, const Want& want) {
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (PixelAt(frame, x, y) != want(x, y) && ++wrong <= 3)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << PixelAt(frame, x, y) << " not " << want(x, y);
  return wrong;
}

std::string Dxt1(int w, int h, uint16_t rgb565) {
  testsupport::DdsLayout layout;
  layout.four_cc = "DXT1";
  layout.width = static_cast<uint32_t>(w);
  layout.height = static_cast<uint32_t>(h);
  return testsupport::BuildDds(layout, testsupport::DxtSolidLevel("DXT1", w, h, rgb565));
}

// A solid red DXT1 picture 65,536 x 4, at full size and at half size below it: both red in
// software, every pixel of them (the shrunk one 32,768 x 2 shows every other column).
TEST(SoftwarePictureRules, AWideSolidRedDxt1PictureDrawsRedInSoftwareWholeAndShrunk) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::CommandListBuilder b;
  b.Command(150, ostel_program::ShowPictureFile(1, 0, 0), {"Picture/wide.dds"});
  b.Command(150, ostel_program::ShowPictureFile(2, 0, 10, 0, 50), {"Picture/wide.dds"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files.emplace_back("Picture/wide.dds", Dxt1(65536, 4, 0xF800));
  testsupport::WriteGameFolder(folder.path(), content);
  const std::string frame = PlayedFrame(folder, "software");
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "");
  ASSERT_EQ(frame.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
  const auto red = [](int, int y) { return y < 4 || (y >= 10 && y < 12) ? 0xFF0000u : 0u; };
  EXPECT_EQ(WrongPixels(frame, kScreenWidth, 13, red), 0);
}

// The map's panorama is drawn without blending and without transparency (with "SoftModeFlag=0";
// OSTEL_GRAPHICS=software draws in software all the same). A panorama whose pixels carry alpha:
// the software renderer weighs each pixel by its alpha over the black screen beneath, so that
// full alpha gives 255/256 of the colour and half alpha half of it, where a device writes the
// colour as it stands. DXT5 blocks of alpha 128 and DXT3 blocks of alpha 136 are such pictures,
// PNGs with alpha others.
struct PanoramaCase {
  const char* name;
  std::string file;
  uint32_t colour;  // 0xRRGGBB
  int alpha;
};

// The panorama colour after a draw without blending over black, by the software renderer's rule:
// each channel floor((256 * 0 + (s - 0) * a) / 256).
uint32_t SoftwareOverBlack(uint32_t rgb, int a) {
  uint32_t out = 0;
  for (const int shift : {16, 8, 0}) out |= (((rgb >> shift) & 255u) * static_cast<uint32_t>(a) / 256u) << shift;
  return out;
}

TEST(SoftwarePictureRules, APanoramaWithAlphaIsWeighedByItsAlphaInSoftwareAndCopiedOnADevice) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::RgbaPixels png{8, 8, {}};
  for (int i = 0; i < 64; ++i) png.bytes.insert(png.bytes.end(), {194, 40, 32, 255});
  testsupport::RgbaPixels half{8, 8, {}};
  for (int i = 0; i < 64; ++i) half.bytes.insert(half.bytes.end(), {200, 100, 51, 128});
  testsupport::DdsLayout layout;
  layout.four_cc = "DXT5";
  layout.width = layout.height = 8;
  // Four blocks, each alpha end 128 with every index 0, colour red with every index 0.
  std::string blocks;
  for (int i = 0; i < 4; ++i)
    blocks += std::string("\x80\x80", 2) + std::string(6, '\0') + testsupport::Le16(0xF800) + testsupport::Le16(0xF800) +
              std::string(4, '\0');
  // DXT3: sixteen 4-bit alphas of 8 (136 of 255) before the same colour block.
  testsupport::DdsLayout layout3 = layout;
  layout3.four_cc = "DXT3";
  std::string blocks3;
  for (int i = 0; i < 4; ++i)
    blocks3 += std::string(8, '\x88') + testsupport::Le16(0xF800) + testsupport::Le16(0xF800) + std::string(4, '\0');
  const PanoramaCase cases[] = {
      {"opaque.png", testsupport::BuildRgbaPng(png), 0xC22820, 255},
      {"half.png", testsupport::BuildRgbaPng(half), 0xC86433, 128},
      {"half.dds", testsupport::BuildDds(layout, blocks), 0xFF0000, 128},
      {"dxt3.dds", testsupport::BuildDds(layout3, blocks3), 0xFF0000, 136},
  };
  for (const PanoramaCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    testsupport::CommandListBuilder b;
    b.EndlessLoop().Wait(60).EndLoop();
    testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
    content.scroll_images = {{std::string("Picture/") + c.name}};
    content.map_panorama = 0;
    content.extra_files.emplace_back(std::string("Picture/") + c.name, c.file);
    testsupport::WriteGameFolder(folder.path(), content);
    for (const char* renderer : {"software", "d3d11", "d3d9"}) {
      SCOPED_TRACE(renderer);
      const std::string frame = PlayedFrame(folder, renderer);
      ASSERT_EQ(frame.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
      const uint32_t want = std::string(renderer) == "software" ? SoftwareOverBlack(c.colour, c.alpha) : c.colour;
      // The panorama stands once at the top left corner, on black.
      const auto panorama = [want](int x, int y) { return x < 8 && y < 8 ? want : 0u; };
      EXPECT_EQ(WrongPixels(frame, 10, 10, panorama), 0);
      // The run's choice of renderer leaves the game's own setting as it was for the next start.
      EXPECT_NE(folder.Read("Game.ini").find("\r\nSoftModeFlag=0\r\n"), std::string::npos) << folder.Read("Game.ini");
    }
  }
}

// A machine whose device cannot start (OpenGL below 3.3, as MESA_GL_VERSION_OVERRIDE=2.1 makes
// it) draws on the software renderer, but the game's software-mode setting stays as "Game.ini"
// gives it (0 here): only "SoftModeFlag=1" or the recovery after a failed start set it. So the
// panorama is drawn without blending by the software renderer's rule (255/256 of its colour),
// the messages keep their text, and "Game.ini" is written back with "SoftModeFlag=0", so that
// the next start tries the device again.
TEST(SoftwarePictureRules, AFailedDeviceStartDrawsInSoftwareWithTheGamesOwnSoftwareModeSetting) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::RgbaPixels png{8, 8, {}};
  for (int i = 0; i < 64; ++i) png.bytes.insert(png.bytes.end(), {194, 40, 32, 255});
  testsupport::TempFolder folder;
  testsupport::CommandListBuilder b;
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.scroll_images = {{"Picture/opaque.png"}};
  content.map_panorama = 0;
  content.extra_files.emplace_back("Picture/opaque.png", testsupport::BuildRgbaPng(png));
  content.game_ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n";
  testsupport::WriteGameFolder(folder.path(), content);
  const ostel_program::ProgramRun run = ostel_program::PlayCapturing(
      folder, "d3d11", "fallback", {kCapturedFrame}, kCapturedFrame + 2, "MESA_GL_VERSION_OVERRIDE=2.1");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder.Read("Log.txt");
  EXPECT_NE(log.find("IDXGIAdapter を取得します.... 失敗"), std::string::npos) << log;
  EXPECT_EQ(log.find("使用する機能レベル:"), std::string::npos) << log;
  const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / "fallback", kCapturedFrame);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
  const uint32_t want = SoftwareOverBlack(0xC22820, 255);
  ASSERT_EQ(want, 0xC1271Fu);  // 194, 40, 32 each times 255/256, truncated
  EXPECT_EQ(WrongPixels(frame, 10, 10, [want](int x, int y) { return x < 8 && y < 8 ? want : 0u; }), 0);
  EXPECT_NE(folder.Read("Game.ini").find("\r\nSoftModeFlag=0\r\n"), std::string::npos) << folder.Read("Game.ini");
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "");
}

}  // namespace software_picture_rules_test
