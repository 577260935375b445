// The Direct3D 9 interfaces over OpenGL 3.3 core.
//
// Colour surfaces are textures, depth surfaces renderbuffers, system-memory surfaces plain
// memory. A texture's row 0 is the top row of the picture, so rectangles pass to OpenGL as they
// are; only the copy into a window's framebuffer turns the picture upright.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_runtime.h"
#include "platform/d3d9/gl_fixed_function.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_shader_text.h"
#include "platform/gl/gl_window_image.h"

namespace platform::d3d9 {

namespace gl_d3d9_detail {

int g_live = 0;
uint64_t g_next_surface_serial = 1;
int g_fail_at = 0;
int g_fail_from = 0;
int g_creations = 0;
std::vector<std::string> g_refused_shader_codes;

// One more creation; false when a test switch makes it fail.
bool CreationAllowed() {
  ++g_creations;
  return !(g_fail_at != 0 && g_creations == g_fail_at) && !(g_fail_from != 0 && g_creations >= g_fail_from);
}

// Whether a test switch refuses this shader code.
bool ShaderCodeRefused(const void* code, UINT size) {
  if (code == nullptr) return false;
  const std::string text(static_cast<const char*>(code), size);
  return std::find(g_refused_shader_codes.begin(), g_refused_shader_codes.end(), text) != g_refused_shader_codes.end();
}

// How a format is held and read back.
struct FormatInfo {
  D3DFORMAT format;
  int bytes;              // per pixel in memory (0 for a block format)
  GLenum internal;        // the texture's or renderbuffer's format
  GLenum pixel_format;    // for reads and writes of memory in the same layout; 0: through RGBA8
  GLenum pixel_type;
  bool depth;
  int block = 0;          // bytes of a block of 4 x 4 pixels; 0: pixel by pixel
};

// OpenGL's block formats of DXT1 (with its one-bit alpha), DXT3 and DXT5.
constexpr GLenum kGlDxt1 = 0x83F1, kGlDxt3 = 0x83F2, kGlDxt5 = 0x83F3;

const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false},
    {D3DFMT_X8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false},
    {D3DFMT_R5G6B5, 2, GL_RGBA8, 0, 0, false},
    {D3DFMT_X1R5G5B5, 2, GL_RGBA8, 0, 0, false},
    {D3DFMT_A1R5G5B5, 2, GL_RGBA8, 0, 0, false},
    {D3DFMT_A4R4G4B4, 2, GL_RGBA8, 0, 0, false},
    {D3DFMT_G16R16, 4, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, false},
    {D3DFMT_A16B16G16R16, 8, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, false},
    {D3DFMT_L8, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false},
    // Luminance and alpha held as red and alpha of RGBA8, so that drawing into the surface writes
    // its alpha from the draw's alpha (read back: luminance from red).
    {D3DFMT_A8L8, 2, GL_RGBA8, 0, 0, false},
    {D3DFMT_L16, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT, false},
    {D3DFMT_R16F, 2, GL_R16F, GL_RED, GL_HALF_FLOAT, false},
    {D3DFMT_G16R16F, 4, GL_RG16F, GL_RG, GL_HALF_FLOAT, false},
    {D3DFMT_A16B16G16R16F, 8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false},
    {D3DFMT_R32F, 4, GL_R32F, GL_RED, GL_FLOAT, false},
    {D3DFMT_G32R32F, 8, GL_RG32F, GL_RG, GL_FLOAT, false},
    {D3DFMT_A32B32G32R32F, 16, GL_RGBA32F, GL_RGBA, GL_FLOAT, false},
    {D3DFMT_D16, 2, GL_DEPTH_COMPONENT16, 0, 0, true},
    {D3DFMT_D24X8, 4, GL_DEPTH_COMPONENT24, 0, 0, true},
    {D3DFMT_D32, 4, GL_DEPTH_COMPONENT32F, 0, 0, true},
    {D3DFMT_DXT1, 0, kGlDxt1, 0, 0, false, 8},
    {D3DFMT_DXT3, 0, kGlDxt3, 0, 0, false, 16},
    {D3DFMT_DXT5, 0, kGlDxt5, 0, 0, false, 16},
};

struct Session;
extern Session* g_session;
bool BlockFormatsOffered();

// The format's record; null for a format the device does not make (the block formats where the
// context cannot sample them).
const FormatInfo* Find(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return f.block == 0 || BlockFormatsOffered() ? &f : nullptr;
  return nullptr;
}

// Memory of a surface: rows of pixels, or of a format of blocks rows of blocks, each block 4 x 4
// pixels (a last block of a row, and a last row of blocks, holding what is left of the surface).
size_t RowBytes(const FormatInfo* f, UINT width) {
  return f->block != 0 ? size_t{(width + 3) / 4} * static_cast<size_t>(f->block) : size_t{width} * f->bytes;
}
UINT RowCount(const FormatInfo* f, UINT height) { return f->block != 0 ? (height + 3) / 4 : height; }
size_t SurfaceBytes(const FormatInfo* f, UINT width, UINT height) { return RowBytes(f, width) * RowCount(f, height); }
// Where pixel (x, y) (of a block format, a block's first pixel) lies in memory of rows `pitch`
// bytes apart.
size_t MemoryOffset(const FormatInfo* f, size_t pitch, int32_t x, int32_t y) {
  if (f->block != 0) return static_cast<size_t>(y / 4) * pitch + static_cast<size_t>(x / 4) * f->block;
  return static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * f->bytes;
}
// A rectangle a block format can take: on block edges, or reaching the surface's edge.
bool OnBlocks(const FormatInfo* f, const RECT& r, UINT width, UINT height) {
  if (f->block == 0) return true;
  const auto edge = [](int32_t v, UINT end) { return v % 4 == 0 || v == static_cast<int32_t>(end); };
  return r.left % 4 == 0 && r.top % 4 == 0 && edge(r.right, width) && edge(r.bottom, height);
}
// Copies `rows` rows of `row` bytes between memories of their own pitches.
void CopyRows(uint8_t* to, size_t to_pitch, const uint8_t* from, size_t from_pitch, size_t row, UINT rows) {
  for (UINT y = 0; y < rows; ++y) std::memcpy(to + y * to_pitch, from + y * from_pitch, row);
}

// The 16-bit layouts packed from and unpacked to B, G, R, A bytes.
uint16_t Pack16(D3DFORMAT format, const uint8_t* bgra) {
  const unsigned b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
  switch (format) {
    case D3DFMT_A8L8: return static_cast<uint16_t>(a << 8 | r);
    case D3DFMT_R5G6B5: return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    case D3DFMT_A4R4G4B4: return static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
    case D3DFMT_A1R5G5B5: return static_cast<uint16_t>((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    default: return static_cast<uint16_t>(1u << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
  }
}

void Unpack16(D3DFORMAT format, uint16_t v, uint8_t* bgra) {
  auto widen = [](unsigned value, int bits) { return static_cast<uint8_t>(value * 255 / ((1u << bits) - 1)); };
  switch (format) {
    case D3DFMT_A8L8:
      bgra[0] = bgra[1] = bgra[2] = static_cast<uint8_t>(v & 0xFF), bgra[3] = static_cast<uint8_t>(v >> 8);
      return;
    case D3DFMT_R5G6B5:
      bgra[2] = widen(v >> 11 & 31, 5), bgra[1] = widen(v >> 5 & 63, 6), bgra[0] = widen(v & 31, 5), bgra[3] = 255;
      return;
    case D3DFMT_A4R4G4B4:
      bgra[3] = widen(v >> 12 & 15, 4), bgra[2] = widen(v >> 8 & 15, 4), bgra[1] = widen(v >> 4 & 15, 4);
      bgra[0] = widen(v & 15, 4);
      return;
    default:
      bgra[3] = format == D3DFMT_A1R5G5B5 && (v >> 15) == 0 ? 0 : 255;
      bgra[2] = widen(v >> 10 & 31, 5), bgra[1] = widen(v >> 5 & 31, 5), bgra[0] = widen(v & 31, 5);
      return;
  }
}

constexpr size_t kVertexStreamBytes = size_t{4} << 20;

// Texture stages that take part in a draw.
constexpr int kDrawStages = kFixedStages;
// Samplers a pixel shader reads (stage_texture0 to 15); the fixed-function stages use the
// first kDrawStages of them.
constexpr int kPixelSamplers = 16;
// Samplers a vertex shader reads (vertex_texture0 to 3), on the texture units after the pixel
// shader's.
constexpr int kVertexSamplers = 4;
constexpr int kAllSamplers = kPixelSamplers + kVertexSamplers;
// Render targets a draw writes at once.
constexpr int kTargetSlots = 8;
// Queued draws that read several textures in stage 0: the further textures stand on the units
// after the vertex shader's, and each vertex names its texture's unit in this input.
constexpr int kSeveralTexturesFirstUnit = kAllSamplers;
constexpr GLint kUnitLocation = 15;

// The one OpenGL context of the runtime, made with the first object and ended with the last.
struct Session {
  gl::Context* context = nullptr;
  int holders = 0;
  // Draws and clears go to the draw framebuffer, copies between surfaces through the other two.
  GLuint draw_framebuffer = 0, read_framebuffer = 0, copy_framebuffer = 0;
  // What the draw framebuffer has attached, by surface serial (0: nothing), kept from one draw to
  // the next: attaching a surface, even the one attached before, makes the rasteriser finish
  // the work queued so far before it takes the next draw. The draw buffers it writes, one bit
  // each (~0u: not known yet).
  uint64_t attached_colour[kTargetSlots] = {};
  uint64_t attached_depth = 0;
  unsigned draw_buffers = ~0u;
  // The programs of pre-transformed drawing, one for each setting of the stages, made on first
  // need, with their uniform locations looked up once; the vertex array and buffer they draw
  // from.
  struct Program {
    GLuint name = 0;
    GLint target_size = -1, depth_map = -1, clip_target_size = -1, clip_depth_map = -1, depth_bias = -1;
    GLint texture_factor = -1, alpha_ref = -1;
    GLint vs_c = -1, vs_i = -1, vs_b = -1, ps_c = -1, ps_i = -1, ps_b = -1;
    // The fixed-function pipeline's state.
    GLint world_view = -1, projection = -1, normal_matrix = -1;
    GLint material_diffuse = -1, material_ambient = -1, material_specular = -1, material_emissive = -1;
    GLint material_power = -1, global_ambient = -1;
    GLint light_diffuse = -1, light_specular = -1, light_ambient = -1, light_position = -1, light_direction = -1;
    GLint light_range = -1, light_cones = -1;
    GLint texture_matrix = -1, fog_params = -1, fog_color = -1;
    // The vertex shader's samplers the program reads (one bit each).
    unsigned vertex_samplers = 0;
  };
  std::map<std::string, Program> programs;
  // The programs of each setting a draw's program depends on (the shaders bound, by their
  // serial numbers, and the fixed-function state), so a draw finds its program without writing
  // its sources out.
  std::map<std::string, const Program*> programs_by_setting;
  GLuint vertex_array = 0, vertex_buffer = 0;
  // Vertices go one after another into the buffer; when it is full the next draw's vertices go
  // to its start with the whole buffer given up (the driver gives it new storage where draws
  // still queued read the old), so a draw never writes where a draw still queued reads.
  // Storage is made only when the buffer has none or a draw needs more.
  size_t vertex_offset = kVertexStreamBytes, vertex_storage = 0;
  size_t vertex_end = 0;  // where the last vertices written end
  // The units of the vertices of queued draws drawn at once.
  GLuint units_buffer = 0;
  // The texture units of vertex shader samplers holding a texture (one bit each).
  unsigned vertex_units = 0;
  // A draw outlines faces or draws their corners (the fill mode is put back after it).
  bool polygon_mode = false;
  // A draw left colour channels unwritten, samples of its pixels masked, or multisampling off
  // (each put back after it).
  bool write_masked = false, sample_masked = false, multisample_off = false;
  // The drawn copy of a texture's level into a surface: its program with its uniforms, and a
  // sampler object that reads one level linearly.
  GLuint copy_program = 0, copy_sampler = 0;
  GLint copy_source_origin = -1, copy_scale = -1, copy_dest_origin = -1, copy_size = -1, copy_level = -1;
  GLint copy_nearest = -1, copy_source_box = -1, copy_destination_box = -1;
};
Session* g_session = nullptr;
// How a swap chain's present stretches its source rectangle onto a destination of another size.
D3DTEXTUREFILTERTYPE g_present_filter = D3DTEXF_LINEAR;

bool BlockFormatsOffered() { return g_session != nullptr && gl::GetContextLimits(g_session->context).s3tc != 0; }

// Storage of one level of the texture bound to `target` (of a block format, all blocks zero).
void DefineLevel(GLenum target, GLint level, const FormatInfo* info, UINT width, UINT height) {
  if (info->block != 0) {
    const std::vector<uint8_t> zero(SurfaceBytes(info, width, height), 0);
    glCompressedTexImage2D(target, level, info->internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                           0, static_cast<GLsizei>(zero.size()), zero.data());
    return;
  }
  glTexImage2D(target, level, static_cast<GLint>(info->internal), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, info->pixel_format != 0 ? info->pixel_format : GL_RGBA,
               info->pixel_type != 0 ? info->pixel_type : GL_UNSIGNED_BYTE, nullptr);
}

// What sampling a format reads where its OpenGL format holds other channels: a luminance as red,
// green and blue alike, a channel the format lacks as 1 (the alpha of a format without alpha,
// the green and blue of one- and two-channel formats).
void SetSampledChannels(GLenum target, D3DFORMAT format) {
  GLint channels[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  switch (format) {
    case D3DFMT_L8: case D3DFMT_L16:
      channels[1] = channels[2] = GL_RED, channels[3] = GL_ONE;
      break;
    case D3DFMT_A8L8:
      channels[1] = channels[2] = GL_RED;
      break;
    case D3DFMT_R16F: case D3DFMT_R32F:
      channels[1] = channels[2] = channels[3] = GL_ONE;
      break;
    case D3DFMT_G16R16: case D3DFMT_G16R16F: case D3DFMT_G32R32F:
      channels[2] = channels[3] = GL_ONE;
      break;
    case D3DFMT_X8R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5:
      channels[3] = GL_ONE;
      break;
    default:
      return;
  }
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, channels);
}

Session* AcquireSession() {
  if (g_session == nullptr) {
    gl::Context* context = gl::CreateContext();
    if (context == nullptr) return nullptr;
    g_session = new Session;
    g_session->context = context;
    gl::MakeContextCurrent(context);
    glGenFramebuffers(1, &g_session->draw_framebuffer);
    glGenFramebuffers(1, &g_session->read_framebuffer);
    glGenFramebuffers(1, &g_session->copy_framebuffer);
    // Flat shading takes a primitive's first vertex, as this interface's does.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  }
  ++g_session->holders;
  gl::MakeContextCurrent(g_session->context);
  return g_session;
}

void ReleaseSession() {
  if (g_session == nullptr || --g_session->holders > 0) return;
  gl::MakeContextCurrent(g_session->context);
  for (const auto& entry : g_session->programs) glDeleteProgram(entry.second.name);
  if (g_session->vertex_array != 0) glDeleteVertexArrays(1, &g_session->vertex_array);
  if (g_session->vertex_buffer != 0) glDeleteBuffers(1, &g_session->vertex_buffer);
  if (g_session->units_buffer != 0) glDeleteBuffers(1, &g_session->units_buffer);
  if (g_session->copy_program != 0) glDeleteProgram(g_session->copy_program);
  if (g_session->copy_sampler != 0) glDeleteSamplers(1, &g_session->copy_sampler);
  glDeleteFramebuffers(1, &g_session->draw_framebuffer);
  glDeleteFramebuffers(1, &g_session->read_framebuffer);
  glDeleteFramebuffers(1, &g_session->copy_framebuffer);
  gl::DestroyContext(g_session->context);
  delete g_session;
  g_session = nullptr;
}

GLuint CompileShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// A shader's GLSL with its colour interpolants held flat (each primitive takes the colours of
// its first vertex), as flat shading asks of the colours a vertex shader hands on.
std::string FlatColours(std::string glsl) {
  for (const char* name : {"v_diffuse;", "v_specular;"}) {
    for (const char* direction : {"out vec4 ", "in vec4 "}) {
      const std::string declared = std::string(direction) + name;
      // Declarations at the start of a line, as our shader code writes them.
      for (size_t at = glsl.find(declared); at != std::string::npos; at = glsl.find(declared, at + 1)) {
        if (at > 0 && glsl[at - 1] != '\n') continue;
        glsl.insert(at, "flat ");
        at += 5;
      }
    }
  }
  return glsl;
}

// A bound pixel shader's GLSL with the alpha test after it: the shader's own main runs first
// and leaves its result in `colour`.
std::string ShaderFragmentSource(const std::string& glsl, DWORD alpha_func) {
  const size_t line_end = glsl.find('\n');
  std::string text = glsl.substr(0, line_end + 1) + "#define main shader_main\n" + glsl.substr(line_end + 1);
  text += "\n#undef main\nuniform float alpha_ref;\nvoid main() {\n  shader_main();\n";
  static const char* const kComparisons[] = {"false", "false", "v < alpha_ref", "v == alpha_ref", "v <= alpha_ref",
                                             "v > alpha_ref", "v != alpha_ref", "v >= alpha_ref", "true"};
  if (alpha_func != 0 && alpha_func != D3DCMP_ALWAYS) {
    text += "  float v = floor(clamp(colour.a, 0.0, 1.0) * 255.0 + 0.5);\n  if (!(";
    text += kComparisons[alpha_func <= 8 ? alpha_func : 8];
    text += ")) discard;\n";
  }
  return text + "}\n";
}

// A vertex program's GLSL that also hands each vertex's texture unit on, flat, for the programs
// that read several textures in stage 0.
std::string UnitVertexSource(const std::string& glsl) {
  const size_t line_end = glsl.find('\n');
  return glsl.substr(0, line_end + 1) + "#define main ostel_unit_main\n" + glsl.substr(line_end + 1) +
         "\n#undef main\nlayout(location = " + std::to_string(kUnitLocation) +
         ") in uint ostel_unit_in;\nflat out uint ostel_unit;\n"
         "void main() {\n  ostel_unit_main();\n  ostel_unit = ostel_unit_in;\n}\n";
}

// A bound vertex shader's GLSL for draws through a vertex declaration: the shader's own main
// writes gl_Position in this interface's clip space, which is then moved half a pixel (pixel
// centres on whole coordinates), turned upside down (the target's row 0 is OpenGL's row 0) and
// given the context's depth range.
std::string DeclarationVertexSource(const std::string& glsl) {
  const size_t line_end = glsl.find('\n');
  std::string text = glsl.substr(0, line_end + 1) + "#define main shader_main\n" + glsl.substr(line_end + 1);
  text +=
      "\n#undef main\nuniform vec2 clip_target_size;\nuniform vec2 clip_depth_map;\nuniform float depth_bias;\n"
      "void main() {\n  shader_main();\n  vec4 p = gl_Position;\n  p.z += depth_bias * p.w;\n"
      "  gl_Position = vec4(p.x + p.w / clip_target_size.x, p.w / clip_target_size.y - p.y,\n"
      "                     p.z * clip_depth_map.x + p.w * clip_depth_map.y, p.w);\n}\n";
  return text;
}

// The shader input an element of a declaration feeds, and the bytes it reads (0: unknown).
std::string ElementInputName(const D3DVERTEXELEMENT9& e) {
  const char* usage = nullptr;
  switch (e.usage) {
    case D3DDECLUSAGE_POSITION: usage = "position"; break;
    case D3DDECLUSAGE_BLENDWEIGHT: usage = "blend_weight"; break;
    case D3DDECLUSAGE_BLENDINDICES: usage = "blend_indices"; break;
    case D3DDECLUSAGE_NORMAL: usage = "normal"; break;
    case D3DDECLUSAGE_TEXCOORD: usage = "texcoord"; break;
    case D3DDECLUSAGE_TANGENT: usage = "tangent"; break;
    case D3DDECLUSAGE_BINORMAL: usage = "binormal"; break;
    case D3DDECLUSAGE_COLOR: usage = "color"; break;
    default: return std::string();
  }
  return std::string("in_") + usage + std::to_string(e.usage_index);
}

UINT ElementBytes(uint8_t type) {
  switch (type) {
    case 0: return 4;  // one float
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4: return 4;
    default: return 0;
  }
}

// Where each part of an FVF vertex lies (byte offsets; -1 or size 0: the vertex lacks it).
struct VertexLayout {
  bool transformed = false;  // untransformed (D3DFVF_XYZ) rather than pre-transformed
  int normal = -1, diffuse = -1, specular = -1;
  int set_offsets[kFixedCoordinateSets] = {};
  uint32_t set_sizes[kFixedCoordinateSets] = {};  // floats
  UINT size = 0;
};

// The layout of a vertex format code; false for a code this device does not draw (blend weights,
// point sizes, a normal on a pre-transformed vertex, more than eight coordinate sets).
bool ReadVertexFormat(DWORD fvf, VertexLayout* out) {
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) return false;
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if ((fvf & ~known & 0xFFFFu) != 0 || sets > static_cast<DWORD>(kFixedCoordinateSets)) return false;
  VertexLayout l;
  l.transformed = position == D3DFVF_XYZ;
  int at = l.transformed ? 12 : 16;
  if ((fvf & D3DFVF_NORMAL) != 0) {
    if (!l.transformed) return false;
    l.normal = at, at += 12;
  }
  if ((fvf & D3DFVF_DIFFUSE) != 0) l.diffuse = at, at += 4;
  if ((fvf & D3DFVF_SPECULAR) != 0) l.specular = at, at += 4;
  static constexpr uint32_t kSizes[4] = {2, 3, 4, 1};
  for (DWORD i = 0; i < sets; ++i) {
    l.set_offsets[i] = at;
    l.set_sizes[i] = kSizes[fvf >> (16 + 2 * i) & 3];
    at += static_cast<int>(4 * l.set_sizes[i]);
  }
  l.size = static_cast<UINT>(at);
  *out = l;
  return true;
}

// a × b for row vectors (a first).
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
  return out;
}

// The matrix that takes normals along with the upper 3 x 3 of `m` (its inverse, transposed),
// row-major; `m` itself when it cannot be inverted.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
  const auto a = [&](int r, int c) { return static_cast<double>(m.m[r][c]); };
  double cofactor[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cofactor[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
    }
  const double determinant = a(0, 0) * cofactor[0][0] + a(0, 1) * cofactor[0][1] + a(0, 2) * cofactor[0][2];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = determinant != 0.0 ? static_cast<float>(cofactor[r][c] / determinant) : m.m[r][c];
}

GLenum CompareFunction(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The vertices a draw of `count` primitives of a kind reads (0: no such kind).
uint64_t VerticesOf(D3DPRIMITIVETYPE type, UINT count) {
  switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2ull * count;
    case D3DPT_LINESTRIP: return count + 1ull;
    case D3DPT_TRIANGLELIST: return 3ull * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2ull;
    default: return 0;
  }
}

// The drawing program of a vertex and a fragment source (null when it cannot be made).
const Session::Program* ProgramFor(const std::string& vertex_source, const std::string& fragment_source) {
  Session& s = *g_session;
  const std::string key = vertex_source + '\x01' + fragment_source;
  const auto found = s.programs.find(key);
  if (found != s.programs.end()) return &found->second;
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertex_source.c_str());
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragment_source.c_str());
  GLuint program = 0;
  if (vertex != 0 && fragment != 0) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vertex != 0) glDeleteShader(vertex);
  if (fragment != 0) glDeleteShader(fragment);
  if (program == 0) return nullptr;
  if (s.vertex_array == 0) {
    glGenVertexArrays(1, &s.vertex_array);
    glGenBuffers(1, &s.vertex_buffer);
  }
  Session::Program record;
  record.name = program;
  const auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
  record.target_size = at("target_size");
  record.depth_map = at("depth_map");
  record.clip_target_size = at("clip_target_size");
  record.clip_depth_map = at("clip_depth_map");
  record.texture_factor = at("texture_factor");
  record.alpha_ref = at("alpha_ref");
  record.vs_c = at("vs_c"), record.vs_i = at("vs_i"), record.vs_b = at("vs_b");
  record.ps_c = at("ps_c"), record.ps_i = at("ps_i"), record.ps_b = at("ps_b");
  record.depth_bias = at("depth_bias");
  record.world_view = at("world_view"), record.projection = at("projection");
  record.normal_matrix = at("normal_matrix");
  record.material_diffuse = at("material_diffuse"), record.material_ambient = at("material_ambient");
  record.material_specular = at("material_specular"), record.material_emissive = at("material_emissive");
  record.material_power = at("material_power"), record.global_ambient = at("global_ambient");
  record.light_diffuse = at("light_diffuse"), record.light_specular = at("light_specular");
  record.light_ambient = at("light_ambient"), record.light_position = at("light_position");
  record.light_direction = at("light_direction"), record.light_range = at("light_range");
  record.light_cones = at("light_cones");
  record.texture_matrix = at("texture_matrix"), record.fog_params = at("fog_params");
  record.fog_color = at("fog_color");
  // Each stage's sampler reads the texture unit of its number, and a vertex shader's sampler
  // the unit of its number after the stages', for good.
  glUseProgram(program);
  for (int i = 0; i < kPixelSamplers; ++i) {
    glUniform1i(at(("stage_texture" + std::to_string(i)).c_str()), i);
    glUniform1i(at(("stage_volume" + std::to_string(i)).c_str()), i);
  }
  for (int i = 0; i < kVertexSamplers; ++i) {
    const GLint location = at(("vertex_texture" + std::to_string(i)).c_str());
    glUniform1i(location, kPixelSamplers + i);
    if (location >= 0) record.vertex_samplers |= 1u << i;
  }
  // The further samplers of stage 0 of the programs that read several textures there.
  for (int i = 1; i < gl::kSeveralTextures; ++i)
    glUniform1i(at(gl::SeveralTexturesSamplerName(i).c_str()), kSeveralTexturesFirstUnit + i - 1);
  return &s.programs.emplace(key, record).first->second;
}

