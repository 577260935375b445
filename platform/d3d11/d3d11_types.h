/*
 * Gives the numbers and plain records that callers and a runtime exchange across the device
 * interfaces. A call takes a description record by pointer, and results come back as signed codes
 * that Succeeded sorts by sign. Some enumerations serve as arithmetic and not just as names: the
 * OpenGL device compares feature levels by size and turns comparison codes into OpenGL's by an
 * offset. Records are filled by brace initialisers in field order, so moving a field changes what
 * those initialisers mean.
 */
#pragma once
// The values and records of the Direct3D 11 and DXGI subset the device back end calls: result
// codes, formats, the enumerations whose numbers the back end's index arithmetic uses, and the
// description records. Written for this project; the numbers are the interfaces' documented
// values.
#include <cstdint>

namespace platform::d3d11 {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
// A success code, not a failure. The create calls of the OpenGL device return it when the
// description is valid but the caller passed no place for the object, so a caller can test a
// description without making anything.
inline constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set, so the cast to a signed 32-bit value makes them negative;
// Succeeded relies on that.
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022u);

using BOOL = int32_t;
using UINT = uint32_t;

// The interfaces an object can be asked for.
enum class InterfaceId {
  // The enumerators have no fixed numbers, so they stand for interfaces by name and must not be
  // stored or compared with outside identifiers.
  kUnknown,
  kDxgiFactory, kDxgiFactory1, kDxgiFactory2, kDxgiFactory6,
  kDxgiAdapter, kDxgiAdapter1, kDxgiAdapter2, kDxgiAdapter3, kDxgiAdapter4,
  kDxgiOutput, kDxgiOutput1,
  kDxgiDevice1,
  kD3D11Texture2D,
};

