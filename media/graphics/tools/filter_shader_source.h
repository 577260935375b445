#pragma once
// The GLSL of the graph filters' pixel shaders, shared by the two device back ends' pack tools.
// Nothing but the pack tools reads this file.
#include <string>
#include <utility>
#include <vector>

namespace filter_shader_source {

// Which device's head (constants, textures, coordinates) the programs are written for.
enum class FilterShaderForm { kD3D11, kD3D9 };

// The filter and blend shaders (name, code) of the device's filter archive.
std::vector<std::pair<std::string, std::string>> FilterShaderMembers(FilterShaderForm form);

}  // namespace filter_shader_source
