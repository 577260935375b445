#pragma once
// The GLSL of the older device's base shaders in our shader-code form (a "//!stage" line, then
// GLSL 3.30), by file name. The pack tool writes them into the shader packs.
#include <string>
#include <utility>
#include <vector>

namespace d3d9_shader_source {

// The members of the base archive (name, code).
std::vector<std::pair<std::string, std::string>> BaseArchiveMembers();
// The members of the graph-filter archive.
std::vector<std::pair<std::string, std::string>> FilterArchiveMembers();

}  // namespace d3d9_shader_source
