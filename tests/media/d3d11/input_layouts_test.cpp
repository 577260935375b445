// The input layouts the back end hands the device: the seven base vertex formats, the two layouts
// of the simple copies and the six model layouts, element by element, with the log lines of
// their creation and of its failures (the log ends its lines with CR LF).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_shaders.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/d3d11_recording_device.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using testsupport::Recording;
using testsupport::RecordedLayoutElement;

// The cases are DXGI_FORMAT numbers, written out so that an expected layout can be given as
// readable text. A number without a case comes out as "format N", which matches no expected row
// and shows the number in the failure message.
std::string FormatName(int format) {
  switch (format) {
    case 2: return "R32G32B32A32_FLOAT";
    case 6: return "R32G32B32_FLOAT";
    case 16: return "R32G32_FLOAT";
    case 28: return "R8G8B8A8_UNORM";
    case 30: return "R8G8B8A8_UINT";
    case 87: return "B8G8R8A8_UNORM";
    default: return "format " + std::to_string(format);
  }
}

// "SEMANTIC index FORMAT offset; ..." of a recorded layout.
std::string Text(const std::vector<RecordedLayoutElement>& elements) {
  std::string text;
  for (const RecordedLayoutElement& e : elements) {
    // The separator goes in front of each element but the first, so one element gives "POSITION 0
    // R32G32_FLOAT 0" with nothing trailing, and an empty layout gives an empty string.
    if (!text.empty()) text += "; ";
    text += e.semantic + " " + std::to_string(e.index) + " " + FormatName(e.format) + " " + std::to_string(e.offset);
  }
  return text;
}

// Bytes that one element takes, used to find where a vertex ends. The default of 4 serves the
// formats of four 8-bit channels (28, 30 and 87); a format of another size needs its own case
// here, or the stride check computes a wrong end.
int FormatBytes(int format) {
  switch (format) {
    case 2: return 16;
    case 6: return 12;
    case 16: return 8;
    default: return 4;
  }
}

// Every element in slot 0, per vertex, with step rate 0.
void ExpectSlotZeroPerVertex(const std::vector<RecordedLayoutElement>& elements, const std::string& row) {
  // An empty layout passes through this loop with no check made, so both callers also compare the
  // element text.
  for (const RecordedLayoutElement& e : elements) {
    EXPECT_EQ(e.slot, 0u) << row << " " << e.semantic;
    EXPECT_EQ(e.per_instance, 0) << row << " " << e.semantic;
    EXPECT_EQ(e.step_rate, 0u) << row << " " << e.semantic;
  }
}

class InputLayoutTest : public DeviceTest {};