GLenum BlendFactor(DWORD factor) {
  switch (factor) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLint AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_WRAP: return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    // Mirrored once about 0, then clamped: taken only where the driver has it.
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// A sampler's filters, addressing, border colour and level choice onto the texture bound to
// `target` of the active unit, a texture of `levels` levels. The mip filter picks the nearest
// level or blends the two nearest (none: the most detailed level allowed alone); the level
// bias moves the level chosen; the highest level allowed is the most detailed one the sampler
// reads (a level-of-detail index, 0 the largest).
void ApplySampler(GLenum target, const DWORD* sampler, int largest_anisotropy, GLint levels) {
  const auto linear = [](DWORD f) { return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC; };
  const bool min_linear = linear(sampler[D3DSAMP_MINFILTER]);
  GLint min_filter = min_linear ? GL_LINEAR : GL_NEAREST;
  // A texture of one level has no level to choose.
  if (levels > 1 && sampler[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
    min_filter = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else if (levels > 1 && sampler[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR)
    min_filter = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, linear(sampler[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min_filter);
  if (levels > 1) {
    // The level of detail is worked out from level 0 either way: the base level only bounds it.
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL,
                    static_cast<GLint>(std::min<DWORD>(sampler[D3DSAMP_MAXMIPLEVEL], static_cast<DWORD>(levels - 1))));
    float bias;
    std::memcpy(&bias, &sampler[D3DSAMP_MIPMAPLODBIAS], sizeof bias);
    glTexParameterf(target, GL_TEXTURE_LOD_BIAS, std::isfinite(bias) ? bias : 0.0f);
  }
  glTexParameteri(target, GL_TEXTURE_WRAP_S, AddressMode(sampler[D3DSAMP_ADDRESSU]));
  glTexParameteri(target, GL_TEXTURE_WRAP_T, AddressMode(sampler[D3DSAMP_ADDRESSV]));
  glTexParameteri(target, GL_TEXTURE_WRAP_R, AddressMode(sampler[D3DSAMP_ADDRESSW]));
  const DWORD border = sampler[D3DSAMP_BORDERCOLOR];
  const GLfloat colour[4] = {static_cast<float>(border >> 16 & 0xFF) / 255.0f, static_cast<float>(border >> 8 & 0xFF) / 255.0f,
                             static_cast<float>(border & 0xFF) / 255.0f, static_cast<float>(border >> 24) / 255.0f};
  glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, colour);
  if (largest_anisotropy > 1) {
    const bool anisotropic = sampler[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || sampler[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    const DWORD degree = anisotropic ? std::min<DWORD>(std::max<DWORD>(sampler[D3DSAMP_MAXANISOTROPY], 1),
                                                       static_cast<DWORD>(largest_anisotropy))
                                     : 1;
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(degree));
  }
}

// Draws what every device holds queued (before a surface or texture is read or written).
void SendAllQueuedDraws();

class Surface;
// Draws rectangle `sr` of a colour surface of one sample a pixel (a texture's level) into
// rectangle `dr` of a colour surface (of one sample or of several, every sample of a pixel taking
// the pixel's value). With `linear`, each pixel reads between the four texels nearest the point
// its centre maps to; without, in whole numbers, destination pixel p takes source texel
// floor((p + 1/2) * source size / destination size), a centre on a texel edge taking the texel
// after it, whatever the rasteriser's arithmetic.
void DrawSurfaceCopy(Surface* source, const RECT& sr, Surface* destination, const RECT& dr, bool linear);

template <class Interface>
class Counted : public Interface {
 public:
  Counted() {
    ++g_live;
    AcquireSession();
  }
  UINT AddRef() override { return ++references_; }
  UINT Release() override {
    const UINT left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~Counted() override {
    --g_live;
    ReleaseSession();
  }

 private:
  UINT references_ = 1;
};

class Texture;

class Surface : public Counted<IDirect3DSurface9> {
 public:
  // A surface of its own: memory in the system pool; a renderbuffer for depth and for several
  // samples a pixel; else a texture of one level.
  Surface(const D3DSURFACE_DESC& desc, const FormatInfo* info, bool lockable)
      : desc_(desc), info_(info), lockable_(lockable), samples_(static_cast<GLsizei>(desc.multisample_type)) {
    if (desc.pool == D3DPOOL_SYSTEMMEM) {
      memory_.assign(SurfaceBytes(info, desc.width, desc.height), 0);
    } else if (info->depth || samples_ != 0) {
      renderbuffer_ = true;
      glGenRenderbuffers(1, &name_);
      glBindRenderbuffer(GL_RENDERBUFFER, name_);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, info->internal, static_cast<GLsizei>(desc.width),
                                       static_cast<GLsizei>(desc.height));
    } else {
      glGenTextures(1, &name_);
      glBindTexture(GL_TEXTURE_2D, name_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      SetSampledChannels(GL_TEXTURE_2D, desc.format);
      DefineLevel(GL_TEXTURE_2D, 0, info, desc.width, desc.height);
    }
  }
  // Level `level` of a texture the owner made (`texture` 0 in the system pool, where the level
  // keeps its memory); the owner deletes the texture.
  Surface(const D3DSURFACE_DESC& desc, const FormatInfo* info, bool lockable, GLuint texture, GLint level)
      : desc_(desc), info_(info), lockable_(lockable), name_(texture), level_(level), owns_name_(false) {
    if (desc.pool == D3DPOOL_SYSTEMMEM) memory_.assign(SurfaceBytes(info, desc.width, desc.height), 0);
  }
  ~Surface() override {
    if (name_ != 0) {
      gl::MakeContextCurrent(g_session->context);
      ForgetAttachment();
      if (!owns_name_) {
      } else if (renderbuffer_) {
        glDeleteRenderbuffers(1, &name_);
      } else {
        glDeleteTextures(1, &name_);
      }
    }
  }

  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    *desc = desc_;
    return S_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (locked == nullptr || locked_) return D3DERR_INVALIDCALL;
    RECT r = rect != nullptr ? *rect : RECT{0, 0, static_cast<int32_t>(desc_.width), static_cast<int32_t>(desc_.height)};
    if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(desc_.width) ||
        r.bottom > static_cast<int32_t>(desc_.height) || r.left >= r.right || r.top >= r.bottom ||
        !OnBlocks(info_, r, desc_.width, desc_.height))
      return D3DERR_INVALIDCALL;
    if (desc_.pool == D3DPOOL_SYSTEMMEM) {
      const size_t pitch = RowBytes(info_, desc_.width);
      locked->pitch = static_cast<int32_t>(pitch);
      locked->bits = memory_.data() + MemoryOffset(info_, pitch, r.left, r.top);
    } else {
      // A surface of several samples a pixel is never lockable.
      if (!lockable_ || renderbuffer_) return D3DERR_INVALIDCALL;
      const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
      lock_memory_.assign(SurfaceBytes(info_, w, h), 0);
      Read(r, lock_memory_.data(), static_cast<int>(RowBytes(info_, w)));
      locked->pitch = static_cast<int32_t>(RowBytes(info_, w));
      locked->bits = lock_memory_.data();
    }
    locked_ = true;
    lock_rect_ = r;
    lock_read_only_ = (flags & D3DLOCK_READONLY) != 0;
    return S_OK;
  }
  HRESULT UnlockRect() override {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (desc_.pool != D3DPOOL_SYSTEMMEM && !lock_read_only_)
      Write(lock_rect_, lock_memory_.data(), static_cast<int>(RowBytes(info_, static_cast<UINT>(lock_rect_.right - lock_rect_.left))));
    lock_memory_.clear();
    return S_OK;
  }

  bool multisampled() const { return samples_ != 0; }

  // Reads a rectangle of a colour surface of one sample a pixel into memory of the surface's
  // layout.
  void Read(const RECT& r, uint8_t* out, int pitch) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    const UINT uw = static_cast<UINT>(w), uh = static_cast<UINT>(h);
    if (desc_.pool == D3DPOOL_SYSTEMMEM) {
      const size_t own = RowBytes(info_, desc_.width);
      CopyRows(out, static_cast<size_t>(pitch), memory_.data() + MemoryOffset(info_, own, r.left, r.top), own,
               RowBytes(info_, uw), RowCount(info_, uh));
      return;
    }
    SendAllQueuedDraws();
    gl::MakeContextCurrent(g_session->context);
    if (info_->block != 0) {
      // Blocks are read whole, the level at once, and the rectangle's rows of blocks taken.
      std::vector<uint8_t> level(SurfaceBytes(info_, desc_.width, desc_.height));
      glBindTexture(GL_TEXTURE_2D, name_);
      glGetCompressedTexImage(GL_TEXTURE_2D, level_, level.data());
      const size_t own = RowBytes(info_, desc_.width);
      CopyRows(out, static_cast<size_t>(pitch), level.data() + MemoryOffset(info_, own, r.left, r.top), own,
               RowBytes(info_, uw), RowCount(info_, uh));
      return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_session->read_framebuffer);
    AttachAt(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, this);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (info_->pixel_format != 0) {
      glPixelStorei(GL_PACK_ROW_LENGTH, pitch / info_->bytes);
      glReadPixels(r.left, r.top, w, h, info_->pixel_format, info_->pixel_type, out);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
      std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
      glReadPixels(r.left, r.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint16_t v = Pack16(desc_.format, &bgra[(static_cast<size_t>(y) * w + x) * 4]);
          std::memcpy(out + static_cast<size_t>(y) * pitch + x * 2, &v, 2);
        }
    }
    AttachAt(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
  }
  // Writes memory of the surface's layout into a rectangle of it; every sample of a pixel of a
  // surface of several takes the pixel's value.
  void Write(const RECT& r, const uint8_t* in, int pitch) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    const UINT uw = static_cast<UINT>(w), uh = static_cast<UINT>(h);
    if (desc_.pool == D3DPOOL_SYSTEMMEM) {
      const size_t own = RowBytes(info_, desc_.width);
      CopyRows(memory_.data() + MemoryOffset(info_, own, r.left, r.top), own, in, static_cast<size_t>(pitch),
               RowBytes(info_, uw), RowCount(info_, uh));
      return;
    }
    SendAllQueuedDraws();
    gl::MakeContextCurrent(g_session->context);
    if (info_->block != 0) {
      // The blocks go in as they are, their rows packed.
      std::vector<uint8_t> packed(SurfaceBytes(info_, uw, uh));
      CopyRows(packed.data(), RowBytes(info_, uw), in, static_cast<size_t>(pitch), RowBytes(info_, uw),
               RowCount(info_, uh));
      glBindTexture(GL_TEXTURE_2D, name_);
      glCompressedTexSubImage2D(GL_TEXTURE_2D, level_, r.left, r.top, w, h, info_->internal,
                                static_cast<GLsizei>(packed.size()), packed.data());
      return;
    }
    if (multisampled()) {
      // Through a texture of one sample, drawn into the samples.
      D3DSURFACE_DESC d = desc_;
      d.multisample_type = D3DMULTISAMPLE_NONE;
      d.width = static_cast<UINT>(w), d.height = static_cast<UINT>(h);
      Surface staging(d, info_, false);
      staging.Write(RECT{0, 0, w, h}, in, pitch);
      DrawSurfaceCopy(&staging, RECT{0, 0, w, h}, this, r, false);
      return;
    }
    glBindTexture(GL_TEXTURE_2D, name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (info_->pixel_format != 0) {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / info_->bytes);
      glTexSubImage2D(GL_TEXTURE_2D, level_, r.left, r.top, w, h, info_->pixel_format, info_->pixel_type, in);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
      std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint16_t v;
          std::memcpy(&v, in + static_cast<size_t>(y) * pitch + x * 2, 2);
          Unpack16(desc_.format, v, &bgra[(static_cast<size_t>(y) * w + x) * 4]);
        }
      glTexSubImage2D(GL_TEXTURE_2D, level_, r.left, r.top, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    }
  }
  // Binds the surface (or nothing) to an attachment of the bound framebuffer `framebuffer`.
  static void AttachAt(GLenum framebuffer, GLenum attachment, Surface* surface) {
    if (surface != nullptr && surface->renderbuffer_) {
      glFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, surface->name_);
    } else {
      glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, surface != nullptr ? surface->name_ : 0,
                             surface != nullptr ? surface->level_ : 0);
    }
  }
  // Binds the surface to the colour or depth attachment of the bound framebuffer (none: unbinds).
  static void Attach(GLenum framebuffer, Surface* surface, bool depth) {
    AttachAt(framebuffer, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, surface);
  }
  // Attaches the surface (or nothing) to a colour slot of the draw framebuffer, bound as the
  // draw framebuffer, unless it is attached there already.
  static void AttachToDrawSlot(int slot, Surface* surface) {
    const uint64_t serial = surface != nullptr ? surface->serial_ : 0;
    if (g_session->attached_colour[slot] == serial) return;
    AttachAt(GL_DRAW_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + slot), surface);
    g_session->attached_colour[slot] = serial;
  }
  // The same for the depth surface.
  static void AttachDepthToDraw(Surface* surface) {
    const uint64_t serial = surface != nullptr ? surface->serial_ : 0;
    if (g_session->attached_depth == serial) return;
    Attach(GL_DRAW_FRAMEBUFFER, surface, true);
    g_session->attached_depth = serial;
  }
  // A surface going away leaves the draw framebuffer.
  void ForgetAttachment() {
    const bool colour = std::find(std::begin(g_session->attached_colour), std::end(g_session->attached_colour),
                                  serial_) != std::end(g_session->attached_colour);
    if (!colour && g_session->attached_depth != serial_) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_session->draw_framebuffer);
    for (int slot = 0; slot < kTargetSlots; ++slot)
      if (g_session->attached_colour[slot] == serial_) AttachToDrawSlot(slot, nullptr);
    if (g_session->attached_depth == serial_) AttachDepthToDraw(nullptr);
  }

  D3DSURFACE_DESC desc_;
  const FormatInfo* info_;
  bool lockable_;
  GLsizei samples_ = 0;
  GLuint name_ = 0;
  GLint level_ = 0;
  bool owns_name_ = true;
  bool renderbuffer_ = false;
  const uint64_t serial_ = g_next_surface_serial++;
  std::vector<uint8_t> memory_;
  std::vector<uint8_t> lock_memory_;
  bool locked_ = false, lock_read_only_ = false;
  RECT lock_rect_{};
};

