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

// The stage of each table of slots, and the slots no rule chooses.
bool VertexSlot(int slot) {
  return (slot >= 2 && slot < 50) || (slot >= 572 && slot < 1592);
}
bool NeverChosen(int slot) {
  if (slot >= 554 && slot < 566) return true;  // the material-type table starts at type 3
  if (slot == 1624 || slot == 1625) return true;
  if (slot >= 1592 && slot < 1616) {
    const int i = slot - 1592;
    return !(i < 4 || i == 12 || i == 13 || i == 16 || i == 17 || i == 20 || i == 21);
  }
  return false;
}

TEST(ModelShaderPack, EveryChosenSlotHoldsCodeOfItsStage) {
  ASSERT_EQ(Graphics_D3D11_ModelShaderCode_Setup(), 1);
  ASSERT_EQ(Graphics_D3D11_ModelShaderCode_Setup(), 1);  // open: nothing again
  const D3D11ModelShaders& shaders = GetD3D11ModelShaders();
  int wrong = 0;
  for (int slot = 0; slot < kD3D11ModelShaderSlots; ++slot) {
    if (NeverChosen(slot)) continue;
    ShaderCode code;
    const bool parsed = ParseShaderCode(shaders.code[slot].code, shaders.code[slot].size, &code);
    const ShaderStage stage = VertexSlot(slot) ? ShaderStage::kVertex : ShaderStage::kPixel;
    if ((!parsed || code.stage != stage) && ++wrong < 5) ADD_FAILURE() << "slot " << slot;
    if (parsed && stage == ShaderStage::kVertex) {
      // A vertex shader takes bone indices and weights exactly when its kind has bones.
      const bool skinned = Text(shaders.code[slot]).find("#define KIND 0") == std::string::npos;
      bool bones = false;
      for (const auto& input : code.inputs) bones = bones || input.semantic == "BLENDINDICES";
      if (bones != skinned && ++wrong < 5) ADD_FAILURE() << "vertex slot " << slot;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The worked choices of the selection rules land on the variants they name.
  D3D11ModelShaderInputs in;
  in.light_kinds[0] = 3;
  in.light_count = 1;
  D3D11ModelShaderChoice c = MV1_D3D11_ChooseShaderSlots(in);
  EXPECT_NE(Text(shaders.code[c.vertex]).find("#define KIND 0\n#define NORMAL_MAP 0\n#define FOG 0\n#define OUTLINE 0"),
            std::string::npos);
  EXPECT_NE(Text(shaders.code[c.pixel]).find("#define MODE 1\n#define ALPHA_TEST 0\n#define LIGHTS 3"), std::string::npos);
  in.kind = 2;
  in.outline = 1;
  in.fog = 3;
  c = MV1_D3D11_ChooseShaderSlots(in);
  EXPECT_NE(Text(shaders.code[c.vertex]).find("#define KIND 2\n#define NORMAL_MAP 0\n#define FOG 3\n#define OUTLINE 1"),
            std::string::npos);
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
  // Every distinct program, except that variants differing only in the alpha comparison or the
  // loop bound of the light count stand for each other (the real alpha test and six lights
  // are compiled).
  std::map<std::string, int> vertex, pixel;
  for (int slot = 0; slot < kD3D11ModelShaderSlots; ++slot) {
    if (NeverChosen(slot)) continue;
    const std::string text = Text(shaders.code[slot]);
    if (VertexSlot(slot)) {
      vertex.emplace(text, slot);
    } else if (text.find("#define ALPHA_TEST 1") != std::string::npos &&
               (text.find("#define MODE 1") == std::string::npos || text.find("#define LIGHTS 6") != std::string::npos)) {
      pixel.emplace(text, slot);
    }
  }
  EXPECT_GT(vertex.size(), 50u);
  EXPECT_GT(pixel.size(), 25u);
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
