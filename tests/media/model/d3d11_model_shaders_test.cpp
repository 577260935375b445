// The model pack: it opens into its 2,476 code slots; every slot the selection rules can choose
// holds code of the right stage whose inputs match the model vertex formats; and each distinct
// program compiles and links on Mesa's software rasteriser.
#include <map>
#include <set>
#include <string>

#include "media/d3d11/d3d11_model.h"
#include "platform/d3d11/shader_code.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_model_shaders_test {

using namespace ZiDiv;
using platform::d3d11::ParseShaderCode;
using platform::d3d11::ShaderCode;
using platform::d3d11::ShaderStage;

std::string Text(const D3D11ShaderSlot& slot) {
  return std::string(reinterpret_cast<const char*>(slot.code), slot.size);
}

// Every input combination the rules see (lights as device lights 0 to 2 in non-increasing kinds).
template <class Visit>
void EveryChoice(Visit visit) {
  D3D11ModelShaderInputs in;
  const int kinds[][3] = {{0, 0, 0}, {3, 0, 0}, {3, 3, 1}, {2, 1, 0}, {1, 1, 1}, {3, 2, 1}};
  for (in.outline = 0; in.outline < 2; ++in.outline)
    for (in.shadow_map_draw = 0; in.shadow_map_draw < 2; ++in.shadow_map_draw)
      for (in.plain_pass = 0; in.plain_pass < 2; ++in.plain_pass)
        for (in.lighting = 0; in.lighting < 2; ++in.lighting)
          for (in.kind = 0; in.kind < 4; ++in.kind)
            for (in.normal_map = 0; in.normal_map < 2; ++in.normal_map)
              for (in.alpha = 0; in.alpha < 2; ++in.alpha)
                for (in.fog = 0; in.fog < 4; ++in.fog)
                  for (in.material_type = 0; in.material_type < 9; ++in.material_type)
                    for (in.layer = 0; in.layer < 5; in.layer += 2)
                      for (int g = 0; g < 4; ++g)
                        for (in.sphere = 0; in.sphere < 3; ++in.sphere)
                          for (const auto& k : kinds)
                            for (in.light_count = 0; in.light_count <= 6; in.light_count += 3) {
                              in.diffuse_gradation = g & 1;
                              in.specular_gradation = g >> 1;
                              for (int i = 0; i < 3; ++i) in.light_kinds[i] = k[i];
                              visit(in, MV1_D3D11_ChooseShaderSlots(in));
                            }
}

TEST(ModelShaderPack, EverySlotTheRulesChooseHoldsCodeOfItsStage) {
  ASSERT_EQ(Graphics_D3D11_ModelShaderCode_Setup(), 1);
  ASSERT_EQ(Graphics_D3D11_ModelShaderCode_Setup(), 1);  // open: nothing again
  const D3D11ModelShaders& shaders = GetD3D11ModelShaders();
  std::set<int> vertex, pixel;
  EveryChoice([&](const D3D11ModelShaderInputs&, const D3D11ModelShaderChoice& c) {
    for (int v : {c.vertex, c.count_vertex})
      if (v >= 0) vertex.insert(v);
    for (int p : {c.pixel, c.count_pixel})
      if (p >= 0) pixel.insert(p);
  });
  EXPECT_GT(vertex.size(), 200u);
  EXPECT_GT(pixel.size(), 300u);
  int wrong = 0;
  for (const auto& [slots, stage] : {std::pair{&vertex, ShaderStage::kVertex}, std::pair{&pixel, ShaderStage::kPixel}})
    for (int slot : *slots) {
      ShaderCode code;
      const bool parsed = ParseShaderCode(shaders.code[slot].code, shaders.code[slot].size, &code);
      if ((!parsed || code.stage != stage) && ++wrong < 5) ADD_FAILURE() << "slot " << slot;
      if (parsed && stage == ShaderStage::kVertex) {
        // Every vertex shader takes the position and, with bones, their indices and weights.
        const bool skinned = Text(shaders.code[slot]).find("#define KIND 0") == std::string::npos;
        bool bones = false;
        for (const auto& input : code.inputs) bones = bones || input.semantic == "BLENDINDICES";
        if (bones != skinned && ++wrong < 5) ADD_FAILURE() << "vertex slot " << slot;
      }
    }
  EXPECT_EQ(wrong, 0);
  // A slot no rule chooses may stay empty; one that is chosen never is.
  EXPECT_EQ(shaders.code[1624].size, 0u);
  Graphics_D3D11_ReleaseModelShaderCode();
  EXPECT_EQ(GetD3D11ModelShaders().code_ready, 0);
}

class ModelShaderCompile : public d3d11_test::DeviceTest {};

// Each distinct program text of the chosen slots compiles; the vertex shaders of each format
// make their input layout.
TEST_F(ModelShaderCompile, EveryDistinctProgramCompilesOnTheDevice) {
  OpenWindow(64, 64);
  ASSERT_EQ(Start(64, 64), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  ASSERT_EQ(Graphics_D3D11_ModelShaderCode_Setup(), 1);
  const D3D11ModelShaders& shaders = GetD3D11ModelShaders();
  std::map<std::string, int> vertex, pixel;
  EveryChoice([&](const D3D11ModelShaderInputs& in, const D3D11ModelShaderChoice& c) {
    // Variants that differ only in a loop bound or a comparison stand for each other: the alpha
    // test's, six lights for the light counts and the sphere map's added form for its two.
    if (in.alpha != 0 || in.light_count == 3 || in.sphere == 1) return;
    for (int v : {c.vertex, c.count_vertex})
      if (v >= 0) vertex.emplace(Text(shaders.code[v]), v);
    for (int p : {c.pixel, c.count_pixel})
      if (p >= 0) pixel.emplace(Text(shaders.code[p]), p);
  });
  int failed = 0;
  for (const auto& [text, slot] : vertex) {
    d3d::ID3D11VertexShader* shader = nullptr;
    if (D3D11Api_CreateVertexShader(text.data(), text.size(), &shader) != d3d::S_OK || shader == nullptr) {
      if (++failed < 4) ADD_FAILURE() << "vertex slot " << slot;
      continue;
    }
    D3D11Api_ReleaseVertexShader(shader);
  }
  for (const auto& [text, slot] : pixel) {
    d3d::ID3D11PixelShader* shader = nullptr;
    if (D3D11Api_CreatePixelShader(text.data(), text.size(), &shader) != d3d::S_OK || shader == nullptr) {
      if (++failed < 4) ADD_FAILURE() << "pixel slot " << slot;
      continue;
    }
    D3D11Api_ReleasePixelShader(shader);
  }
  EXPECT_EQ(failed, 0);
  for (int n = 0; n < 2; ++n)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(n, k), 0) << n << " " << k;
}

}  // namespace d3d11_model_shaders_test