TEST_F(InputLayoutTest, StartUpHandsTheDeviceEachBaseFormatThenBothCopyLayoutsWithTheirElements) {
  // The log is opened before the start because the layouts are made during it, and the last check
  // looks for the line written then.
  log_folder::LogFolder log;
  StartRecorded();
  // A fatal assertion inside a helper returns from that helper alone; without this test the body
  // would go on with a start that failed.
  if (HasFatalFailure()) return;
  // Colour elements reach the device as blue, green, red, alpha bytes.
  const struct {
    const char* row;
    // Both the vertex type's constant and its place in the back end's tables. The value -1 marks
    // the two copy layouts, which have no entry there and skip the table checks.
    int index;
    const char16_t* shader;
    int stride;
    const char* elements;
  } rows[] = {
      {"VERTEX_NOTEX_2D", VERTEX_NOTEX_2D, u"Base_VERTEX_NOTEX_2D.vso", 20,
       "POSITION 0 R32G32B32A32_FLOAT 0; COLOR 0 B8G8R8A8_UNORM 16"},
      {"VERTEX2D", VERTEX2D, u"Base_VERTEX2D.vso", 28,
       "POSITION 0 R32G32B32A32_FLOAT 0; COLOR 0 B8G8R8A8_UNORM 16; TEXCOORD 0 R32G32_FLOAT 20"},
      {"VERTEX_BLENDTEX_2D", VERTEX_BLENDTEX_2D, u"Base_VERTEX_BLENDTEX_2D.vso", 40,
       "POSITION 0 R32G32B32A32_FLOAT 0; COLOR 0 B8G8R8A8_UNORM 16; COLOR 1 B8G8R8A8_UNORM 20; "
       "TEXCOORD 0 R32G32_FLOAT 24; TEXCOORD 1 R32G32_FLOAT 32"},
      {"VERTEX_NOTEX_3D", VERTEX_NOTEX_3D, u"Base_VERTEX_NOTEX_3D.vso", 16,
       "POSITION 0 R32G32B32_FLOAT 0; COLOR 0 B8G8R8A8_UNORM 12"},
      {"VERTEX_3D", VERTEX_3D, u"Base_VERTEX_3D.vso", 24,
       "POSITION 0 R32G32B32_FLOAT 0; COLOR 0 B8G8R8A8_UNORM 12; TEXCOORD 0 R32G32_FLOAT 16"},
      {"VERTEX3D", VERTEX3D, u"Base_VERTEX3D.vso", 48,
       "POSITION 0 R32G32B32_FLOAT 0; NORMAL 0 R32G32B32_FLOAT 12; COLOR 0 B8G8R8A8_UNORM 24; "
       "COLOR 1 B8G8R8A8_UNORM 28; TEXCOORD 0 R32G32_FLOAT 32; TEXCOORD 1 R32G32_FLOAT 40"},
      {"VERTEX3DSHADER", VERTEX3DSHADER, u"Base_VERTEX3DSHADER.vso", 88,
       "POSITION 0 R32G32B32_FLOAT 0; POSITION 1 R32G32B32A32_FLOAT 12; NORMAL 0 R32G32B32_FLOAT 28; "
       "TANGENT 0 R32G32B32_FLOAT 40; BINORMAL 0 R32G32B32_FLOAT 52; COLOR 0 B8G8R8A8_UNORM 64; "
       "COLOR 1 B8G8R8A8_UNORM 68; TEXCOORD 0 R32G32_FLOAT 72; TEXCOORD 1 R32G32_FLOAT 80"},
      {"simple transfer", -1, nullptr, 24, "POSITION 0 R32G32_FLOAT 0; TEXCOORD 0 R32G32_FLOAT 8; TEXCOORD 1 R32G32_FLOAT 16"},
      {"simple transfer, eight coordinates", -1, nullptr, 72,
       "POSITION 0 R32G32_FLOAT 0; TEXCOORD 0 R32G32_FLOAT 8; TEXCOORD 1 R32G32_FLOAT 16; TEXCOORD 2 R32G32_FLOAT 24; "
       "TEXCOORD 3 R32G32_FLOAT 32; TEXCOORD 4 R32G32_FLOAT 40; TEXCOORD 5 R32G32_FLOAT 48; "
       "TEXCOORD 6 R32G32_FLOAT 56; TEXCOORD 7 R32G32_FLOAT 64"},
  };
  // More layouts than the nine rows are allowed, but the first nine must come in the order of the
  // rows, since row i is compared with recorded layout i.
  ASSERT_GE(Recording().layouts.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    const std::vector<RecordedLayoutElement>& made = Recording().layouts[i];
    EXPECT_EQ(Text(made), row.elements) << row.row;
    ExpectSlotZeroPerVertex(made, row.row);
    // The vertex ends where its last element ends.
    ASSERT_FALSE(made.empty()) << row.row;
    // For VERTEX3DSHADER the last element is TEXCOORD 1 at offset 80 with 8 bytes, so the vertex
    // ends at 88, the stride of its row. This relies on the last recorded element also being the
    // one with the highest offset.
    EXPECT_EQ(static_cast<int>(made.back().offset) + FormatBytes(made.back().format), row.stride) << row.row;
    if (row.index < 0) continue;
    const D3D11BaseVertexFormat& format = GetD3D11BaseVertexFormats()[row.index];
    EXPECT_EQ(std::u16string(format.shader_name), row.shader) << row.row;
    EXPECT_EQ(format.stride, row.stride) << row.row;
    // The stride is kept in two places, the format table and kBaseVertexStride; a change to a
    // vertex must reach both.
    EXPECT_EQ(kBaseVertexStride[row.index], row.stride) << row.row;
  }
  EXPECT_NE(log.Read().find("各種 ID3D11InputLayout の作成.... 成功\r\n"), std::string::npos);
}

