#pragma once
// Rewrites of the GLSL the device stand-ins compile, for draws that read several textures
// through one sampler: queued draws that differ only in the texture of one sampler are drawn
// at once, each vertex naming the unit its draw's texture stands on.
#include <string>

namespace platform::gl {

// The sampler's own unit and this many less one further units hold the textures of one draw.
inline constexpr int kSeveralTextures = 5;

// The pixel shader in the form that reads the two-dimensional sampler `name` from the unit the
// flat input ostel_unit names: 0 the sampler's own, 1 to kSeveralTextures - 1 the samplers
// ostel_slot0_unit1 and on (whose units the caller sets). Every read of the sampler goes through
// one function. Empty when the shader reads the sampler otherwise than by texture(name, uv) or
// declares it otherwise than once, as `uniform sampler2D name;`.
std::string SeveralTexturesPixelSource(const std::string& source, const std::string& name);

// The name of further sampler `index` (1 to kSeveralTextures - 1) in that form.
std::string SeveralTexturesSamplerName(int index);

}  // namespace platform::gl
