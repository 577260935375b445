#pragma once
// The sampler and blend descriptions and the texture size the image copy (through which the
// graph filters' passes draw too) builds its states from, and the return to the cached
// pipeline after such a copy.
#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_state_cache.h"

namespace ZiDiv::d3d11_internal {

// A sampler of the filter with one address mode on every axis.
inline platform::d3d11::D3D11_SAMPLER_DESC PassSampler(platform::d3d11::D3D11_FILTER filter,
                                                       platform::d3d11::D3D11_TEXTURE_ADDRESS_MODE address) {
  return platform::d3d11::D3D11_SAMPLER_DESC{filter,  address, address, address, 0.0f, 16,
                                             platform::d3d11::D3D11_COMPARISON_ALWAYS,
                                             {0, 0, 0, 0}, -FLT_MAX, FLT_MAX};
}

// Blending on every target with the same factors for colour and alpha, all channels written.
inline platform::d3d11::D3D11_BLEND_DESC PassBlend(platform::d3d11::D3D11_BLEND source,
                                                   platform::d3d11::D3D11_BLEND destination) {
  platform::d3d11::D3D11_BLEND_DESC d{};
  for (auto& t : d.render_target)
    t = {1, source, destination, platform::d3d11::D3D11_BLEND_OP_ADD, source, destination,
         platform::d3d11::D3D11_BLEND_OP_ADD, platform::d3d11::D3D11_COLOR_WRITE_ENABLE_ALL};
  return d;
}

// The width and height in texels of the texture's level `level` (each side halved per level,
// never below 1).
inline void PassTextureSize(platform::d3d11::ID3D11Texture2D* texture, float* width, float* height, int level = 0) {
  platform::d3d11::D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(texture, &desc);
  const auto side = [level](uint32_t size) { return level <= 0 ? size : level >= 32 ? 1u : std::max(1u, size >> level); };
  *width = static_cast<float>(side(desc.width));
  *height = static_cast<float>(side(desc.height));
}

// Puts back on the device what the state cache holds after a pass set its own pipeline: vertex
// buffer, shaders, layout, topology, blend, depth, rasterizer, targets and viewport, and the
// first `slots` samplers and pixel shader resources.
inline void RestoreCachedPipeline(uint32_t slots) {
  D3D11StateCache& cache = GetD3D11StateCache();
  const uint32_t cached_stride = cache.vertex_stride, offset = 0;
  D3D11Api_IASetVertexBuffers(0, 1, &cache.vertex_buffer, &cached_stride, &offset);
  D3D11Api_VSSetShader(cache.vertex_shader);
  D3D11Api_PSSetShader(cache.pixel_shader);
  D3D11Api_IASetInputLayout(cache.input_layout);
  D3D11Api_IASetPrimitiveTopology(cache.topology);
  D3D11Api_OMSetBlendState(cache.blend_object, cache.blend_factor, 0xFFFFFFFFu);
  D3D11Api_OMSetDepthStencilState(cache.depth_stencil_object, 0);
  D3D11Api_RSSetState(cache.rasterizer_object);
  D3D11Api_PSSetSamplers(0, slots, &cache.sampler_object[0]);
  platform::d3d11::ID3D11RenderTargetView* views[8];
  for (int i = 0; i < 8; ++i) views[i] = cache.targets[i].view;
  D3D11Api_OMSetRenderTargets(8, views, cache.depth_view);
  D3D11Api_RSSetViewports(1, &cache.viewport);
  D3D11Api_PSSetShaderResources(0, slots, &cache.ps_resources[0]);
}

}  // namespace ZiDiv::d3d11_internal