enum DXGI_FORMAT : int32_t {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  // The typeless formats name storage without a reading of it. This one shares its 32 bits with
  // D32_FLOAT for depth views and R32_FLOAT for shader reads, as 44 does with 45 and 46.
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_BC7_UNORM = 98,
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
  DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

// The numbers grow with the level, so levels compare with plain operators: 0xA100 is below 0xB000.
// Device creation looks for an entry of the caller's list at or below 11_0 in this way.
enum D3D_FEATURE_LEVEL : int32_t {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xA000,
  D3D_FEATURE_LEVEL_10_1 = 0xA100,
  D3D_FEATURE_LEVEL_11_0 = 0xB000,
  D3D_FEATURE_LEVEL_11_1 = 0xB100,
};
// The driver type that goes with an explicit adapter; CreateGlDevice takes no other.
inline constexpr int D3D_DRIVER_TYPE_UNKNOWN = 0;
inline constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
inline constexpr UINT D3D11_SDK_VERSION = 7;

enum D3D11_USAGE : int32_t {
  D3D11_USAGE_DEFAULT = 0, D3D11_USAGE_IMMUTABLE = 1, D3D11_USAGE_DYNAMIC = 2, D3D11_USAGE_STAGING = 3,
};
// Bits to be combined, so test them with a mask. An exact comparison asks for a buffer with this
// one use and no other, which is how the context recognises a plain vertex buffer.
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1, D3D11_BIND_INDEX_BUFFER = 0x2,
                      D3D11_BIND_CONSTANT_BUFFER = 0x4, D3D11_BIND_SHADER_RESOURCE = 0x8,
                      D3D11_BIND_RENDER_TARGET = 0x20, D3D11_BIND_DEPTH_STENCIL = 0x40;
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000, D3D11_CPU_ACCESS_READ = 0x20000;
enum D3D11_MAP : int32_t {
  D3D11_MAP_READ = 1, D3D11_MAP_WRITE = 2, D3D11_MAP_READ_WRITE = 3, D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
// Separate bits: a clear may take depth, stencil or both, and leaves the part not named as it was.
inline constexpr UINT D3D11_CLEAR_DEPTH = 0x1, D3D11_CLEAR_STENCIL = 0x2;

inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20, D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40,
                      D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x100,
                      D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
                      D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000,
                      D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000,
                      D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;

// Filter codes: bit 0 linear mip, bit 2 linear magnification, bit 4 linear minification,
// 0x55 anisotropic, 0x80 comparison.
enum D3D11_FILTER : int32_t {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 1,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 4,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 5,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 16,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 17,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 20,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 21,
  // 85 is 0x55: the bits of the three linear filters (1 + 4 + 16 = 21) plus 0x40.
  D3D11_FILTER_ANISOTROPIC = 85,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 128,
  // 213 is 0x80 + 0x55, the comparison bit on top of the anisotropic code.
  D3D11_FILTER_COMPARISON_ANISOTROPIC = 213,
};
enum D3D11_TEXTURE_ADDRESS_MODE : int32_t {
  D3D11_TEXTURE_ADDRESS_WRAP = 1, D3D11_TEXTURE_ADDRESS_MIRROR = 2, D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4, D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};
// The run from 1 to 8 must stay unbroken and in this order: the OpenGL device subtracts 1 and adds
// the rest to GL_NEVER, whose followers stand in the same order.
enum D3D11_COMPARISON_FUNC : int32_t {
  D3D11_COMPARISON_NEVER = 1, D3D11_COMPARISON_LESS = 2, D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4, D3D11_COMPARISON_GREATER = 5, D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7, D3D11_COMPARISON_ALWAYS = 8,
};
enum D3D11_FILL_MODE : int32_t { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : int32_t { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
// The codes jump from 11 to 14, so a table indexed by them needs room for the two unused numbers.
enum D3D11_BLEND : int32_t {
  D3D11_BLEND_ZERO = 1, D3D11_BLEND_ONE = 2, D3D11_BLEND_SRC_COLOR = 3, D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5, D3D11_BLEND_INV_SRC_ALPHA = 6, D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8, D3D11_BLEND_DEST_COLOR = 9, D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11, D3D11_BLEND_BLEND_FACTOR = 14, D3D11_BLEND_INV_BLEND_FACTOR = 15,
};
enum D3D11_BLEND_OP : int32_t {
  D3D11_BLEND_OP_ADD = 1, D3D11_BLEND_OP_SUBTRACT = 2, D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4, D3D11_BLEND_OP_MAX = 5,
};
// The SAT forms stop at the ends of the stencil range, and the plain INCR and DECR wrap round.
// OpenGL's short names mean the opposite, so translate by meaning and not by name.
enum D3D11_STENCIL_OP : int32_t {
  D3D11_STENCIL_OP_KEEP = 1, D3D11_STENCIL_OP_ZERO = 2, D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4, D3D11_STENCIL_OP_DECR_SAT = 5, D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7, D3D11_STENCIL_OP_DECR = 8,
};
enum D3D11_DEPTH_WRITE_MASK : int32_t { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
enum D3D11_PRIMITIVE_TOPOLOGY : int32_t {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};
// The three view dimension enumerations number the same shapes differently: a plain
// two-dimensional view is 4 for shader resources and render targets but 3 for depth. A value must
// not be carried from one to another.
enum D3D11_SRV_DIMENSION : int32_t {
  D3D11_SRV_DIMENSION_UNKNOWN = 0, D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5, D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8, D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
};
enum D3D11_RTV_DIMENSION : int32_t {
  D3D11_RTV_DIMENSION_UNKNOWN = 0, D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5, D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
};
enum D3D11_DSV_DIMENSION : int32_t {
  D3D11_DSV_DIMENSION_UNKNOWN = 0, D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4, D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};
enum D3D11_INPUT_CLASSIFICATION : int32_t { D3D11_INPUT_PER_VERTEX_DATA = 0 };
inline constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
// Four bits, red 1, green 2, blue 4 and alpha 8; a mask of 7 keeps the target's alpha.
inline constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_ALL = 15;
inline constexpr int D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
inline constexpr int D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
// The interface's bound. The OpenGL context keeps fewer texture slots and passes over views set
// beyond its own.
inline constexpr int D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
inline constexpr int D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;

// DXGI.
inline constexpr UINT DXGI_USAGE_SHADER_INPUT = 0x10, DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
enum DXGI_SWAP_EFFECT : int32_t { DXGI_SWAP_EFFECT_DISCARD = 0, DXGI_SWAP_EFFECT_SEQUENTIAL = 1 };
inline constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
inline constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1, DXGI_MWA_NO_ALT_ENTER = 2;
enum DXGI_SCALING : int32_t { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1 };
enum DXGI_ALPHA_MODE : int32_t { DXGI_ALPHA_MODE_UNSPECIFIED = 0 };
enum DXGI_GPU_PREFERENCE : int32_t {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0, DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
};
enum DXGI_MODE_ROTATION : int32_t { DXGI_MODE_ROTATION_UNSPECIFIED = 0, DXGI_MODE_ROTATION_IDENTITY = 1 };

using WindowRef = uintptr_t;  // a window of platform/win32
using MonitorRef = uintptr_t;

// Right and bottom lie one past the last pixel, so the width is right minus left and two outputs
// side by side share an edge value without overlapping.
struct RECT {
  int32_t left, top, right, bottom;
};
struct LUID {
  uint32_t low_part;
  int32_t high_part;
};

struct DXGI_RATIONAL {
  UINT numerator, denominator;
};
struct DXGI_SAMPLE_DESC {
  UINT count, quality;
};
struct DXGI_MODE_DESC {
  UINT width, height;
  DXGI_RATIONAL refresh_rate;
  DXGI_FORMAT format;
  int32_t scanline_ordering;
  int32_t scaling;
};
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC buffer_desc;
  DXGI_SAMPLE_DESC sample_desc;
  UINT buffer_usage;
  UINT buffer_count;
  WindowRef output_window;
  BOOL windowed;
  DXGI_SWAP_EFFECT swap_effect;
  UINT flags;
};
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT width, height;
  DXGI_FORMAT format;
  BOOL stereo;
  DXGI_SAMPLE_DESC sample_desc;
  UINT buffer_usage;
  UINT buffer_count;
  DXGI_SCALING scaling;
  DXGI_SWAP_EFFECT swap_effect;
  DXGI_ALPHA_MODE alpha_mode;
  UINT flags;
};
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL refresh_rate;
  int32_t scanline_ordering;
  int32_t scaling;
  BOOL windowed;
};
struct DXGI_ADAPTER_DESC {
  char16_t description[128];
  UINT vendor_id, device_id, subsys_id, revision;
  uint64_t dedicated_video_memory, dedicated_system_memory, shared_system_memory;
  LUID adapter_luid;
};
struct DXGI_OUTPUT_DESC {
  char16_t device_name[32];
  RECT desktop_coordinates;
  BOOL attached_to_desktop;
  DXGI_MODE_ROTATION rotation;
  MonitorRef monitor;
};

// Direct3D 11 descriptions.
struct D3D11_BUFFER_DESC {
  UINT byte_width;
  D3D11_USAGE usage;
  UINT bind_flags, cpu_access_flags, misc_flags, structure_byte_stride;
};
// An array_size of 6 together with the cube flag describes a cube. Subresources are numbered over
// mip_levels times array_size, and initial data is an array of that many records.
struct D3D11_TEXTURE2D_DESC {
  UINT width, height, mip_levels, array_size;
  DXGI_FORMAT format;
  DXGI_SAMPLE_DESC sample_desc;
  D3D11_USAGE usage;
  UINT bind_flags, cpu_access_flags, misc_flags;
};
struct D3D11_TEXTURE3D_DESC {
  UINT width, height, depth, mip_levels;
  DXGI_FORMAT format;
  D3D11_USAGE usage;
  UINT bind_flags, cpu_access_flags, misc_flags;
};
// Pitches are in bytes. A row pitch may be larger than the row's pixels, so rows must be stepped
// by the pitch and not by the width.
struct D3D11_SUBRESOURCE_DATA {
  const void* system_memory;
  UINT row_pitch;
  UINT slice_pitch;
};
// Filled by a map call; the pointer leads to the resource's own bytes, and the pitches say how to
// step through them.
struct D3D11_MAPPED_SUBRESOURCE {
  void* data;
  UINT row_pitch;
  UINT depth_pitch;
};
// The first three fields are the near corner and the last three the far one, which is outside the
// box. For a buffer left and right are byte offsets: 16 to 48 covers 32 bytes.
struct D3D11_BOX {
  UINT left, top, front, right, bottom, back;
};
// A view's range of mip levels and array slices (the fields its dimension uses).
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT format;
  D3D11_SRV_DIMENSION view_dimension;
  UINT most_detailed_mip, mip_levels;
  UINT first_array_slice, array_size;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT format;
  D3D11_RTV_DIMENSION view_dimension;
  UINT mip_slice;
  UINT first_array_slice, array_size;
};
// Unlike the render-target view it has flags between the dimension and the level, so a brace
// initialiser needs one more value there.
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT format;
  D3D11_DSV_DIMENSION view_dimension;
  UINT flags;
  UINT mip_slice;
  UINT first_array_slice, array_size;
};
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER filter;
  D3D11_TEXTURE_ADDRESS_MODE address_u, address_v, address_w;
  float mip_lod_bias;
  UINT max_anisotropy;
  D3D11_COMPARISON_FUNC comparison_func;
  float border_color[4];
  float min_lod, max_lod;
};
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE fill_mode;
  D3D11_CULL_MODE cull_mode;
  BOOL front_counter_clockwise;
  int32_t depth_bias;
  float depth_bias_clamp;
  float slope_scaled_depth_bias;
  BOOL depth_clip_enable, scissor_enable, multisample_enable, antialiased_line_enable;
};
struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP stencil_fail_op, stencil_depth_fail_op, stencil_pass_op;
  D3D11_COMPARISON_FUNC stencil_func;
};
struct D3D11_DEPTH_STENCIL_DESC {
  BOOL depth_enable;
  D3D11_DEPTH_WRITE_MASK depth_write_mask;
  D3D11_COMPARISON_FUNC depth_func;
  BOOL stencil_enable;
  uint8_t stencil_read_mask, stencil_write_mask;
  D3D11_DEPTH_STENCILOP_DESC front_face, back_face;
};
struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL blend_enable;
  D3D11_BLEND src_blend, dest_blend;
  D3D11_BLEND_OP blend_op;
  D3D11_BLEND src_blend_alpha, dest_blend_alpha;
  D3D11_BLEND_OP blend_op_alpha;
  uint8_t render_target_write_mask;
};
// With independent_blend_enable zero, entry 0 holds for all eight targets and the others are not
// looked at.
struct D3D11_BLEND_DESC {
  BOOL alpha_to_coverage_enable;
  BOOL independent_blend_enable;
  D3D11_RENDER_TARGET_BLEND_DESC render_target[8];
};
// The name is the caller's string and is compared without regard to case together with the index:
// TEXCOORD with index 1 is a different input from TEXCOORD with index 0.
struct D3D11_INPUT_ELEMENT_DESC {
  const char* semantic_name;
  UINT semantic_index;
  DXGI_FORMAT format;
  UINT input_slot;
  UINT aligned_byte_offset;
  D3D11_INPUT_CLASSIFICATION input_slot_class;
  UINT instance_data_step_rate;
};
// Six floats without padding, which lets the context compare two viewports byte by byte.
struct D3D11_VIEWPORT {
  float top_left_x, top_left_y, width, height, min_depth, max_depth;
};

// Success is any value from zero up, so S_FALSE counts as success while E_FAIL, which is
// -2147467259 as a signed number, does not. Compare with S_OK where the difference matters.
inline bool Succeeded(HRESULT result) { return result >= 0; }

}  // namespace platform::d3d11
