#pragma once
// The engine on the media layer's graphics front end in a fresh game folder: the folder is the
// current folder and the executable's folder while the fixture lives (whatever an earlier test
// left set), with the data root given; the front end's state is
// reset before and after, and its graphs can be read back pixel by pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/window/media_modules.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/temp_folder.h"

namespace game_test_support {

// A graph's pixels as 0xAARRGGBB, row by row, read through the front end.
inline std::vector<uint32_t> ReadGraph(int graph) {
  ZiDiv::BASEIMAGE image{};
  if (ZiDiv::ReadGraphRectToBaseImage(graph, &image, nullptr) != 0) return {};
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, static_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch + x * 4, 4);
      pixels.push_back(value);
    }
  }
  ZiDiv::ReleaseBaseImage(&image);
  return pixels;
}

inline void ResetGraphics() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
  ZiDiv::ResetGraphicsSystemStateForTest();
  ZiDiv::ClearDrawSettingsForTest();
  ZiDiv::ResetGraphCreateSettingsForTest();
  ZiDiv::GetGraphicsModule() = ZiDiv::GraphicsModule();
}

class FrontEndFolderTest : public ::testing::Test {
 protected:
  explicit FrontEndFolderTest(const char* data_root) {
    char* here = getcwd(nullptr, 0);
    previous_folder_ = here;
    free(here);
    EXPECT_EQ(chdir(folder_.path().c_str()), 0);
    previous_root_ = engine::DataRoot();
    engine::SetDataRoot(data_root);
    previous_executable_ = engine::GetExecutableFolderUtf8();
    engine::SetExecutableFolder(folder_.path().string() + "/");
    ResetGraphics();
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(true);
  }
  ~FrontEndFolderTest() override {
    engine::ReleaseGraphicCells();
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
    ResetGraphics();
    engine::SetDataRoot(previous_root_);
    engine::SetExecutableFolder(previous_executable_);
    EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
  }

  testsupport::TempFolder folder_;
  std::string previous_folder_;
  std::string previous_root_;
  std::string previous_executable_;
};

}  // namespace game_test_support
