/*
 * Creates and destroys the OpenGL side of the device's resources and moves bytes between memory
 * and textures or buffers. One process-wide session owns the context; each object counts as a
 * holder, and the last release tears the context down. Buffers keep a shadow copy whose bytes are
 * sent either at once by Upload or later, piece by piece, by EnsureUploaded. Texture constructors
 * choose target and storage, and ReadTextureLevel and WriteTextureLevel rely on that choice and on
 * the pixel-store state set when the context was made. The calls here act on the current context,
 * so it has to be current before they run.
 */
#include <cstring>

#include "platform/d3d11/d3d11_runtime.h"
#include "platform/d3d11/gl_objects.h"

namespace platform::d3d11::gl_runtime {

namespace gl_resources_detail {

// Reset in place when the last holder goes, so its address is the same for each context made in
// turn.
Session g_session;

GLenum WrapOf(D3D11_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    // Takes clamp and also values outside the enumeration, such as a zeroed description.
    default: return GL_CLAMP_TO_EDGE;
  }
}

}  // namespace gl_resources_detail

using namespace gl_resources_detail;

// The hold taken here is the caller's own and needs its own ReleaseSession; objects built on the
// session add theirs on top.
Session* AcquireSession() {
  if (g_session.context == nullptr) {
    g_session.context = gl::CreateContext();
    // No hold is counted on failure, and the null context lets a later call try again.
    if (g_session.context == nullptr) return nullptr;
    glGenFramebuffers(1, &g_session.draw_framebuffer);
    glGenFramebuffers(1, &g_session.read_framebuffer);
    glGenFramebuffers(1, &g_session.clear_framebuffer);
    glGenVertexArrays(1, &g_session.vertex_array);
    // Stays bound for drawing, since a core-profile context refuses to draw without a vertex
    // array.
    glBindVertexArray(g_session.vertex_array);
    // Rows are packed without padding, as GlRowBytes counts them. With OpenGL's default alignment
    // of 4, a 3-texel R8 row would take 4 bytes instead of 3 and overrun buffers sized by
    // GlImageBytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ++g_session.holders;
  return &g_session;
}

void ReleaseSession(Session* session) {
  // Only the release that brings the count to zero goes on to tear down.
  if (session == nullptr || --session->holders > 0) return;
  // Deletions act on the current context, so this one must be current before its names are
  // deleted. The reset at the end also clears `removed`, which lets the next AcquireSession start
  // afresh.
  gl::MakeContextCurrent(session->context);
  glDeleteFramebuffers(1, &session->draw_framebuffer);
  glDeleteFramebuffers(1, &session->read_framebuffer);
  glDeleteFramebuffers(1, &session->clear_framebuffer);
  glDeleteVertexArrays(1, &session->vertex_array);
  gl::DestroyContext(session->context);
  *session = Session{};
}

Buffer::Buffer(Session* session, const D3D11_BUFFER_DESC& desc)
    : Object<ID3D11Buffer>(session), desc_(desc), shadow(desc.byte_width) {
  // A staging buffer lives in its shadow alone and keeps name 0, which the upload methods test
  // for.
  if (desc_.usage == D3D11_USAGE_STAGING) return;
  glGenBuffers(1, &name);
  // The copy-write binding is used for transfers because it is not part of vertex array state and
  // feeds no draw.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, desc.byte_width, nullptr,
               desc.usage == D3D11_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
}

namespace {
uint64_t g_buffer_generation = 0;
}  // namespace

uint64_t BufferGeneration() { return g_buffer_generation; }

// The first number is 1, so 0 is free to mean no contents seen yet.
uint64_t NextContentsNumber() {
  static uint64_t number = 0;
  return ++number;
}

uint64_t NextViewSerial() {
  static uint64_t serial = 0;
  return ++serial;
}

// OpenGL may give a deleted name to a new buffer, so a cached binding compared by name alone could
// match the wrong one; the raised generation tells caches to start again. The base destructor,
// which may end the context, runs after this body, so the name is deleted while the context still
// exists.
Buffer::~Buffer() {
  if (name != 0) glDeleteBuffers(1, &name);
  ++g_buffer_generation;
}

// Sends the pending bytes from `uploaded` up to `end` and moves the mark. With 100 bytes pending
// from 0, a call for 40 sends 0 to 39, a call for 30 then sends nothing, and a call for 100 sends
// 40 to 99 and sets the mark to the largest size_t, meaning nothing is pending.
void Buffer::EnsureUploaded(size_t end) {
  // The largest size_t also stops here, as does an empty buffer.
  if (uploaded >= shadow.size()) return;
  if (end > shadow.size()) end = shadow.size();
  if (end <= uploaded) return;
  const size_t from = uploaded;
  // Moved before the name test, so that a staging buffer's mark advances too although nothing is
  // sent.
  uploaded = end >= shadow.size() ? static_cast<size_t>(-1) : end;
  if (name == 0) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(from), static_cast<GLsizeiptr>(end - from),
                  shadow.data() + from);
}

