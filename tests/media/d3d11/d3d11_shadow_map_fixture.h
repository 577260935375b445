#pragma once
// Shadow maps on the Direct3D 11 device as the handle layer makes them, and their textures read
// back through a staging copy.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/core/handle.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "tests/support/shadow_map_scene.h"

namespace d3d11_test {

// A shadow map of the given size with its device objects; -1 when the device has no format
// for it.
inline int MakeShadowMap(int width, int height, int bit_depth, int float_flag = 0) {
  using namespace ZiDiv;
  const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
  if (handle < 0) return -1;
  auto* record = GetShadowMapData(handle);
  record->width = width;
  record->height = height;
  if (Graphics_D3D11_InitShadowMapRecord(record, float_flag, bit_depth) != 0 ||
      Graphics_D3D11_CreateShadowMapTextures(record, 0) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// A texture's level 0 through a staging copy, with its row pitch.
inline std::vector<uint8_t> ReadTexture(platform::d3d11::ID3D11Texture2D* texture, platform::d3d11::UINT* pitch) {
  using namespace ZiDiv;
  using namespace platform::d3d11;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(texture, &desc);
  desc.usage = D3D11_USAGE_STAGING;
  desc.bind_flags = 0;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  desc.misc_flags = 0;
  ID3D11Texture2D* staging = nullptr;
  std::vector<uint8_t> out;
  if (D3D11Api_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return out;
  D3D11Api_CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    const auto* p = static_cast<const uint8_t*>(mapped.data);
    out.assign(p, p + static_cast<size_t>(mapped.row_pitch) * desc.height);
    *pitch = mapped.row_pitch;
    D3D11Api_UnmapAsync(staging, 0, 0);
  }
  D3D11Api_ReleaseTexture2D(staging);
  return out;
}

// One texel of a one-channel texture (16-bit normalised, 16-bit float or 32-bit float) as a
// value, 0..1 for what a colour filter writes.
inline double OneChannelTexel(const std::vector<uint8_t>& bytes, platform::d3d11::UINT pitch, int x, int y,
                              platform::d3d11::DXGI_FORMAT format) {
  using namespace platform::d3d11;
  using testsupport::OneChannelKind;
  const OneChannelKind kind = format == DXGI_FORMAT_R32_FLOAT   ? OneChannelKind::Float32
                              : format == DXGI_FORMAT_R16_FLOAT ? OneChannelKind::Float16
                                                                : OneChannelKind::Unorm16;
  return testsupport::OneChannelValue(bytes.data() + static_cast<size_t>(y) * pitch, x, kind);
}

}  // namespace d3d11_test