TEST_F(InputLayoutTest, AFailedLayoutStopsTheCreationWithTheMessageOfItsGroup) {
  StartRecorded();
  if (HasFatalFailure()) return;
  // Creations 1 to 7 are the base formats and share one message; 8 and 9 are the copy layouts and
  // have a message each.
  const struct {
    const char* row;
    int failing;  // 1-based among the nine creations
    const char* message;
  } cases[] = {
      {"first base format", 1, "各種 ID3D11InputLayout の作成.... 標準描画用の ID3D11InputLayout の作成に失敗\r\n"},
      {"sixth base format", 6, "各種 ID3D11InputLayout の作成.... 標準描画用の ID3D11InputLayout の作成に失敗\r\n"},
      {"simple transfer", 8, "各種 ID3D11InputLayout の作成.... 単純転送用の ID3D11InputLayout の作成に失敗\r\n"},
      {"eight coordinates", 9,
       "各種 ID3D11InputLayout の作成.... テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\r\n"},
  };
  for (const auto& c : cases) {
    // Opened after the start and anew for each case, so the success line of the start is not in
    // the text that must hold no "成功".
    log_folder::LogFolder log;
    const size_t before = Recording().layouts.size();
    // The creation to refuse is given as an absolute number, so the count so far is added: with 20
    // creations behind it, case 6 refuses number 26.
    Recording().setup.fail_creation = Recording().creations + c.failing;
    EXPECT_EQ(Graphics_D3D11_CreateBaseInputLayouts(), -1) << c.row;
    Recording().setup.fail_creation = 0;
    // The refused attempt is recorded too. Case 6 adds six layouts, five made and one refused,
    // which also shows that nothing is asked for after the failure.
    EXPECT_EQ(Recording().layouts.size(), before + static_cast<size_t>(c.failing)) << c.row;
    const std::string text = log.Read();
    EXPECT_NE(text.find(c.message), std::string::npos) << c.row << ": " << text;
    EXPECT_EQ(text.find("成功"), std::string::npos) << c.row;
  }
  // With no failure set the whole group is made again, so the earlier broken runs leave nothing
  // behind that blocks a later one.
  EXPECT_EQ(Graphics_D3D11_CreateBaseInputLayouts(), 0);
}

TEST_F(InputLayoutTest, EachModelLayoutReachesTheDeviceWithItsElementsOnceWithItsVertexShader) {
  StartRecorded();
  if (HasFatalFailure()) return;
  // The common part ends at 48 + 16 = 64 bytes. Tangent and binormal add 24, so the blend elements
  // begin at 64 or at 88, and each index and weight pair takes 4 + 16 = 20 bytes, putting the
  // second pair at 84 or 108. Colours here are red first, unlike those of the base formats.
  const std::string base =
      "POSITION 0 R32G32B32_FLOAT 0; NORMAL 0 R32G32B32_FLOAT 12; COLOR 0 R8G8B8A8_UNORM 24; "
      "COLOR 1 R8G8B8A8_UNORM 28; TEXCOORD 0 R32G32B32A32_FLOAT 32; TEXCOORD 1 R32G32B32A32_FLOAT 48";
  const std::string tangent = "; TANGENT 0 R32G32B32_FLOAT 64; BINORMAL 0 R32G32B32_FLOAT 76";
  const struct {
    const char* row;
    int tangent_space, skinning;
    std::string elements;
  } rows[] = {
      {"no tangent space, no skinning", 0, 0, base},
      {"no tangent space, skinning kind 1", 0, 1,
       base + "; BLENDINDICES 0 R8G8B8A8_UINT 64; BLENDWEIGHT 0 R32G32B32A32_FLOAT 68"},
      {"no tangent space, skinning kind 2", 0, 2,
       base + "; BLENDINDICES 0 R8G8B8A8_UINT 64; BLENDWEIGHT 0 R32G32B32A32_FLOAT 68"
              "; BLENDINDICES 1 R8G8B8A8_UINT 84; BLENDWEIGHT 1 R32G32B32A32_FLOAT 88"},
      {"tangent space, no skinning", 1, 0, base + tangent},
      {"tangent space, skinning kind 1", 1, 1,
       base + tangent + "; BLENDINDICES 0 R8G8B8A8_UINT 88; BLENDWEIGHT 0 R32G32B32A32_FLOAT 92"},
      {"tangent space, skinning kind 2", 1, 2,
       base + tangent + "; BLENDINDICES 0 R8G8B8A8_UINT 88; BLENDWEIGHT 0 R32G32B32A32_FLOAT 92"
                        "; BLENDINDICES 1 R8G8B8A8_UINT 108; BLENDWEIGHT 1 R32G32B32A32_FLOAT 112"},
  };
  for (const auto& row : rows) {
    const size_t before = Recording().layouts.size();
    const int shaders = Recording().Count("CreateVertexShader");
    ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(row.tangent_space, row.skinning), 0) << row.row;
    // Fatal, because otherwise back() below could be the layout of an earlier row.
    ASSERT_EQ(Recording().layouts.size(), before + 1) << row.row;
    EXPECT_EQ(Text(Recording().layouts.back()), row.elements) << row.row;
    ExpectSlotZeroPerVertex(Recording().layouts.back(), row.row);
    // The format's vertex shader was made for it (no draw had made it).
    EXPECT_EQ(Recording().Count("CreateVertexShader"), shaders + 1) << row.row;
    // Asked for again: nothing new.
    ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(row.tangent_space, row.skinning), 0) << row.row;
    EXPECT_EQ(Recording().layouts.size(), before + 1) << row.row;
    EXPECT_EQ(Recording().Count("CreateVertexShader"), shaders + 1) << row.row;
  }
  EXPECT_EQ(Graphics_D3D11_ReleaseModelInputLayouts(), 0);
}