// The bytes are read from the shadow, so the caller stores them there first. The contents are
// renumbered even when nothing is sent, because cached index scans depend on the shadow and not on
// the OpenGL copy. Offset and size are not clamped here and must lie within the shadow.
void Buffer::Upload(size_t offset, size_t size) {
  ContentsChanged();
  if (uploaded < shadow.size()) {
    // Pending bytes go first, and with them whatever the caller changed.
    EnsureUploaded(shadow.size());
    return;
  }
  if (name == 0 || size == 0) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                  static_cast<GLsizeiptr>(size), shadow.data() + offset);
}

Texture2D::Texture2D(Session* session, const D3D11_TEXTURE2D_DESC& desc, const GlFormat* format)
    : Object<ID3D11Texture2D>(session), desc_(desc), format(format) {
  // Zero asks for the full chain, halving the longer side down to 1: 256 x 64 gives 9 levels. The
  // count is written back to desc_, so GetDesc and Split see the real number.
  if (desc_.mip_levels == 0) {
    UINT levels = 1;
    for (UINT side = desc_.width > desc_.height ? desc_.width : desc_.height; side > 1; side >>= 1) ++levels;
    desc_.mip_levels = levels;
  }
  // A dynamic texture gets both this memory and an OpenGL texture; a staging one stops after it
  // with name 0.
  if (desc_.usage == D3D11_USAGE_STAGING || desc_.usage == D3D11_USAGE_DYNAMIC) {
    memory.resize(desc_.mip_levels);
    for (UINT level = 0; level < desc_.mip_levels; ++level)
      memory[level].resize(GlImageBytes(*format, LevelWidth(level), LevelHeight(level)));
  }
  if (!OnDevice()) return;
  glGenTextures(1, &name);
  if (Cube()) {
    target = GL_TEXTURE_CUBE_MAP;
    glBindTexture(target, name);
    // Fixed storage where the context has it, so that one face can be viewed as a texture of
    // its own.
    if (gl::GetContextLimits(session->context).texture_view != 0) {
      glTexStorage2D(target, static_cast<GLsizei>(desc_.mip_levels), format->internal_format,
                     static_cast<GLsizei>(desc_.width), static_cast<GLsizei>(desc_.height));
      fixed_storage = true;
      return;
    }
    // OpenGL's default highest level is 1000, so a chain that stops short of 1 x 1 would count as
    // incomplete and could not be sampled with mipmap filters.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc_.mip_levels) - 1);
    for (UINT face = 0; face < 6; ++face)
      for (UINT level = 0; level < desc_.mip_levels; ++level) {
        const GLsizei w = static_cast<GLsizei>(LevelWidth(level)), h = static_cast<GLsizei>(LevelHeight(level));
        if (format->compressed)
          glCompressedTexImage2D(ImageTarget(face), static_cast<GLint>(level), format->internal_format, w, h, 0,
                                 static_cast<GLsizei>(GlImageBytes(*format, LevelWidth(level), LevelHeight(level))),
                                 nullptr);
        else
          glTexImage2D(ImageTarget(face), static_cast<GLint>(level), static_cast<GLint>(format->internal_format), w,
                       h, 0, format->pixel_format, format->pixel_type, nullptr);
      }
    return;
  }
  // Multisample textures have a single level and take their own allocation call, so they leave
  // before the level loop.
  if (Multisampled()) {
    target = GL_TEXTURE_2D_MULTISAMPLE;
    glBindTexture(target, name);
    glTexImage2DMultisample(target, static_cast<GLsizei>(desc_.sample_desc.count),
                            format->internal_format, static_cast<GLsizei>(desc_.width),
                            static_cast<GLsizei>(desc_.height), GL_TRUE);
    return;
  }
  glBindTexture(target, name);
  // A texture of several levels gets fixed storage where the context has it, so that a range of
  // its levels can be viewed as a texture of its own.
  if (desc_.mip_levels > 1 && gl::GetContextLimits(session->context).texture_view != 0) {
    glTexStorage2D(target, static_cast<GLsizei>(desc_.mip_levels), format->internal_format,
                   static_cast<GLsizei>(desc_.width), static_cast<GLsizei>(desc_.height));
    fixed_storage = true;
    return;
  }
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc_.mip_levels) - 1);
  for (UINT level = 0; level < desc_.mip_levels; ++level) {
    const GLsizei w = static_cast<GLsizei>(LevelWidth(level)), h = static_cast<GLsizei>(LevelHeight(level));
    if (format->compressed) {
      // Null data allocates the level without filling it, but the size must still be the exact
      // block size for the format or OpenGL rejects the call.
      glCompressedTexImage2D(target, static_cast<GLint>(level), format->internal_format, w, h, 0,
                             static_cast<GLsizei>(GlImageBytes(*format, LevelWidth(level), LevelHeight(level))),
                             nullptr);
    } else {
      glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(format->internal_format), w, h,
                   0, format->pixel_format, format->pixel_type, nullptr);
    }
  }
}

