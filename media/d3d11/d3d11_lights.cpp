// Lights on the Direct3D 11 device: the front end hands its light table over through these
// setters (when it changed), the state cache keeps six device lights, and the common shader
// constants receive them in view space.
#include "media/d3d11/d3d11_lights.h"

#include <cmath>
#include <cstring>

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/graphics/camera.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace d3d11_lights_detail {

// Turns the front end's lights into the shader's light and material constants. Each setter
// compares its input with the state cache, flushes the pending drawing, stores the new value, and
// then has all six light blocks rebuilt from the cache rather than patching one. That order
// matters, because the rebuild reads the enable flags, descriptions, material ambient and view
// matrix from the cache alone. The `Graphics_D3D11_Set...` entries at the end only adapt
// arguments, and reach the front end through its back-end table.
constexpr int kDeviceLights = 6;
// 28 floats per light. Light i starts at byte i x 112, so the six blocks end at 672, exactly where
// the material constants begin.
constexpr int kLightBytes = 112;
constexpr int kMaterialDiffuse = 672;
constexpr int kMaterialSpecular = 688;
constexpr int kMaterialAmbientEmissive = 704;
constexpr int kMaterialPower = 720;

// The description as the cache keeps it: the light's integer kind, then its parameters.
struct DeviceLight {
  int32_t type;  // 1 point, 2 spot, 3 directional
  float diffuse[4], specular[4], ambient[4];
  float position[3], direction[3];
  float range, falloff, attenuation[3], theta, phi;
};
// Descriptions are moved between these three types by memcpy, so a difference in size would read
// or write past one of them.
static_assert(sizeof(DeviceLight) == sizeof(D3D11LightDesc), "a device light fills its description");
static_assert(sizeof(LightDescription) == sizeof(D3D11LightDesc), "the front end's light fills a description");

}  // namespace d3d11_lights_detail

void Graphics_D3D11_WriteLightConstants() {
  D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
  if (common == nullptr) return;
  const D3D11StateCache& cache = GetD3D11StateCache();
  const float* material_ambient = &cache.material[4];
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Until a view matrix has been set, world space serves as view space.
  const float* view = cache.view_matrix_set != 0 ? cache.view_matrix : kIdentity;
  for (int i = 0; i < d3d11_lights_detail::kDeviceLights; ++i) {
    d3d11_lights_detail::DeviceLight light;
    std::memcpy(&light, cache.lights[i].bytes, sizeof light);
    float block[28] = {};
    // A disabled light is written as type 0, whatever kind its cached description holds; the
    // description stays in the cache for the next enable.
    const int32_t type = cache.light_enable[i] != 0 ? light.type : 0;
    std::memcpy(&block[0], &type, 4);
    for (int r = 0; r < 3; ++r) {
      // Row vector times matrix: the fourth row (elements 12 to 14) is the translation, added to
      // the position but left out of the direction below, which only turns.
      block[4 + r] = static_cast<float>(light.position[0] * view[0 * 4 + r] + light.position[1] * view[1 * 4 + r] +
                                        light.position[2] * view[2 * 4 + r] + view[3 * 4 + r]);
      block[8 + r] = static_cast<float>(light.direction[0] * view[0 * 4 + r] + light.direction[1] * view[1 * 4 + r] +
                                        light.direction[2] * view[2 * 4 + r]);
    }
    block[7] = light.range * light.range;
    block[11] = light.falloff;
    // The cone angles are full angles, hence the halves. With phi 90 and theta 60 degrees, cos_phi
    // is 0.707, the difference 0.866 - 0.707 = 0.159, and the factor in block[19] about 6.29.
    const float cos_phi = std::cos(light.phi / 2.0f);
    const float difference = std::cos(light.theta / 2.0f) - cos_phi;
    for (int c = 0; c < 3; ++c) {
      block[12 + c] = light.diffuse[c];
      block[16 + c] = light.specular[c];
    }
    block[15] = cos_phi;
    // Equal inner and outer cones would divide by zero; the large factor gives a practically hard
    // edge instead.
    block[19] = std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference;
    for (int c = 0; c < 4; ++c) block[20 + c] = light.ambient[c] * (type != 0 ? material_ambient[c] : 1.0f);
    for (int c = 0; c < 3; ++c) block[24 + c] = light.attenuation[c];
    D3D11WriteConstants(common, i * d3d11_lights_detail::kLightBytes, block, d3d11_lights_detail::kLightBytes);
  }
}