// A surface of its own.
class PlainSurface final : public Surface {
 public:
  using Surface::Surface;
};

// A level surface counted with the texture it is a level of.
class LevelSurface final : public Surface {
 public:
  LevelSurface(Texture* owner, const D3DSURFACE_DESC& desc, const FormatInfo* info, bool lockable, GLuint texture,
               GLint level)
      : Surface(desc, info, lockable, texture, level), owner_(owner) {}
  UINT AddRef() override;
  UINT Release() override;

 private:
  Texture* owner_;
};

// A texture and its chain of levels, each half the one above (never below 1): one OpenGL
// texture with a level for each, or memory for each level in the system pool.
class Texture final : public Counted<IDirect3DTexture9> {
 public:
  Texture(const D3DSURFACE_DESC& desc, const FormatInfo* info, UINT levels) {
    // Dynamic textures of the default pool may be locked too.
    const bool lockable = desc.pool != D3DPOOL_DEFAULT || (desc.usage & D3DUSAGE_DYNAMIC) != 0;
    if (desc.pool != D3DPOOL_SYSTEMMEM) {
      glGenTextures(1, &name_);
      glBindTexture(GL_TEXTURE_2D, name_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels) - 1);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      SetSampledChannels(GL_TEXTURE_2D, desc.format);
    }
    for (UINT level = 0; level < levels; ++level) {
      D3DSURFACE_DESC d = desc;
      d.width = std::max<UINT>(1, desc.width >> level);
      d.height = std::max<UINT>(1, desc.height >> level);
      if (name_ != 0) DefineLevel(GL_TEXTURE_2D, static_cast<GLint>(level), info, d.width, d.height);
      levels_.push_back(new LevelSurface(this, d, info, lockable, name_, static_cast<GLint>(level)));
    }
  }
  ~Texture() override {
    for (LevelSurface* s : levels_) delete s;
    if (name_ != 0) {
      gl::MakeContextCurrent(g_session->context);
      glDeleteTextures(1, &name_);
    }
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    AddRef();
    *surface = levels_[level];
    return S_OK;
  }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= levels_.size() || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = levels_[level]->desc_;
    return S_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return level < levels_.size() ? levels_[level]->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
  }
  HRESULT UnlockRect(UINT level) override {
    return level < levels_.size() ? levels_[level]->UnlockRect() : D3DERR_INVALIDCALL;
  }
  Surface* level() const { return levels_[0]; }
  Surface* Level(UINT level) const { return levels_[level]; }
  // The OpenGL texture holding every level.
  GLuint name() const { return name_; }
  GLint levels() const { return static_cast<GLint>(levels_.size()); }

 private:
  GLuint name_ = 0;
  std::vector<LevelSurface*> levels_;
};

UINT LevelSurface::AddRef() { return owner_->AddRef(); }
UINT LevelSurface::Release() { return owner_->Release(); }

class CubeTexture;

// A level of a cube face, counted with its cube texture.
class CubeFaceSurface final : public Surface {
 public:
  CubeFaceSurface(CubeTexture* owner, const D3DSURFACE_DESC& desc, const FormatInfo* info, bool lockable)
      : Surface(desc, info, lockable), owner_(owner) {}
  UINT AddRef() override;
  UINT Release() override;

 private:
  CubeTexture* owner_;
};

// Each face's level is a surface of its own (an OpenGL texture, or memory in the system
// pool), so that locks, copies, fills and drawing reach it as they reach any surface.
class CubeTexture final : public Counted<IDirect3DCubeTexture9> {
 public:
  CubeTexture(const D3DSURFACE_DESC& desc, const FormatInfo* info, UINT levels) : levels_(levels) {
    const bool lockable = desc.pool != D3DPOOL_DEFAULT || (desc.usage & D3DUSAGE_DYNAMIC) != 0;
    for (UINT level = 0; level < levels; ++level) {
      D3DSURFACE_DESC d = desc;
      d.width = d.height = std::max<UINT>(1, desc.width >> level);
      for (int face = 0; face < 6; ++face) surfaces_.push_back(new CubeFaceSurface(this, d, info, lockable));
    }
  }
  ~CubeTexture() override {
    for (CubeFaceSurface* s : surfaces_) delete s;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return levels_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= levels_ || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = Face(D3DCUBEMAP_FACE_POSITIVE_X, level)->desc_;
    return S_OK;
  }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = Face(face, level);
    if (*surface == nullptr) return D3DERR_INVALIDCALL;
    AddRef();
    return S_OK;
  }
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override {
    Surface* s = Face(face, level);
    return s != nullptr ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
    Surface* s = Face(face, level);
    return s != nullptr ? s->UnlockRect() : D3DERR_INVALIDCALL;
  }
  // The surface of a face's level; null outside the texture.
  Surface* Face(UINT face, UINT level) const {
    return face < 6 && level < levels_ ? surfaces_[static_cast<size_t>(level) * 6 + face] : nullptr;
  }

 private:
  UINT levels_;
  std::vector<CubeFaceSurface*> surfaces_;
};

UINT CubeFaceSurface::AddRef() { return owner_->AddRef(); }
UINT CubeFaceSurface::Release() { return owner_->Release(); }

void DrawSurfaceCopy(Surface* source, const RECT& sr, Surface* destination, const RECT& dr, bool linear) {
  Session& s = *g_session;
  gl::MakeContextCurrent(s.context);
  if (s.copy_program == 0) {
    static const char* const kVertex =
        "#version 330 core\n"
        "void main() {\n"
        "  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
        "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    // A pixel of the destination rectangle reads the source at the point its centre maps to;
    // nearest, the texel is counted in whole numbers.
    static const char* const kFragment =
        "#version 330 core\n"
        "uniform sampler2D source;\n"
        "uniform vec2 source_origin, scale, dest_origin, size;\n"
        "uniform float level;\n"
        "uniform int nearest;\n"
        "uniform ivec4 source_box;       // left, top, width, height in texels\n"
        "uniform ivec4 destination_box;  // left, top, width, height in pixels\n"
        "out vec4 colour;\n"
        "void main() {\n"
        "  if (nearest != 0) {\n"
        "    ivec2 p = ivec2(gl_FragCoord.xy) - destination_box.xy;\n"
        "    ivec2 texel = source_box.xy + ((2 * p + 1) * source_box.zw) / (2 * destination_box.zw);\n"
        "    texel = clamp(texel, source_box.xy, source_box.xy + source_box.zw - 1);\n"
        "    colour = texelFetch(source, texel, int(level));\n"
        "  } else {\n"
        "    vec2 at = source_origin + (gl_FragCoord.xy - dest_origin) * scale;\n"
        "    colour = textureLod(source, at / size, level);\n"
        "  }\n"
        "}\n";
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertex), fragment = CompileShader(GL_FRAGMENT_SHADER, kFragment);
    if (vertex != 0 && fragment != 0) {
      s.copy_program = glCreateProgram();
      glAttachShader(s.copy_program, vertex);
      glAttachShader(s.copy_program, fragment);
      glLinkProgram(s.copy_program);
    }
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    glGenSamplers(1, &s.copy_sampler);
    glSamplerParameteri(s.copy_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s.copy_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const auto at = [&](const char* name) { return glGetUniformLocation(s.copy_program, name); };
    s.copy_source_origin = at("source_origin"), s.copy_scale = at("scale"), s.copy_dest_origin = at("dest_origin");
    s.copy_size = at("size"), s.copy_level = at("level");
    s.copy_nearest = at("nearest"), s.copy_source_box = at("source_box");
    s.copy_destination_box = at("destination_box");
    glUseProgram(s.copy_program);
    glUniform1i(at("source"), 0);
  }
  const float dw = static_cast<float>(dr.right - dr.left), dh = static_cast<float>(dr.bottom - dr.top);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.copy_framebuffer);
  Surface::Attach(GL_DRAW_FRAMEBUFFER, destination, false);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  s.draw_buffers = ~0u;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glViewport(dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top);
  glUseProgram(s.copy_program);
  glUniform2f(s.copy_source_origin, static_cast<float>(sr.left), static_cast<float>(sr.top));
  glUniform2f(s.copy_scale, static_cast<float>(sr.right - sr.left) / dw, static_cast<float>(sr.bottom - sr.top) / dh);
  glUniform2f(s.copy_dest_origin, static_cast<float>(dr.left), static_cast<float>(dr.top));
  glUniform2f(s.copy_size, static_cast<float>(source->desc_.width), static_cast<float>(source->desc_.height));
  glUniform1f(s.copy_level, static_cast<float>(source->level_));
  glUniform1i(s.copy_nearest, linear ? 0 : 1);
  glUniform4i(s.copy_source_box, sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top);
  glUniform4i(s.copy_destination_box, dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top);
  glSamplerParameteri(s.copy_sampler, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(s.copy_sampler, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source->name_);
  // The level is counted from level 0 (a draw sets the base level it needs again).
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glBindSampler(0, s.copy_sampler);
  if (s.vertex_array == 0) {
    glGenVertexArrays(1, &s.vertex_array);
    glGenBuffers(1, &s.vertex_buffer);
  }
  glBindVertexArray(s.vertex_array);
  for (GLuint l = 0; l < 16; ++l) glDisableVertexAttribArray(l);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glBindSampler(0, 0);
  glUseProgram(0);
  Surface::Attach(GL_DRAW_FRAMEBUFFER, nullptr, false);
}

// One level of texels: memory in the system and managed pools (a managed one keeps an OpenGL
// 3D texture of the same texels, written at each unlock), an OpenGL 3D texture alone in the
// default pool. Only formats OpenGL holds in their own layout are made.
class VolumeTexture final : public Counted<IDirect3DVolumeTexture9> {
 public:
  VolumeTexture(const D3DVOLUME_DESC& desc, const FormatInfo* info) : desc_(desc), info_(info) {
    if (desc.pool != D3DPOOL_DEFAULT) memory_.assign(Bytes(), 0);
    if (desc.pool != D3DPOOL_SYSTEMMEM) {
      glGenTextures(1, &name_);
      glBindTexture(GL_TEXTURE_3D, name_);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      SetSampledChannels(GL_TEXTURE_3D, desc.format);
      glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(info->internal), static_cast<GLsizei>(desc.width),
                   static_cast<GLsizei>(desc.height), static_cast<GLsizei>(desc.depth), 0, info->pixel_format,
                   info->pixel_type, nullptr);
      glBindTexture(GL_TEXTURE_3D, 0);
    }
  }
  ~VolumeTexture() override {
    if (name_ != 0) {
      gl::MakeContextCurrent(g_session->context);
      glDeleteTextures(1, &name_);
    }
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override {
    if (level != 0 || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return S_OK;
  }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD) override {
    if (level != 0 || locked == nullptr || locked_ || desc_.pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    const D3DBOX b = box != nullptr ? *box : D3DBOX{0, 0, desc_.width, desc_.height, 0, desc_.depth};
    if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back || b.right > desc_.width ||
        b.bottom > desc_.height || b.back > desc_.depth)
      return D3DERR_INVALIDCALL;
    locked->row_pitch = static_cast<int32_t>(RowPitch());
    locked->slice_pitch = static_cast<int32_t>(SlicePitch());
    locked->bits = memory_.data() + b.front * SlicePitch() + b.top * RowPitch() + size_t{b.left} * info_->bytes;
    locked_ = true;
    return S_OK;
  }
  HRESULT UnlockBox(UINT level) override {
    if (level != 0 || !locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (desc_.pool == D3DPOOL_MANAGED) Write(memory_.data());
    return S_OK;
  }
  // Writes the whole texture's OpenGL texels from memory of the texture's layout.
  void Write(const uint8_t* in) {
    SendAllQueuedDraws();
    gl::MakeContextCurrent(g_session->context);
    glBindTexture(GL_TEXTURE_3D, name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, static_cast<GLsizei>(desc_.width), static_cast<GLsizei>(desc_.height),
                    static_cast<GLsizei>(desc_.depth), info_->pixel_format, info_->pixel_type, in);
    glBindTexture(GL_TEXTURE_3D, 0);
  }
  size_t RowPitch() const { return size_t{desc_.width} * info_->bytes; }
  size_t SlicePitch() const { return RowPitch() * desc_.height; }
  size_t Bytes() const { return SlicePitch() * desc_.depth; }

  D3DVOLUME_DESC desc_;
  const FormatInfo* info_;
  GLuint name_ = 0;
  std::vector<uint8_t> memory_;
  bool locked_ = false;
};

// Our shader code: the first line names the stage, the rest is GLSL. False for code of another
// stage, of no stage, or code that is not text.
bool ReadShaderCode(const void* code, UINT size, const char* stage, std::string* glsl) {
  if (code == nullptr || size == 0) return false;
  const std::string text(static_cast<const char*>(code), size);
  if (text.find('\0') != std::string::npos) return false;
  const std::string head = std::string("//!stage ") + stage + "\n";
  if (text.compare(0, head.size(), head) != 0) return false;
  *glsl = text.substr(head.size());
  return glsl->compare(0, 9, "#version ") == 0;
}

uint64_t g_next_shader_serial = 1;

template <class Interface>
class ShaderObject final : public Counted<Interface> {
 public:
  explicit ShaderObject(std::string glsl) : glsl_(std::move(glsl)), serial_(g_next_shader_serial++) {}
  const std::string& glsl() const { return glsl_; }
  // Never the same for two shaders of a run, so programs made for a shader are found by it.
  uint64_t serial() const { return serial_; }
  // The vertex source for draws through a declaration, made once for the shader's life.
  const std::string& declared_glsl() const {
    if (declared_glsl_.empty()) declared_glsl_ = DeclarationVertexSource(glsl_);
    return declared_glsl_;
  }

 private:
  std::string glsl_;
  uint64_t serial_;
  mutable std::string declared_glsl_;
};
using VertexShader = ShaderObject<IDirect3DVertexShader9>;

class VertexDeclaration final : public Counted<IDirect3DVertexDeclaration9> {
 public:
  explicit VertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements) : elements_(std::move(elements)) {}
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
};
using PixelShader = ShaderObject<IDirect3DPixelShader9>;

class Device;
std::set<Device*> g_devices;

class SwapChain final : public Counted<IDirect3DSwapChain9> {
 public:
  SwapChain(Device* device, PlainSurface* back_buffer, const D3DPRESENT_PARAMETERS& parameters)
      : device_(device), back_buffer_(back_buffer), parameters_(parameters) {}
  ~SwapChain() override {
    back_buffer_->Release();
    if (resolved_ != nullptr) resolved_->Release();
  }
  HRESULT Present(const RECT* source, const RECT* destination, uintptr_t window, const void*, DWORD) override;
  PlainSurface* back_buffer() { return back_buffer_; }

 private:
  Device* device_;
  PlainSurface* back_buffer_;
  // A back buffer of several samples a pixel is resolved into this one-sample copy to be shown.
  PlainSurface* resolved_ = nullptr;
  D3DPRESENT_PARAMETERS parameters_;
};

D3DCAPS9 CapsOfContext() {
  const gl::ContextLimits& limits = gl::GetContextLimits(g_session->context);
  D3DCAPS9 caps{};
  caps.primitive_misc_caps = D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_SEPARATEALPHABLEND;
  caps.texture_caps = 0;
  caps.stretch_rect_filter_caps = D3DPTFILTERCAPS_MAGFLINEAR;
  caps.max_texture_width = caps.max_texture_height = static_cast<DWORD>(limits.max_texture_size);
  caps.max_primitive_count = 0xFFFFFF;
  caps.max_vertex_index = 0xFFFFFF;
  caps.max_texture_blend_stages = 8;
  caps.max_anisotropy = static_cast<DWORD>(std::max(limits.max_anisotropy, 1));
  caps.num_simultaneous_rts = static_cast<DWORD>(std::min({limits.max_draw_buffers, limits.max_color_attachments, 4}));
  caps.vertex_shader_version = 0xFFFE0300;
  caps.pixel_shader_version = 0xFFFF0300;
  // Lights of every kind, with a local viewer; texture coordinates only from the vertices.
  caps.max_active_lights = kFixedLights;
  caps.vertex_processing_caps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  caps.texture_address_caps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | (limits.mirror_once != 0 ? D3DPTADDRESSCAPS_MIRRORONCE : 0);
  return caps;
}

// A count of samples a pixel (2 to 16) that render targets and depth surfaces can have here.
bool MultisampleOffered(D3DMULTISAMPLE_TYPE type) {
  return type >= 2 && type <= 16 && static_cast<int>(type) <= gl::GetContextLimits(g_session->context).max_samples;
}

// Vertex and index buffers keep their bytes in system memory; the indexed draw gathers the
// vertices it needs from them.
template <class Interface>
class MemoryBuffer final : public Counted<Interface> {
 public:
  MemoryBuffer(UINT length, DWORD extra) : bytes(length, 0), extra(extra) {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override {
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked || offset > bytes.size() || size > bytes.size() - offset) return D3DERR_INVALIDCALL;
    locked = true;
    *data = bytes.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return S_OK;
  }
  std::vector<uint8_t> bytes;
  DWORD extra;  // the index format of an index buffer
  bool locked = false;
};
using VertexBuffer = MemoryBuffer<IDirect3DVertexBuffer9>;
using IndexBuffer = MemoryBuffer<IDirect3DIndexBuffer9>;

