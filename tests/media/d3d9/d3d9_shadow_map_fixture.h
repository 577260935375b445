#pragma once
// Shadow maps on the older device as the handle layer makes them, and their colour read back
// as values.
#include <cstdint>
#include <vector>

#include "media/core/handle.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/shadow_map_scene.h"

namespace d3d9_test {

// A shadow map of the given size with its device objects (`channel` 1: 16-bit float texels
// at bit depth 16); -1 when the device has no format for it.
inline int MakeShadowMap(int width, int height, int bit_depth, int channel) {
  using namespace ZiDiv;
  const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
  if (handle < 0) return -1;
  ShadowMapHandleData* record = GetShadowMapData(handle);
  record->width = width;
  record->height = height;
  if (Graphics_D3D9_InitShadowMapRecord(record, channel, bit_depth) != 0 ||
      Graphics_D3D9_CreateShadowMapTextures(record) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// How the first channel of a format lies in a texel; false for a format a map never takes.
inline bool FirstChannel(platform::d3d9::D3DFORMAT format, testsupport::OneChannelKind* kind, int* stride) {
  using namespace platform::d3d9;
  using testsupport::OneChannelKind;
  switch (format) {
    case D3DFMT_L16: *kind = OneChannelKind::Unorm16, *stride = 2; return true;
    case D3DFMT_G16R16: *kind = OneChannelKind::Unorm16, *stride = 4; return true;
    case D3DFMT_A16B16G16R16: *kind = OneChannelKind::Unorm16, *stride = 8; return true;
    case D3DFMT_R16F: *kind = OneChannelKind::Float16, *stride = 2; return true;
    case D3DFMT_G16R16F: *kind = OneChannelKind::Float16, *stride = 4; return true;
    case D3DFMT_A16B16G16R16F: *kind = OneChannelKind::Float16, *stride = 8; return true;
    case D3DFMT_R32F: *kind = OneChannelKind::Float32, *stride = 4; return true;
    case D3DFMT_G32R32F: *kind = OneChannelKind::Float32, *stride = 8; return true;
    case D3DFMT_A32B32G32R32F: *kind = OneChannelKind::Float32, *stride = 16; return true;
    default: return false;
  }
}

// A map's colour as values, texel by texel (no bytes when it cannot be read).
struct ShadowMapValues {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0, pitch = 0, stride = 0;
  testsupport::OneChannelKind kind = testsupport::OneChannelKind::Float32;
  double operator()(int x, int y) const {
    const uint8_t* texel = bytes.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * stride;
    return testsupport::OneChannelValue(texel, 0, kind);
  }
};

inline ShadowMapValues ReadShadowMapValues(int map) {
  using namespace ZiDiv;
  ShadowMapValues v;
  const D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(GetShadowMapData(map));
  if (o == nullptr || o->surface == nullptr) return v;
  platform::d3d9::D3DSURFACE_DESC desc{};
  o->surface->GetDesc(&desc);
  if (!FirstChannel(desc.format, &v.kind, &v.stride)) return v;
  v.width = static_cast<int>(desc.width);
  v.height = static_cast<int>(desc.height);
  v.bytes = ReadSurfaceBytes(o->surface, &v.pitch);
  return v;
}

}  // namespace d3d9_test