int Graphics_D3D11_StateCache_SetLightEnable(int index, int on) {
  if (index < 0 || index >= d3d11_lights_detail::kDeviceLights) return -1;
  D3D11StateCache& cache = GetD3D11StateCache();
  const int value = on != 0 ? 1 : 0;
  if (cache.light_enable[index] == value && cache.force == 0) return 0;
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  // Drawing gathered so far belongs to the old light state, so it must go out before the constants
  // change.
  FlushPendingDrawing();
  cache.light_enable[index] = value;
  if (value != 0) {
    if (cache.highest_light < index) cache.highest_light = index;
  } else if (cache.highest_light == index) {
    // Looks downwards for the next enabled light: with 0, 2 and 5 on, switching 5 off passes 4 and
    // 3 and stops at 2. With none left the result is -1.
    int highest = index - 1;
    while (highest >= 0 && cache.light_enable[highest] == 0) --highest;
    cache.highest_light = highest;
  }
  Graphics_D3D11_WriteLightConstants();
  cache.changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetLightState(int index, const D3D11LightDesc& light) {
  if (index < 0 || index >= d3d11_lights_detail::kDeviceLights) return -1;
  D3D11StateCache& cache = GetD3D11StateCache();
  // A bytewise comparison: values that are equal but differ in bits, such as 0.0 and -0.0, merely
  // cost another write.
  if (std::memcmp(cache.lights[index].bytes, light.bytes, sizeof light.bytes) == 0 && cache.force == 0) return 0;
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  FlushPendingDrawing();
  cache.lights[index] = light;
  Graphics_D3D11_WriteLightConstants();
  return 0;
}

int Graphics_D3D11_StateCache_SetMaterial(const float material[17], const int32_t extension[4]) {
  D3D11StateCache& cache = GetD3D11StateCache();
  if (std::memcmp(cache.material, material, sizeof cache.material) == 0 &&
      std::memcmp(cache.material_extension, extension, sizeof cache.material_extension) == 0 && cache.force == 0)
    return 0;
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  FlushPendingDrawing();
  std::memcpy(cache.material, material, sizeof cache.material);
  std::memcpy(cache.material_extension, extension, sizeof cache.material_extension);
  D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
  if (common != nullptr) {
    D3D11WriteConstants(common, d3d11_lights_detail::kMaterialDiffuse, &material[0], 16);
    D3D11WriteConstants(common, d3d11_lights_detail::kMaterialSpecular, &material[8], 16);
    float ambient[4];
    // Global ambient times material ambient, plus emissive, folded into one constant: 0.5 x 0.4 +
    // 0.1 gives 0.3.
    for (int c = 0; c < 4; ++c) ambient[c] = cache.ambient[c] * material[4 + c] + material[12 + c];
    D3D11WriteConstants(common, d3d11_lights_detail::kMaterialAmbientEmissive, ambient, 16);
    D3D11WriteConstantFloat(common, d3d11_lights_detail::kMaterialPower, material[16] < 1e-11f ? 1e-11f : material[16]);
    D3D11WriteConstants(common, d3d11_lights_detail::kMaterialPower + 4, extension, 12);
  }
  // Must follow the copy into the cache, since each enabled light's ambient is multiplied by the
  // cached material ambient.
  Graphics_D3D11_WriteLightConstants();
  cache.changed = 1;
  return 0;
}

int Graphics_D3D11_SetLighting(int on) { return Graphics_D3D11_StateCache_SetLighting(on != 0 ? 1 : 0); }

int Graphics_D3D11_SetLightEnable(int index, int on) { return Graphics_D3D11_StateCache_SetLightEnable(index, on); }

int Graphics_D3D11_SetLightState(int index, const LightDescription* light) {
  if (light == nullptr) return -1;
  D3D11LightDesc desc;
  std::memcpy(desc.bytes, light, sizeof desc.bytes);
  return Graphics_D3D11_StateCache_SetLightState(index, desc);
}

void InstallD3D11LightEntries(GraphicsBackend* table) {
  table->set_lighting = Graphics_D3D11_SetLighting;
  table->set_light_enable = Graphics_D3D11_SetLightEnable;
  table->set_light_state = Graphics_D3D11_SetLightState;
}

}  // namespace ZiDiv