// Every render state of the interface, with the value a new device holds (floats as their bits).
struct RenderStateDefaults {
  DWORD value[256];
  bool known[256];
};
const RenderStateDefaults& NewDeviceRenderStates() {
  static const RenderStateDefaults table = [] {
    RenderStateDefaults t{};
    const auto set = [&t](DWORD state, DWORD value) {
      t.value[state] = value;
      t.known[state] = true;
    };
    constexpr DWORD kOne = 0x3F800000u, kAll = 0xFFFFFFFFu;
    set(D3DRS_ZENABLE, 0), set(D3DRS_FILLMODE, D3DFILL_SOLID), set(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    set(D3DRS_ZWRITEENABLE, 1), set(D3DRS_ALPHATESTENABLE, 0), set(D3DRS_LASTPIXEL, 1);
    set(D3DRS_SRCBLEND, D3DBLEND_ONE), set(D3DRS_DESTBLEND, D3DBLEND_ZERO), set(D3DRS_CULLMODE, D3DCULL_NONE);
    set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), set(D3DRS_ALPHAREF, 0), set(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    set(D3DRS_DITHERENABLE, 0), set(D3DRS_ALPHABLENDENABLE, 0), set(D3DRS_FOGENABLE, 0);
    set(D3DRS_SPECULARENABLE, 0), set(D3DRS_FOGCOLOR, 0), set(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    set(D3DRS_FOGSTART, 0), set(D3DRS_FOGEND, kOne), set(D3DRS_FOGDENSITY, kOne), set(D3DRS_RANGEFOGENABLE, 0);
    set(D3DRS_STENCILENABLE, 0), set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP), set(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), set(D3DRS_STENCILREF, 0), set(D3DRS_STENCILMASK, kAll);
    set(D3DRS_STENCILWRITEMASK, kAll), set(D3DRS_TEXTUREFACTOR, kAll);
    for (DWORD i = 0; i < 8; ++i) set(D3DRS_WRAP0 + i, 0), set(D3DRS_WRAP8 + i, 0);
    set(D3DRS_CLIPPING, 1), set(D3DRS_LIGHTING, 1), set(D3DRS_AMBIENT, 0), set(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    set(D3DRS_COLORVERTEX, 1), set(D3DRS_LOCALVIEWER, 1), set(D3DRS_NORMALIZENORMALS, 0);
    set(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1), set(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    set(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL), set(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    set(D3DRS_VERTEXBLEND, 0), set(D3DRS_CLIPPLANEENABLE, 0), set(D3DRS_POINTSIZE, kOne);
    set(D3DRS_POINTSIZE_MIN, kOne), set(D3DRS_POINTSPRITEENABLE, 0), set(D3DRS_POINTSCALEENABLE, 0);
    set(D3DRS_POINTSCALE_A, kOne), set(D3DRS_POINTSCALE_B, 0), set(D3DRS_POINTSCALE_C, 0);
    set(D3DRS_MULTISAMPLEANTIALIAS, 1), set(D3DRS_MULTISAMPLEMASK, kAll), set(D3DRS_PATCHEDGESTYLE, 0);
    set(D3DRS_DEBUGMONITORTOKEN, 0), set(D3DRS_POINTSIZE_MAX, 0x42800000u);  // 64.0
    set(D3DRS_INDEXEDVERTEXBLENDENABLE, 0), set(D3DRS_COLORWRITEENABLE, 0xF), set(D3DRS_TWEENFACTOR, 0);
    set(D3DRS_BLENDOP, D3DBLENDOP_ADD), set(D3DRS_POSITIONDEGREE, 3), set(D3DRS_NORMALDEGREE, 1);
    set(D3DRS_SCISSORTESTENABLE, 0), set(D3DRS_SLOPESCALEDEPTHBIAS, 0), set(D3DRS_ANTIALIASEDLINEENABLE, 0);
    set(D3DRS_MINTESSELLATIONLEVEL, kOne), set(D3DRS_MAXTESSELLATIONLEVEL, kOne);
    set(D3DRS_ADAPTIVETESS_X, 0), set(D3DRS_ADAPTIVETESS_Y, 0), set(D3DRS_ADAPTIVETESS_Z, kOne);
    set(D3DRS_ADAPTIVETESS_W, 0), set(D3DRS_ENABLEADAPTIVETESSELLATION, 0), set(D3DRS_TWOSIDEDSTENCILMODE, 0);
    set(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP), set(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP), set(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    set(D3DRS_COLORWRITEENABLE1, 0xF), set(D3DRS_COLORWRITEENABLE2, 0xF), set(D3DRS_COLORWRITEENABLE3, 0xF);
    set(D3DRS_BLENDFACTOR, kAll), set(D3DRS_SRGBWRITEENABLE, 0), set(D3DRS_DEPTHBIAS, 0);
    set(D3DRS_SEPARATEALPHABLENDENABLE, 0), set(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    set(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO), set(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    return t;
  }();
  return table;
}

class Device final : public Counted<IDirect3DDevice9> {
  friend class SwapChain;  // the present resolves a back buffer of several samples

 public:
  Device(bool ex, const D3DPRESENT_PARAMETERS& parameters) : ex_(ex) {
    D3DSURFACE_DESC desc{};
    desc.format = D3DFMT_X8R8G8B8;
    desc.type = D3DRTYPE_SURFACE;
    desc.usage = D3DUSAGE_RENDERTARGET;
    desc.pool = D3DPOOL_DEFAULT;
    desc.width = parameters.back_buffer_width;
    desc.height = parameters.back_buffer_height;
    desc.multisample_type = parameters.multisample_type;
    if (Find(parameters.back_buffer_format) != nullptr) desc.format = parameters.back_buffer_format;
    auto* back_buffer = new PlainSurface(desc, Find(desc.format),
                                         (parameters.flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    swap_chain_ = new SwapChain(this, back_buffer, parameters);
    target_ = back_buffer;
    target_->AddRef();
    viewport_ = {0, 0, desc.width, desc.height, 0.0f, 1.0f};
    DefaultStates();
    g_devices.insert(this);
  }
  ~Device() override {
    SendQueuedDraws();
    g_devices.erase(this);
    for (Texture*& t : textures_) {
      if (t != nullptr) t->Release();
      t = nullptr;
    }
    for (Texture*& t : vertex_textures_) {
      if (t != nullptr) t->Release();
      t = nullptr;
    }
    for (VolumeTexture*& t : volumes_) {
      if (t != nullptr) t->Release();
      t = nullptr;
    }
    for (Surface*& t : extra_targets_) {
      if (t != nullptr) t->Release();
      t = nullptr;
    }
    if (target_ != nullptr) target_->Release();
    if (depth_ != nullptr) depth_->Release();
    if (vertex_shader_ != nullptr) vertex_shader_->Release();
    if (pixel_shader_ != nullptr) pixel_shader_->Release();
    if (declaration_ != nullptr) declaration_->Release();
    if (stream_ != nullptr) stream_->Release();
    for (VertexBuffer*& other : other_streams_)
      if (other != nullptr) other->Release();
    if (indices_ != nullptr) indices_->Release();
    swap_chain_->Release();
  }
  void Lose() { lost_ = true; }
  bool lost() const { return lost_; }

  HRESULT TestCooperativeLevel() override { return lost_ ? D3DERR_DEVICELOST : S_OK; }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = CapsOfContext();
    return S_OK;
  }
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swap_chain) override {
    if (swap_chain == nullptr) return D3DERR_INVALIDCALL;
    *swap_chain = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    swap_chain_->AddRef();
    *swap_chain = swap_chain_;
    return S_OK;
  }
  HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swap_chain != 0 || index != 0) return D3DERR_INVALIDCALL;
    swap_chain_->back_buffer()->AddRef();
    *surface = swap_chain_->back_buffer();
    return S_OK;
  }
  HRESULT Present(const RECT* source, const RECT* destination, uintptr_t window, const void* dirty) override {
    return swap_chain_->Present(source, destination, window, dirty, 0);
  }
  // Draws what is queued: before anything else reads or writes what the queued draws use.
  void SendQueuedDraws();
  HRESULT BeginScene() override {
    if (in_scene_) return D3DERR_INVALIDCALL;
    in_scene_ = true;
    return S_OK;
  }
  HRESULT EndScene() override {
    if (!in_scene_) return D3DERR_INVALIDCALL;
    in_scene_ = false;
    return S_OK;
  }
  // Every render target bound is cleared with the first (the targets of several at once alike).
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    return ClearTargets(count, rects, flags, color, z, stencil, true);
  }
  HRESULT ClearTargets(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD, bool all) {
    SendQueuedDraws();
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && depth_ == nullptr) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) != 0) return D3DERR_INVALIDCALL;  // depth surfaces here hold no stencil
    if (count != 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    gl::MakeContextCurrent(g_session->context);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_session->draw_framebuffer);
    const bool colour = (flags & D3DCLEAR_TARGET) != 0 && target_ != nullptr;
    const unsigned slots = colour ? AttachTargets(all) : AttachTargets(false, true);
    // A depth surface smaller than the target would narrow a colour clear: it stays attached only
    // when the clear is for it or it covers the target.
    Surface::AttachDepthToDraw((flags & D3DCLEAR_ZBUFFER) != 0 || DepthCovers(target_) ? depth_ : nullptr);
    GLbitfield mask = 0;
    if (colour) {
      glClearColor(static_cast<float>(color >> 16 & 0xFF) / 255.0f, static_cast<float>(color >> 8 & 0xFF) / 255.0f,
                   static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      DrawTo(slots, true);
      mask |= GL_COLOR_BUFFER_BIT;
    } else {
      DrawTo(0, true);
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
      glClearDepth(z);
      glDepthMask(GL_TRUE);
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    // A clear reaches only the viewport, and there only the rectangles given.
    const RECT view{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                    static_cast<int32_t>(viewport_.x + viewport_.width), static_cast<int32_t>(viewport_.y + viewport_.height)};
    glEnable(GL_SCISSOR_TEST);
    const DWORD pieces = count == 0 ? 1 : count;
    for (DWORD i = 0; i < pieces; ++i) {
      RECT r = view;
      if (count != 0) {
        r.left = std::max(r.left, rects[i].left), r.top = std::max(r.top, rects[i].top);
        r.right = std::min(r.right, rects[i].right), r.bottom = std::min(r.bottom, rects[i].bottom);
      }
      if (r.left >= r.right || r.top >= r.bottom) continue;
      glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
      glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    return S_OK;
  }
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    auto* s = static_cast<Surface*>(surface);
    // Blocks are not filled: a surface of a block format is no draw target.
    if (s == nullptr || s->desc_.pool != D3DPOOL_DEFAULT || s->info_->depth || s->info_->block != 0)
      return D3DERR_INVALIDCALL;
    // Queued draws go to the target and viewport set, before the fill takes their place.
    SendQueuedDraws();
    IDirect3DSurface9* saved_target = target_;
    const D3DVIEWPORT9 saved_viewport = viewport_;
    target_ = s;
    viewport_ = {0, 0, s->desc_.width, s->desc_.height, 0.0f, 1.0f};
    const HRESULT result = ClearTargets(rect != nullptr ? 1 : 0, rect, D3DCLEAR_TARGET, color, 1.0f, 0, false);
    target_ = static_cast<Surface*>(saved_target);
    viewport_ = saved_viewport;
    return result;
  }
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void*) override {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = Find(format);
    if (info == nullptr || info->depth || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (pool != D3DPOOL_DEFAULT || info->block != 0))
      return D3DERR_INVALIDCALL;
    // Levels 0: the whole chain down to 1 x 1.
    UINT chain = 1;
    while ((std::max(width, height) >> chain) != 0) ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    *texture = new Texture(desc, info, levels);
    return S_OK;
  }
  // Each count of samples the device offers has one quality level, 0.
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, void*) override {
    if (quality != 0) {
      if (surface != nullptr) *surface = nullptr;
      return D3DERR_INVALIDCALL;
    }
    return MakeSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multisample, lockable != 0,
                       surface);
  }
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    DWORD quality, BOOL, IDirect3DSurface9** surface, void*) override {
    if (quality != 0) {
      if (surface != nullptr) *surface = nullptr;
      return D3DERR_INVALIDCALL;
    }
    const FormatInfo* info = Find(format);
    if (info == nullptr || !info->depth) {
      if (surface != nullptr) *surface = nullptr;
      return D3DERR_INVALIDCALL;
    }
    return MakeSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multisample, false, surface);
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void*) override {
    return MakeSurface(width, height, format, 0, pool, D3DMULTISAMPLE_NONE, true, surface);
  }
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
    if (index >= 8 || (index == 0 && surface == nullptr)) return D3DERR_INVALIDCALL;
    SendQueuedDraws();
    auto* s = static_cast<Surface*>(surface);
    if (s != nullptr && (s->desc_.usage & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    if (index != 0) {
      // Further targets: written by the draws of pixel shaders that write them, and cleared.
      if (index >= static_cast<DWORD>(CapsOfContext().num_simultaneous_rts)) return D3DERR_INVALIDCALL;
      if (s != nullptr) s->AddRef();
      if (extra_targets_[index - 1] != nullptr) extra_targets_[index - 1]->Release();
      extra_targets_[index - 1] = s;
      return S_OK;
    }
    s->AddRef();
    if (target_ != nullptr) target_->Release();
    target_ = s;
    viewport_ = {0, 0, s->desc_.width, s->desc_.height, 0.0f, 1.0f};
    return S_OK;
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
    SendQueuedDraws();
    auto* s = static_cast<Surface*>(surface);
    if (s != nullptr && !s->info_->depth) return D3DERR_INVALIDCALL;
    if (s != nullptr) s->AddRef();
    if (depth_ != nullptr) depth_->Release();
    depth_ = s;
    return S_OK;
  }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depth_;
    if (depth_ == nullptr) return D3DERR_NOTFOUND;
    depth_->AddRef();
    return S_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    if (std::memcmp(&viewport_, viewport, sizeof viewport_) != 0) SendQueuedDraws();
    viewport_ = *viewport;
    return S_OK;
  }
  HRESULT SetScissorRect(const RECT* rect) override {
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    if (std::memcmp(&scissor_, rect, sizeof scissor_) != 0) SendQueuedDraws();
    scissor_ = *rect;
    return S_OK;
  }
  // The states the draws carry out are taken with the values they carry out; every other state
  // of the interface only at the value a new device holds, which leaves drawing as it is.
  HRESULT SetRenderState(DWORD state, DWORD value) override {
    if (state >= kRenderStates || !NewDeviceRenderStates().known[state]) return D3DERR_INVALIDCALL;
    if (!RenderStateTaken(state, value) && value != NewDeviceRenderStates().value[state]) return D3DERR_INVALIDCALL;
    if (render_states_[state] != value) SendQueuedDraws();
    render_states_[state] = value;
    return S_OK;
  }
  HRESULT GetRenderState(DWORD state, DWORD* value) override {
    if (state >= kRenderStates || value == nullptr || !NewDeviceRenderStates().known[state]) return D3DERR_INVALIDCALL;
    *value = render_states_[state];
    return S_OK;
  }
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                      const RECT* destination_rect, D3DTEXTUREFILTERTYPE filter) override {
    SendQueuedDraws();
    auto* s = static_cast<Surface*>(source);
    auto* d = static_cast<Surface*>(destination);
    if (s == nullptr || d == nullptr || s == d || s->desc_.pool != D3DPOOL_DEFAULT ||
        d->desc_.pool != D3DPOOL_DEFAULT || s->info_->depth != d->info_->depth)
      return D3DERR_INVALIDCALL;
    const RECT sr = source_rect != nullptr ? *source_rect : Whole(s);
    const RECT dr = destination_rect != nullptr ? *destination_rect : Whole(d);
    if (!Inside(sr, s) || !Inside(dr, d)) return D3DERR_INVALIDCALL;
    if (s->info_->block != 0 || d->info_->block != 0) return CopyBlocks(s, sr, d, dr);
    if (s->multisampled() || d->multisampled()) return StretchSamples(s, sr, d, dr, filter);
    // A colour stretch by nearest texels, from a texture's level: drawn, so that every pixel
    // takes the texel under its centre counted in whole numbers (a blit's arithmetic breaks ties
    // its own way).
    const bool stretched = sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
    if (stretched && filter != D3DTEXF_LINEAR && !s->info_->depth && !s->renderbuffer_) {
      DrawSurfaceCopy(s, sr, d, dr, false);
      return S_OK;
    }
    BlitSurface(s, sr, d, dr, filter == D3DTEXF_LINEAR);
    return S_OK;
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* system_surface) override {
    SendQueuedDraws();
    auto* s = static_cast<Surface*>(render_target);
    auto* d = static_cast<Surface*>(system_surface);
    // A render target of several samples a pixel is resolved first (StretchRect), not read.
    if (s == nullptr || d == nullptr || s->desc_.pool != D3DPOOL_DEFAULT || d->desc_.pool != D3DPOOL_SYSTEMMEM ||
        s->info_->depth || s->multisampled() || s->desc_.format != d->desc_.format || s->desc_.width != d->desc_.width ||
        s->desc_.height != d->desc_.height || d->locked_)
      return D3DERR_INVALIDCALL;
    s->Read(Whole(s), d->memory_.data(), static_cast<int>(RowBytes(d->info_, d->desc_.width)));
    return S_OK;
  }
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                        const POINT* point) override {
    SendQueuedDraws();
    auto* s = static_cast<Surface*>(source);
    auto* d = static_cast<Surface*>(destination);
    if (s == nullptr || d == nullptr || s->desc_.pool != D3DPOOL_SYSTEMMEM || d->desc_.pool != D3DPOOL_DEFAULT ||
        s->desc_.format != d->desc_.format)
      return D3DERR_INVALIDCALL;
    const RECT sr = source_rect != nullptr ? *source_rect : Whole(s);
    const POINT p = point != nullptr ? *point : POINT{0, 0};
    const RECT dr{p.x, p.y, p.x + sr.right - sr.left, p.y + sr.bottom - sr.top};
    if (!Inside(sr, s) || !Inside(dr, d) || !OnBlocks(s->info_, sr, s->desc_.width, s->desc_.height) ||
        !OnBlocks(d->info_, dr, d->desc_.width, d->desc_.height))
      return D3DERR_INVALIDCALL;
    const size_t pitch = RowBytes(s->info_, s->desc_.width);
    d->Write(dr, s->memory_.data() + MemoryOffset(s->info_, pitch, sr.left, sr.top), static_cast<int>(pitch));
    return S_OK;
  }
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void*) override {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = Find(format);
    if (info == nullptr || info->depth || edge == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (pool != D3DPOOL_DEFAULT || info->block != 0))
      return D3DERR_INVALIDCALL;
    UINT chain = 1;
    while ((edge >> chain) != 0) ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;
    const gl::ContextLimits& limits = gl::GetContextLimits(g_session->context);
    if (pool != D3DPOOL_SYSTEMMEM && edge > static_cast<UINT>(limits.max_texture_size)) return D3DERR_OUTOFVIDEOMEMORY;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, edge, edge};
    *texture = new CubeTexture(desc, info, levels);
    return S_OK;
  }
  HRESULT UpdateTexture(IDirect3DTexture9* source, IDirect3DTexture9* destination) override {
    SendQueuedDraws();
    auto* s = static_cast<Texture*>(source);
    auto* d = static_cast<Texture*>(destination);
    if (s == nullptr || d == nullptr || s->GetLevelCount() < d->GetLevelCount()) return D3DERR_INVALIDCALL;
    const Surface* s0 = s->level();
    const Surface* d0 = d->level();
    if (s0->desc_.pool != D3DPOOL_SYSTEMMEM || d0->desc_.pool != D3DPOOL_DEFAULT ||
        s0->desc_.format != d0->desc_.format || s0->desc_.width != d0->desc_.width ||
        s0->desc_.height != d0->desc_.height)
      return D3DERR_INVALIDCALL;
    for (UINT level = 0; level < d->GetLevelCount(); ++level) {
      Surface* from = s->Level(level);
      if (from->locked_) return D3DERR_INVALIDCALL;
      d->Level(level)->Write(Whole(from), from->memory_.data(),
                             static_cast<int>(RowBytes(from->info_, from->desc_.width)));
    }
    return S_OK;
  }
  HRESULT UpdateTexture(IDirect3DCubeTexture9* source, IDirect3DCubeTexture9* destination) override {
    SendQueuedDraws();
    auto* s = static_cast<CubeTexture*>(source);
    auto* d = static_cast<CubeTexture*>(destination);
    if (s == nullptr || d == nullptr || s->GetLevelCount() < d->GetLevelCount()) return D3DERR_INVALIDCALL;
    const Surface* s0 = s->Face(0, 0);
    const Surface* d0 = d->Face(0, 0);
    if (s0->desc_.pool != D3DPOOL_SYSTEMMEM || d0->desc_.pool != D3DPOOL_DEFAULT ||
        s0->desc_.format != d0->desc_.format || s0->desc_.width != d0->desc_.width)
      return D3DERR_INVALIDCALL;
    for (UINT level = 0; level < d->GetLevelCount(); ++level)
      for (UINT face = 0; face < 6; ++face) {
        Surface* from = s->Face(face, level);
        if (from->locked_) return D3DERR_INVALIDCALL;
        d->Face(face, level)->Write(Whole(from), from->memory_.data(),
                                    static_cast<int>(RowBytes(from->info_, from->desc_.width)));
      }
    return S_OK;
  }
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*) override {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = Find(format);
    // One level only: 0 asks for the whole chain, which is more than one level unless the
    // texture is a single texel.
    const bool one_level = levels == 1 || (levels == 0 && std::max({width, height, depth}) == 1);
    if (info == nullptr || info->depth || info->pixel_format == 0 || width == 0 || height == 0 || depth == 0 ||
        !one_level || pool > D3DPOOL_SYSTEMMEM || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
      return D3DERR_INVALIDCALL;
    GLint largest = 0;
    gl::MakeContextCurrent(g_session->context);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    if (pool != D3DPOOL_SYSTEMMEM && std::max({width, height, depth}) > static_cast<UINT>(largest))
      return D3DERR_OUTOFVIDEOMEMORY;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new VolumeTexture(D3DVOLUME_DESC{format, D3DRTYPE_VOLUMETEXTURE, usage, pool, width, height, depth}, info);
    return S_OK;
  }
  HRESULT UpdateTexture(IDirect3DVolumeTexture9* source, IDirect3DVolumeTexture9* destination) override {
    SendQueuedDraws();
    auto* s = static_cast<VolumeTexture*>(source);
    auto* d = static_cast<VolumeTexture*>(destination);
    if (s == nullptr || d == nullptr || s->locked_ || s->desc_.pool != D3DPOOL_SYSTEMMEM ||
        d->desc_.pool != D3DPOOL_DEFAULT || s->desc_.format != d->desc_.format || s->desc_.width != d->desc_.width ||
        s->desc_.height != d->desc_.height || s->desc_.depth != d->desc_.depth)
      return D3DERR_INVALIDCALL;
    d->Write(s->memory_.data());
    return S_OK;
  }
  // Dialog boxes show over the device's frames: the presentation never takes the display for
  // itself (full screen is a window over the desktop's own mode), so either mode asked for is
  // in force as it is; the device keeps the one asked for last.
  HRESULT SetDialogBoxMode(BOOL enable) override {
    dialog_box_mode_ = enable != 0;
    return S_OK;
  }
  bool dialog_box_mode() const { return dialog_box_mode_; }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT SetTextureStageState(DWORD stage, DWORD state, DWORD value) override {
    if (stage >= static_cast<DWORD>(kDrawStages) || state >= kStageStates || !StageStateTaken(state, value))
      return D3DERR_INVALIDCALL;
    if (stage_states_[stage][state] != value) SendQueuedDraws();
    stage_states_[stage][state] = value;
    return S_OK;
  }
  HRESULT GetTextureStageState(DWORD stage, DWORD state, DWORD* value) override {
    if (stage >= static_cast<DWORD>(kDrawStages) || state >= kStageStates || value == nullptr)
      return D3DERR_INVALIDCALL;
    *value = stage_states_[stage][state];
    return S_OK;
  }
  // Samplers 0-15 of the pixel shaders and the texture stages, and the four of the vertex
  // shaders (D3DVERTEXTEXTURESAMPLER0 on).
  HRESULT SetSamplerState(DWORD sampler, DWORD state, DWORD value) override {
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || state >= kSamplerStates || !SamplerStateTaken(state, value)) return D3DERR_INVALIDCALL;
    if (sampler_states_[slot][state] != value) SendQueuedDraws();
    sampler_states_[slot][state] = value;
    return S_OK;
  }
  HRESULT GetSamplerState(DWORD sampler, DWORD state, DWORD* value) override {
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || state >= kSamplerStates || value == nullptr) return D3DERR_INVALIDCALL;
    *value = sampler_states_[slot][state];
    return S_OK;
  }
  // The FVF code and the declaration take turns: the one set last describes the vertices.
  HRESULT SetFVF(DWORD fvf) override {
    if (fvf_ != fvf || use_declaration_) SendQueuedDraws();
    fvf_ = fvf;
    use_declaration_ = false;
    return S_OK;
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override;
  // The constants are kept for the shader programs that read them.
  HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count) override {
    return Store(vertex_floats_, 256 * 4, start * 4, values, count * 4);
  }
  HRESULT SetVertexShaderConstantI(UINT start, const int* values, UINT count) override {
    return Store(vertex_ints_, 16 * 4, start * 4, values, count * 4);
  }
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count) override {
    return Store(vertex_bools_, 16, start, values, count);
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT count) override {
    return Store(pixel_floats_, 224 * 4, start * 4, values, count * 4);
  }
  HRESULT SetPixelShaderConstantI(UINT start, const int* values, UINT count) override {
    return Store(pixel_ints_, 16 * 4, start * 4, values, count * 4);
  }
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count) override {
    return Store(pixel_bools_, 16, start, values, count);
  }
  // The frames queued ahead of the display are not bounded here (a present waits as the window
  // system's buffer swap does, a headless one until its frame is drawn), so no latency can be
  // promised: refused.
  HRESULT SetMaximumFrameLatency(UINT) override { return ex_ ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL; }
  // A shader is made only from code that compiles, as the draws will compile it: code that does
  // not is refused here rather than failing every draw that binds it.
  HRESULT CreateVertexShader(const void* code, UINT size, IDirect3DVertexShader9** shader) override {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::string glsl;
    if (ShaderCodeRefused(code, size)) return D3DERR_INVALIDCALL;
    if (!ReadShaderCode(code, size, "vertex", &glsl) || !Compiles(GL_VERTEX_SHADER, glsl)) return D3DERR_INVALIDCALL;
    *shader = new VertexShader(std::move(glsl));
    return S_OK;
  }
  HRESULT CreatePixelShader(const void* code, UINT size, IDirect3DPixelShader9** shader) override {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::string glsl;
    if (ShaderCodeRefused(code, size)) return D3DERR_INVALIDCALL;
    if (!ReadShaderCode(code, size, "pixel", &glsl) ||
        !Compiles(GL_FRAGMENT_SHADER, ShaderFragmentSource(glsl, D3DCMP_ALWAYS)))
      return D3DERR_INVALIDCALL;
    *shader = new PixelShader(std::move(glsl));
    return S_OK;
  }
  static bool Compiles(GLenum kind, const std::string& source) {
    gl::MakeContextCurrent(g_session->context);
    const GLuint compiled = CompileShader(kind, source.c_str());
    if (compiled == 0) return false;
    glDeleteShader(compiled);
    return true;
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    if (vertex_shader_ != shader) SendQueuedDraws();
    return Bind(vertex_shader_, shader);
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    if (pixel_shader_ != shader) SendQueuedDraws();
    return Bind(pixel_shader_, shader);
  }
  // A declaration describes the vertices of draws with a bound vertex shader (see
  // IDirect3DVertexDeclaration9); elements of unknown type or usage are refused.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override {
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (int i = 0; elements[i].stream != 0xFF; ++i) {
      if (i >= 64 || ElementBytes(elements[i].type) == 0 || ElementInputName(elements[i]).empty())
        return D3DERR_INVALIDCALL;
      list.push_back(elements[i]);
    }
    *declaration = new VertexDeclaration(std::move(list));
    return S_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    SendQueuedDraws();
    use_declaration_ = declaration != nullptr;
    return Bind(declaration_, declaration);
  }
  // Lights, the material and the transforms: untransformed vertices are drawn through them.
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
    if (light == nullptr || light->type < D3DLIGHT_POINT || light->type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    if (light->type != D3DLIGHT_DIRECTIONAL) {
      // A light at a place must weaken with distance by some measure, and reach somewhere.
      if (light->attenuation0 < 0.0f || light->attenuation1 < 0.0f || light->attenuation2 < 0.0f ||
          light->attenuation0 + light->attenuation1 + light->attenuation2 <= 0.0f || !(light->range >= 0.0f))
        return D3DERR_INVALIDCALL;
      if (light->type == D3DLIGHT_SPOT && !(light->theta >= 0.0f && light->theta <= light->phi && light->phi <= 3.1415927f))
        return D3DERR_INVALIDCALL;
    }
    SendQueuedDraws();
    lights_[index] = *light;
    return S_OK;
  }
  // A light never set is none of the device's.
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
    const auto found = lights_.find(index);
    if (light == nullptr || found == lights_.end()) return D3DERR_INVALIDCALL;
    *light = found->second;
    return S_OK;
  }
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
    if (enable == nullptr || lights_.find(index) == lights_.end()) return D3DERR_INVALIDCALL;
    const auto on = lights_on_.find(index);
    *enable = on != lights_on_.end() && on->second ? 1 : 0;
    return S_OK;
  }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    // No more lights are on at once than a draw takes.
    if (enable != 0 && !lights_on_[index] && EnabledLights() >= kFixedLights) return D3DERR_INVALIDCALL;
    SendQueuedDraws();
    if (enable != 0) lights_.emplace(index, D3DLIGHT9{D3DLIGHT_DIRECTIONAL, {1, 1, 1, 0}, {}, {}, {}, {0, 0, 1}, 0, 0, 0, 0, 0, 0, 0});
    lights_on_[index] = enable != 0;
    return S_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override {
    if (material == nullptr) return D3DERR_INVALIDCALL;
    SendQueuedDraws();
    material_ = *material;
    return S_OK;
  }
  HRESULT GetMaterial(D3DMATERIAL9* material) override {
    if (material == nullptr) return D3DERR_INVALIDCALL;
    *material = material_;
    return S_OK;
  }
  // The view, the projection, the first world matrix and the texture transforms of the stages.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    const bool texture = state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + static_cast<DWORD>(kDrawStages);
    if (state != D3DTS_VIEW && state != D3DTS_PROJECTION && state != D3DTS_WORLD && !texture)
      return D3DERR_INVALIDCALL;
    SendQueuedDraws();
    transforms_[state] = *matrix;
    return S_OK;
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
    const bool texture = state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + static_cast<DWORD>(kDrawStages);
    if (matrix == nullptr || (state != D3DTS_VIEW && state != D3DTS_PROJECTION && state != D3DTS_WORLD && !texture))
      return D3DERR_INVALIDCALL;
    *matrix = TransformOf(state);
    return S_OK;
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer) override {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new VertexBuffer(length, 0);
    return S_OK;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer) override {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
      return D3DERR_INVALIDCALL;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new IndexBuffer(length, format);
    return S_OK;
  }
  // Stream 0 feeds the draws. The other streams are bound and kept as the interface keeps them,
  // but a declaration whose elements read one of them is refused at the draw.
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
    if (stream >= kStreams) return D3DERR_INVALIDCALL;
    if (stream != 0) return Bind(other_streams_[stream - 1], buffer);
    if (buffer != nullptr) buffer->AddRef();
    if (stream_ != nullptr) stream_->Release();
    stream_ = static_cast<VertexBuffer*>(buffer);
    stream_offset_ = offset;
    stream_stride_ = stride;
    return S_OK;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
    if (buffer != nullptr) buffer->AddRef();
    if (indices_ != nullptr) indices_->Release();
    indices_ = static_cast<IndexBuffer*>(buffer);
    return S_OK;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base_vertex, UINT min_index, UINT vertex_count,
                               UINT start_index, UINT primitive_count) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT vertex_count, UINT primitive_count,
                                 const void* indices, D3DFORMAT index_format, const void* vertices,
                                 UINT stride) override;

 private:
  static RECT Whole(const Surface* s) {
    return {0, 0, static_cast<int32_t>(s->desc_.width), static_cast<int32_t>(s->desc_.height)};
  }
  static bool Inside(const RECT& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<int32_t>(s->desc_.width) && r.bottom <= static_cast<int32_t>(s->desc_.height);
  }
  // The copies StretchRect makes where a surface of several samples a pixel takes part: from
  // one to a surface of one sample (resolved) or of as many samples, of the same format and
  // rectangle for rectangle; from a colour surface of one sample into one of several (drawn,
  // stretched as asked); a colour rectangle of several samples into one of another size
  // (resolved at its own size, then drawn stretched as asked). A depth surface of one sample
  // does not go into one of several.
  HRESULT StretchSamples(Surface* s, const RECT& sr, Surface* d, const RECT& dr, D3DTEXTUREFILTERTYPE filter) {
    const bool same_size = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    if (!s->multisampled()) {
      if (s->info_->depth || s->renderbuffer_) return D3DERR_INVALIDCALL;
      DrawSurfaceCopy(s, sr, d, dr, filter == D3DTEXF_LINEAR);
      return S_OK;
    }
    if (!same_size && !s->info_->depth) {
      D3DSURFACE_DESC one = s->desc_;
      one.multisample_type = D3DMULTISAMPLE_NONE;
      one.width = static_cast<UINT>(sr.right - sr.left);
      one.height = static_cast<UINT>(sr.bottom - sr.top);
      auto* resolved = new PlainSurface(one, s->info_, false);
      const RECT whole{0, 0, static_cast<int32_t>(one.width), static_cast<int32_t>(one.height)};
      BlitSurface(s, sr, resolved, whole, false);
      DrawSurfaceCopy(resolved, whole, d, dr, filter == D3DTEXF_LINEAR);
      resolved->Release();
      return S_OK;
    }
    if (!same_size || s->info_->internal != d->info_->internal ||
        (d->multisampled() && d->samples_ != s->samples_))
      return D3DERR_INVALIDCALL;
    BlitSurface(s, sr, d, dr, false);
    return S_OK;
  }
  // StretchRect where a surface of a block format takes part: the blocks copied as they are,
  // between surfaces of one format, rectangle for rectangle of one size, on block edges.
  static HRESULT CopyBlocks(Surface* s, const RECT& sr, Surface* d, const RECT& dr) {
    const UINT w = static_cast<UINT>(sr.right - sr.left), h = static_cast<UINT>(sr.bottom - sr.top);
    if (s->desc_.format != d->desc_.format || static_cast<UINT>(dr.right - dr.left) != w ||
        static_cast<UINT>(dr.bottom - dr.top) != h || !OnBlocks(s->info_, sr, s->desc_.width, s->desc_.height) ||
        !OnBlocks(d->info_, dr, d->desc_.width, d->desc_.height))
      return D3DERR_INVALIDCALL;
    std::vector<uint8_t> blocks(SurfaceBytes(s->info_, w, h));
    const int pitch = static_cast<int>(RowBytes(s->info_, w));
    s->Read(sr, blocks.data(), pitch);
    d->Write(dr, blocks.data(), pitch);
    return S_OK;
  }
  // Copies rectangle `sr` of `s` into rectangle `dr` of `d` (colour or depth, as `s` holds) with
  // one framebuffer blit; a colour copy that is stretched filters linearly with `linear`.
  static void BlitSurface(Surface* s, const RECT& sr, Surface* d, const RECT& dr, bool linear) {
    gl::MakeContextCurrent(g_session->context);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_session->read_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_session->copy_framebuffer);
    const bool depth = s->info_->depth;
    Surface::Attach(GL_READ_FRAMEBUFFER, s, depth);
    Surface::Attach(GL_DRAW_FRAMEBUFFER, d, depth);
    if (!depth) {
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, linear && !depth ? GL_LINEAR : GL_NEAREST);
    Surface::Attach(GL_READ_FRAMEBUFFER, nullptr, depth);
    Surface::Attach(GL_DRAW_FRAMEBUFFER, nullptr, depth);
  }
  HRESULT MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                      D3DMULTISAMPLE_TYPE multisample, bool lockable, IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = Find(format);
    if (info == nullptr || width == 0 || height == 0 || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM))
      return D3DERR_INVALIDCALL;
    // Blocks make plain surfaces only: no render target or depth surface holds them.
    if (info->block != 0 && (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) return D3DERR_INVALIDCALL;
    // Several samples a pixel: render targets and depth surfaces of a count the device offers,
    // never lockable.
    if (multisample != D3DMULTISAMPLE_NONE &&
        (!MultisampleOffered(multisample) || pool != D3DPOOL_DEFAULT || lockable ||
         (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) == 0))
      return D3DERR_INVALIDCALL;
    const gl::ContextLimits& limits = gl::GetContextLimits(g_session->context);
    if (pool == D3DPOOL_DEFAULT && (width > static_cast<UINT>(limits.max_texture_size) ||
                                    height > static_cast<UINT>(limits.max_texture_size)))
      return D3DERR_OUTOFVIDEOMEMORY;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, multisample, 0, width, height};
    *surface = new PlainSurface(desc, info, lockable);
    return S_OK;
  }

  template <class Shader, class Interface>
  static HRESULT Bind(Shader*& slot, Interface* shader) {
    auto* s = static_cast<Shader*>(shader);
    if (s != nullptr) s->AddRef();
    if (slot != nullptr) slot->Release();
    slot = s;
    return S_OK;
  }

  template <class Value>
  HRESULT Store(Value* into, UINT size, UINT start, const Value* values, UINT count) {
    if (values == nullptr || start > size || count > size - start) return D3DERR_INVALIDCALL;
    if (!std::equal(values, values + count, into + start)) SendQueuedDraws();
    std::copy(values, values + count, into + start);
    return S_OK;
  }

  static constexpr DWORD kRenderStates = 256, kStageStates = 33, kSamplerStates = 14;
  // The inputs of a declared draw's program from the vertex buffer bound to the vertex array.
  void DeclaredInputs(GLuint program, UINT stride, size_t base = 0);
  // The inputs of a draw's program from FVF vertices in the vertex buffer.
  void FormatInputs(const VertexLayout& layout, UINT stride, size_t base);
  // The fixed-function state of a draw as its programs see it: the vertex part unless a vertex
  // shader is bound, the stages unless a pixel shader is.
  FixedFunctionKey FixedKey(const VertexLayout& layout, bool vertex_shader, bool pixel_shader) const;
  const D3DMATRIX& TransformOf(DWORD state) const {
    static const D3DMATRIX kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const auto found = transforms_.find(state);
    return found != transforms_.end() ? found->second : kIdentity;
  }
  // The fixed-function state's values into the program's uniforms.
  void FixedUniforms(const Session::Program& record) const;
  const Session::Program* ProgramOf(const VertexLayout& layout, bool declared, bool several);
  // What draws reach: the viewport, cut by the scissor rectangle when it is on.
  RECT ClipRect() const;
  // Writes vertices into the vertex buffer (`packed`: right after the last ones, false when they
  // do not fit there); their offset in `base`.
  bool StreamVertices(const void* vertices, size_t bytes, bool packed, size_t* base);
  // Adds a draw to the queue when it follows the queue's draws in everything but the texture of
  // stage 0 (and the queue holds that texture or room for it).
  bool JoinQueue(const Session::Program* record, UINT stride, GLenum mode, const void* vertices, size_t bytes, UINT n);
  // Draws n vertices from `base` of the vertex buffer with the device's state, stage 0 reading
  // stage0[0] (and further textures on the units from kSeveralTexturesFirstUnit, the vertices'
  // units in `unit_location`, when there are several).
  void Issue(const Session::Program& record, const VertexLayout& layout, bool declared, UINT stride, size_t base,
             UINT n, GLenum mode, Texture* const* stage0, size_t stage0_count, GLint unit_location);
  // Draws one after another with the same state but for the texture of stage 0, their vertices
  // one after another in the vertex buffer; up to kSeveralTextures textures stand in stage 0.
  struct Queue {
    bool active = false;
    const Session::Program* record = nullptr;
    VertexLayout layout{};
    GLenum mode = GL_TRIANGLES;
    UINT stride = 0;
    size_t base = 0;
    UINT vertices = 0;
    std::vector<Texture*> textures;  // held while queued
    std::vector<uint8_t> units;      // one for each vertex
  } queue_;
  // Lets go of what a draw bound.
  void FinishDraw();
  // The depth surface set is at least the size of the target and has as many samples a pixel.
  bool DepthCovers(const Surface* target) const {
    return depth_ != nullptr && target != nullptr && depth_->desc_.width >= target->desc_.width &&
           depth_->desc_.height >= target->desc_.height && depth_->samples_ == target->samples_;
  }
  // Makes the colour attachments of the draw framebuffer (bound as the draw framebuffer) render
  // target 0 (nothing with `none`) and, with `all`, the further ones, and nothing in the other
  // slots (no surface stays attached that a draw may read); the attachments, one bit each.
  unsigned AttachTargets(bool all, bool none = false) {
    unsigned bound = 0;
    Surface::AttachToDrawSlot(0, none ? nullptr : target_);
    if (!none && target_ != nullptr) bound |= 1u;
    for (int i = 1; i < kTargetSlots; ++i) {
      Surface* t = all ? extra_targets_[i - 1] : nullptr;
      Surface::AttachToDrawSlot(i, t);
      if (t != nullptr) bound |= 1u << i;
    }
    return bound;
  }
  // Draws (or clears) into the attachments of `bound`, or the first alone (into none when
  // `bound` is 0).
  static void DrawTo(unsigned bound, bool all) {
    GLenum buffers[kTargetSlots];
    int count = 0;
    unsigned on_bits = 0;
    for (int i = 0; i < kTargetSlots; ++i) {
      const bool on = (bound & (1u << i)) != 0 && (all || i == 0);
      buffers[i] = on ? static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
      if (on) count = i + 1, on_bits |= 1u << i;
    }
    if (g_session->draw_buffers == on_bits) return;
    glDrawBuffers(std::max(count, 1), buffers);
    g_session->draw_buffers = on_bits;
  }
  static int SamplerSlot(DWORD sampler) {
    if (sampler < static_cast<DWORD>(kPixelSamplers)) return static_cast<int>(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kVertexSamplers)
      return kPixelSamplers + static_cast<int>(sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
  }
  int EnabledLights() const {
    int count = 0;
    for (const auto& entry : lights_on_) count += entry.second ? 1 : 0;
    return count;
  }
  static bool RenderStateTaken(DWORD state, DWORD value) {
    switch (state) {
      case D3DRS_ZENABLE: case D3DRS_ZWRITEENABLE: case D3DRS_ALPHATESTENABLE: case D3DRS_ALPHABLENDENABLE:
      case D3DRS_FOGENABLE: case D3DRS_SPECULARENABLE: case D3DRS_RANGEFOGENABLE: case D3DRS_LIGHTING:
      case D3DRS_COLORVERTEX: case D3DRS_LOCALVIEWER: case D3DRS_NORMALIZENORMALS: case D3DRS_SCISSORTESTENABLE:
      case D3DRS_SEPARATEALPHABLENDENABLE:
        return value <= 1;
      case D3DRS_DITHERENABLE: return value == 0;  // no dithering here
      // Primitives are clipped either way: off only promises that nothing lies outside.
      case D3DRS_CLIPPING:
      case D3DRS_MULTISAMPLEANTIALIAS:
        return value <= 1;
      // Lines end by the rasteriser's own rule, which the back end's start measures: the value
      // a new device holds, and no other.
      case D3DRS_LASTPIXEL: return value == 1;
      // Red, green, blue and alpha (bits 0 to 3) written or kept, for each render target.
      case D3DRS_COLORWRITEENABLE: case D3DRS_COLORWRITEENABLE1: case D3DRS_COLORWRITEENABLE2:
      case D3DRS_COLORWRITEENABLE3:
        return value <= 0xF;
      case D3DRS_FILLMODE: return value >= D3DFILL_POINT && value <= D3DFILL_SOLID;
      case D3DRS_SHADEMODE: return value == D3DSHADE_FLAT || value == D3DSHADE_GOURAUD;
      // The blend factors, the constant blend factor's among them; the two that set both factors
      // at once stand for the source's factor only.
      case D3DRS_SRCBLEND: case D3DRS_SRCBLENDALPHA:
        return value >= D3DBLEND_ZERO && value <= D3DBLEND_INVBLENDFACTOR;
      case D3DRS_DESTBLEND: case D3DRS_DESTBLENDALPHA:
        return value >= D3DBLEND_ZERO && value <= D3DBLEND_INVBLENDFACTOR && value != D3DBLEND_BOTHSRCALPHA &&
               value != D3DBLEND_BOTHINVSRCALPHA;
      case D3DRS_CULLMODE: return value >= D3DCULL_NONE && value <= D3DCULL_CCW;
      case D3DRS_ZFUNC: case D3DRS_ALPHAFUNC: return value >= D3DCMP_NEVER && value <= D3DCMP_ALWAYS;
      case D3DRS_ALPHAREF: return value <= 0xFF;
      case D3DRS_FOGTABLEMODE: case D3DRS_FOGVERTEXMODE: return value <= D3DFOG_LINEAR;
      case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_SPECULARMATERIALSOURCE: case D3DRS_AMBIENTMATERIALSOURCE:
      case D3DRS_EMISSIVEMATERIALSOURCE:
        return value <= D3DMCS_COLOR2;
      case D3DRS_BLENDOP: case D3DRS_BLENDOPALPHA: return value >= D3DBLENDOP_ADD && value <= D3DBLENDOP_MAX;
      case D3DRS_FOGCOLOR: case D3DRS_TEXTUREFACTOR: case D3DRS_AMBIENT: case D3DRS_FOGSTART: case D3DRS_FOGEND:
      case D3DRS_FOGDENSITY: case D3DRS_DEPTHBIAS: case D3DRS_BLENDFACTOR: case D3DRS_MULTISAMPLEMASK:
        return true;
      default: return false;
    }
  }
  static bool StageStateTaken(DWORD state, DWORD value) {
    switch (state) {
      case D3DTSS_COLOROP: case D3DTSS_ALPHAOP: return FixedOperationSupported(value);
      case D3DTSS_COLORARG0: case D3DTSS_COLORARG1: case D3DTSS_COLORARG2: case D3DTSS_ALPHAARG0:
      case D3DTSS_ALPHAARG1: case D3DTSS_ALPHAARG2:
        return FixedArgumentSupported(value);
      // Coordinates come from the vertices' own sets: no generation.
      case D3DTSS_TEXCOORDINDEX: return (value & D3DTSS_TCI_MASK) == 0 && value < static_cast<DWORD>(kFixedCoordinateSets);
      case D3DTSS_TEXTURETRANSFORMFLAGS: return (value & ~(D3DTTFF_PROJECTED | 0xFFu)) == 0 && (value & 0xFF) <= D3DTTFF_COUNT4;
      case D3DTSS_RESULTARG: return value == D3DTA_CURRENT || value == D3DTA_TEMP;
      // Bump mapping and the stage constant are not carried out: only the value a new device
      // holds.
      case D3DTSS_BUMPENVMAT00: case D3DTSS_BUMPENVMAT00 + 1: case D3DTSS_BUMPENVMAT00 + 2: case D3DTSS_BUMPENVMAT11:
      case D3DTSS_BUMPENVLSCALE: case D3DTSS_BUMPENVLOFFSET: case D3DTSS_CONSTANT:
        return value == 0;
      default: return false;
    }
  }
  bool SamplerStateTaken(DWORD state, DWORD value) const {
    switch (state) {
      case D3DSAMP_ADDRESSU: case D3DSAMP_ADDRESSV: case D3DSAMP_ADDRESSW:
        return (value >= D3DTADDRESS_WRAP && value <= D3DTADDRESS_BORDER) ||
               (value == D3DTADDRESS_MIRRORONCE && (CapsOfContext().texture_address_caps & D3DPTADDRESSCAPS_MIRRORONCE) != 0);
      case D3DSAMP_MAGFILTER: case D3DSAMP_MINFILTER: return value >= D3DTEXF_POINT && value <= D3DTEXF_ANISOTROPIC;
      // No level choice, the nearest level, or the two nearest blended.
      case D3DSAMP_MIPFILTER: return value <= D3DTEXF_LINEAR;
      case D3DSAMP_BORDERCOLOR: case D3DSAMP_MIPMAPLODBIAS: case D3DSAMP_MAXMIPLEVEL: return true;
      case D3DSAMP_MAXANISOTROPY: return value >= 1 && value <= CapsOfContext().max_anisotropy;
      case D3DSAMP_SRGBTEXTURE: case D3DSAMP_ELEMENTINDEX: case D3DSAMP_DMAPOFFSET: return value == 0;
      default: return false;
    }
  }
  // The device's states as a new device starts them.
  void DefaultStates() {
    std::copy(std::begin(NewDeviceRenderStates().value), std::end(NewDeviceRenderStates().value), render_states_);
    for (int i = 0; i < kAllSamplers; ++i) {
      sampler_states_[i][D3DSAMP_ADDRESSU] = sampler_states_[i][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
      sampler_states_[i][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
      sampler_states_[i][D3DSAMP_MAGFILTER] = sampler_states_[i][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
      sampler_states_[i][D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (DWORD i = 0; i < static_cast<DWORD>(kDrawStages); ++i) {
      stage_states_[i][D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      stage_states_[i][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
      stage_states_[i][D3DTSS_COLORARG2] = D3DTA_CURRENT;
      stage_states_[i][D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      stage_states_[i][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      stage_states_[i][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      stage_states_[i][D3DTSS_COLORARG0] = stage_states_[i][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
      stage_states_[i][D3DTSS_RESULTARG] = D3DTA_CURRENT;
      stage_states_[i][D3DTSS_TEXCOORDINDEX] = i;
    }
    material_ = D3DMATERIAL9{};
  }

  bool ex_;
  bool lost_ = false;
  bool in_scene_ = false;
  bool dialog_box_mode_ = false;
  VertexBuffer* stream_ = nullptr;
  UINT stream_offset_ = 0, stream_stride_ = 0;
  static constexpr UINT kStreams = 16;
  VertexBuffer* other_streams_[kStreams - 1] = {};
  IndexBuffer* indices_ = nullptr;
  DWORD render_states_[kRenderStates] = {};
  DWORD stage_states_[kDrawStages][kStageStates] = {};
  DWORD sampler_states_[kAllSamplers][kSamplerStates] = {};
  // What each stage holds: a plain texture or a volume texture (one of them at most); and what
  // each vertex shader sampler holds.
  Texture* textures_[kPixelSamplers] = {};
  VolumeTexture* volumes_[kPixelSamplers] = {};
  Texture* vertex_textures_[kVertexSamplers] = {};
  // Render targets 1 to 7.
  Surface* extra_targets_[kTargetSlots - 1] = {};
  // The setting of the last draw and its program.
  FixedFunctionKey last_key_{};
  uint64_t last_shaders_[3] = {};
  const Session::Program* last_program_ = nullptr;
  DWORD fvf_ = 0;
  bool use_declaration_ = false;
  SwapChain* swap_chain_ = nullptr;
  Surface* target_ = nullptr;
  Surface* depth_ = nullptr;
  D3DVIEWPORT9 viewport_{};
  RECT scissor_{};
  VertexShader* vertex_shader_ = nullptr;
  VertexDeclaration* declaration_ = nullptr;
  PixelShader* pixel_shader_ = nullptr;
  std::map<DWORD, D3DLIGHT9> lights_;
  std::map<DWORD, bool> lights_on_;
  D3DMATERIAL9 material_{};
  std::map<DWORD, D3DMATRIX> transforms_;
  float vertex_floats_[256 * 4] = {};
  int vertex_ints_[16 * 4] = {};
  BOOL vertex_bools_[16] = {};
  float pixel_floats_[224 * 4] = {};
  int pixel_ints_[16 * 4] = {};
  BOOL pixel_bools_[16] = {};
};

HRESULT SwapChain::Present(const RECT* source, const RECT* destination, uintptr_t window, const void*, DWORD) {
  if (device_->lost()) return D3DERR_DEVICELOST;
  device_->SendQueuedDraws();
  gl::Context* context = g_session->context;
  const uintptr_t target = window != 0 ? window : parameters_.device_window;
  int width = 0, height = 0;
  if (gl::GetWindowImageSize(context, target, &width, &height) != 0) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& b = back_buffer_->desc_;
  const RECT sr = source != nullptr ? *source : RECT{0, 0, static_cast<int32_t>(b.width), static_cast<int32_t>(b.height)};
  const RECT dr = destination != nullptr ? *destination : RECT{0, 0, width, height};
  gl::MakeContextCurrent(context);
  PlainSurface* shown_surface = back_buffer_;
  if (back_buffer_->multisampled()) {
    if (resolved_ == nullptr) {
      D3DSURFACE_DESC one = b;
      one.multisample_type = D3DMULTISAMPLE_NONE;
      resolved_ = new PlainSurface(one, back_buffer_->info_, false);
    }
    const RECT whole{0, 0, static_cast<int32_t>(b.width), static_cast<int32_t>(b.height)};
    Device::BlitSurface(back_buffer_, whole, resolved_, whole, false);
    gl::MakeContextCurrent(context);
    shown_surface = resolved_;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_session->read_framebuffer);
  Surface::Attach(GL_READ_FRAMEBUFFER, shown_surface, false);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Only the destination rectangle of the window changes; the rest keeps what it showed.
  const gl::WindowImageSource picture{shown_surface->name_, static_cast<int>(b.width), static_cast<int>(b.height)};
  const int shown = gl::PresentToWindowImage(
      context, target, picture, {sr.left, sr.top, sr.right, sr.bottom}, {dr.left, dr.top, dr.right, dr.bottom},
      g_present_filter == D3DTEXF_LINEAR ? 1 : 0,
      parameters_.presentation_interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  gl::MakeContextCurrent(context);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_session->read_framebuffer);
  Surface::Attach(GL_READ_FRAMEBUFFER, nullptr, false);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Nothing shows a headless window: the frame is finished all the same.
  if (gl::IsHeadlessContext(context) != 0) glFinish();
  return shown == 0 ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  // A vertex shader's samplers read plain textures.
  if (stage >= D3DVERTEXTEXTURESAMPLER0 && stage < D3DVERTEXTEXTURESAMPLER0 + kVertexSamplers) {
    Texture* t = nullptr;
    if (texture != nullptr) {
      if (texture->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
      t = static_cast<Texture*>(texture);
      if (t->level()->desc_.pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
      t->AddRef();
    }
    Texture*& slot = vertex_textures_[stage - D3DVERTEXTEXTURESAMPLER0];
    // Queued draws whose program reads the sampler go first.
    const unsigned bit = 1u << (stage - D3DVERTEXTEXTURESAMPLER0);
    if (slot != t && queue_.active && (queue_.record->vertex_samplers & bit) != 0) SendQueuedDraws();
    if (slot != nullptr) slot->Release();
    slot = t;
    return S_OK;
  }
  if (stage >= kPixelSamplers) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  VolumeTexture* v = nullptr;
  if (texture != nullptr) {
    switch (texture->GetType()) {
      case D3DRTYPE_TEXTURE:
        t = static_cast<Texture*>(texture);
        if (t->level()->desc_.pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
        break;
      case D3DRTYPE_VOLUMETEXTURE:
        v = static_cast<VolumeTexture*>(texture);
        if (v->desc_.pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
        break;
      default: return D3DERR_INVALIDCALL;
    }
    texture->AddRef();
  }
  // Queued draws keep their own texture of stage 0; any other texture they read goes first.
  if (volumes_[stage] != v || (stage != 0 && textures_[stage] != t)) SendQueuedDraws();
  if (textures_[stage] != nullptr) textures_[stage]->Release();
  if (volumes_[stage] != nullptr) volumes_[stage]->Release();
  textures_[stage] = t;
  volumes_[stage] = v;
  return S_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base_vertex, UINT min_index, UINT vertex_count,
                                     UINT start_index, UINT primitive_count) {
  if (stream_ == nullptr || indices_ == nullptr || stream_stride_ == 0 || primitive_count == 0)
    return D3DERR_INVALIDCALL;
  const uint64_t n = VerticesOf(type, primitive_count);
  if (n == 0) return D3DERR_INVALIDCALL;
  const UINT index_size = indices_->extra == static_cast<DWORD>(D3DFMT_INDEX32) ? 4 : 2;
  if ((start_index + n) * index_size > indices_->bytes.size()) return D3DERR_INVALIDCALL;
  // Every vertex the indices name is gathered; one outside the stated range or the buffer
  // refuses the draw, so nothing is read past the vertex buffer.
  std::vector<uint8_t> gathered(static_cast<size_t>(n) * stream_stride_);
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t index = 0;
    std::memcpy(&index, indices_->bytes.data() + (start_index + i) * index_size, index_size);
    if (index < min_index || index - min_index >= vertex_count) return D3DERR_INVALIDCALL;
    const int64_t vertex = static_cast<int64_t>(base_vertex) + index;
    const uint64_t at = stream_offset_ + static_cast<uint64_t>(vertex) * stream_stride_;
    if (vertex < 0 || at + stream_stride_ > stream_->bytes.size()) return D3DERR_INVALIDCALL;
    std::memcpy(gathered.data() + i * stream_stride_, stream_->bytes.data() + at, stream_stride_);
  }
  return DrawPrimitiveUP(type, primitive_count, gathered.data(), stream_stride_);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT vertex_count, UINT primitive_count,
                                       const void* indices, D3DFORMAT index_format, const void* vertices,
                                       UINT stride) {
  if (indices == nullptr || vertices == nullptr || stride == 0 || primitive_count == 0) return D3DERR_INVALIDCALL;
  if (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  const uint64_t n = VerticesOf(type, primitive_count);
  if (n == 0) return D3DERR_INVALIDCALL;
  const UINT index_size = index_format == D3DFMT_INDEX32 ? 4 : 2;
  // The vertices the indices name are gathered in order; an index outside the stated range
  // refuses the draw, so nothing is read past what the caller said it holds.
  std::vector<uint8_t> gathered(static_cast<size_t>(n) * stride);
  const auto* from = static_cast<const uint8_t*>(vertices);
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t index = 0;
    std::memcpy(&index, static_cast<const uint8_t*>(indices) + i * index_size, index_size);
    if (index < min_index || index - min_index >= vertex_count) return D3DERR_INVALIDCALL;
    std::memcpy(gathered.data() + i * stride, from + static_cast<size_t>(index) * stride, stride);
  }
  return DrawPrimitiveUP(type, primitive_count, gathered.data(), stride);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
  if (vertices == nullptr || count == 0 || target_ == nullptr) return D3DERR_INVALIDCALL;
  // Vertices described by a declaration need a vertex shader; otherwise the FVF code describes
  // them, pre-transformed or to be taken through the transforms.
  const bool declared = use_declaration_ && declaration_ != nullptr;
  VertexLayout layout;
  if (declared) {
    if (vertex_shader_ == nullptr) return D3DERR_INVALIDCALL;
    for (const D3DVERTEXELEMENT9& e : declaration_->elements())
      if (e.stream != 0 || e.offset + ElementBytes(e.type) > stride) return D3DERR_INVALIDCALL;
  } else if (!ReadVertexFormat(fvf_, &layout) || stride < layout.size) {
    return D3DERR_INVALIDCALL;
  }
  UINT n = 0;
  GLenum mode = GL_TRIANGLES;
  switch (type) {
    case D3DPT_POINTLIST: n = count, mode = GL_POINTS; break;
    case D3DPT_LINELIST: n = 2 * count, mode = GL_LINES; break;
    case D3DPT_LINESTRIP: n = count + 1, mode = GL_LINE_STRIP; break;
    case D3DPT_TRIANGLELIST: n = 3 * count, mode = GL_TRIANGLES; break;
    case D3DPT_TRIANGLESTRIP: n = count + 2, mode = GL_TRIANGLE_STRIP; break;
    case D3DPT_TRIANGLEFAN: n = count + 2, mode = GL_TRIANGLE_FAN; break;
    default: return D3DERR_INVALIDCALL;
  }
  gl::MakeContextCurrent(g_session->context);
  const Session::Program* record = ProgramOf(layout, declared, false);
  if (record == nullptr) return D3DERR_NOTAVAILABLE;
  // Drawing reaches the viewport, and the scissor rectangle when it is switched on: nothing
  // outside it.
  if (ClipRect().left >= ClipRect().right || ClipRect().top >= ClipRect().bottom) return S_OK;
  const size_t bytes = static_cast<size_t>(n) * stride;
  // Lists of points, lines or triangles of FVF vertices queue, to be drawn at once with the
  // draws after them that read another texture of stage 0 alone.
  const bool list = mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES;
  if (list && !declared && volumes_[0] == nullptr) {
    if (JoinQueue(record, stride, mode, vertices, bytes, n)) return S_OK;
    SendQueuedDraws();
    size_t base = 0;
    if (!StreamVertices(vertices, bytes, false, &base)) return D3DERR_INVALIDCALL;
    queue_.active = true;
    queue_.record = record;
    queue_.layout = layout;
    queue_.mode = mode;
    queue_.stride = stride;
    queue_.base = base;
    queue_.vertices = n;
    if (textures_[0] != nullptr) textures_[0]->AddRef();
    queue_.textures.assign(1, textures_[0]);
    queue_.units.assign(n, 0);
    return S_OK;
  }
  SendQueuedDraws();
  size_t base = 0;
  if (!StreamVertices(vertices, bytes, false, &base)) return D3DERR_INVALIDCALL;
  Texture* const stage0 = textures_[0];
  Issue(*record, layout, declared, stride, base, n, mode, &stage0, 1, -1);
  return S_OK;
}

// The program of a draw: the bound shaders, and the fixed-function pipeline written out for the
// state in place of those not bound; in the form that reads stage 0 from several textures when
// asked (null when there is none). Flat shading holds the colours of a primitive's first
// vertex, the shaders' colour interpolants too.
const Session::Program* Device::ProgramOf(const VertexLayout& layout, bool declared, bool several) {
  Session& s = *g_session;
  const bool fixed_vertex = !declared && vertex_shader_ == nullptr;
  const bool fixed_pixel = pixel_shader_ == nullptr;
  const FixedFunctionKey key = FixedKey(layout, !fixed_vertex, !fixed_pixel);
  const uint64_t shaders[3] = {fixed_vertex ? 0 : vertex_shader_->serial(), declared ? 1u : 0u,
                               fixed_pixel ? 0 : pixel_shader_->serial()};
  // Draws one after another mostly share their setting: the last one's program serves again.
  const bool same = !several && last_program_ != nullptr && std::memcmp(&last_key_, &key, sizeof key) == 0 &&
                    std::memcmp(last_shaders_, shaders, sizeof shaders) == 0;
  if (same) return last_program_;
  std::string setting(reinterpret_cast<const char*>(&key), sizeof key);
  setting.append(reinterpret_cast<const char*>(shaders), sizeof shaders);
  setting += several ? '\x02' : '\x01';
  const Session::Program* record = nullptr;
  const auto found = s.programs_by_setting.find(setting);
  if (found != s.programs_by_setting.end()) {
    record = found->second;
  } else {
    const bool flat = key.flat_shading != 0;
    std::string vertex_source = fixed_vertex ? FixedVertexSource(key)
                                : declared   ? vertex_shader_->declared_glsl()
                                             : vertex_shader_->glsl();
    if (!fixed_vertex && flat) vertex_source = FlatColours(vertex_source);
    std::string fragment_source =
        fixed_pixel ? FixedFragmentSource(key) : ShaderFragmentSource(pixel_shader_->glsl(), key.alpha_func);
    if (!fixed_pixel && flat) fragment_source = FlatColours(fragment_source);
    if (several) {
      vertex_source = UnitVertexSource(vertex_source);
      fragment_source = gl::SeveralTexturesPixelSource(fragment_source, "stage_texture0");
    }
    // A setting without a program is remembered as such.
    record = fragment_source.empty() ? nullptr : ProgramFor(vertex_source, fragment_source);
    s.programs_by_setting.emplace(std::move(setting), record);
  }
  if (record != nullptr && !several) {
    last_key_ = key;
    std::memcpy(last_shaders_, shaders, sizeof shaders);
    last_program_ = record;
  }
  return record;
}

RECT Device::ClipRect() const {
  RECT clip{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
            static_cast<int32_t>(viewport_.x + viewport_.width), static_cast<int32_t>(viewport_.y + viewport_.height)};
  if (render_states_[D3DRS_SCISSORTESTENABLE] != 0) {
    clip.left = std::max(clip.left, scissor_.left), clip.top = std::max(clip.top, scissor_.top);
    clip.right = std::min(clip.right, scissor_.right), clip.bottom = std::min(clip.bottom, scissor_.bottom);
  }
  return clip;
}

bool Device::StreamVertices(const void* vertices, size_t bytes, bool packed, size_t* base) {
  Session& s = *g_session;
  glBindVertexArray(s.vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer);
  GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  if (packed) {
    // Right after the queue's vertices, or not at all.
    if (s.vertex_storage == 0 || s.vertex_end + bytes > s.vertex_storage) return false;
    s.vertex_offset = s.vertex_end;
  } else if (bytes > s.vertex_storage) {
    SendQueuedDraws();
    glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer);
    s.vertex_storage = std::max(kVertexStreamBytes, bytes);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.vertex_storage), nullptr, GL_STREAM_DRAW);
    s.vertex_offset = 0;
  } else if (s.vertex_offset + bytes > s.vertex_storage) {
    // Queued draws read the buffer as it is: they are drawn before it is given up.
    SendQueuedDraws();
    glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer);
    access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    s.vertex_offset = 0;
  }
  const size_t at = s.vertex_offset;
  void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), access);
  if (mapped == nullptr) return false;
  std::memcpy(mapped, vertices, bytes);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  s.vertex_end = at + bytes;
  s.vertex_offset = (s.vertex_end + 63) & ~size_t{63};
  *base = at;
  return true;
}

bool Device::JoinQueue(const Session::Program* record, UINT stride, GLenum mode, const void* vertices, size_t bytes,
                       UINT n) {
  if (!queue_.active || queue_.record != record || queue_.stride != stride || queue_.mode != mode ||
      g_session->vertex_end != queue_.base + static_cast<size_t>(queue_.vertices) * stride)
    return false;
  auto known = std::find(queue_.textures.begin(), queue_.textures.end(), textures_[0]);
  if (known == queue_.textures.end() &&
      (static_cast<int>(queue_.textures.size()) >=
           gl::SeveralTexturesLimit(g_session->context) ||
       ProgramOf(queue_.layout, false, true) == nullptr))
    return false;
  size_t base = 0;
  if (!StreamVertices(vertices, bytes, true, &base)) return false;
  if (known == queue_.textures.end()) {
    if (textures_[0] != nullptr) textures_[0]->AddRef();
    queue_.textures.push_back(textures_[0]);
    known = queue_.textures.end() - 1;
  }
  queue_.units.insert(queue_.units.end(), n, static_cast<uint8_t>(known - queue_.textures.begin()));
  queue_.vertices += n;
  return true;
}

void Device::SendQueuedDraws() {
  if (!queue_.active) return;
  queue_.active = false;
  gl::MakeContextCurrent(g_session->context);
  const bool several = queue_.textures.size() > 1;
  const Session::Program* record = several ? ProgramOf(queue_.layout, false, true) : queue_.record;
  if (record != nullptr) {
    GLint unit_location = -1;
    if (several) {
      Session& s = *g_session;
      if (s.units_buffer == 0) glGenBuffers(1, &s.units_buffer);
      glBindVertexArray(s.vertex_array);
      glBindBuffer(GL_ARRAY_BUFFER, s.units_buffer);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(queue_.units.size()), queue_.units.data(), GL_STREAM_DRAW);
      unit_location = kUnitLocation;
    }
    Issue(*record, queue_.layout, false, queue_.stride, queue_.base, queue_.vertices, queue_.mode,
          queue_.textures.data(), queue_.textures.size(), unit_location);
  }
  for (Texture* t : queue_.textures)
    if (t != nullptr) t->Release();
  queue_.textures.clear();
  queue_.units.clear();
}

void SendAllQueuedDraws() {
  for (Device* device : g_devices) device->SendQueuedDraws();
}

void Device::Issue(const Session::Program& record_ref, const VertexLayout& layout, bool declared, UINT stride,
                   size_t base, UINT n, GLenum mode, Texture* const* stage0, size_t stage0_count,
                   GLint unit_location) {
  const Session::Program* record = &record_ref;
  Session& s = *g_session;
  const bool fixed_pixel = pixel_shader_ == nullptr;
  const GLuint program = record->name;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.draw_framebuffer);
  const GLsizei width = static_cast<GLsizei>(target_->desc_.width), height = static_cast<GLsizei>(target_->desc_.height);
  // The depth test and writes need a depth surface at least the target's size.
  const bool depth = render_states_[D3DRS_ZENABLE] != 0 && DepthCovers(target_);
  // A pixel shader writes every render target bound; the texture stages write the first.
  DrawTo(AttachTargets(true), !fixed_pixel);
  Surface::AttachDepthToDraw(depth ? depth_ : nullptr);
  // The channels each render target takes (the first mask also for targets past the fourth).
  const DWORD masks[4] = {render_states_[D3DRS_COLORWRITEENABLE], render_states_[D3DRS_COLORWRITEENABLE1],
                          render_states_[D3DRS_COLORWRITEENABLE2], render_states_[D3DRS_COLORWRITEENABLE3]};
  if (std::all_of(std::begin(masks), std::end(masks), [](DWORD m) { return m == 0xF; })) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  } else {
    for (int i = 0; i < kTargetSlots; ++i) {
      const DWORD m = masks[i < 4 ? i : 0];
      glColorMaski(static_cast<GLuint>(i), (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
    s.write_masked = true;
  }
  // Multisampling off, and the samples a draw may reach.
  if (render_states_[D3DRS_MULTISAMPLEANTIALIAS] == 0) {
    glDisable(GL_MULTISAMPLE);
    s.multisample_off = true;
  }
  if (render_states_[D3DRS_MULTISAMPLEMASK] != 0xFFFFFFFFu) {
    glEnable(GL_SAMPLE_MASK);
    glSampleMaski(0, render_states_[D3DRS_MULTISAMPLEMASK]);
    s.sample_masked = true;
  }
  if (declared || layout.transformed) {
    // Clip-space vertices land in the viewport and its depth range.
    glViewport(static_cast<GLint>(viewport_.x), static_cast<GLint>(viewport_.y), static_cast<GLsizei>(viewport_.width),
               static_cast<GLsizei>(viewport_.height));
    glDepthRange(viewport_.min_z, viewport_.max_z);
  } else {
    glViewport(0, 0, width, height);
  }
  if (depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunction(render_states_[D3DRS_ZFUNC]));
    glDepthMask(render_states_[D3DRS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // The target's rows run as OpenGL's, so a face that turns clockwise on screen turns
  // counter-clockwise in OpenGL's window coordinates.
  const DWORD cull = render_states_[D3DRS_CULLMODE];
  if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  // Faces filled, outlined or as their corners; flat shading takes a primitive's first vertex.
  const DWORD fill = render_states_[D3DRS_FILLMODE];
  if (fill != D3DFILL_SOLID) {
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : GL_LINE);
    s.polygon_mode = true;
  }
  const RECT clip = ClipRect();
  glEnable(GL_SCISSOR_TEST);
  glScissor(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  if (render_states_[D3DRS_ALPHABLENDENABLE] != 0) {
    glEnable(GL_BLEND);
    const bool separate = render_states_[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    const DWORD* r = render_states_;
    // A source factor of both alphas sets the destination's factor too.
    const auto factors = [](DWORD source, DWORD destination, GLenum* from, GLenum* to) {
      *from = source == D3DBLEND_BOTHSRCALPHA      ? GL_SRC_ALPHA
              : source == D3DBLEND_BOTHINVSRCALPHA ? GL_ONE_MINUS_SRC_ALPHA
                                                   : BlendFactor(source);
      *to = source == D3DBLEND_BOTHSRCALPHA      ? GL_ONE_MINUS_SRC_ALPHA
            : source == D3DBLEND_BOTHINVSRCALPHA ? GL_SRC_ALPHA
                                                 : BlendFactor(destination);
    };
    GLenum colour_from, colour_to, alpha_from, alpha_to;
    factors(r[D3DRS_SRCBLEND], r[D3DRS_DESTBLEND], &colour_from, &colour_to);
    factors(separate ? r[D3DRS_SRCBLENDALPHA] : r[D3DRS_SRCBLEND], separate ? r[D3DRS_DESTBLENDALPHA] : r[D3DRS_DESTBLEND],
            &alpha_from, &alpha_to);
    glBlendFuncSeparate(colour_from, colour_to, alpha_from, alpha_to);
    const GLenum used[4] = {colour_from, colour_to, alpha_from, alpha_to};
    if (std::any_of(std::begin(used), std::end(used),
                    [](GLenum f) { return f == GL_CONSTANT_COLOR || f == GL_ONE_MINUS_CONSTANT_COLOR; })) {
      const DWORD factor = r[D3DRS_BLENDFACTOR];
      glBlendColor(static_cast<float>(factor >> 16 & 0xFF) / 255.0f, static_cast<float>(factor >> 8 & 0xFF) / 255.0f,
                   static_cast<float>(factor & 0xFF) / 255.0f, static_cast<float>(factor >> 24) / 255.0f);
    }
    glBlendEquationSeparate(BlendEquation(r[D3DRS_BLENDOP]), BlendEquation(separate ? r[D3DRS_BLENDOPALPHA] : r[D3DRS_BLENDOP]));
  } else {
    glDisable(GL_BLEND);
  }
  glUseProgram(program);
  glUniform2f(record->target_size, static_cast<float>(width), static_cast<float>(height));
  const bool zero_to_one = gl::GetContextLimits(s.context).clip_control != 0;
  glUniform2f(record->depth_map, zero_to_one ? 1.0f : 2.0f, zero_to_one ? 0.0f : -1.0f);
  glUniform2f(record->clip_target_size, static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
  glUniform2f(record->clip_depth_map, zero_to_one ? 1.0f : 2.0f, zero_to_one ? 0.0f : -1.0f);
  const DWORD factor = render_states_[D3DRS_TEXTUREFACTOR];
  glUniform4f(record->texture_factor, static_cast<float>(factor >> 16 & 0xFF) / 255.0f,
              static_cast<float>(factor >> 8 & 0xFF) / 255.0f, static_cast<float>(factor & 0xFF) / 255.0f,
              static_cast<float>(factor >> 24) / 255.0f);
  glUniform1f(record->alpha_ref, static_cast<float>(render_states_[D3DRS_ALPHAREF] & 0xFF));
  FixedUniforms(*record);
  // The constant registers, for the programs of bound shaders.
  if (record->vs_c >= 0) glUniform4fv(record->vs_c, 256, vertex_floats_);
  if (record->vs_i >= 0) glUniform4iv(record->vs_i, 16, vertex_ints_);
  if (record->vs_b >= 0) glUniform1iv(record->vs_b, 16, vertex_bools_);
  if (record->ps_c >= 0) glUniform4fv(record->ps_c, 224, pixel_floats_);
  if (record->ps_i >= 0) glUniform4iv(record->ps_i, 16, pixel_ints_);
  if (record->ps_b >= 0) glUniform1iv(record->ps_b, 16, pixel_bools_);
  const int largest_anisotropy = gl::GetContextLimits(s.context).max_anisotropy;
  for (int i = 0; i < kPixelSamplers; ++i) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
    if (volumes_[i] != nullptr) {
      glBindTexture(GL_TEXTURE_3D, volumes_[i]->name_);
      ApplySampler(GL_TEXTURE_3D, sampler_states_[i], largest_anisotropy, 1);
    } else {
      glBindTexture(GL_TEXTURE_3D, 0);
    }
    Texture* const texture = i == 0 ? stage0[0] : textures_[i];
    if (texture == nullptr) {
      glBindTexture(GL_TEXTURE_2D, 0);
      continue;
    }
    glBindTexture(GL_TEXTURE_2D, texture->name());
    ApplySampler(GL_TEXTURE_2D, sampler_states_[i], largest_anisotropy, texture->levels());
  }
  // Further textures of stage 0 (with its sampler states), on the units after the vertex
  // shader's; those a draw does not fill hold nothing.
  if (stage0_count > 1) {
    for (int i = 1; i < gl::kSeveralTextures; ++i) {
      glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + kSeveralTexturesFirstUnit + i - 1));
      Texture* const texture = static_cast<size_t>(i) < stage0_count ? stage0[i] : nullptr;
      glBindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->name() : 0);
      if (texture != nullptr) ApplySampler(GL_TEXTURE_2D, sampler_states_[0], largest_anisotropy, texture->levels());
    }
  }
  // A vertex shader's samplers, on the units after the stages' (only those it reads: the same
  // texture may be a target of this draw).
  for (int i = 0; i < kVertexSamplers; ++i) {
    const unsigned bit = 1u << i;
    const bool read = vertex_textures_[i] != nullptr && (record->vertex_samplers & bit) != 0;
    if (!read && (s.vertex_units & bit) == 0) continue;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + kPixelSamplers + i));
    if (!read) {
      glBindTexture(GL_TEXTURE_2D, 0);
      s.vertex_units &= ~bit;
      continue;
    }
    glBindTexture(GL_TEXTURE_2D, vertex_textures_[i]->name());
    ApplySampler(GL_TEXTURE_2D, sampler_states_[kPixelSamplers + i], largest_anisotropy, vertex_textures_[i]->levels());
    s.vertex_units |= bit;
  }
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(s.vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer);
  if (declared) {
    DeclaredInputs(program, stride, base);
  } else {
    FormatInputs(layout, stride, base);
  }
  if (unit_location >= 0) {
    // Each vertex names the unit of its draw's texture.
    glBindBuffer(GL_ARRAY_BUFFER, s.units_buffer);
    glEnableVertexAttribArray(static_cast<GLuint>(unit_location));
    glVertexAttribIPointer(static_cast<GLuint>(unit_location), 1, GL_UNSIGNED_BYTE, 1, nullptr);
  }
  glDrawArrays(mode, 0, static_cast<GLsizei>(n));
  gl::CountDrawSent();
  FinishDraw();
}

// The inputs of a draw of FVF vertices: the position at 0, the colours at 1 and 3, the normal at
// 5, each texture coordinate set at 6 on (and the first two again at 2 and 4, where the device's
// shaders read them); a part the vertices lack reads as the device's default.
void Device::FormatInputs(const VertexLayout& layout, UINT stride, size_t base) {
  const auto at = [base](size_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(base + offset)); };
  const auto floats = [&](GLuint location, int size, int offset) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), at(static_cast<size_t>(offset)));
  };
  const auto colour = [&](GLuint location, int offset, float fallback) {
    if (offset < 0) {
      glDisableVertexAttribArray(location);
      glVertexAttrib4f(location, fallback, fallback, fallback, fallback);
      return;
    }
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                          at(static_cast<size_t>(offset)));
  };
  floats(0, layout.transformed ? 3 : 4, 0);
  colour(1, layout.diffuse, 1.0f);
  colour(3, layout.specular, 0.0f);
  if (layout.normal >= 0) {
    floats(5, 3, layout.normal);
  } else {
    glDisableVertexAttribArray(5);
    glVertexAttrib3f(5, 0.0f, 0.0f, 0.0f);
  }
  for (int i = 0; i < kFixedCoordinateSets; ++i) {
    const GLuint location = static_cast<GLuint>(6 + i);
    if (layout.set_sizes[i] != 0) {
      floats(location, static_cast<int>(layout.set_sizes[i]), layout.set_offsets[i]);
    } else {
      glDisableVertexAttribArray(location);
    }
  }
  for (int i = 0; i < 2; ++i) {
    const GLuint location = i == 0 ? 2 : 4;
    if (layout.set_sizes[i] != 0) {
      floats(location, std::min(static_cast<int>(layout.set_sizes[i]), 2), layout.set_offsets[i]);
    } else {
      glDisableVertexAttribArray(location);
      glVertexAttrib2f(location, 0.0f, 0.0f);
    }
  }
}

FixedFunctionKey Device::FixedKey(const VertexLayout& layout, bool vertex_shader, bool pixel_shader) const {
  FixedFunctionKey key{};
  const DWORD* r = render_states_;
  key.vertex_shader = vertex_shader ? 1 : 0;
  const bool fog = r[D3DRS_FOGENABLE] != 0;
  if (!vertex_shader) {
    key.transformed = layout.transformed ? 1 : 0;
    key.normal = layout.normal >= 0 ? 1 : 0;
    key.diffuse = layout.diffuse >= 0 ? 1 : 0;
    key.specular = layout.specular >= 0 ? 1 : 0;
    for (int i = 0; i < kFixedCoordinateSets; ++i) key.coordinate_sizes[i] = layout.set_sizes[i];
    if (layout.transformed) {
      // Pre-transformed vertices carry their colours lit.
      key.lighting = r[D3DRS_LIGHTING] != 0 ? 1 : 0;
      if (key.lighting != 0) {
        int next = 0;
        for (const auto& entry : lights_on_) {
          if (!entry.second || next >= kFixedLights) continue;
          const auto light = lights_.find(entry.first);
          if (light != lights_.end()) key.light_types[next++] = light->second.type;
        }
        key.color_vertex = r[D3DRS_COLORVERTEX] != 0 ? 1 : 0;
        key.material_sources[0] = r[D3DRS_DIFFUSEMATERIALSOURCE];
        key.material_sources[1] = r[D3DRS_SPECULARMATERIALSOURCE];
        key.material_sources[2] = r[D3DRS_AMBIENTMATERIALSOURCE];
        key.material_sources[3] = r[D3DRS_EMISSIVEMATERIALSOURCE];
        key.local_viewer = r[D3DRS_LOCALVIEWER] != 0 ? 1 : 0;
        key.normalize_normals = r[D3DRS_NORMALIZENORMALS] != 0 ? 1 : 0;
      }
      if (fog) {
        key.fog_vertex_mode = r[D3DRS_FOGVERTEXMODE];
        key.range_fog = r[D3DRS_RANGEFOGENABLE] != 0 ? 1 : 0;
      }
    }
  }
  key.specular_enable = r[D3DRS_SPECULARENABLE] != 0 ? 1 : 0;
  if (fog) {
    key.fog_enable = 1;
    key.fog_table_mode = r[D3DRS_FOGTABLEMODE];
  }
  for (int i = 0; i < kFixedStages; ++i) {
    FixedStage& stage = key.stages[i];
    const DWORD* st = stage_states_[i];
    if (pixel_shader) {
      // The shader reads the vertices' own sets; the stages take no part.
      stage.color_op = D3DTOP_DISABLE;
      continue;
    }
    stage.color_op = st[D3DTSS_COLOROP], stage.color_arg0 = st[D3DTSS_COLORARG0];
    stage.color_arg1 = st[D3DTSS_COLORARG1], stage.color_arg2 = st[D3DTSS_COLORARG2];
    stage.alpha_op = st[D3DTSS_ALPHAOP], stage.alpha_arg0 = st[D3DTSS_ALPHAARG0];
    stage.alpha_arg1 = st[D3DTSS_ALPHAARG1], stage.alpha_arg2 = st[D3DTSS_ALPHAARG2];
    stage.result = st[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT;
    stage.coordinate_set = st[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    // A vertex shader hands on its coordinates as they are.
    stage.transform = vertex_shader ? 0 : st[D3DTSS_TEXTURETRANSFORMFLAGS];
    stage.texture = textures_[i] != nullptr ? kStagePlainTexture : volumes_[i] != nullptr ? kStageVolumeTexture : kStageNoTexture;
  }
  key.alpha_func = r[D3DRS_ALPHATESTENABLE] != 0 ? r[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS;
  key.flat_shading = r[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
  return key;
}

void Device::FixedUniforms(const Session::Program& record) const {
  const DWORD* r = render_states_;
  const auto as_float = [](DWORD bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  };
  const auto argb = [](DWORD c, float* out) {
    out[0] = static_cast<float>(c >> 16 & 0xFF) / 255.0f, out[1] = static_cast<float>(c >> 8 & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f, out[3] = static_cast<float>(c >> 24) / 255.0f;
  };
  if (record.depth_bias >= 0) glUniform1f(record.depth_bias, as_float(r[D3DRS_DEPTHBIAS]));
  if (record.fog_params >= 0) glUniform3f(record.fog_params, as_float(r[D3DRS_FOGSTART]), as_float(r[D3DRS_FOGEND]),
                                          as_float(r[D3DRS_FOGDENSITY]));
  if (record.fog_color >= 0) {
    float c[4];
    argb(r[D3DRS_FOGCOLOR], c);
    glUniform4fv(record.fog_color, 1, c);
  }
  if (record.texture_matrix >= 0) {
    float matrices[kFixedStages][16];
    for (int i = 0; i < kFixedStages; ++i) std::memcpy(matrices[i], TransformOf(D3DTS_TEXTURE0 + static_cast<DWORD>(i)).m, 64);
    glUniformMatrix4fv(record.texture_matrix, kFixedStages, GL_FALSE, &matrices[0][0]);
  }
  if (record.world_view < 0) return;
  const D3DMATRIX& view = TransformOf(D3DTS_VIEW);
  const D3DMATRIX world_view = Multiply(TransformOf(D3DTS_WORLD), view);
  glUniformMatrix4fv(record.world_view, 1, GL_FALSE, &world_view.m[0][0]);
  if (record.projection >= 0) glUniformMatrix4fv(record.projection, 1, GL_FALSE, &TransformOf(D3DTS_PROJECTION).m[0][0]);
  if (record.normal_matrix >= 0) {
    float normal[9];
    NormalMatrix(world_view, normal);
    glUniformMatrix3fv(record.normal_matrix, 1, GL_FALSE, normal);
  }
  const auto colour = [](GLint location, const D3DCOLORVALUE& c) {
    if (location >= 0) glUniform4f(location, c.r, c.g, c.b, c.a);
  };
  colour(record.material_diffuse, material_.diffuse);
  colour(record.material_ambient, material_.ambient);
  colour(record.material_specular, material_.specular);
  colour(record.material_emissive, material_.emissive);
  if (record.material_power >= 0) glUniform1f(record.material_power, material_.power);
  if (record.global_ambient >= 0) {
    float c[4];
    argb(r[D3DRS_AMBIENT], c);
    glUniform4fv(record.global_ambient, 1, c);
  }
  if (record.light_diffuse < 0 && record.light_ambient < 0) return;
  // The enabled lights in index order, placed in view space.
  FixedLightUniforms lights{};
  int next = 0;
  for (const auto& entry : lights_on_) {
    const auto found = lights_.find(entry.first);
    if (!entry.second || next >= kFixedLights || found == lights_.end()) continue;
    const D3DLIGHT9& l = found->second;
    const D3DCOLORVALUE* colours[3] = {&l.diffuse, &l.specular, &l.ambient};
    float* into[3] = {lights.diffuse[next], lights.specular[next], lights.ambient[next]};
    for (int k = 0; k < 3; ++k) into[k][0] = colours[k]->r, into[k][1] = colours[k]->g, into[k][2] = colours[k]->b, into[k][3] = colours[k]->a;
    for (int c = 0; c < 3; ++c) {
      lights.position[next][c] = l.position.x * view.m[0][c] + l.position.y * view.m[1][c] + l.position.z * view.m[2][c] + view.m[3][c];
      lights.direction[next][c] = l.direction.x * view.m[0][c] + l.direction.y * view.m[1][c] + l.direction.z * view.m[2][c];
    }
    const float range[4] = {l.range, l.falloff, l.attenuation0, l.attenuation1};
    std::memcpy(lights.range_falloff_attenuation[next], range, sizeof range);
    const float cones[4] = {l.attenuation2, std::cos(l.theta * 0.5f), std::cos(l.phi * 0.5f), 0.0f};
    std::memcpy(lights.attenuation_cones[next], cones, sizeof cones);
    ++next;
  }
  if (record.light_diffuse >= 0) glUniform4fv(record.light_diffuse, kFixedLights, &lights.diffuse[0][0]);
  if (record.light_specular >= 0) glUniform4fv(record.light_specular, kFixedLights, &lights.specular[0][0]);
  if (record.light_ambient >= 0) glUniform4fv(record.light_ambient, kFixedLights, &lights.ambient[0][0]);
  if (record.light_position >= 0) glUniform3fv(record.light_position, kFixedLights, &lights.position[0][0]);
  if (record.light_direction >= 0) glUniform3fv(record.light_direction, kFixedLights, &lights.direction[0][0]);
  if (record.light_range >= 0) glUniform4fv(record.light_range, kFixedLights, &lights.range_falloff_attenuation[0][0]);
  if (record.light_cones >= 0) glUniform4fv(record.light_cones, kFixedLights, &lights.attenuation_cones[0][0]);
}

void Device::DeclaredInputs(GLuint program, UINT stride, size_t base) {
  for (GLuint l = 0; l < 16; ++l) {
    glDisableVertexAttribArray(l);
    glVertexAttrib4f(l, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  for (const D3DVERTEXELEMENT9& e : declaration_->elements()) {
    const GLint at = glGetAttribLocation(program, ElementInputName(e).c_str());
    if (at < 0) continue;
    const auto location = static_cast<GLuint>(at);
    const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + e.offset));
    glEnableVertexAttribArray(location);
    switch (e.type) {
      case D3DDECLTYPE_D3DCOLOR:
        glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride), offset);
        break;
      case D3DDECLTYPE_UBYTE4:
        glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, static_cast<GLsizei>(stride), offset);
        break;
      default:
        glVertexAttribPointer(location, static_cast<GLint>(ElementBytes(e.type) / 4), GL_FLOAT, GL_FALSE,
                              static_cast<GLsizei>(stride), offset);
        break;
    }
  }
}

void Device::FinishDraw() {
  for (GLuint l = 0; l < 16; ++l) glDisableVertexAttribArray(l);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  if (g_session->polygon_mode) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    g_session->polygon_mode = false;
  }
  glDepthMask(GL_TRUE);
  glDepthRange(0.0, 1.0);
  if (g_session->write_masked) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_session->write_masked = false;
  }
  if (g_session->sample_masked) {
    glDisable(GL_SAMPLE_MASK);
    g_session->sample_masked = false;
  }
  if (g_session->multisample_off) {
    glEnable(GL_MULTISAMPLE);
    g_session->multisample_off = false;
  }
}

class Direct3D final : public Counted<IDirect3D9> {
 public:
  explicit Direct3D(bool ex) : ex_(ex) {}
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return S_OK;
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    return adapter == 0 && (format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5) ? 1 : 0;
  }
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource,
                            D3DFORMAT format) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // What a resource of the format is made with and asked of here: drawn into, a depth surface,
    // locked while in use; sampled filtered, wrapped and mip-mapped, by a vertex shader, blended
    // into. Nothing is read or written as sRGB (the sampler and render states take no sRGB),
    // no level chain is made by the device, and there are no displacement or bump maps.
    constexpr DWORD kAnswered = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                                D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                                D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_WRAPANDMIP;
    if ((usage & ~kAnswered) != 0) return D3DERR_NOTAVAILABLE;
    // Block formats exist only where the context samples them (else Find has no record).
    const FormatInfo* info = Find(format);
    if (info == nullptr) return D3DERR_NOTAVAILABLE;
    const bool drawn = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)) != 0;
    const bool vertex = (usage & D3DUSAGE_QUERY_VERTEXTEXTURE) != 0;
    if (info->depth)
      return resource == D3DRTYPE_SURFACE && usage == D3DUSAGE_DEPTHSTENCIL ? S_OK : D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0) return D3DERR_NOTAVAILABLE;
    switch (resource) {
      case D3DRTYPE_SURFACE:
      case D3DRTYPE_TEXTURE:
        // A block format is never drawn into.
        return drawn && info->block != 0 ? D3DERR_NOTAVAILABLE : S_OK;
      case D3DRTYPE_CUBETEXTURE:
        // Vertex shaders read plain textures only.
        return (drawn && info->block != 0) || vertex ? D3DERR_NOTAVAILABLE : S_OK;
      case D3DRTYPE_VOLUMETEXTURE:
        // Volumes of the formats OpenGL holds in their own layout, never drawn into.
        return drawn || vertex || info->block != 0 || info->pixel_format == 0 ? D3DERR_NOTAVAILABLE : S_OK;
      default:
        return D3DERR_NOTAVAILABLE;
    }
  }
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) override {
    const FormatInfo* info = Find(depth);
    return adapter == 0 && info != nullptr && info->depth ? S_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                     DWORD* quality_levels) override {
    // Render targets, depth surfaces and back buffers of every format take each count of
    // samples from 2 up to the context's largest (one quality level each).
    if (quality_levels != nullptr) *quality_levels = 0;
    if (adapter != 0 || Find(format) == nullptr || (type != D3DMULTISAMPLE_NONE && !MultisampleOffered(type)))
      return D3DERR_NOTAVAILABLE;
    if (quality_levels != nullptr) *quality_levels = 1;
    return S_OK;
  }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (adapter != 0 || identifier == nullptr) return D3DERR_INVALIDCALL;
    *identifier = {};
    std::strncpy(identifier->driver, "OpenGL 3.3", sizeof identifier->driver - 1);
    std::strncpy(identifier->description, gl::GetContextLimits(g_session->context).renderer,
                 sizeof identifier->description - 1);
    return S_OK;
  }
  uintptr_t GetAdapterMonitor(UINT adapter) override { return adapter == 0 ? 1 : 0; }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
    if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = CapsOfContext();
    return S_OK;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, uintptr_t, DWORD, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    return MakeDevice(adapter, parameters, device, false);
  }
  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE, uintptr_t, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         D3DDISPLAYMODEEX*, IDirect3DDevice9** device) override {
    if (!ex_) return D3DERR_INVALIDCALL;
    return MakeDevice(adapter, parameters, device, true);
  }

 private:
  HRESULT MakeDevice(UINT adapter, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device, bool ex) {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || parameters == nullptr || parameters->back_buffer_width == 0 ||
        parameters->back_buffer_height == 0)
      return D3DERR_INVALIDCALL;
    // A back buffer of several samples a pixel: a count the device offers, and never lockable.
    if (parameters->multisample_type != D3DMULTISAMPLE_NONE &&
        (!MultisampleOffered(parameters->multisample_type) ||
         (parameters->flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0))
      return D3DERR_INVALIDCALL;
    const gl::ContextLimits& limits = gl::GetContextLimits(g_session->context);
    if (parameters->back_buffer_width > static_cast<UINT>(limits.max_texture_size) ||
        parameters->back_buffer_height > static_cast<UINT>(limits.max_texture_size))
      return D3DERR_NOTAVAILABLE;
    if (!CreationAllowed()) return D3DERR_OUTOFVIDEOMEMORY;
    *device = new Device(ex, *parameters);
    return S_OK;
  }
  bool ex_;
};

