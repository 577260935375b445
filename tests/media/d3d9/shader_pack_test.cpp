// The older device's shader packs as the program carries them: decoded once, every base
// shader's file found in the base archive in our code form, released and decoded again.
#include <gtest/gtest.h>

#include <string>

#include "media/core/memory.h"
#include "media/d3d9/d3d9_shaders.h"

namespace {

using namespace ZiDiv;

std::string CodeOf(const std::string& name) {
  size_t size = 0;
  const uint8_t* code = D3D9FindBaseShaderCode(name.c_str(), &size);
  return code == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(code), size);
}

TEST(ShaderPackTest, ThePacksHoldEveryBaseShaderAndDecodeOnceUntilReleased) {
  Graphics_D3D9_ReleaseShaderPacks();
  EXPECT_EQ(CodeOf(kD3D9Base2DVertexShaderName), "");  // nothing before decoding
  ASSERT_EQ(Graphics_D3D9_DecodeShaderPacks(), 1);
  const D3D9ShaderPacks& packs = GetD3D9ShaderPacks();
  const uint8_t* image = packs.base_image;
  ASSERT_NE(image, nullptr);
  ASSERT_NE(packs.filter_image, nullptr);
  EXPECT_EQ(Graphics_D3D9_DecodeShaderPacks(), 1);
  EXPECT_EQ(packs.base_image, image);  // not decoded twice
  EXPECT_EQ(CodeOf(kD3D9Base2DVertexShaderName).rfind("//!stage vertex\n#version 330 core\n", 0), 0u);
  int found = 0;
  auto pixel = [&found](const std::string& name) {
    const std::string code = CodeOf(name);
    EXPECT_EQ(code.rfind("//!stage pixel\n#version 330 core\n", 0), 0u) << name;
    found += !code.empty();
  };
  for (int v = 0; v < 7; ++v)
    for (int ach = 0; ach < 2; ++ach) pixel(D3D9NoTextureShaderName(v, ach));
  for (int blend = 0; blend < 4; ++blend)
    for (int v = 0; v < 7; ++v)
      for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 2; ++t)
          for (int ach = 0; ach < 2; ++ach) pixel(D3D9TexturedShaderName(blend, v, c, t, ach));
  for (int i = 0; i < kD3D9MaskShaders; ++i) pixel(D3D9MaskShaderName(i));
  EXPECT_EQ(found, kD3D9NoTextureShaders + kD3D9TexturedShaders + kD3D9MaskShaders);
  EXPECT_EQ(D3D9MaskShaderName(8), "ps_mask_blend_use_grhandle_chb_reverse.pso");
  EXPECT_EQ(CodeOf("ps_blend4_type0_igcolor0_igtalpha0_ach0.pso"), "");
  // The slot pack carries no model shaders yet.
  for (int slot = 0; slot < kD3D9ShaderSlots; ++slot) EXPECT_EQ(packs.slots.code[slot], nullptr) << slot;
  // Released: nothing is found; decoding again gives the same contents.
  const std::string before = CodeOf(D3D9TexturedShaderName(2, 5, 1, 0, 1));
  EXPECT_EQ(Graphics_D3D9_ReleaseShaderPacks(), 1);
  EXPECT_EQ(packs.decoded, 0);
  EXPECT_EQ(packs.base_image, nullptr);
  EXPECT_EQ(CodeOf(D3D9TexturedShaderName(2, 5, 1, 0, 1)), "");
  ASSERT_EQ(Graphics_D3D9_DecodeShaderPacks(), 1);
  EXPECT_EQ(CodeOf(D3D9TexturedShaderName(2, 5, 1, 0, 1)), before);
  Graphics_D3D9_ReleaseShaderPacks();
}

// The decoded packs are tracked allocations: they show in the tracked count and total that
// the transfer pools' failure lines quote, and leave them when released.
TEST(ShaderPackTest, DecodedPacksAreCountedInTheTrackedAllocationsUntilReleased) {
  Graphics_D3D9_ReleaseShaderPacks();
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  ASSERT_EQ(Graphics_D3D9_DecodeShaderPacks(), 1);
  const D3D9ShaderPacks& packs = GetD3D9ShaderPacks();
  // The three decoded images, besides what the two archives opened on them keep.
  EXPECT_GE(GetTrackedAllocCount(), count + 3);
  EXPECT_GE(GetTrackedAllocTotal() - total, uint64_t{packs.base_size} + packs.slot_size + packs.filter_size);
  Graphics_D3D9_ReleaseShaderPacks();
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
}

}  // namespace