TEST_F(InputLayoutTest, AModelLayoutLogsOnlyAFailedVertexShaderAndTriesAgainNextTime) {
  StartRecorded();
  if (HasFatalFailure()) return;
  {
    // The vertex shader cannot be made: logged, no layout asked for.
    log_folder::LogFolder log;
    const size_t before = Recording().layouts.size();
    // The shader is the first creation of the request, so +1 refuses it and the layout is never
    // reached.
    Recording().setup.fail_creation = Recording().creations + 1;
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 1), -1);
    Recording().setup.fail_creation = 0;
    EXPECT_EQ(Recording().layouts.size(), before);
    EXPECT_NE(log.Read().find("Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\r\n"),
              std::string::npos);
  }
  {
    // The shader is made but the layout is refused: -1 without the shader's message.
    log_folder::LogFolder log;
    // The shader refused above was not kept, so this request creates it anew as +1 and the layout
    // comes as +2.
    Recording().setup.fail_creation = Recording().creations + 2;
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 1), -1);
    Recording().setup.fail_creation = 0;
    EXPECT_EQ(log.Read().find("頂点シェーダーの作成に失敗"), std::string::npos);
    // The slot, indexed by tangent space and then skinning, stays null after a refusal; that is
    // what lets the next request try again.
    EXPECT_EQ(GetD3D11BaseShaders().model_layouts[1][1], nullptr);
  }
  // The next request makes it, from the shader already made.
  const int shaders = Recording().Count("CreateVertexShader");
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 1), 0);
  EXPECT_NE(GetD3D11BaseShaders().model_layouts[1][1], nullptr);
  // The count was taken after the refused layout, so an unchanged value shows that the shader of
  // that attempt was kept and used.
  EXPECT_EQ(Recording().Count("CreateVertexShader"), shaders);
}

TEST_F(InputLayoutTest, LayoutReleasesReportMinusOneWithoutADevice) {
  StartRecorded();
  if (HasFatalFailure()) return;
  // One model layout is made first so that the release has a slot to clear.
  ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 1), 0);
  EXPECT_EQ(Graphics_D3D11_ReleaseModelInputLayouts(), 0);
  EXPECT_EQ(GetD3D11BaseShaders().model_layouts[0][1], nullptr);
  EXPECT_EQ(Graphics_D3D11_ReleaseBaseInputLayouts(), 0);
  // The device goes here. The same two releases that returned 0 above now return -1, so code that
  // checks their result must call them before the device objects are released.
  ASSERT_EQ(Graphics_D3D11_ReleaseDeviceObjects(), 0);
  EXPECT_EQ(Graphics_D3D11_ReleaseModelInputLayouts(), -1);
  EXPECT_EQ(Graphics_D3D11_ReleaseBaseInputLayouts(), -1);
}

}  // namespace
}  // namespace d3d11_test