// The objects need OpenGL 3.3; without it the library offers no Direct3D object.
IDirect3D9* MakeDirect3D(bool ex) {
  if (!CreationAllowed()) return nullptr;
  Session* session = AcquireSession();
  if (session == nullptr) return nullptr;
  auto* object = new Direct3D(ex);
  ReleaseSession();
  return object;
}

IDirect3D9* Create9(UINT sdk_version) { return sdk_version == D3D_SDK_VERSION ? MakeDirect3D(false) : nullptr; }

HRESULT Create9Ex(UINT sdk_version, IDirect3D9Ex** object) {
  if (object == nullptr) return D3DERR_INVALIDCALL;
  *object = sdk_version == D3D_SDK_VERSION ? MakeDirect3D(true) : nullptr;
  return *object != nullptr ? S_OK : D3DERR_NOTAVAILABLE;
}

}  // namespace gl_d3d9_detail

using namespace gl_d3d9_detail;

const D3D9Runtime& OpenGlD3D9Runtime() {
  static const D3D9Runtime runtime{Create9, Create9Ex, 0};
  return runtime;
}

int LiveD3D9ObjectCount() { return g_live; }

int SetPresentStretchFilter(D3DTEXTUREFILTERTYPE filter) {
  if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return -1;
  g_present_filter = filter;
  return 0;
}