Texture2D::~Texture2D() {
  if (name != 0) glDeleteTextures(1, &name);
}

Texture3D::Texture3D(Session* session, const D3D11_TEXTURE3D_DESC& desc, const GlFormat* format)
    : Object<ID3D11Texture3D>(session), desc_(desc), format(format) {
  if (desc_.mip_levels == 0) desc_.mip_levels = 1;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_3D, name);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc_.mip_levels) - 1);
  for (UINT level = 0; level < desc_.mip_levels; ++level) {
    // Depth halves along with width and height, and no side goes below 1: 32 x 32 x 4 at level 3
    // is 4 x 4 x 1.
    auto side = [level](UINT v) { return static_cast<GLsizei>(v >> level > 0 ? v >> level : 1); };
    glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), static_cast<GLint>(format->internal_format),
                 side(desc_.width), side(desc_.height), side(desc_.depth), 0, format->pixel_format,
                 format->pixel_type, nullptr);
  }
}

Texture3D::~Texture3D() {
  if (name != 0) glDeleteTextures(1, &name);
}

SamplerState::SamplerState(Session* session, const D3D11_SAMPLER_DESC& desc)
    : State<ID3D11SamplerState, D3D11_SAMPLER_DESC>(session, desc) {
  glGenSamplers(1, &name);
  const int filter = desc.filter;
  // The filter value packs one bit for each choice: 0x14 sets the 0x10 and 0x04 bits, so it is
  // linear for minifying and magnifying and takes the nearest level, GL_LINEAR_MIPMAP_NEAREST. The
  // anisotropic bit forces linear for the three of them.
  const bool anisotropic = (filter & 0x40) != 0;
  const bool min_linear = anisotropic || (filter & 0x10) != 0;
  const bool mag_linear = anisotropic || (filter & 0x04) != 0;
  const bool mip_linear = anisotropic || (filter & 0x01) != 0;
  // A sampler held to the first level reads no other: OpenGL's plain filters then spare the
  // level choice for every pixel.
  const bool first_level_only = desc.max_lod <= 0.0f;
  const GLenum min = first_level_only ? (min_linear ? GL_LINEAR : GL_NEAREST)
                     : min_linear     ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                      : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(WrapOf(desc.address_u)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(WrapOf(desc.address_v)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(WrapOf(desc.address_w)));
  glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.mip_lod_bias);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.min_lod);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.max_lod);
  glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.border_color);
  if (anisotropic) {
    constexpr GLenum kMaxAnisotropy = 0x84FE;
    glSamplerParameterf(name, kMaxAnisotropy, static_cast<float>(desc.max_anisotropy));
    glGetError();  // a context without anisotropic filtering filters linearly
  }
  // Without this bit the compare mode stays at OpenGL's default of none and comparison_func is not
  // read.
  if ((filter & 0x80) != 0) {
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    // Both enumerations list the comparisons in the same order, Direct3D's from 1 and OpenGL's
    // from GL_NEVER: less-equal is 4, which gives GL_NEVER + 3, GL_LEQUAL.
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC,
                        static_cast<GLint>(GL_NEVER + (desc.comparison_func - 1)));
  }
}

SamplerState::~SamplerState() {
  if (name != 0) glDeleteSamplers(1, &name);
}

template <class Interface>
Shader<Interface>::~Shader() {
  // Comes first because OpenGL only marks a shader for deletion while a program still has it
  // attached.
  ForgetProgramsOfShader(serial);
  if (name != 0) glDeleteShader(name);
  if (several_textures != 0) glDeleteShader(several_textures);
}
// The destructor's body is visible only in this source file, so the three kinds in use are
// instantiated here for other files to link against.
template class Shader<ID3D11VertexShader>;
template class Shader<ID3D11PixelShader>;
template class Shader<ID3D11GeometryShader>;

// Works on whichever framebuffer is bound to the given target, so the caller binds it first. A
// null resource detaches. Whatever is not a 3D texture is treated as a Texture2D, so a buffer must
// not be passed. `slice` is a depth layer for 3D textures and a face for cubes, and is ignored for
// plain 2D ones.
void AttachTexture(GLenum framebuffer, GLenum attachment, ID3D11Resource* resource, UINT level,
                   UINT slice) {
  if (resource == nullptr) {
    glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, 0, 0);
    return;
  }
  if (resource->GetKind() == ResourceKind::kTexture3D) {
    auto* texture = static_cast<Texture3D*>(resource);
    glFramebufferTexture3D(framebuffer, attachment, GL_TEXTURE_3D, texture->name,
                           static_cast<GLint>(level), static_cast<GLint>(slice));
    return;
  }
  auto* texture = static_cast<Texture2D*>(resource);
  // OpenGL accepts only level 0 for a multisample target.
  glFramebufferTexture2D(framebuffer, attachment, texture->ImageTarget(slice), texture->name,
                         texture->Multisampled() ? 0 : static_cast<GLint>(level));
}

