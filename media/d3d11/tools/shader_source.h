#pragma once
// The GLSL of the back end's shaders, each behind the header that names its inputs, constant
// buffers and textures (the byte code the device takes). The pack tool writes them into the
// shader packs; nothing else reads this file.
#include <string>
#include <vector>

namespace d3d11_shader_source {

// The 258 base slots in pack order.
std::vector<std::string> BaseSlotCodes();
// The 512 channel-mix pixel shaders.
std::vector<std::string> ChannelMixCodes();
// The 2,476 model slots in pack order (an empty text leaves its slot empty).
std::vector<std::string> ModelSlotCodes();
// The 2,822 standard 3D slots in pack order.
std::vector<std::string> Normal3DSlotCodes();
// The members of the filter archive (name, code).
std::vector<std::pair<std::string, std::string>> FilterArchiveMembers();

}  // namespace d3d11_shader_source
