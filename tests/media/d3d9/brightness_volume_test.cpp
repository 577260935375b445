// The full-brightness volume texture of the older device, made on a recording device: the
// texels written into its system-memory twin against a plain model of the table, and each
// creation failure with its log line and nothing left held.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_textures.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/recording_fixture.h"

namespace d3d9_brightness_volume_test {

using namespace ZiDiv;
using d3d9_test::RecordingDevice;

// The plain model: white for the corner below 8 on every axis and for greys; else the colour
// of the same hue with its largest channel at 255, its smallest lifted by the saturation.
void Model(int x, int y, int z, int out[3]) {
  const int in[3] = {2 * x, 2 * y, 2 * z};
  if ((x < 8 && y < 8 && z < 8) || (in[0] == in[1] && in[1] == in[2])) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  const int high = std::max({in[0], in[1], in[2]}), low = std::min({in[0], in[1], in[2]});
  const int saturation = (high - low) * 255 / high;
  for (int c = 0; c < 3; ++c) {
    if (in[c] == high) {
      out[c] = 255;
    } else if (in[c] == low) {
      out[c] = 255 - saturation;
    } else {
      out[c] = 255 - saturation * (255 - (in[c] - low) * 255 / (high - low)) / 255;
    }
  }
}

class BrightnessVolume : public ::testing::Test {
 protected:
  void SetUp() override { d3d9_test::StartRecordingDevice(device_); }
  void TearDown() override {
    GetD3D9BackendState().max_brightness_volume = nullptr;
    ResetDirect3D9ForTest();
  }
  RecordingDevice device_;
};

TEST_F(BrightnessVolume, TheTwinHoldsTheTableAndTheDefaultPoolVolumeIsKept) {
  device_.volume_creations_allowed = 2;
  ASSERT_EQ(Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), 0);
  ASSERT_EQ(device_.volumes.size(), 2u);
  EXPECT_EQ(device_.calls[0], "CreateVolumeTexture 128 128 128 0");
  EXPECT_EQ(device_.calls[1], "CreateVolumeTexture 128 128 128 2");
  EXPECT_EQ(device_.Count("UpdateTexture volume"), 1);
  // The twin is given back; the default-pool volume stays with the back end.
  EXPECT_EQ(device_.volumes[1]->references, 0u);
  EXPECT_EQ(device_.volumes[0]->references, 1u);
  EXPECT_EQ(GetD3D9BackendState().max_brightness_volume, device_.volumes[0].get());
  // The white corner's edges, the axes, greys, mixed hues and the far corner.
  const int points[][3] = {{0, 0, 0},    {7, 7, 7},     {8, 7, 7},      {7, 8, 7},     {7, 7, 8},
                           {8, 8, 8},    {8, 0, 0},     {0, 9, 0},      {0, 0, 100},   {127, 0, 0},
                           {127, 127, 0}, {10, 20, 30}, {100, 50, 7},   {3, 127, 64},  {126, 127, 125},
                           {127, 127, 127}, {64, 1, 127}, {127, 64, 0}, {9, 8, 8},     {0, 7, 8}};
  const std::vector<uint8_t>& texels = device_.volumes[1]->texels;
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]));
    int expected[3];
    Model(p[0], p[1], p[2], expected);
    const size_t at = ((static_cast<size_t>(p[2]) * 128 + p[1]) * 128 + p[0]) * 4;
    EXPECT_EQ(texels[at + 2], expected[0]);
    EXPECT_EQ(texels[at + 1], expected[1]);
    EXPECT_EQ(texels[at + 0], expected[2]);
    EXPECT_EQ(texels[at + 3], 255);
  }
  // A second start makes it anew and gives the first back.
  device_.volume_creations_allowed = 2;
  ASSERT_EQ(Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), 0);
  EXPECT_EQ(device_.volumes[0]->references, 0u);
  EXPECT_EQ(GetD3D9BackendState().max_brightness_volume, device_.volumes[2].get());
  D3D9ReleaseAndClear(GetD3D9BackendState().max_brightness_volume);
}

TEST_F(BrightnessVolume, EachFailureIsLoggedAndLeavesNothingHeld) {
  struct Case {
    int allowed;
    bool refuse_lock;
    const char* message;
  };
  const Case cases[] = {
      {0, false, "RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました"},
      {1, false, "RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました"},
      {2, true, "RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    log_folder::LogFolder log;
    device_.volumes.clear();
    device_.calls.clear();
    device_.volume_creations_allowed = c.allowed;
    device_.refuse_volume_lock = c.refuse_lock;
    EXPECT_EQ(Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), -1);
    EXPECT_NE(log.Read().find(c.message), std::string::npos);
    EXPECT_EQ(GetD3D9BackendState().max_brightness_volume, nullptr);
    EXPECT_EQ(device_.volumes.size(), static_cast<size_t>(c.allowed));
    for (const auto& v : device_.volumes) EXPECT_EQ(v->references, 0u);
    EXPECT_EQ(device_.Count("UpdateTexture"), 0);
  }
}

}  // namespace d3d9_brightness_volume_test