namespace gl_resources_detail {

// Packed depth-stencil formats must use the combined attachment so that both parts are read
// together; depth-only ones such as D16 use the depth attachment.
GLenum AttachmentOf(const GlFormat& format) {
  if (!format.depth) return GL_COLOR_ATTACHMENT0;
  return format.pixel_format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace gl_resources_detail

// `out` must have room for GlImageBytes of the level. Compressed images cannot be attached to a
// framebuffer, so they are fetched from the texture directly; the others are read through the
// session's read framebuffer, which stays bound afterwards.
void ReadTextureLevel(Texture2D* texture, UINT level, uint8_t* out, UINT slice) {
  const GlFormat& format = *texture->format;
  if (format.compressed) {
    glBindTexture(texture->target, texture->name);
    glGetCompressedTexImage(texture->ImageTarget(slice), static_cast<GLint>(level), out);
    return;
  }
  Session* session = texture->session();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, session->read_framebuffer);
  const GLenum attachment = AttachmentOf(format);
  AttachTexture(GL_READ_FRAMEBUFFER, attachment, texture, level, slice);
  if (!format.depth) glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, static_cast<GLsizei>(texture->LevelWidth(level)),
               static_cast<GLsizei>(texture->LevelHeight(level)), format.pixel_format,
               format.pixel_type, out);
  // Detached again, because a texture deleted while attached to a framebuffer that is not bound
  // keeps its storage alive.
  AttachTexture(GL_READ_FRAMEBUFFER, attachment, nullptr, 0, 0);
}

void WriteTextureLevel(Texture2D* texture, UINT level, UINT x, UINT y, UINT width, UINT height,
                       const uint8_t* data, UINT row_pitch, UINT slice) {
  const GlFormat& format = *texture->format;
  // A texture without an OpenGL name, such as a staging one, is left alone here; its bytes live in
  // `memory`.
  if (texture->name == 0 || width == 0 || height == 0) return;
  glBindTexture(texture->target, texture->name);
  const GLenum image = texture->ImageTarget(slice);
  if (format.compressed) {
    const size_t row = GlRowBytes(format, width);
    const UINT rows = (height + 3) / 4;
    // The row-length setting used below does not apply to compressed uploads by default, so the
    // block rows are first gathered without gaps. For BC1 at 10 x 6 that is 2 rows of 24 bytes,
    // each taken from `row_pitch` bytes further on in the source.
    std::vector<uint8_t> tight(row * rows);
    for (UINT r = 0; r < rows; ++r) std::memcpy(tight.data() + r * row, data + static_cast<size_t>(r) * row_pitch, row);
    glCompressedTexSubImage2D(image, static_cast<GLint>(level), static_cast<GLint>(x),
                              static_cast<GLint>(y), static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height), format.internal_format,
                              static_cast<GLsizei>(tight.size()), tight.data());
    return;
  }
  // Row length is counted in texels, so it can express a pitch only when that is a multiple of the
  // texel size: 256 bytes of RGBA8 is 64 texels.
  const bool whole_texels = row_pitch % format.bytes == 0;
  if (whole_texels) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pitch / format.bytes));
    glTexSubImage2D(image, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                    static_cast<GLsizei>(width), static_cast<GLsizei>(height), format.pixel_format,
                    format.pixel_type, data);
    // This is context-wide state, so it goes back to 0, or later uploads would step through their
    // rows with this pitch.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return;
  }
  // A pitch such as 10 bytes for 4-byte texels has no row length, so each row goes up in a call of
  // its own.
  for (UINT r = 0; r < height; ++r)
    glTexSubImage2D(image, static_cast<GLint>(level), static_cast<GLint>(x),
                    static_cast<GLint>(y + r), static_cast<GLsizei>(width), 1, format.pixel_format,
                    format.pixel_type, data + static_cast<size_t>(r) * row_pitch);
}

}  // namespace platform::d3d11::gl_runtime

namespace platform::d3d11 {

// Only raises the flag; the context itself stays alive. Without a context there is nothing to
// lose, and the flag goes down again when the last holder releases the session.
void LoseD3D11DevicesForTest() {
  gl_runtime::Session& session = gl_runtime::gl_resources_detail::g_session;
  if (session.context != nullptr) session.removed = true;
}

}  // namespace platform::d3d11
