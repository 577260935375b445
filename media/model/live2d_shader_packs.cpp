// The two embedded shader packs and their decoded flags (kept for the whole run: a pack is
// decoded from its text at most once).
#include "media/model/live2d_layer.h"

namespace ZiDiv {

namespace live2d_shader_packs_detail {

#include "media/model/live2d_shader_packs.inc"

int32_t g_d3d11_decoded = 0;
int32_t g_d3d9_decoded = 0;

}  // namespace live2d_shader_packs_detail

using namespace live2d_shader_packs_detail;

Live2DShaderPack GetLive2DShaderPackD3D11() {
  return {kLive2DShaderPackD3D11, sizeof(kLive2DShaderPackD3D11), &g_d3d11_decoded};
}

Live2DShaderPack GetLive2DShaderPackD3D9() {
  return {kLive2DShaderPackD3D9, sizeof(kLive2DShaderPackD3D9), &g_d3d9_decoded};
}

}  // namespace ZiDiv
