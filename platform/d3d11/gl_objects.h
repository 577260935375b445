#pragma once
// The objects of the OpenGL runtime, shared by its device and DXGI halves.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11_interfaces.h"
#include "platform/d3d11/gl_formats.h"
#include "platform/d3d11/ref_counted.h"
#include "platform/d3d11/shader_code.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"

namespace platform::d3d11::gl_runtime {

// The one OpenGL context of the runtime, made on first need and ended when the last object
// that holds it goes.
struct Session {
  gl::Context* context = nullptr;
  int holders = 0;
  // Framebuffers for drawing, for reading and copying, and for clears; the vertex array.
  GLuint draw_framebuffer = 0, read_framebuffer = 0, clear_framebuffer = 0;
  GLuint vertex_array = 0;
  // The context was lost: its device reports itself removed and its swap chains present
  // nothing, until every object of it is gone and a new context is made.
  bool removed = false;
};
// A hold on the session; null when no context can be made.
Session* AcquireSession();
void ReleaseSession(Session* session);

// Every object holds the session while it lives.
template <class Interface>
class Object : public RefCounted<Interface> {
 public:
  explicit Object(Session* session) : session_(session) { ++session_->holders; }
  Session* session() const { return session_; }

 protected:
  ~Object() override { ReleaseSession(session_); }

