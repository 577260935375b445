// The log lines of the back end's creations that fail, each with its exact bytes (the log ends
// its lines with CR LF), its number where it has one, and -1 (0 for the 3D set-up) from the call:
// the base shader groups, the depth buffer, the brightness volume and the standard 3D shaders.
#include <string>

#include <gtest/gtest.h>

#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/d3d11_recording_device.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using testsupport::Recording;

class FailureLinesTest : public DeviceTest {};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(FailureLinesTest, EachBaseShaderGroupLogsItsLineWithTheNumberWithinTheGroup) {
  StartRecorded();
  if (HasFatalFailure()) return;
  // Creations in order: 7 vertex, 14 untextured, 224 textured, 1 mask, 1 inverted mask, 4 mask,
  // 4 inverted mask, the two copy vertex shaders and the copy pixel shader (258). These lines go
  // through the formatted adder, which puts its own line end after the text's.
  const struct {
    const char* row;
    int failing;  // 1-based among the 258
    const char* line;
  } cases[] = {
      {"base vertex shader 5", 5, "標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.4 の作成に失敗しました\r\n\r\n"},
      {"untextured 14", 21, "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.13 の作成に失敗しました\r\n\r\n"},
      {"textured 1", 22, "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.0 の作成に失敗しました\r\n\r\n"},
      {"textured 224", 245, "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.223 の作成に失敗しました\r\n\r\n"},
      {"mask", 246, "マスク処理用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました\r\n\r\n"},
      {"inverted mask", 247, "反転効果マスク処理用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました\r\n\r\n"},
      {"fourth of the four masks", 251, "マスク処理用のピクセルシェーダーオブジェクト No.3 の作成に失敗しました\r\n\r\n"},
      {"second of the four inverted masks", 253, "反転効果マスク処理用のピクセルシェーダーオブジェクト No.1 の作成に失敗しました\r\n\r\n"},
      {"copy vertex shader", 256, "単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました\r\n\r\n"},
      {"eight-coordinate copy vertex shader", 257,
       "テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました\r\n\r\n"},
      {"copy pixel shader", 258, "単純転送用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました\r\n\r\n"},
  };
  for (const auto& c : cases) {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + c.failing;
    EXPECT_EQ(Graphics_D3D11_CreateBaseShaders(), -1) << c.row;
    Recording().setup.fail_creation = 0;
    const std::string text = log.Read();
    EXPECT_TRUE(EndsWith(text, std::string("シェーダーコード関係の初期化.... ") + c.line)) << c.row << ": " << text;
  }
  log_folder::LogFolder log;
  EXPECT_EQ(Graphics_D3D11_CreateBaseShaders(), 0);
  EXPECT_TRUE(EndsWith(log.Read(), "シェーダーコード関係の初期化.... 成功\r\n"));
}

TEST_F(FailureLinesTest, TheDepthBufferAndTheBrightnessVolumeLogEachFailedCreation) {
  StartRecorded();
  if (HasFatalFailure()) return;
  const struct {
    const char* row;
    int (*call)();
    int failing;
    const char* end;  // how the log ends
  } cases[] = {
      {"depth texture", Graphics_D3D11_MakeDepthStencilBuffer, 1,
       "深度バッファを作成します.... 深度バッファ用 Texture2D の作成に失敗しました\r\n"},
      {"depth-stencil view", Graphics_D3D11_MakeDepthStencilBuffer, 2,
       "深度バッファを作成します.... 深度バッファ用 DepthStencilView の作成に失敗しました\r\n"},
      {"volume texture", Graphics_D3D11_CreateMaxBrightnessVolumeTexture, 1,
       "RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\r\n"},
      // This line has no line end of its own.
      {"volume view", Graphics_D3D11_CreateMaxBrightnessVolumeTexture, 2,
       "RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました"},
  };
  // Made again over the start's volume: the old one goes, nothing more is alive.
  const int live = LiveObjectSum();
  EXPECT_EQ(Graphics_D3D11_CreateMaxBrightnessVolumeTexture(), 0);
  EXPECT_EQ(LiveObjectSum(), live);
  for (const auto& c : cases) {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + c.failing;
    EXPECT_EQ(c.call(), -1) << c.row;
    Recording().setup.fail_creation = 0;
    const std::string text = log.Read();
    EXPECT_TRUE(EndsWith(text, c.end)) << c.row << ": " << text;
  }
  // A failed volume keeps nothing; made again, it holds both.
  EXPECT_EQ(GetD3D11ScreenResources().brightness_texture, nullptr);
  EXPECT_EQ(GetD3D11ScreenResources().brightness_srv, nullptr);
  EXPECT_EQ(Graphics_D3D11_CreateMaxBrightnessVolumeTexture(), 0);
  EXPECT_NE(GetD3D11ScreenResources().brightness_srv, nullptr);
  log_folder::LogFolder log;
  EXPECT_EQ(Graphics_D3D11_MakeDepthStencilBuffer(), 0);
  EXPECT_TRUE(EndsWith(log.Read(), "深度バッファを作成します.... 成功\r\n"));
}

TEST_F(FailureLinesTest, TheStandard3DSetUpLogsTheShaderItCouldNotMakeAndAnswers0) {
  StartRecorded();
  if (HasFatalFailure()) return;
  Graphics_D3D11_StateCache_SetLighting(0);
  {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + 1;
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
    Recording().setup.fail_creation = 0;
    EXPECT_TRUE(EndsWith(log.Read(), "Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\r\n"))
        << log.Read();
  }
  {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + 2;
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
    Recording().setup.fail_creation = 0;
    EXPECT_TRUE(
        EndsWith(log.Read(), "Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\r\n"))
        << log.Read();
  }
  EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
}

}  // namespace
}  // namespace d3d11_test
