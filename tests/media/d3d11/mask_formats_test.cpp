// The mask screen on a device that offers no usable format for one of its two textures: the
// creation names the missing buffer in the log and makes neither texture, so masked drawing
// goes straight to the real target.
#include <set>
#include <string>

#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/mask_screen.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace mask_formats {

using namespace ZiDiv;
using namespace platform::d3d11;

class MaskFormatTest : public DeviceTest {};

TEST_F(MaskFormatTest, AMissingMaskFormatIsLoggedAndNoMaskTextureIsMade) {
  struct Case {
    const char* name;
    std::set<int> refused;
    std::set<int> not_renderable;
    const char* logged;  // null: both formats usable
  };
  const Case cases[] = {
      {"one-channel mask refused", {DXGI_FORMAT_R8_UNORM}, {},
       "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
      {"screen format not drawable", {}, {DXGI_FORMAT_R8G8B8A8_UNORM},
       "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
      {"both usable", {}, {}, nullptr},
  };
  const std::string colour_text = "マスク描画用カラーバッファ";
  const std::string alpha_text = "マスク描画用アルファチャンネルバッファ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    testsupport::RecordingDeviceSetup setup;
    setup.refused_formats = c.refused;
    setup.not_renderable = c.not_renderable;
    StartRecorded(setup);
    MakeMaskScreen();
    const D3D11MaskObjects& objects = GetD3D11MaskObjects();
    const bool made = objects.mask_texture != nullptr && objects.screen_texture != nullptr;
    const std::string text = log.Read();
    if (c.logged == nullptr) {
      EXPECT_TRUE(made);
      EXPECT_EQ(text.find(colour_text), std::string::npos);
      EXPECT_EQ(text.find(alpha_text), std::string::npos);
    } else {
      EXPECT_EQ(objects.mask_texture, nullptr);
      EXPECT_EQ(objects.screen_texture, nullptr);
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
    ReleaseMaskScreen();
    EndGraphicsSystem();
    testsupport::UninstallRecordingDevice();
  }
}

// Each object of the mask screen that the device cannot make logs its own line and leaves the
// objects after it unmade, so that masked drawing goes straight to the real target. The
// creations run in this order: the mask pixel shader (whose failure only leaves the copy back
// undone), the mask texture and its view, the mask screen texture and its two views.
TEST_F(MaskFormatTest, EachMaskObjectTheDeviceCannotMakeLogsItsLine) {
  const struct {
    int creation;  // the failing creation, counted from the first of the mask screen's
    const char* logged;
  } cases[] = {
      {2, "マスクイメージ用テクスチャの作成に失敗しました"},
      {3, "マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました"},
      {4, "マスク用スクリーンテクスチャの作成に失敗しました\r\n"},
      {5, "マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました"},
      {6, "マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました"},
  };
  log_folder::LogFolder log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    StartRecorded();
    testsupport::RecordingDevice& device = testsupport::Recording();
    device.setup.fail_creation = device.creations + c.creation;
    const size_t before = log.Read().size();
    MakeMaskScreen();
    device.setup.fail_creation = 0;
    const std::string text = log.Read().substr(before);
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    const D3D11MaskObjects& objects = GetD3D11MaskObjects();
    EXPECT_EQ(objects.screen_target_view, nullptr);
    if (c.creation <= 3) {
      EXPECT_EQ(objects.screen_texture, nullptr);
    }
    ReleaseMaskScreen();
    EndGraphicsSystem();
    testsupport::UninstallRecordingDevice();
  }
}

}  // namespace mask_formats
}  // namespace d3d11_test