 private:
  Session* session_;
};

// Counts the buffers deleted in the process, so that cached bindings know to start again.
uint64_t BufferGeneration();
// A number no buffer's contents had before (see Buffer::contents).
uint64_t NextContentsNumber();

class Buffer final : public Object<ID3D11Buffer> {
 public:
  Buffer(Session* session, const D3D11_BUFFER_DESC& desc);
  ~Buffer() override;
  ResourceKind GetKind() override { return ResourceKind::kBuffer; }
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  D3D11_BUFFER_DESC desc_;
  GLuint name = 0;
  std::vector<uint8_t> shadow;  // what the buffer holds, for maps and index scans
  // Renumbered (from one count of the process) whenever the contents may have changed, so
  // that what was read from them is known to hold while it stays; and the highest index each
  // range of them read as indices held, by format, offset, first index and count.
  uint64_t contents = NextContentsNumber();
  std::map<std::tuple<DXGI_FORMAT, UINT, UINT, UINT>, std::pair<UINT, bool>> highest_indices;
  void ContentsChanged() {
    contents = NextContentsNumber();
    highest_indices.clear();
  }
  // After an unmap the new contents reach OpenGL as draws read them: the bytes from
  // `uploaded` on are still only in the shadow.
  size_t uploaded = static_cast<size_t>(-1);
  void Upload(size_t offset, size_t size);
  // Sends the shadow's bytes up to `end` (all of them for the whole size) when still pending.
  void EnsureUploaded(size_t end);
  void MarkPending() {
    uploaded = 0;
    ContentsChanged();
  }
};

class Texture2D final : public Object<ID3D11Texture2D> {
 public:
  Texture2D(Session* session, const D3D11_TEXTURE2D_DESC& desc, const GlFormat* format);
  ~Texture2D() override;
  ResourceKind GetKind() override { return ResourceKind::kTexture2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }
  bool OnDevice() const { return desc_.usage != D3D11_USAGE_STAGING; }
  bool Multisampled() const { return desc_.sample_desc.count > 1; }
  UINT LevelWidth(UINT level) const { return desc_.width >> level > 0 ? desc_.width >> level : 1; }
  UINT LevelHeight(UINT level) const { return desc_.height >> level > 0 ? desc_.height >> level : 1; }
  // Six slices with the cube flag: the faces of an OpenGL cube-map texture, in the device's
  // order (+x, -x, +y, -y, +z, -z), each face's rows stored top row first as every texture's.
  bool Cube() const { return desc_.array_size == 6; }
  // Subresource `subresource` as its level and slice (slice-major, as the device numbers them);
  // false past the last.
  bool Split(UINT subresource, UINT* level, UINT* slice) const {
    *level = subresource % desc_.mip_levels;
    *slice = subresource / desc_.mip_levels;
    return *slice < desc_.array_size;
  }
  // The OpenGL target of one slice's images: the face of a cube, else the texture's own.
  GLenum ImageTarget(UINT slice) const { return Cube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice : target; }
  D3D11_TEXTURE2D_DESC desc_;
  const GlFormat* format;
  GLenum target = GL_TEXTURE_2D;
  GLuint name = 0;
  // Storage made once for every level (a cube's, or a plain texture's of several levels where
  // the context views textures): only such storage can be viewed a range of levels at a time.
  bool fixed_storage = false;
  // Staging textures live in memory; dynamic ones keep a copy that maps hand out.
  std::vector<std::vector<uint8_t>> memory;
};

class Texture3D final : public Object<ID3D11Texture3D> {
 public:
  Texture3D(Session* session, const D3D11_TEXTURE3D_DESC& desc, const GlFormat* format);
  ~Texture3D() override;
  ResourceKind GetKind() override { return ResourceKind::kTexture3D; }
  void GetDesc(D3D11_TEXTURE3D_DESC* desc) override { *desc = desc_; }
  D3D11_TEXTURE3D_DESC desc_;
  const GlFormat* format;
  GLuint name = 0;
};

// Numbers every view made in the process: a view made where a released one lay has another.
uint64_t NextViewSerial();

// A view holds a reference to its resource.
template <class Interface, class Desc>
class View final : public Object<Interface> {
 public:
  View(Session* session, ID3D11Resource* resource, const Desc& desc)
      : Object<Interface>(session), resource_(resource), desc_(desc), serial(NextViewSerial()) {
    resource_->AddRef();
  }
  ~View() override {
    if (own_name != 0) glDeleteTextures(1, &own_name);
    resource_->Release();
  }
  void GetResource(ID3D11Resource** resource) override {
    resource_->AddRef();
    *resource = resource_;
  }
  void GetDesc(Desc* desc) override { *desc = desc_; }
  ID3D11Resource* resource_;
  Desc desc_;
  uint64_t serial;
  // A shader view that reads one face of a cube as a two-dimensional texture is an OpenGL
  // texture view of its own (target and name); other views read their resource's texture.
  GLenum own_target = 0;
  GLuint own_name = 0;
};
using ShaderResourceView = View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using RenderTargetView = View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using DepthStencilView = View<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

template <class Interface, class Desc>
class State : public Object<Interface> {
 public:
  State(Session* session, const Desc& desc) : Object<Interface>(session), desc_(desc) {}
  void GetDesc(Desc* desc) override { *desc = desc_; }
  Desc desc_;
};
using RasterizerState = State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using DepthStencilState = State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using BlendState = State<ID3D11BlendState, D3D11_BLEND_DESC>;

class SamplerState final : public State<ID3D11SamplerState, D3D11_SAMPLER_DESC> {
 public:
  SamplerState(Session* session, const D3D11_SAMPLER_DESC& desc);
  ~SamplerState() override;
  GLuint name = 0;
};

// A compiled vertex, pixel or geometry shader.
template <class Interface>
class Shader final : public Object<Interface> {
 public:
  Shader(Session* session, ShaderCode code, GLuint name, uint64_t serial)
      : Object<Interface>(session), code(std::move(code)), name(name), serial(serial) {}
  ~Shader() override;
  ShaderCode code;
  GLuint name;
  uint64_t serial;
  // The form that lets several textures stand in texture slot 0 at once (the runtime's queued
  // draws), compiled on first need: 0 not tried, 1 made, -1 the shader has none.
  GLuint several_textures = 0;
  int several_textures_state = 0;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using GeometryShader = Shader<ID3D11GeometryShader>;

class InputLayout final : public Object<ID3D11InputLayout> {
 public:
  struct Element {
    std::string semantic;  // upper case
    D3D11_INPUT_ELEMENT_DESC desc;
  };
  explicit InputLayout(Session* session) : Object<ID3D11InputLayout>(session), serial(NextViewSerial()) {}
  std::vector<Element> elements;
  uint64_t serial;  // a layout made where a released one lay has another
};

// Drops the linked programs that use the shader (it is going away).
void ForgetProgramsOfShader(uint64_t serial);
// Draws what the immediate context holds queued (before the picture is shown).
void SendQueuedDraws();

// Framebuffer helpers of the context.
void AttachTexture(GLenum framebuffer, GLenum attachment, ID3D11Resource* resource, UINT level,
                   UINT slice);
// Reads a level of a texture's slice on the device into memory laid out in rows of GlRowBytes.
void ReadTextureLevel(Texture2D* texture, UINT level, uint8_t* out, UINT slice = 0);
// Sends memory rows into a level of a texture's slice (`row_pitch` bytes apart).
void WriteTextureLevel(Texture2D* texture, UINT level, UINT x, UINT y, UINT width, UINT height,
                       const uint8_t* data, UINT row_pitch, UINT slice = 0);

}  // namespace platform::d3d11::gl_runtime