int FillPresentWindowRect(uintptr_t window, const RECT& rect, uint8_t red, uint8_t green, uint8_t blue) {
  if (g_session == nullptr) return -1;
  const int result = gl::FillWindowImage(g_session->context, window, {rect.left, rect.top, rect.right, rect.bottom},
                                         red, green, blue);
  gl::MakeContextCurrent(g_session->context);
  return result;
}

int OpenGlD3D9Available() {
  if (g_session != nullptr) return 1;
  gl::Context* context = gl::CreateContext();
  if (context == nullptr) return 0;
  gl::DestroyContext(context);
  return 1;
}

void LoseD3D9DevicesForTest() {
  for (Device* device : g_devices) device->Lose();
}

void FailD3D9CreationForTest(int n) {
  g_fail_at = n;
  g_fail_from = 0;
  g_creations = 0;
}

void FailD3D9CreationsFromForTest(int n) {
  g_fail_at = 0;
  g_fail_from = n;
  g_creations = 0;
}

int D3D9CreationsForTest() { return g_creations; }

void RefuseD3D9ShaderCodesForTest(const std::vector<std::string>& codes) { g_refused_shader_codes = codes; }

int D3D9DialogBoxModeForTest(IDirect3DDevice9* device) {
  for (Device* d : g_devices)
    if (d == device) return d->dialog_box_mode() ? 1 : 0;
  return -1;
}

}  // namespace platform::d3d9
