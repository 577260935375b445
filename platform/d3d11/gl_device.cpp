// The device and its immediate context over OpenGL.
#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "platform/d3d11/gl_objects.h"
#include "platform/gl/gl_shader_text.h"

namespace platform::d3d11::gl_runtime {

namespace gl_device_detail {

// Sizes of the context's slot arrays. Setters stop at the array's end and drop what lies past it;
// an input layout naming a vertex slot of 16 or more is refused outright.
constexpr int kVertexSlots = 16;
constexpr int kTextureSlots = 32;
constexpr int kSamplerSlots = 16;
// Also the distance between the two stages in OpenGL's uniform-block bindings: vertex constants
// use 0 to 13 and pixel constants 14 to 27.
constexpr int kConstantSlots = 14;

// Puts a value in a reference-holding slot. The new value is referenced before the old one is
// released, so setting a slot to the object it already holds cannot drop the last reference in
// between. Either side may be null.
template <class T>
void Hold(T*& slot, T* value) {
  if (value != nullptr) value->AddRef();
  if (slot != nullptr) slot->Release();
  slot = value;
}

struct AttributeFormat;

// One linked pair of vertex and pixel shader with what a draw needs to know about it. A name of 0
// marks a pair that failed to build; the entry stays so the failure is remembered.
struct Program {
  GLuint name = 0;
  struct Input {
    GLint location;
    std::string semantic;
    UINT index;
  };
  std::vector<Input> inputs;
  // Device slots that either stage samples, in shader order. A slot read by both stages appears
  // twice, which merely binds it twice.
  std::vector<UINT> texture_slots;
  // Where each input of the program is read from under one input layout, worked out once for
  // each layout (by its serial): the layout's element that feeds it, one for each input found.
  struct Binding {
    GLuint location;
    UINT slot;
    // Points into the constant table of attribute formats, so it stays valid for as long as the
    // plan does.
    const AttributeFormat* format;
    UINT offset;  // in a vertex
  };
  struct Plan {
    std::vector<Binding> bindings;
    bool slot_zero_only = true;  // every input found reads vertex slot 0
  };
  // Plans are keyed by the layout's serial and not its address, since a later layout may be made
  // at the address of one released.
  std::map<uint64_t, Plan> plans;
  // The programs of the several-textures form: the location of the vertex's texture unit.
  GLint unit_location = -1;
};

// Semantic names are matched without regard to case, so both sides go through here first. Just a
// to z are changed, whatever the locale, and null becomes an empty string.
std::string Upper(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

struct AttributeFormat {
  DXGI_FORMAT format;
  GLint size;
  GLenum type;
  GLboolean normalized;
  // Read by the shader as whole numbers (an integer input), not as floats.
  bool integer;
};
// The formats a vertex element may have. Input layouts with any other format are refused at
// creation, so later lookups in this table find an entry. BGRA passes GL_BGRA in place of a
// component count, which makes OpenGL swap red and blue as it reads.
constexpr AttributeFormat kAttributeFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 4, GL_FLOAT, GL_FALSE, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, 3, GL_FLOAT, GL_FALSE, false},
    {DXGI_FORMAT_R32G32_FLOAT, 2, GL_FLOAT, GL_FALSE, false},
    {DXGI_FORMAT_R32_FLOAT, 1, GL_FLOAT, GL_FALSE, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, GL_UNSIGNED_BYTE, GL_TRUE, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, 4, GL_UNSIGNED_BYTE, GL_FALSE, true},
    {DXGI_FORMAT_R16G16_FLOAT, 2, GL_HALF_FLOAT, GL_FALSE, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 4, GL_HALF_FLOAT, GL_FALSE, false},
};

// ONE has no case of its own: it shares the default with codes outside the enumeration.
GLenum BlendOf(D3D11_BLEND blend) {
  switch (blend) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOpOf(D3D11_BLEND_OP op) {
  switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// A blend that adds the whole source to none of the target writes the source. On a target of
// normalised values (always finite, so none of it times zero is zero) that is the same as not
// blending, which a processor rasteriser draws without reading the target at all.
bool WritesSource(const D3D11_RENDER_TARGET_BLEND_DESC& t, ID3D11RenderTargetView* target) {
  // All six parts must match, because colour and alpha are blended separately and either could
  // still read the target.
  if (t.src_blend != D3D11_BLEND_ONE || t.dest_blend != D3D11_BLEND_ZERO || t.blend_op != D3D11_BLEND_OP_ADD ||
      t.src_blend_alpha != D3D11_BLEND_ONE || t.dest_blend_alpha != D3D11_BLEND_ZERO ||
      t.blend_op_alpha != D3D11_BLEND_OP_ADD)
    return false;
  // Without a target nothing can be read from it, so blending may as well be off.
  if (target == nullptr) return true;
  const GlFormat* format = FindGlFormat(static_cast<RenderTargetView*>(target)->desc_.format);
  // Float and half-float targets may hold infinity or NaN, and zero times either is NaN and not
  // zero. Skipping the blend would then change the result, so such targets keep it; so does a
  // format not in the table.
  return format != nullptr && format->pixel_type != GL_FLOAT && format->pixel_type != GL_HALF_FLOAT;
}

// The saturating device operations are OpenGL's plain INCR and DECR, and the wrapping ones are its
// WRAP forms. KEEP and unknown codes take the default.
GLenum StencilOpOf(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Both sets of codes run never, less, equal, less-equal, greater, not-equal, greater-equal,
// always. LESS_EQUAL is 4, so it gives GL_NEVER + 3, which is GL_LEQUAL. Anything outside 1 to 8
// passes every test.
GLenum CompareOf(D3D11_COMPARISON_FUNC func) {
  return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS ? GL_NEVER + (func - 1) : GL_ALWAYS;
}

// Triangle lists and the undefined topology both reach the default.
GLenum TopologyOf(D3D11_PRIMITIVE_TOPOLOGY topology) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
  }
}

// The slice a render-target view draws into: its first for an array view.
UINT SliceOf(const D3D11_RENDER_TARGET_VIEW_DESC& desc) {
  return desc.view_dimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY ? desc.first_array_slice : 0;
}

// The device's picture is drawn upside down in OpenGL's window coordinates, whose rows count
// upwards: row 0 of every target is then the top of the picture, as in the device's memory, and
// OpenGL's fill rule for the edges it counts as bottom and left is the device's top-left rule.
// Every vertex shader ends by turning its position over (and, where the context cannot take
// depth from 0 to 1, by moving depth into OpenGL's range).
std::string FlippedVertexSource(const std::string& source, bool zero_to_one_depth, bool several_textures) {
  // GLSL wants its version directive ahead of everything else, so added text goes after that line;
  // without one it goes at the very front.
  size_t after_version = 0;
  const size_t version = source.find("#version");
  if (version != std::string::npos) {
    after_version = source.find('\n', version);
    after_version = after_version == std::string::npos ? source.size() : after_version + 1;
  }
  std::string out = source.substr(0, after_version);
  // The shader's own entry point is renamed by the preprocessor, which leaves its text untouched.
  // The name is released after the source so that the new main below can call the renamed one and
  // then adjust gl_Position.
  out += "#define main ostel_device_main\n";
  out += source.substr(after_version);
  out += "\n#undef main\n";
  if (several_textures) out += "in uint ostel_unit_in;\nflat out uint ostel_unit;\n";
  out += "void main() {\n  ostel_device_main();\n  gl_Position.y = -gl_Position.y;\n";
  if (several_textures) out += "  ostel_unit = ostel_unit_in;\n";
  // Moves clip depth from 0..w to -w..w. With w = 1 a depth of 0.25 becomes -0.5, and OpenGL's
  // division and depth range bring it back to 0.25.
  if (!zero_to_one_depth) out += "  gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n";
  out += "}\n";
  return out;
}

// Texture units past the shaders' own slots where further textures of slot 0 stand while queued
// draws that read different textures there are drawn at once.
constexpr int kSeveralTexturesFirstUnit = 28;
using gl::kSeveralTextures;

// Compiles one stage and returns its OpenGL name, or 0 on failure with nothing left behind. Vertex
// shaders are wrapped to turn the picture over, and take the unit input in the several-textures
// form. Pixel shaders change just in that form. The context must be current.
GLuint CompileShader(const ShaderCode& code, bool zero_to_one_depth, bool several_textures = false) {
  const GLenum kind = code.stage == ShaderStage::kVertex ? GL_VERTEX_SHADER
                      : code.stage == ShaderStage::kPixel ? GL_FRAGMENT_SHADER
                                                          : GL_GEOMETRY_SHADER;
  std::string text = code.source;
  if (code.stage == ShaderStage::kVertex) {
    text = FlippedVertexSource(code.source, zero_to_one_depth, several_textures);
  } else if (several_textures) {
    // The several-textures form replaces reads of the texture in slot 0, so a pixel shader that
    // declares none there cannot be turned into one and yields 0. An empty text from the rewrite
    // means the same.
    const auto slot0 = std::find_if(code.textures.begin(), code.textures.end(),
                                    [](const ShaderBinding& t) { return t.index == 0; });
    text = slot0 != code.textures.end() ? gl::SeveralTexturesPixelSource(code.source, slot0->name) : std::string();
    if (text.empty()) return 0;
  }
  GLuint shader = glCreateShader(kind);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

class DeviceContext;

// Makes resources, views, states and shaders over one OpenGL context and owns the immediate
// context that draws with them. Most create calls check the description first, then return S_FALSE
// if there is nowhere to put the object, and only then touch OpenGL. State and shader creation
// instead refuse a null output.
class Device final : public Object<ID3D11Device> {
 public:
  explicit Device(Session* session);
  ~Device() override;
  HRESULT QueryInterface(InterfaceId id, void** object) override;
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                            size_t code_size, ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* code, size_t size, ID3D11VertexShader** shader) override {
    return MakeShader<VertexShader>(code, size, ShaderStage::kVertex, shader);
  }
  HRESULT CreateGeometryShader(const void* code, size_t size, ID3D11GeometryShader** shader) override {
    return MakeShader<GeometryShader>(code, size, ShaderStage::kGeometry, shader);
  }
  HRESULT CreatePixelShader(const void* code, size_t size, ID3D11PixelShader** shader) override {
    return MakeShader<PixelShader>(code, size, ShaderStage::kPixel, shader);
  }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
    return MakeState<BlendState>(desc, state);
  }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override {
    return MakeState<DepthStencilState>(desc, state);
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override {
    return MakeState<RasterizerState>(desc, state);
  }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
    return MakeState<SamplerState>(desc, state);
  }
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) override;
  void GetImmediateContext(ID3D11DeviceContext** context) override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  // Read from the session at each call, so a loss shows up on a device made earlier.
  HRESULT GetDeviceRemovedReason() override { return session()->removed ? DXGI_ERROR_DEVICE_REMOVED : S_OK; }

  const gl::ContextLimits& Limits() const { return gl::GetContextLimits(session()->context); }

 private:
  // Parses the code, checks that it is for the stage asked for, compiles it and wraps the result.
  // The output is null on every failure past the first check. A compile failure is reported as an
  // invalid argument, as bad code would be.
  template <class Made, class Out>
  HRESULT MakeShader(const void* code, size_t size, ShaderStage stage, Out** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    ShaderCode parsed;
    if (!ParseShaderCode(code, size, &parsed) || parsed.stage != stage) return E_INVALIDARG;
    gl::MakeContextCurrent(session()->context);
    // Clip control lets the context take depth from 0 to 1 as it is; without it the vertex shader
    // must convert the range itself.
    const GLuint name = CompileShader(parsed, Limits().clip_control != 0);
    if (name == 0) return E_INVALIDARG;
    *out = new Made(session(), std::move(parsed), name, ++serial_);
    return S_OK;
  }
  // State objects copy their description from the caller; translating it into OpenGL calls waits
  // until a draw applies it.
  template <class Made, class Desc, class Out>
  HRESULT MakeState(const Desc* desc, Out** out) {
    if (desc == nullptr || out == nullptr) return E_INVALIDARG;
    *out = new Made(session(), *desc);
    return S_OK;
  }
  // The device's own reference, made in the constructor and released in the destructor. Callers
  // who ask for the context get a further one.
  DeviceContext* immediate_ = nullptr;
  // Incremented before use, so shaders get serials from 1 up. The context keys its programs by
  // them.
  uint64_t serial_ = 0;
};

class DxgiDevice final : public Object<IDXGIDevice1> {
 public:
  // The view of the device keeps the device alive through a reference of its own, returned in the
  // destructor.
  DxgiDevice(Session* session, Device* device) : Object<IDXGIDevice1>(session), device_(device) {
    device_->AddRef();
  }
  ~DxgiDevice() override { device_->Release(); }
  // OpenGL offers no bound on the frames queued ahead of the display: refused.
  HRESULT SetMaximumFrameLatency(UINT) override { return DXGI_ERROR_UNSUPPORTED; }

 private:
  Device* device_;
};

// Holds the pipeline state and turns draws into OpenGL calls. Setters just record objects; a draw
// then either joins the queue or is sent at once with all state applied. The rule that ties this
// together is that queued draws are sent before anything they depend on changes, so the recorded
// state is still theirs when they go out.
class DeviceContext final : public Object<ID3D11DeviceContext> {
 public:
  explicit DeviceContext(Session* session) : Object<ID3D11DeviceContext>(session) {}
  ~DeviceContext() override {
    // Goes first: it sends the queue, which still needs the programs and the stream deleted below.
    // Entries that failed to link have the name 0, which glDeleteProgram ignores.
    ClearState();
    for (auto& [key, program] : programs_) glDeleteProgram(program.name);
    if (stream_ != 0) glDeleteBuffers(1, &stream_);
    if (units_buffer_ != 0) glDeleteBuffers(1, &units_buffer_);
  }
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override;
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
  void Draw(UINT count, UINT start) override { DrawCall(count, start, false, 0); }
  void DrawIndexed(UINT count, UINT start, int32_t base) override { DrawCall(count, start, true, base); }
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT row_pitch, UINT depth_pitch) override;
  void ResolveSubresource(ID3D11Resource* destination, UINT, ID3D11Resource* source, UINT, DXGI_FORMAT) override;
  // Every setter that changes what draws read first sends the queued draws (they are drawn with
  // the state they were given in); a texture of slot 0 alone does not (each queued draw keeps
  // its own).
  void IASetInputLayout(ID3D11InputLayout* layout) override { Change(layout_, layout); }
  void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override {
    for (UINT i = 0; i < count && first + i < kVertexSlots; ++i) {
      ID3D11Buffer* buffer = buffers != nullptr ? buffers[i] : nullptr;
      const UINT stride = strides != nullptr ? strides[i] : 0, offset = offsets != nullptr ? offsets[i] : 0;
      // Setting the same binding again is passed over, which keeps a batch alive when a caller
      // binds its buffer before every draw. Stride and offset count too, since queued draws are
      // sent with the current stride.
      if (vertex_buffers_[first + i] == buffer && strides_[first + i] == stride && offsets_[first + i] == offset)
        continue;
      // Must come before the slot changes, because sending reads strides_ and the layout as they
      // stand.
      SendQueuedDraws();
      Hold(vertex_buffers_[first + i], buffer);
      strides_[first + i] = stride;
      offsets_[first + i] = offset;
    }
  }
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
    if (index_buffer_ == buffer && index_format_ == format && index_offset_ == offset) return;
    SendQueuedDraws();
    Hold(index_buffer_, buffer);
    index_format_ = format;
    index_offset_ = offset;
  }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override { ChangeValue(topology_, topology); }
  void VSSetShader(ID3D11VertexShader* shader) override { Change(vertex_shader_, shader); }
  void VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) override {
    SetBuffers(vs_constants_, first, count, buffers);
  }
  void PSSetShader(ID3D11PixelShader* shader) override { Change(pixel_shader_, shader); }
  void PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) override {
    for (UINT i = 0; i < count && first + i < kTextureSlots; ++i) {
      ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
      // Slot 0 is replaced without sending the queue. Each queued draw already holds a reference
      // to its own view, and that is what lets draws with different textures share a batch.
      if (first + i == 0) {
        Hold(resources_[0], view);
      } else {
        Change(resources_[first + i], view);
      }
    }
  }
  void PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) override {
    for (UINT i = 0; i < count && first + i < kSamplerSlots; ++i)
      Change(samplers_[first + i], samplers != nullptr ? samplers[i] : nullptr);
  }
  void PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) override {
    SetBuffers(ps_constants_, first, count, buffers);
  }
  void GSSetShader(ID3D11GeometryShader* shader) override { Change(geometry_shader_, shader); }
  void HSSetShader(ID3D11HullShader*) override {}
  void DSSetShader(ID3D11DomainShader*) override {}
  void CSSetShader(ID3D11ComputeShader*) override {}
  void RSSetState(ID3D11RasterizerState* state) override { Change(rasterizer_, state); }
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    // Just the first viewport is kept. The byte comparison may call equal values different, such
    // as 0 and -0, which costs an early send and nothing else.
    if (count == 0 || viewports == nullptr || std::memcmp(&viewport_, &viewports[0], sizeof viewport_) == 0) return;
    SendQueuedDraws();
    viewport_ = viewports[0];
  }
  void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT mask) override {
    float f[4];
    // No factor given means 1 in each channel. It is written out first so that null and an
    // explicit {1, 1, 1, 1} compare as the same state.
    for (int i = 0; i < 4; ++i) f[i] = factor != nullptr ? factor[i] : 1.0f;
    if (blend_ == state && std::memcmp(blend_factor_, f, sizeof f) == 0 && sample_mask_ == mask) return;
    SendQueuedDraws();
    Hold(blend_, state);
    std::memcpy(blend_factor_, f, sizeof f);
    sample_mask_ = mask;
  }
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override {
    if (depth_stencil_ == state && stencil_ref_ == reference) return;
    SendQueuedDraws();
    Hold(depth_stencil_, state);
    stencil_ref_ = reference;
  }
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override {
    // Replaces all eight targets: slots from count up are emptied, so nothing of an earlier,
    // longer list remains attached.
    for (UINT i = 0; i < 8; ++i) Change(targets_[i], i < count && views != nullptr ? views[i] : nullptr);
    Change(depth_target_, depth);
  }
  void ClearState() override;
  void Flush() override {
    SendQueuedDraws();
    glFlush();
  }

  // Forgets the programs that use the shader (it is going away).
  void ForgetShader(uint64_t serial);
  // Draws what is queued: before anything else reads or writes what the queued draws use.
  void SendQueuedDraws();

 private:
  // The setter for held objects: an unchanged value is free, and a changed one sends the queue
  // before the old object can be released.
  template <class T>
  void Change(T*& slot, T* value) {
    if (slot == value) return;
    SendQueuedDraws();
    Hold(slot, value);
  }
  template <class T>
  void ChangeValue(T& slot, T value) {
    if (slot == value) return;
    SendQueuedDraws();
    slot = value;
  }
  // The range is cut at the last constant slot, and a null array empties the slots named.
  void SetBuffers(ID3D11Buffer** slots, UINT first, UINT count, ID3D11Buffer* const* buffers) {
    for (UINT i = 0; i < count && first + i < kConstantSlots; ++i)
      Change(slots[first + i], buffers != nullptr ? buffers[i] : nullptr);
  }
  // The resource is read or written by what follows: queued draws that may use it go first.
  void BeforeUse(ID3D11Resource* resource) {
    // The vertices of a dynamic vertex buffer reach queued draws as they are queued.
    if (resource != nullptr && resource->GetKind() == ResourceKind::kBuffer) {
      // The flags must equal the vertex bit exactly. A dynamic buffer that is also bound as
      // constants or indices would be read at sending time, so it takes the ordinary path.
      const D3D11_BUFFER_DESC& d = static_cast<Buffer*>(resource)->desc_;
      if (d.usage == D3D11_USAGE_DYNAMIC && d.bind_flags == D3D11_BIND_VERTEX_BUFFER) return;
    }
    SendQueuedDraws();
  }
  Program* ProgramFor(bool several_textures);
  GLuint SeveralTexturesShader(VertexShader* vs, PixelShader* ps, bool pixel);
  const Program::Plan& PlanFor(Program* program);
  bool BindTargets();
  // Whether every view set for the draws covers the same size as level `level` of `resource`:
  // the draws' framebuffer then clears the whole of that view (a framebuffer's area is that of
  // its smallest attachment, where a clear of a view takes in all of it).
  bool TargetsSizedAs(ID3D11Resource* resource, UINT level);
  void ApplyStates(GLint target_height);
  GLint TargetHeight();
  // Binds the program and what it reads but its vertices; slot 0 reads `slot0` (with further
  // textures on the units after kSeveralTexturesFirstUnit).
  void BindPipeline(const Program& program, ID3D11ShaderResourceView* const* slot0, size_t slot0_count);
  // Points the program's inputs at where each vertex slot's vertices lie.
  void BindInputs(const Program::Plan& plan, const GLuint* names, const size_t* offsets, GLint unit_location);
  void DrawCall(UINT count, UINT start, bool indexed, int32_t base);
  // Adds a draw to the queue when it can wait there; false when it is to be drawn now.
  bool QueueDraw(UINT count, UINT start, bool indexed);
  UINT MaxIndex(UINT count, UINT start, bool* any);

  // The constant buffers bound to the uniform-block bindings, valid while no buffer has been
  // deleted since (a deleted buffer's bindings go back to none).
  GLuint bound_constants_[2 * kConstantSlots] = {};
  uint64_t bound_constants_generation_ = ~uint64_t{0};
  // A dynamic buffer's vertices reach a draw through a region of the stream buffer that no
  // earlier draw of the frame reads, written without waiting for those draws; when the stream
  // is full the next region is its start, with the whole stream given up (the driver gives it
  // new storage where draws still queued read the old). Storage is made once.
  static constexpr size_t kStreamBytes = size_t{4} << 20;
  GLuint stream_ = 0;
  size_t stream_position_ = 0;
  // A queued draw's vertices follow the queue's last ones directly (`packed`); a draw that does not
  // fit there is false.
  bool Stream(const uint8_t* data, size_t bytes, GLuint* name, size_t* offset, bool packed = false) {
    // Nothing to copy, or more than the whole stream of 4194304 bytes, is refused; the caller then
    // draws from the buffer itself or sends the draw another way.
    if (bytes == 0 || bytes > kStreamBytes) return false;
    // A packed request must continue right after the queue's vertices. Wrapping to the start would
    // tear the batch apart, so it is refused and the caller closes the batch.
    if (packed && (stream_ == 0 || stream_position_ + bytes > kStreamBytes)) return false;
    // Unsynchronised writing does not wait for the processor that draws. That is right here
    // because the region from stream_position_ on has not been handed to a draw since the stream
    // was last given up.
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    if (stream_ == 0) {
      glGenBuffers(1, &stream_);
      glBindBuffer(GL_ARRAY_BUFFER, stream_);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kStreamBytes), nullptr, GL_STREAM_DRAW);
      stream_position_ = 0;
    }
    glBindBuffer(GL_ARRAY_BUFFER, stream_);
    if (stream_position_ + bytes > kStreamBytes) {
      // Queued draws read the stream as it is: they are drawn before it is given up.
      SendQueuedDraws();
      glBindBuffer(GL_ARRAY_BUFFER, stream_);
      // The unsynchronised bit is gone on purpose: the start of the stream may still be read by
      // draws already sent, and invalidating the whole buffer lets the driver supply fresh storage
      // for it.
      access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
      stream_position_ = 0;
    }
    void* at = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(stream_position_), static_cast<GLsizeiptr>(bytes),
                                access);
    // On failure the outputs are untouched, so a caller may go on with the name and offset it had.
    if (at == nullptr) return false;
    std::memcpy(at, data, bytes);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    *name = stream_;
    *offset = stream_position_;
    stream_end_ = stream_position_ + bytes;
    // The next region starts at the next multiple of 64: an end at 60 gives 64, an end at 64
    // stays, and 65 gives 128. stream_end_ keeps the unrounded value for draws that must follow
    // directly.
    stream_position_ = (stream_end_ + 63) & ~size_t{63};
    return true;
  }
  size_t stream_end_ = 0;  // where the last vertices streamed end
  // Draws that wait to be drawn at once: one after another with the same state but for the
  // texture of slot 0, their vertices one after another in the stream. Up to kSeveralTextures
  // textures stand in slot 0 at once, each draw's vertices naming the unit of theirs.
  struct Queue {
    // While set, the other fields describe one pending draw; sending it clears the flag before
    // anything else.
    bool active = false;
    GLenum mode = GL_TRIANGLES;
    size_t offset = 0;  // the first vertex in the stream
    UINT stride = 0;
    UINT vertices = 0;
    // In the order the textures joined, so an entry's position is the number the vertices carry in
    // units. A null entry is allowed and stands for a draw without a texture in slot 0.
    std::vector<ID3D11ShaderResourceView*> textures;  // held while queued
    std::vector<uint8_t> units;                      // one for each vertex
  } queue_;
  GLuint units_buffer_ = 0;
  // Kept across draws so that inputs a previous program used can be switched off when the next one
  // does not feed them.
  uint64_t enabled_locations_ = 0;  // vertex inputs enabled, one bit each
  ID3D11InputLayout* layout_ = nullptr;
  // What the draw framebuffer has attached since the last complete binding, by view serial (a
  // view released and another made at its address is not the same attachment).
  uint64_t bound_targets_[8] = {};
  // Serial 0 stands for no view, here and in the colour serials.
  uint64_t bound_depth_ = 0;
  // False until a full attachment passes the completeness check, so an incomplete set is attached
  // afresh at the next draw.
  bool bound_complete_ = false;
  ID3D11Buffer* vertex_buffers_[kVertexSlots] = {};
  UINT strides_[kVertexSlots] = {}, offsets_[kVertexSlots] = {};
  ID3D11Buffer* index_buffer_ = nullptr;
  DXGI_FORMAT index_format_ = DXGI_FORMAT_R16_UINT;
  UINT index_offset_ = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  ID3D11VertexShader* vertex_shader_ = nullptr;
  ID3D11PixelShader* pixel_shader_ = nullptr;
  ID3D11GeometryShader* geometry_shader_ = nullptr;
  ID3D11Buffer* vs_constants_[kConstantSlots] = {};
  ID3D11Buffer* ps_constants_[kConstantSlots] = {};
  ID3D11ShaderResourceView* resources_[kTextureSlots] = {};
  ID3D11SamplerState* samplers_[kSamplerSlots] = {};
  ID3D11RasterizerState* rasterizer_ = nullptr;
  ID3D11BlendState* blend_ = nullptr;
  float blend_factor_[4] = {1, 1, 1, 1};
  // All bits set means every sample is written, and the sample mask test is then left off.
  UINT sample_mask_ = 0xFFFFFFFFu;
  ID3D11DepthStencilState* depth_stencil_ = nullptr;
  UINT stencil_ref_ = 0;
  ID3D11RenderTargetView* targets_[8] = {};
  ID3D11DepthStencilView* depth_target_ = nullptr;
  D3D11_VIEWPORT viewport_{};
  // Keyed by vertex serial, pixel serial and whether it is the several-textures form. Pointers to
  // entries are handed out, which a map allows because adding an entry does not move the others.
  std::map<std::tuple<uint64_t, uint64_t, bool>, Program> programs_;
};

DeviceContext* g_context = nullptr;  // the immediate context of the device alive, for shader deletes

}  // namespace gl_device_detail

using namespace gl_device_detail;

// ---- Device ---------------------------------------------------------------------------------

namespace gl_device_detail {

Device::Device(Session* session) : Object<ID3D11Device>(session) {
  immediate_ = new DeviceContext(session);
  g_context = immediate_;
}

Device::~Device() {
  // Cleared just if it is still this device's context, since a later device may have put its own
  // there. It has to happen before the release, so that objects let go during teardown no longer
  // reach this context through it.
  if (g_context == immediate_) g_context = nullptr;
  immediate_->Release();
}

HRESULT Device::QueryInterface(InterfaceId id, void** object) {
  // The caller owns the new object. Other interfaces are refused with a null output; object itself
  // must not be null.
  if (id == InterfaceId::kDxgiDevice1) {
    *object = static_cast<IDXGIDevice1*>(new DxgiDevice(session(), this));
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
  // The reference added here belongs to the caller.
  immediate_->AddRef();
  *context = immediate_;
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                             ID3D11Buffer** buffer) {
  if (desc == nullptr || desc->byte_width == 0) return E_INVALIDARG;
  // The description passed its checks and the caller wants no buffer: a check alone, answered
  // before OpenGL is touched.
  if (buffer == nullptr) return S_FALSE;
  gl::MakeContextCurrent(session()->context);
  auto* made = new Buffer(session(), *desc);
  if (data != nullptr && data->system_memory != nullptr) {
    // The shadow is the processor's copy, which maps, copies and index scans work on. It is filled
    // first and then uploaded from; the caller's data must hold byte_width bytes.
    std::memcpy(made->shadow.data(), data->system_memory, desc->byte_width);
    made->Upload(0, desc->byte_width);
  }
  *buffer = made;
  return S_OK;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture2D** texture) {
  if (desc == nullptr || desc->width == 0 || desc->height == 0) return E_INVALIDARG;
  // One slice, or the six square faces of a cube kept on the device.
  const bool cube = desc->array_size == 6 && (desc->misc_flags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  // Anything but a single slice must be a proper cube: square faces, one sample and no staging or
  // dynamic use. A 256 x 128 description with six slices is refused.
  if (desc->array_size != 1 &&
      (!cube || desc->width != desc->height || desc->sample_desc.count > 1 || desc->usage == D3D11_USAGE_STAGING ||
       desc->usage == D3D11_USAGE_DYNAMIC))
    return E_INVALIDARG;
  const GlFormat* format = FindGlFormat(desc->format);
  // A format the table knows may still be unusable in this context, in which case its support
  // flags are 0.
  if (format == nullptr || GlFormatSupport(*format, Limits()) == 0) return E_INVALIDARG;
  const UINT limit = static_cast<UINT>(Limits().max_texture_size);
  if (desc->width > limit || desc->height > limit) return E_INVALIDARG;
  if (desc->sample_desc.count > 1 &&
      (format->compressed || desc->sample_desc.count > static_cast<UINT>(Limits().max_samples)))
    return E_INVALIDARG;
  if (texture == nullptr) return S_FALSE;
  gl::MakeContextCurrent(session()->context);
  // Empties errors left by earlier calls, so that the check after construction speaks of this
  // texture alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  auto* made = new Texture2D(session(), *desc, format);
  // Running out of memory is the one error told apart here; the half-made texture is released
  // before the code is returned.
  if (glGetError() == GL_OUT_OF_MEMORY) {
    made->Release();
    return E_OUTOFMEMORY;
  }
  if (data != nullptr) {
    // Data holds one record per subresource, counted with the texture's own level and slice
    // numbers. Records without memory are passed over, leaving that level unfilled.
    for (UINT sub = 0; sub < made->desc_.mip_levels * made->desc_.array_size; ++sub) {
      const D3D11_SUBRESOURCE_DATA& d = data[sub];
      UINT level = 0, slice = 0;
      if (d.system_memory == nullptr || !made->Split(sub, &level, &slice)) continue;
      const auto* bytes = static_cast<const uint8_t*>(d.system_memory);
      if (!made->memory.empty()) {
        const size_t row = GlRowBytes(*format, made->LevelWidth(level));
        // Block formats store rows of blocks four pixels high: a level 15 pixels high has (15 + 3)
        // / 4 = 4 rows to copy.
        const UINT rows = format->compressed ? (made->LevelHeight(level) + 3) / 4 : made->LevelHeight(level);
        // Copied row by row because the caller's pitch may be wider than the tightly packed rows
        // of the memory copy.
        for (UINT r = 0; r < rows; ++r)
          std::memcpy(made->memory[level].data() + r * row, bytes + static_cast<size_t>(r) * d.row_pitch, row);
      }
      WriteTextureLevel(made, level, 0, 0, made->LevelWidth(level), made->LevelHeight(level), bytes, d.row_pitch,
                        slice);
    }
  }
  *texture = made;
  return S_OK;
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture3D** texture) {
  if (desc == nullptr || desc->width == 0 || desc->height == 0 || desc->depth == 0) return E_INVALIDARG;
  const GlFormat* format = FindGlFormat(desc->format);
  // Block-compressed and depth formats have no three-dimensional form here.
  if (format == nullptr || format->compressed || format->depth) return E_INVALIDARG;
  const UINT limit = static_cast<UINT>(Limits().max_3d_texture_size);
  if (desc->width > limit || desc->height > limit || desc->depth > limit) return E_INVALIDARG;
  if (texture == nullptr) return S_FALSE;
  gl::MakeContextCurrent(session()->context);
  auto* made = new Texture3D(session(), *desc, format);
  if (data != nullptr && data->system_memory != nullptr) {
    glBindTexture(GL_TEXTURE_3D, made->name);
    // OpenGL counts row length in pixels and image height in rows, so byte pitches are divided:
    // with 4-byte pixels a row pitch of 256 is 64 pixels, and a slice pitch of 16384 is 64 rows.
    // Both settings are global and are put back to 0 afterwards.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(data->row_pitch / format->bytes));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(data->slice_pitch / data->row_pitch));
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, static_cast<GLsizei>(desc->width),
                    static_cast<GLsizei>(desc->height), static_cast<GLsizei>(desc->depth),
                    format->pixel_format, format->pixel_type, data->system_memory);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  }
  *texture = made;
  return S_OK;
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
  // Makes a view in two steps: a description of the whole resource is prepared, then replaced by
  // the caller's if there is one. Views of part of a two-dimensional texture or of one cube face
  // get an OpenGL texture of their own over the same storage.
  if (resource == nullptr || resource->GetKind() == ResourceKind::kBuffer) return E_INVALIDARG;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  if (resource->GetKind() == ResourceKind::kTexture2D) {
    auto* texture = static_cast<Texture2D*>(resource);
    if (!texture->OnDevice() || (texture->desc_.bind_flags & D3D11_BIND_SHADER_RESOURCE) == 0) return E_INVALIDARG;
    d = {texture->desc_.format,
         texture->Cube()           ? D3D11_SRV_DIMENSION_TEXTURECUBE
         : texture->Multisampled() ? D3D11_SRV_DIMENSION_TEXTURE2DMS
                                   : D3D11_SRV_DIMENSION_TEXTURE2D,
         0, texture->desc_.mip_levels, 0, texture->desc_.array_size};
  } else {
    auto* texture = static_cast<Texture3D*>(resource);
    d = {texture->desc_.format, D3D11_SRV_DIMENSION_TEXTURE3D, 0, texture->desc_.mip_levels, 0, 1};
  }
  if (desc != nullptr) d = *desc;
  // A cube is read whole, or one face (a one-slice array view) as a two-dimensional texture of
  // its levels from the most detailed asked for.
  GLuint face_name = 0;
  if (resource->GetKind() == ResourceKind::kTexture2D && static_cast<Texture2D*>(resource)->Cube() &&
      d.view_dimension != D3D11_SRV_DIMENSION_TEXTURECUBE) {
    auto* texture = static_cast<Texture2D*>(resource);
    const UINT levels = texture->desc_.mip_levels;
    // One face is named by its slice, 0 to 5, and must be asked for as an array view of one slice.
    // The context also has to offer texture views, as there is no other way here to show a face as
    // a plain texture.
    if (d.view_dimension != D3D11_SRV_DIMENSION_TEXTURE2DARRAY || d.array_size != 1 || d.first_array_slice >= 6 ||
        d.most_detailed_mip >= levels || Limits().texture_view == 0)
      return E_INVALIDARG;
    if (view == nullptr) return S_FALSE;
    // A count of 0 or one past the end means all remaining levels. In a cube of 9 levels seen from
    // level 2, both 0 and 0xFFFFFFFF give 7. Subtracting before comparing keeps the large value
    // from overflowing.
    const UINT count = d.mip_levels == 0 || d.mip_levels > levels - d.most_detailed_mip ? levels - d.most_detailed_mip
                                                                                      : d.mip_levels;
    gl::MakeContextCurrent(session()->context);
    // As with texture creation, old errors are cleared so the check below can judge glTextureView.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &face_name);
    glTextureView(face_name, GL_TEXTURE_2D, texture->name, texture->format->internal_format, d.most_detailed_mip,
                  count, d.first_array_slice, 1);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &face_name);
      return E_INVALIDARG;
    }
  }
  // A plain texture is read whole, or a range of its levels from the most detailed asked for (a
  // texture of its own over those levels, which needs the texture's fixed storage).
  if (resource->GetKind() == ResourceKind::kTexture2D && !static_cast<Texture2D*>(resource)->Cube() &&
      !static_cast<Texture2D*>(resource)->Multisampled()) {
    auto* texture = static_cast<Texture2D*>(resource);
    const UINT levels = texture->desc_.mip_levels;
    // Must come before the subtraction below, which would wrap round for a first level past the
    // end.
    if (d.most_detailed_mip >= levels) return E_INVALIDARG;
    const UINT count = d.mip_levels == 0 || d.mip_levels > levels - d.most_detailed_mip ? levels - d.most_detailed_mip
                                                                                      : d.mip_levels;
    // A view of every level needs no texture of its own and reads the resource directly. In a
    // texture of 10 levels a view from level 0 with 4 levels, or from level 3 to the end, takes
    // this path.
    if (count < levels) {
      if (!texture->fixed_storage) return E_INVALIDARG;
      // Returned before a name is generated, so a mere check leaves nothing to delete.
      if (view == nullptr) return S_FALSE;
      gl::MakeContextCurrent(session()->context);
      while (glGetError() != GL_NO_ERROR) {
      }
      glGenTextures(1, &face_name);
      glTextureView(face_name, GL_TEXTURE_2D, texture->name, texture->format->internal_format, d.most_detailed_mip,
                    count, 0, 1);
      if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &face_name);
        return E_INVALIDARG;
      }
    }
  }
  if (view == nullptr) return S_FALSE;
  auto* made = new ShaderResourceView(session(), resource, d);
  // The view takes over the extra texture; binding then prefers it to the resource's own.
  if (face_name != 0) {
    made->own_target = GL_TEXTURE_2D;
    made->own_name = face_name;
  }
  *view = made;
  return S_OK;
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
  if (resource == nullptr || resource->GetKind() != ResourceKind::kTexture2D) return E_INVALIDARG;
  auto* texture = static_cast<Texture2D*>(resource);
  // The texture must live on the device, have been made for use as a target, and have a format the
  // context can draw to.
  if (!texture->OnDevice() || (texture->desc_.bind_flags & D3D11_BIND_RENDER_TARGET) == 0 ||
      !texture->format->renderable)
    return E_INVALIDARG;
  D3D11_RENDER_TARGET_VIEW_DESC d{texture->desc_.format,
                                  texture->Multisampled() ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D,
                                  0, 0, 1};
  // The caller's description replaces the default completely; fields are not merged.
  if (desc != nullptr) d = *desc;
  // A cube is drawn into one face and level at a time.
  if (texture->Cube() && (d.view_dimension != D3D11_RTV_DIMENSION_TEXTURE2DARRAY || d.array_size != 1 ||
                          d.first_array_slice >= 6 || d.mip_slice >= texture->desc_.mip_levels))
    return E_INVALIDARG;
  if (view == nullptr) return S_FALSE;
  *view = new RenderTargetView(session(), resource, d);
  return S_OK;
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** view) {
  if (resource == nullptr || resource->GetKind() != ResourceKind::kTexture2D) return E_INVALIDARG;
  auto* texture = static_cast<Texture2D*>(resource);
  // The format decides here, not the bind flags: a colour texture cannot carry a depth view.
  if (!texture->OnDevice() || !texture->format->depth) return E_INVALIDARG;
  D3D11_DEPTH_STENCIL_VIEW_DESC d{texture->desc_.format,
                                  texture->Multisampled() ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D,
                                  0, 0, 0, 1};
  if (desc != nullptr) d = *desc;
  if (view == nullptr) return S_FALSE;
  *view = new DepthStencilView(session(), resource, d);
  return S_OK;
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                  size_t code_size, ID3D11InputLayout** layout) {
  ShaderCode parsed;
  // The vertex shader's code is parsed again to learn its inputs; the layout is checked against
  // them and keeps no tie to that shader.
  if (elements == nullptr || !ParseShaderCode(code, code_size, &parsed) || parsed.stage != ShaderStage::kVertex)
    return E_INVALIDARG;
  // Held by the smart pointer until the end, so each early return below frees the unfinished
  // layout.
  auto made = std::make_unique<InputLayout>(session());
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    const bool known = std::any_of(std::begin(kAttributeFormats), std::end(kAttributeFormats),
                                   [&](const AttributeFormat& f) { return f.format == e.format; });
    if (!known || e.input_slot >= kVertexSlots) return E_INVALIDARG;
    InputLayout::Element element{Upper(e.semantic_name), e};
    // The caller's string need not live past this call, so the pointer is dropped and the
    // upper-case copy kept beside it is used from here on.
    element.desc.semantic_name = nullptr;
    made->elements.push_back(element);
  }
  // Every input of the shader must be fed.
  for (const ShaderBinding& input : parsed.inputs) {
    const std::string semantic = Upper(input.semantic.c_str());
    // Name and index must both match. A shader reading TEXCOORD1 is refused if the layout offers
    // just TEXCOORD0, while elements the shader does not read are fine.
    if (std::none_of(made->elements.begin(), made->elements.end(), [&](const InputLayout::Element& e) {
          return e.semantic == semantic && e.desc.semantic_index == input.index;
        }))
      return E_INVALIDARG;
  }
  if (layout == nullptr) return S_FALSE;
  *layout = made.release();
  return S_OK;
}

HRESULT Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  const GlFormat* f = FindGlFormat(format);
  const UINT flags = f != nullptr ? GlFormatSupport(*f, Limits()) : 0;
  *support = flags;
  // The flags are written even on failure, as 0.
  return flags != 0 ? S_OK : E_FAIL;
}

HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) {
  *levels = 0;
  const GlFormat* f = FindGlFormat(format);
  if (f == nullptr || f->compressed) return E_INVALIDARG;
  // A power of two shares no bit with the number below it: 4 & 3 is 0 and gets one quality level,
  // while 6 & 5 is 4 and leaves the count at 0. An unsupported count is still a successful call;
  // look at levels.
  if (count == 1 || (count <= static_cast<UINT>(Limits().max_samples) && (count & (count - 1)) == 0))
    *levels = 1;
  return S_OK;
}

// ---- Context ----------------------------------------------------------------------------------

void DeviceContext::ClearState() {
  // The queue goes first, as it still needs the bindings dropped below. That is also why Hold can
  // be used directly here without a check per slot.
  SendQueuedDraws();
  Hold(layout_, static_cast<ID3D11InputLayout*>(nullptr));
  for (auto& b : vertex_buffers_) Hold(b, static_cast<ID3D11Buffer*>(nullptr));
  Hold(index_buffer_, static_cast<ID3D11Buffer*>(nullptr));
  Hold(vertex_shader_, static_cast<ID3D11VertexShader*>(nullptr));
  Hold(pixel_shader_, static_cast<ID3D11PixelShader*>(nullptr));
  Hold(geometry_shader_, static_cast<ID3D11GeometryShader*>(nullptr));
  for (auto& b : vs_constants_) Hold(b, static_cast<ID3D11Buffer*>(nullptr));
  for (auto& b : ps_constants_) Hold(b, static_cast<ID3D11Buffer*>(nullptr));
  for (auto& r : resources_) Hold(r, static_cast<ID3D11ShaderResourceView*>(nullptr));
  for (auto& s : samplers_) Hold(s, static_cast<ID3D11SamplerState*>(nullptr));
  Hold(rasterizer_, static_cast<ID3D11RasterizerState*>(nullptr));
  Hold(blend_, static_cast<ID3D11BlendState*>(nullptr));
  Hold(depth_stencil_, static_cast<ID3D11DepthStencilState*>(nullptr));
  for (auto& t : targets_) Hold(t, static_cast<ID3D11RenderTargetView*>(nullptr));
  Hold(depth_target_, static_cast<ID3D11DepthStencilView*>(nullptr));
  topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  viewport_ = D3D11_VIEWPORT{};
}

void DeviceContext::ForgetShader(uint64_t serial) {
  // Queued draws may need the program about to be deleted.
  SendQueuedDraws();
  for (auto it = programs_.begin(); it != programs_.end();) {
    // A shader may sit in several pairs and in both forms, so the whole map is walked; erase
    // returns the next entry, which keeps the walk valid.
    if (std::get<0>(it->first) == serial || std::get<1>(it->first) == serial) {
      glDeleteProgram(it->second.name);
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

void DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  if (view == nullptr) return;
  // Draws queued earlier must land before the clear, or the clear would be drawn over by them.
  SendQueuedDraws();
  auto* v = static_cast<RenderTargetView*>(view);
  gl::MakeContextCurrent(session()->context);
  // A view among the targets set is cleared in the framebuffer the draws after it use: the
  // rasteriser then takes the clear as the start of that target's work, where a framebuffer of
  // its own would make it finish the clear as a piece of work by itself.
  for (GLuint i = 0; i < 8; ++i) {
    // The drawing framebuffer serves when this view is one of its targets, all its attachments
    // have the view's size and it is complete. If any of these fails for every slot, the clear
    // takes the framebuffer below.
    if (targets_[i] != view || !TargetsSizedAs(v->resource_, v->desc_.mip_slice) || !BindTargets()) continue;
    // OpenGL applies scissor and colour mask to clears, while the device's clear ignores both. The
    // mask changed here is set again by ApplyStates at the next draw.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, static_cast<GLint>(i), color);
    return;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, session()->clear_framebuffer);
  AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, v->resource_, v->desc_.mip_slice, SliceOf(v->desc_));
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearBufferfv(GL_COLOR, 0, color);
  // Detached afterwards, so this framebuffer does not keep the texture attached beyond the clear.
  AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr, 0, 0);
}

void DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) {
  if (view == nullptr) return;
  SendQueuedDraws();
  auto* v = static_cast<DepthStencilView*>(view);
  auto* texture = static_cast<Texture2D*>(v->resource_);
  // Only formats with stencil use the combined attachment; for the others a stencil flag has no
  // effect.
  const bool has_stencil = texture->format->pixel_format == GL_DEPTH_STENCIL;
  const GLenum attachment = has_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  gl::MakeContextCurrent(session()->context);
  // Shared by both paths below, with the framebuffer already bound. The write masks are opened
  // because OpenGL's clears obey them; the stencil mask matters as soon as a stencil state has
  // narrowed it.
  const auto clear = [&] {
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    if ((flags & D3D11_CLEAR_DEPTH) != 0) glClearBufferfv(GL_DEPTH, 0, &depth);
    if (has_stencil && (flags & D3D11_CLEAR_STENCIL) != 0) {
      const GLint s = stencil;
      glClearBufferiv(GL_STENCIL, 0, &s);
    }
  };
  // As with colour: the depth view set for the draws is cleared where they draw.
  if (depth_target_ == view && TargetsSizedAs(texture, v->desc_.mip_slice) && BindTargets()) {
    clear();
    return;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, session()->clear_framebuffer);
  AttachTexture(GL_DRAW_FRAMEBUFFER, attachment, texture, v->desc_.mip_slice, 0);
  // There is no colour attachment here, so no colour buffer may be named for drawing.
  glDrawBuffer(GL_NONE);
  clear();
  AttachTexture(GL_DRAW_FRAMEBUFFER, attachment, nullptr, 0, 0);
}

void DeviceContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  if (destination == nullptr || source == nullptr || destination->GetKind() != source->GetKind()) return;
  // Both sides are checked: queued draws may sample the source or the destination, or be drawing
  // into the source whose pixels are wanted.
  BeforeUse(destination);
  BeforeUse(source);
  gl::MakeContextCurrent(session()->context);
  if (source->GetKind() == ResourceKind::kBuffer) {
    auto* to = static_cast<Buffer*>(destination);
    auto* from = static_cast<Buffer*>(source);
    // Works on the shadows, so nothing is read back from OpenGL. The shorter buffer sets the size,
    // and the rest of a longer destination is kept.
    const size_t size = std::min(to->shadow.size(), from->shadow.size());
    std::memcpy(to->shadow.data(), from->shadow.data(), size);
    to->Upload(0, size);
    return;
  }
  if (source->GetKind() != ResourceKind::kTexture2D) return;
  auto* to = static_cast<Texture2D*>(destination);
  auto* from = static_cast<Texture2D*>(source);
  // The formats may differ as long as pixels take the same number of bytes. Mismatched sizes,
  // slice counts or multisampled textures make the call do nothing.
  if (to->desc_.width != from->desc_.width || to->desc_.height != from->desc_.height ||
      to->format->bytes != from->format->bytes || from->Multisampled() || to->Multisampled() ||
      to->desc_.array_size != from->desc_.array_size)
    return;
  const UINT levels = std::min(to->desc_.mip_levels, from->desc_.mip_levels);
  for (UINT slice = 0; slice < from->desc_.array_size; ++slice)
    for (UINT level = 0; level < levels; ++level) {
      const UINT w = from->LevelWidth(level), h = from->LevelHeight(level);
      // Colour textures that both live on the device are copied there, level by level, by reading
      // from a framebuffer. Block formats and depth cannot be attached as colour, so they take the
      // longer path through memory.
      if (from->OnDevice() && to->OnDevice() && !from->format->compressed && !from->format->depth) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, session()->read_framebuffer);
        AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, from, level, slice);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindTexture(to->target, to->name);
        glCopyTexSubImage2D(to->ImageTarget(slice), static_cast<GLint>(level), 0, 0, 0, 0, static_cast<GLsizei>(w),
                            static_cast<GLsizei>(h));
        AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr, 0, 0);
        continue;
      }
      std::vector<uint8_t> bytes;
      const uint8_t* data;
      // The longer path: pixels come from OpenGL if the source is there, otherwise from its memory
      // copy. They then go to the destination's memory, to its OpenGL texture, or to both.
      if (from->OnDevice()) {
        bytes.resize(GlImageBytes(*from->format, w, h));
        ReadTextureLevel(from, level, bytes.data(), slice);
        data = bytes.data();
      } else {
        data = from->memory[level].data();
      }
      if (!to->memory.empty()) std::memcpy(to->memory[level].data(), data, to->memory[level].size());
      if (to->OnDevice())
        WriteTextureLevel(to, level, 0, 0, w, h, data, static_cast<UINT>(GlRowBytes(*to->format, w)), slice);
    }
}

HRESULT DeviceContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP, UINT,
                           D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (resource == nullptr || mapped == nullptr) return E_INVALIDARG;
  *mapped = D3D11_MAPPED_SUBRESOURCE{};
  // Queued draws that may read the resource go out before its bytes can be changed; plain dynamic
  // vertex buffers are exempt, their vertices having been copied.
  BeforeUse(resource);
  if (resource->GetKind() == ResourceKind::kBuffer) {
    auto* buffer = static_cast<Buffer*>(resource);
    if (buffer->desc_.usage != D3D11_USAGE_DYNAMIC && buffer->desc_.usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
    // The pointer leads into the shadow and nothing is sent yet. Because the shadow keeps its
    // bytes, the map type need not be told apart: earlier contents are still there after any kind
    // of map.
    mapped->data = buffer->shadow.data();
    mapped->row_pitch = mapped->depth_pitch = buffer->desc_.byte_width;
    return S_OK;
  }
  if (resource->GetKind() != ResourceKind::kTexture2D) return E_INVALIDARG;
  auto* texture = static_cast<Texture2D*>(resource);
  // A texture can be mapped if it has a memory copy, and then by mip level alone. A default-use
  // texture without one is refused.
  if (texture->memory.empty() || subresource >= texture->desc_.mip_levels) return E_INVALIDARG;
  mapped->data = texture->memory[subresource].data();
  mapped->row_pitch = static_cast<UINT>(GlRowBytes(*texture->format, texture->LevelWidth(subresource)));
  mapped->depth_pitch = static_cast<UINT>(texture->memory[subresource].size());
  return S_OK;
}

void DeviceContext::Unmap(ID3D11Resource* resource, UINT subresource) {
  if (resource == nullptr) return;
  BeforeUse(resource);
  gl::MakeContextCurrent(session()->context);
  if (resource->GetKind() == ResourceKind::kBuffer) {
    // Sent as draws read it: a batch drawn from the start of a large buffer sends only what
    // was written.
    static_cast<Buffer*>(resource)->MarkPending();
    return;
  }
  if (resource->GetKind() != ResourceKind::kTexture2D) return;
  auto* texture = static_cast<Texture2D*>(resource);
  // The whole level is sent, since it is not recorded which part of it was written.
  if (texture->OnDevice() && subresource < texture->memory.size())
    WriteTextureLevel(texture, subresource, 0, 0, texture->LevelWidth(subresource), texture->LevelHeight(subresource),
                      texture->memory[subresource].data(),
                      static_cast<UINT>(GlRowBytes(*texture->format, texture->LevelWidth(subresource))));
}

void DeviceContext::UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                      const void* data, UINT row_pitch, UINT depth_pitch) {
  if (resource == nullptr || data == nullptr) return;
  BeforeUse(resource);
  gl::MakeContextCurrent(session()->context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (resource->GetKind() == ResourceKind::kBuffer) {
    auto* buffer = static_cast<Buffer*>(resource);
    // For buffers the box is a byte range. A box of 64 to 96 replaces 32 bytes taken from the
    // start of data; an empty range or one past the end changes nothing.
    const size_t left = box != nullptr ? box->left : 0;
    const size_t right = box != nullptr ? box->right : buffer->shadow.size();
    if (left >= right || right > buffer->shadow.size()) return;
    std::memcpy(buffer->shadow.data() + left, bytes, right - left);
    buffer->Upload(left, right - left);
    return;
  }
  if (resource->GetKind() == ResourceKind::kTexture3D) {
    auto* texture = static_cast<Texture3D*>(resource);
    // Without a box the whole first level's extent is meant.
    const D3D11_BOX whole{0, 0, 0, texture->desc_.width, texture->desc_.height, texture->desc_.depth};
    const D3D11_BOX& b = box != nullptr ? *box : whole;
    if (b.right <= b.left || b.bottom <= b.top || b.back <= b.front) return;
    glBindTexture(GL_TEXTURE_3D, texture->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pitch / texture->format->bytes));
    // A pitch of 0 must not be divided by; 0 tells OpenGL to use the height of the box itself.
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, row_pitch != 0 ? static_cast<GLint>(depth_pitch / row_pitch) : 0);
    glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(subresource), static_cast<GLint>(b.left),
                    static_cast<GLint>(b.top), static_cast<GLint>(b.front), static_cast<GLsizei>(b.right - b.left),
                    static_cast<GLsizei>(b.bottom - b.top), static_cast<GLsizei>(b.back - b.front),
                    texture->format->pixel_format, texture->format->pixel_type, bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    return;
  }
  auto* texture = static_cast<Texture2D*>(resource);
  UINT level = 0, slice = 0;
  // Splits the number into level and slice; a number out of range or a multisampled texture ends
  // the call.
  if (!texture->Split(subresource, &level, &slice) || texture->Multisampled()) return;
  const UINT w = texture->LevelWidth(level), h = texture->LevelHeight(level);
  const D3D11_BOX whole{0, 0, 0, w, h, 1};
  D3D11_BOX b = box != nullptr ? *box : whole;
  // A level of a block format holds whole blocks: a box may reach the level's size rounded up to
  // them (a level of 25 x 15 takes a box of 28 x 16), of which the level's own pixels are kept.
  const UINT step = texture->format->compressed ? 4 : 1;
  const UINT held_w = (w + step - 1) / step * step, held_h = (h + step - 1) / step * step;
  if (b.right <= b.left || b.bottom <= b.top || b.right > held_w || b.bottom > held_h) return;
  // The far corner is cut back to the real size after the check: for a 25 x 15 level a box to 28 x
  // 16 passes and becomes 25 x 15.
  b.right = std::min(b.right, w);
  b.bottom = std::min(b.bottom, h);
  if (!texture->memory.empty()) {
    // Keeps the memory copy in step with the OpenGL texture, so that a later map shows these
    // pixels. For block formats y moves four pixels at a time while r counts rows of the source: y
    // = 8 is row 2 of the level's blocks.
    const GlFormat& f = *texture->format;
    const size_t row = GlRowBytes(f, w);
    const size_t skip = GlRowBytes(f, b.left);
    const size_t length = GlRowBytes(f, b.right - b.left);
    for (UINT y = b.top, r = 0; y < b.bottom; y += step, ++r)
      std::memcpy(texture->memory[level].data() + (y / step) * row + skip, bytes + static_cast<size_t>(r) * row_pitch,
                  length);
  }
  WriteTextureLevel(texture, level, b.left, b.top, b.right - b.left, b.bottom - b.top, bytes, row_pitch, slice);
}

void DeviceContext::ResolveSubresource(ID3D11Resource* destination, UINT destination_subresource,
                                       ID3D11Resource* source, UINT source_subresource, DXGI_FORMAT) {
  if (destination == nullptr || source == nullptr || destination->GetKind() != ResourceKind::kTexture2D ||
      source->GetKind() != ResourceKind::kTexture2D)
    return;
  // Queued draws may still be adding to the source.
  SendQueuedDraws();
  auto* to = static_cast<Texture2D*>(destination);
  auto* from = static_cast<Texture2D*>(source);
  // The subresources as level and slice (a multisampled texture has one of each).
  UINT from_level = 0, from_slice = 0, to_level = 0, to_slice = 0;
  if (!from->Split(source_subresource, &from_level, &from_slice) ||
      !to->Split(destination_subresource, &to_level, &to_slice))
    return;
  gl::MakeContextCurrent(session()->context);
  // Source and destination are attached to separate framebuffers, because a resolve is a blit from
  // a multisampled read side to a single-sampled draw side. Both rectangles are the same size, as
  // a multisampled blit requires.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, session()->read_framebuffer);
  AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, from, from_level, from_slice);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, session()->clear_framebuffer);
  AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, to, to_level, to_slice);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  // A blit obeys the scissor, so it is switched off first.
  glDisable(GL_SCISSOR_TEST);
  const GLint w = static_cast<GLint>(std::min(to->LevelWidth(to_level), from->LevelWidth(from_level)));
  const GLint h = static_cast<GLint>(std::min(to->LevelHeight(to_level), from->LevelHeight(from_level)));
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr, 0, 0);
  AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr, 0, 0);
}

GLuint DeviceContext::SeveralTexturesShader(VertexShader* vs, PixelShader* ps, bool pixel) {
  // Builds the form at first need and keeps it with the shader. State 0 means not tried, 1 built
  // and -1 failed, so a shader that cannot take this form is compiled once and not at every draw.
  const auto make = [&](auto* shader) -> GLuint {
    if (shader->several_textures_state == 0) {
      const bool zero_to_one = gl::GetContextLimits(session()->context).clip_control != 0;
      shader->several_textures = CompileShader(shader->code, zero_to_one, true);
      shader->several_textures_state = shader->several_textures != 0 ? 1 : -1;
    }
    return shader->several_textures;
  };
  return pixel ? make(ps) : make(vs);
}

// Finds or links the program for the two shaders set, null when one is missing or the pair cannot
// be built. It also fixes the program's samplers and constant blocks to units and bindings, which
// has to be done once per program.
Program* DeviceContext::ProgramFor(bool several_textures) {
  auto* vs = static_cast<VertexShader*>(vertex_shader_);
  auto* ps = static_cast<PixelShader*>(pixel_shader_);
  if (vs == nullptr || ps == nullptr) return nullptr;
  const auto key = std::make_tuple(vs->serial, ps->serial, several_textures);
  auto found = programs_.find(key);
  if (found != programs_.end()) return found->second.name != 0 ? &found->second : nullptr;
  // The entry is made before linking and keeps the name 0 if anything below fails; the next
  // request finds it and returns null without trying again.
  Program& program = programs_[key];
  const GLuint vertex = several_textures ? SeveralTexturesShader(vs, ps, false) : vs->name;
  const GLuint pixel = several_textures ? SeveralTexturesShader(vs, ps, true) : ps->name;
  if (vertex == 0 || pixel == 0) return nullptr;
  GLuint name = glCreateProgram();
  glAttachShader(name, vertex);
  glAttachShader(name, pixel);
  glLinkProgram(name);
  GLint linked = GL_FALSE;
  glGetProgramiv(name, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(name);
    return nullptr;
  }
  program.name = name;
  // glUniform1i writes to the program in use, so it must be current for the sampler settings
  // below.
  glUseProgram(name);
  for (const ShaderBinding& input : vs->code.inputs)
    program.inputs.push_back({glGetAttribLocation(name, input.name.c_str()), Upper(input.semantic.c_str()), input.index});
  for (const ShaderCode* code : {&vs->code, &ps->code}) {
    const bool pixel_code = code == &ps->code;
    for (const ShaderBinding& t : code->textures) {
      const GLint location = glGetUniformLocation(name, t.name.c_str());
      // A sampler reads the texture unit with its slot's number; samplers the linker dropped have
      // no location.
      if (location >= 0) glUniform1i(location, static_cast<GLint>(t.index));
      program.texture_slots.push_back(t.index);
    }
    for (const ShaderBinding& c : code->constant_buffers) {
      const GLuint block = glGetUniformBlockIndex(name, c.name.c_str());
      // Pixel blocks move up by 14, so constant slot 2 of the pixel shader is binding 16 and
      // cannot collide with slot 2 of the vertex shader.
      if (block != GL_INVALID_INDEX) glUniformBlockBinding(name, block, c.index + (pixel_code ? kConstantSlots : 0));
    }
  }
  if (several_textures) {
    program.unit_location = glGetAttribLocation(name, "ostel_unit_in");
    // Sampler 0 is the shader's own on unit 0; further ones sit on units from 28, so sampler 1
    // reads 28 and sampler 2 reads 29.
    for (int i = 1; i < kSeveralTextures; ++i) {
      const GLint location = glGetUniformLocation(name, gl::SeveralTexturesSamplerName(i).c_str());
      if (location >= 0) glUniform1i(location, kSeveralTexturesFirstUnit + i - 1);
    }
  }
  return &program;
}

// Matches the program's inputs to the current layout's elements and remembers the answer. A layout
// must be set. The reference stays good while the program is kept, as the map does not move its
// entries.
const Program::Plan& DeviceContext::PlanFor(Program* program) {
  auto* layout = static_cast<InputLayout*>(layout_);
  const auto found = program->plans.find(layout->serial);
  if (found != program->plans.end()) return found->second;
  Program::Plan& plan = program->plans[layout->serial];
  for (const Program::Input& input : program->inputs) {
    if (input.location < 0) continue;
    for (const InputLayout::Element& element : layout->elements) {
      // The first element with the input's name and index wins, hence the break below.
      if (element.semantic != input.semantic || element.desc.semantic_index != input.index) continue;
      // Finds an entry each time, because a layout with an unlisted format could not be made.
      const AttributeFormat* format = std::find_if(std::begin(kAttributeFormats), std::end(kAttributeFormats),
                                                   [&](const AttributeFormat& f) { return f.format == element.desc.format; });
      plan.bindings.push_back({static_cast<GLuint>(input.location), element.desc.input_slot, format,
                               element.desc.aligned_byte_offset});
      plan.slot_zero_only = plan.slot_zero_only && element.desc.input_slot == 0;
      break;
    }
  }
  return plan;
}

bool DeviceContext::BindTargets() {
  // Bound even when the attachments are unchanged, since clears and resolves leave another
  // framebuffer bound for drawing.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, session()->draw_framebuffer);
  // The same views are the same attachments: attaching them again would only make the
  // rasteriser finish its work first.
  uint64_t serials[8];
  for (int i = 0; i < 8; ++i)
    serials[i] = targets_[i] != nullptr ? static_cast<RenderTargetView*>(targets_[i])->serial : 0;
  const uint64_t depth_serial = depth_target_ != nullptr ? static_cast<DepthStencilView*>(depth_target_)->serial : 0;
  bool same = bound_complete_ && bound_depth_ == depth_serial;
  for (int i = 0; same && i < 8; ++i) same = bound_targets_[i] == serials[i];
  if (same) return true;
  // Cleared until the check at the end, so a failed set cannot pass for a bound one later.
  bound_complete_ = false;
  for (int i = 0; i < 8; ++i) bound_targets_[i] = serials[i];
  bound_depth_ = depth_serial;
  GLenum buffers[8];
  GLsizei count = 0;
  for (GLuint i = 0; i < 8; ++i) {
    auto* v = static_cast<RenderTargetView*>(targets_[i]);
    AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, v != nullptr ? v->resource_ : nullptr,
                  v != nullptr ? v->desc_.mip_slice : 0, v != nullptr ? SliceOf(v->desc_) : 0);
    buffers[i] = v != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    // The list must reach the highest slot in use, with GL_NONE in the gaps: targets in slots 0
    // and 2 give a count of 3.
    if (v != nullptr) count = static_cast<GLsizei>(i + 1);
  }
  // Empties depth and stencil together. Without it a change to a depth-only view would leave the
  // stencil of the view before attached.
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  if (depth_target_ != nullptr) {
    auto* v = static_cast<DepthStencilView*>(depth_target_);
    auto* texture = static_cast<Texture2D*>(v->resource_);
    AttachTexture(GL_DRAW_FRAMEBUFFER,
                  texture->format->pixel_format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                  texture, v->desc_.mip_slice, 0);
  }
  // With no colour target a single GL_NONE is passed, as for a pass that draws depth alone.
  glDrawBuffers(count > 0 ? count : 1, buffers);
  bound_complete_ = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  return bound_complete_;
}

bool DeviceContext::TargetsSizedAs(ID3D11Resource* resource, UINT level) {
  if (resource == nullptr || resource->GetKind() != ResourceKind::kTexture2D) return false;
  const auto* cleared = static_cast<Texture2D*>(resource);
  const UINT width = cleared->LevelWidth(level), height = cleared->LevelHeight(level);
  // Compares level sizes, not texture sizes: level 1 of a 512 x 512 texture matches level 0 of a
  // 256 x 256 one.
  const auto same = [&](ID3D11Resource* r, UINT l) {
    if (r == nullptr || r->GetKind() != ResourceKind::kTexture2D) return false;
    const auto* t = static_cast<Texture2D*>(r);
    return t->LevelWidth(l) == width && t->LevelHeight(l) == height;
  };
  for (auto* view : targets_) {
    if (view == nullptr) continue;
    auto* v = static_cast<RenderTargetView*>(view);
    if (!same(v->resource_, v->desc_.mip_slice)) return false;
  }
  if (depth_target_ != nullptr) {
    auto* v = static_cast<DepthStencilView*>(depth_target_);
    if (!same(v->resource_, v->desc_.mip_slice)) return false;
  }
  return true;
}

GLint DeviceContext::TargetHeight() {
  ID3D11Resource* resource = nullptr;
  UINT level = 0;
  for (auto* view : targets_) {
    if (view == nullptr) continue;
    auto* v = static_cast<RenderTargetView*>(view);
    resource = v->resource_;
    level = v->desc_.mip_slice;
    break;
  }
  if (resource == nullptr && depth_target_ != nullptr) {
    auto* v = static_cast<DepthStencilView*>(depth_target_);
    resource = v->resource_;
    level = v->desc_.mip_slice;
  }
  if (resource == nullptr || resource->GetKind() != ResourceKind::kTexture2D) return 0;
  return static_cast<GLint>(static_cast<Texture2D*>(resource)->LevelHeight(level));
}

void DeviceContext::ApplyStates(GLint /*target_height*/) {
  // The state when none is set: solid fill, back faces culled, clockwise fronts and depth clipping
  // on. GetDesc overwrites it when there is a state object. All states are applied afresh for each
  // draw sent, which is why clears may change masks freely.
  D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_BACK, 0, 0, 0, 0, 1, 0, 0, 0};
  if (rasterizer_ != nullptr) rasterizer_->GetDesc(&r);
  glPolygonMode(GL_FRONT_AND_BACK, r.fill_mode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
  if (r.cull_mode == D3D11_CULL_FRONT || r.cull_mode == D3D11_CULL_BACK) {
    glEnable(GL_CULL_FACE);
    glCullFace(r.cull_mode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  // The picture is upside down in OpenGL's window coordinates, so a turn clockwise on the
  // device's screen is counter-clockwise there.
  glFrontFace(r.front_counter_clockwise != 0 ? GL_CW : GL_CCW);
  // OpenGL takes the slope factor first and the constant bias second.
  if (r.depth_bias != 0 || r.slope_scaled_depth_bias != 0) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(r.slope_scaled_depth_bias, static_cast<float>(r.depth_bias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // The meanings are reversed: OpenGL's clamp being on is what the device calls depth clipping
  // being off.
  if (r.depth_clip_enable != 0) glDisable(GL_DEPTH_CLAMP); else glEnable(GL_DEPTH_CLAMP);
  if (r.multisample_enable != 0) glEnable(GL_MULTISAMPLE); else glDisable(GL_MULTISAMPLE);
  glDisable(GL_SCISSOR_TEST);

  D3D11_DEPTH_STENCIL_DESC d{1, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, 0, 0xFF, 0xFF,
                             {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS},
                             {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS}};
  if (depth_stencil_ != nullptr) depth_stencil_->GetDesc(&d);
  // Testing needs a depth view as well as a state that asks for it; the default state does ask.
  const bool depth = d.depth_enable != 0 && depth_target_ != nullptr;
  if (depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
  glDepthMask(d.depth_write_mask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
  glDepthFunc(CompareOf(d.depth_func));
  if (d.stencil_enable != 0 && depth_target_ != nullptr) {
    glEnable(GL_STENCIL_TEST);
    // Front and back faces have their own operations but share the reference value and the read
    // mask.
    for (auto [face, op] : {std::make_pair(GL_FRONT, &d.front_face), std::make_pair(GL_BACK, &d.back_face)}) {
      glStencilFuncSeparate(face, CompareOf(op->stencil_func), static_cast<GLint>(stencil_ref_), d.stencil_read_mask);
      glStencilOpSeparate(face, StencilOpOf(op->stencil_fail_op), StencilOpOf(op->stencil_depth_fail_op),
                          StencilOpOf(op->stencil_pass_op));
    }
    glStencilMask(d.stencil_write_mask);
  } else {
    glDisable(GL_STENCIL_TEST);
  }

  D3D11_BLEND_DESC b{};
  // Sets each target to plain overwriting with all channels on, for when no blend state is set.
  // The zeroed description alone would mask out every channel.
  for (auto& t : b.render_target) t = {0, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                                       D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  if (blend_ != nullptr) blend_->GetDesc(&b);
  for (GLuint i = 0; i < 8; ++i) {
    // Entry 0 serves every target unless independent blending is on.
    const D3D11_RENDER_TARGET_BLEND_DESC& t = b.render_target[b.independent_blend_enable != 0 ? i : 0];
    if (t.blend_enable != 0 && !WritesSource(t, targets_[i])) glEnablei(GL_BLEND, i); else glDisablei(GL_BLEND, i);
    glBlendFuncSeparatei(i, BlendOf(t.src_blend), BlendOf(t.dest_blend), BlendOf(t.src_blend_alpha),
                         BlendOf(t.dest_blend_alpha));
    glBlendEquationSeparatei(i, BlendOpOf(t.blend_op), BlendOpOf(t.blend_op_alpha));
    const uint8_t m = t.render_target_write_mask;
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a mask of 7 writes colour and keeps the
    // target's alpha.
    glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }
  if (b.alpha_to_coverage_enable != 0) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE); else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glBlendColor(blend_factor_[0], blend_factor_[1], blend_factor_[2], blend_factor_[3]);
  if (sample_mask_ != 0xFFFFFFFFu) {
    glEnable(GL_SAMPLE_MASK);
    glSampleMaski(0, sample_mask_);
  } else {
    glDisable(GL_SAMPLE_MASK);
  }
  // Positions are turned over before OpenGL's viewport takes them, so OpenGL's rows count from
  // the top of the picture as the device's do: the viewport's top is its row as it stands.
  glViewport(static_cast<GLint>(viewport_.top_left_x), static_cast<GLint>(viewport_.top_left_y),
             static_cast<GLsizei>(viewport_.width), static_cast<GLsizei>(viewport_.height));
  glDepthRange(viewport_.min_depth, viewport_.max_depth);
}

// Returns the highest index a draw reads, which decides how many vertices must be provided. Any
// tells whether at least one index lay inside the buffer; when none did, the result 0 has no
// meaning.
UINT DeviceContext::MaxIndex(UINT count, UINT start, bool* any) {
  auto* buffer = static_cast<Buffer*>(index_buffer_);
  // The same indices drawn again (a mesh in every frame) are not read again while the buffer
  // holds them.
  const auto key = std::make_tuple(index_format_, index_offset_, start, count);
  const auto known = buffer->highest_indices.find(key);
  if (known != buffer->highest_indices.end()) {
    *any = known->second.second;
    return known->second.first;
  }
  const size_t size = index_format_ == DXGI_FORMAT_R32_UINT ? 4 : 2;
  UINT highest = 0;
  *any = false;
  for (UINT i = 0; i < count; ++i) {
    const size_t at = index_offset_ + (static_cast<size_t>(start) + i) * size;
    // Indices are laid out in rising order, so once one ends past the buffer all later ones do
    // too. For 16-bit indices at offset 0 and start 6, the first is read from byte 12.
    if (at + size > buffer->shadow.size()) break;
    UINT value;
    if (size == 4) {
      uint32_t v;
      // Copied out byte-wise because the offset need not be aligned for the integer type.
      std::memcpy(&v, buffer->shadow.data() + at, 4);
      value = v;
    } else {
      uint16_t v;
      std::memcpy(&v, buffer->shadow.data() + at, 2);
      value = v;
    }
    highest = std::max(highest, value);
    *any = true;
  }
  buffer->highest_indices[key] = {highest, *any};
  return highest;
}

void DeviceContext::BindPipeline(const Program& program, ID3D11ShaderResourceView* const* slot0, size_t slot0_count) {
  glUseProgram(program.name);
  ApplyStates(TargetHeight());
  const auto bind = [&](GLuint unit, UINT slot, ID3D11ShaderResourceView* v) {
    glActiveTexture(GL_TEXTURE0 + unit);
    auto* view = static_cast<ShaderResourceView*>(v);
    ID3D11Resource* resource = view != nullptr ? view->resource_ : nullptr;
    // A view over part of a resource has an OpenGL texture of its own, which must be bound in
    // place of the resource's.
    if (view != nullptr && view->own_name != 0) {
      glBindTexture(view->own_target, view->own_name);
    } else if (resource != nullptr && resource->GetKind() == ResourceKind::kTexture3D) {
      glBindTexture(GL_TEXTURE_3D, static_cast<Texture3D*>(resource)->name);
    } else {
      auto* texture = static_cast<Texture2D*>(resource);
      glBindTexture(texture != nullptr ? texture->target : GL_TEXTURE_2D, texture != nullptr ? texture->name : 0);
    }
    // The sampler belongs to the slot and not to the unit, so the further textures of slot 0 are
    // all sampled with slot 0's sampler. Slots past the sampler array use the texture's own
    // settings.
    auto* sampler = slot < kSamplerSlots ? static_cast<SamplerState*>(samplers_[slot]) : nullptr;
    glBindSampler(unit, sampler != nullptr ? sampler->name : 0);
  };
  for (UINT slot : program.texture_slots) {
    if (slot >= kTextureSlots) continue;
    // For slot 0 the view handed in takes precedence over the one now set, since the slot may have
    // changed after the draws were queued.
    bind(slot, slot, slot == 0 && slot0_count > 0 ? slot0[0] : resources_[slot]);
  }
  // Units the draw does not fill hold nothing (they are not read).
  if (slot0_count > 1)
    for (size_t i = 1; i < kSeveralTextures; ++i)
      bind(static_cast<GLuint>(kSeveralTexturesFirstUnit + i - 1), 0, i < slot0_count ? slot0[i] : nullptr);
  for (int slot = 0; slot < kConstantSlots; ++slot) {
    auto* vs = static_cast<Buffer*>(vs_constants_[slot]);
    auto* ps = static_cast<Buffer*>(ps_constants_[slot]);
    // Constants written through a map are still waiting in the shadow, so the whole buffer is
    // brought up to date before the draw reads it.
    if (vs != nullptr) vs->EnsureUploaded(vs->shadow.size());
    if (ps != nullptr) ps->EnsureUploaded(ps->shadow.size());
    // Bound again only when they change: each binding makes the rasteriser take the
    // constants in again.
    const GLuint names[2] = {vs != nullptr ? vs->name : 0, ps != nullptr ? ps->name : 0};
    for (int half = 0; half < 2; ++half) {
      const int index = slot + half * kConstantSlots;
      // A binding is skipped when it already has this name and no buffer was deleted meanwhile.
      // The generation matters because a new buffer may get a deleted one's name and look
      // unchanged.
      if (bound_constants_generation_ == BufferGeneration() && bound_constants_[index] == names[half]) continue;
      glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(index), names[half]);
      bound_constants_[index] = names[half];
    }
  }
  // Recorded after the loop, so that a changed generation makes all 28 bindings be set again and
  // not just the first.
  bound_constants_generation_ = BufferGeneration();
}

void DeviceContext::BindInputs(const Program::Plan& plan, const GLuint* names, const size_t* offsets,
                               GLint unit_location) {
  uint64_t enabled = 0;
  for (const Program::Binding& b : plan.bindings) {
    const GLuint name = names[b.slot];
    // A slot without a buffer leaves its inputs disabled, and the shader reads OpenGL's constant
    // value for them.
    if (name == 0) continue;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glEnableVertexAttribArray(b.location);
    const auto stride = static_cast<GLsizei>(strides_[b.slot]);
    // With a buffer bound, the pointer argument is a byte offset into it: the slot's start plus
    // the element's place in the vertex.
    const auto* at = reinterpret_cast<const void*>(offsets[b.slot] + b.offset);
    if (b.format->integer)
      glVertexAttribIPointer(b.location, b.format->size, b.format->type, stride, at);
    else
      glVertexAttribPointer(b.location, b.format->size, b.format->type, b.format->normalized, stride, at);
    enabled |= uint64_t{1} << b.location;
  }
  // The unit input is enabled by the caller later; marking it here keeps the record right for the
  // next draw.
  if (unit_location >= 0) enabled |= uint64_t{1} << unit_location;
  // Disables what was on and is no longer wanted. If locations 0, 1 and 2 were on and the plan
  // uses 0 and 1, just 2 goes off. One left on would read through an old pointer.
  for (GLuint location = 0; location < 64; ++location)
    if ((enabled_locations_ & ~enabled & (uint64_t{1} << location)) != 0) glDisableVertexAttribArray(location);
  enabled_locations_ = enabled;
}

bool DeviceContext::QueueDraw(UINT count, UINT start, bool indexed) {
  // Lists of points, lines or triangles from the start of a dynamic vertex buffer in slot 0,
  // with no geometry shader and every input read from slot 0.
  const bool list = topology_ == D3D11_PRIMITIVE_TOPOLOGY_POINTLIST || topology_ == D3D11_PRIMITIVE_TOPOLOGY_LINELIST ||
                    topology_ == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  auto* buffer = static_cast<Buffer*>(vertex_buffers_[0]);
  const UINT stride = strides_[0];
  // Strips are left out because joined strips would connect to each other, while lists can be put
  // end to end. The last test demands that the buffer really hold count vertices past the offset;
  // shorter ones need the padded copy of the direct path.
  if (indexed || start != 0 || !list || geometry_shader_ != nullptr || buffer == nullptr || stride == 0 ||
      buffer->desc_.usage != D3D11_USAGE_DYNAMIC || buffer->shadow.size() < offsets_[0] ||
      (buffer->shadow.size() - offsets_[0]) / stride < count)
    return false;
  Program* program = ProgramFor(false);
  if (program == nullptr) return false;
  bool slot_zero_texture = false;
  for (UINT slot : program->texture_slots) {
    // Units from 28 up are taken by the further textures of slot 0, so a program that uses those
    // slots itself cannot be queued.
    if (slot >= kSeveralTexturesFirstUnit) return false;
    slot_zero_texture = slot_zero_texture || slot == 0;
  }
  if (!PlanFor(program).slot_zero_only) return false;
  // A program that does not read slot 0 queues under null, so a change of texture there does not
  // split its batch.
  ID3D11ShaderResourceView* view = slot_zero_texture ? resources_[0] : nullptr;
  // A draw joins the queue when its texture is among the queue's or one more may stand there.
  if (queue_.active) {
    auto known = std::find(queue_.textures.begin(), queue_.textures.end(), view);
    // A texture already in the batch joins freely. A new one needs room under the context's limit
    // and a several-textures program that builds; that is tried now, so a batch is not formed that
    // could not be drawn.
    const bool joins = known != queue_.textures.end() ||
                       (static_cast<int>(queue_.textures.size()) <
                            gl::SeveralTexturesLimit(session()->context) &&
                        ProgramFor(true) != nullptr);
    const size_t bytes = static_cast<size_t>(count) * stride;
    GLuint name = 0;
    size_t offset = 0;
    // The batch is one run of vertices, so the new ones may join just if nothing else was streamed
    // after its last vertex.
    if (joins && stream_end_ == queue_.offset + static_cast<size_t>(queue_.vertices) * stride) {
      // Takes back the rounding to 64. Three vertices of 20 bytes end at 60, and the next must
      // start at 60 and not at 64 to be vertex 3 of the same draw.
      stream_position_ = stream_end_;
      if (Stream(buffer->shadow.data() + offsets_[0], bytes, &name, &offset, true)) {
        if (known == queue_.textures.end()) {
          if (view != nullptr) view->AddRef();
          queue_.textures.push_back(view);
          known = queue_.textures.end() - 1;
        }
        // Each vertex records its texture's place in the list: the second texture's draw of 6
        // vertices adds six entries of 1.
        queue_.units.insert(queue_.units.end(), count, static_cast<uint8_t>(known - queue_.textures.begin()));
        queue_.vertices += count;
        return true;
      }
    }
    // The draw could not join, so the batch is closed and this draw starts a new one below.
    SendQueuedDraws();
  }
  GLuint name = 0;
  size_t offset = 0;
  // If the vertices cannot be streamed, the draw goes the direct way and the queue stays empty.
  if (!Stream(buffer->shadow.data() + offsets_[0], static_cast<size_t>(count) * stride, &name, &offset)) return false;
  queue_.active = true;
  queue_.mode = TopologyOf(topology_);
  queue_.offset = offset;
  queue_.stride = stride;
  queue_.vertices = count;
  if (view != nullptr) view->AddRef();
  // The first texture is number 0, so its vertices all carry 0.
  queue_.textures.assign(1, view);
  queue_.units.assign(count, 0);
  return true;
}

// Sends the batch as one draw and empties it. It reads the context's current state, so callers
// changing state must call it first. If the program or targets fail, the draws are dropped, but
// their texture references are still returned.
void DeviceContext::SendQueuedDraws() {
  if (!queue_.active) return;
  // Cleared before the work, so a call back into this function from within it returns at once and
  // the batch is not drawn twice.
  queue_.active = false;
  gl::MakeContextCurrent(session()->context);
  // With one texture the ordinary program is enough, and the unit numbers are not sent.
  const bool several = queue_.textures.size() > 1;
  Program* program = ProgramFor(several);
  if (program != nullptr && BindTargets()) {
    glBindVertexArray(session()->vertex_array);
    BindPipeline(*program, queue_.textures.data(), queue_.textures.size());
    // Just slot 0 has vertices, which QueueDraw made sure is the only slot read.
    GLuint names[kVertexSlots] = {stream_};
    size_t offsets[kVertexSlots] = {queue_.offset};
    BindInputs(PlanFor(program), names, offsets, several ? program->unit_location : -1);
    if (several && program->unit_location >= 0) {
      if (units_buffer_ == 0) glGenBuffers(1, &units_buffer_);
      glBindBuffer(GL_ARRAY_BUFFER, units_buffer_);
      // One byte per vertex in a buffer of its own, since the vertices in the stream keep the
      // layout they were given in.
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(queue_.units.size()), queue_.units.data(), GL_STREAM_DRAW);
      const auto location = static_cast<GLuint>(program->unit_location);
      // BindInputs has already counted this location as enabled but leaves enabling it to this
      // point.
      glEnableVertexAttribArray(location);
      glVertexAttribIPointer(location, 1, GL_UNSIGNED_BYTE, 1, nullptr);
    }
    glDrawArrays(queue_.mode, 0, static_cast<GLsizei>(queue_.vertices));
    gl::CountDrawSent();
  }
  // Returned once the draw is with OpenGL, which keeps what it needs by itself.
  for (ID3D11ShaderResourceView* view : queue_.textures)
    if (view != nullptr) view->Release();
  queue_.textures.clear();
  queue_.units.clear();
}

// Common path of both draw calls: queue the draw if possible, otherwise send the queue and draw
// directly. The direct path works out how many vertices are read, provides them slot by slot and
// then points the inputs at them.
void DeviceContext::DrawCall(UINT count, UINT start, bool indexed, int32_t base) {
  if (count == 0 || layout_ == nullptr || (indexed && index_buffer_ == nullptr)) return;
  gl::MakeContextCurrent(session()->context);
  if (QueueDraw(count, start, indexed)) return;
  // Earlier draws must reach the target before this one, whatever kind it is.
  SendQueuedDraws();
  glBindVertexArray(session()->vertex_array);
  Program* program = ProgramFor(false);
  if (program == nullptr || !BindTargets()) return;
  ID3D11ShaderResourceView* const slot0 = resources_[0];
  BindPipeline(*program, &slot0, 1);
  // The vertices the draw reads; a slot that holds fewer is read through a copy padded with
  // zeros, as the device reads zeros past a buffer's end.
  UINT needed;
  if (indexed) {
    bool any = false;
    const UINT highest = MaxIndex(count, start, &any);
    // No index lies inside the buffer, so there is nothing to draw.
    if (!any) return;
    // Counted from vertex 0 with the base added: a highest index of 99 and a base of 100 need 200
    // vertices. The sum is formed in 64 bits and held at 0, as a negative base could bring it
    // below.
    needed = static_cast<UINT>(std::max<int64_t>(0, static_cast<int64_t>(highest) + base + 1));
  } else {
    // Includes the vertices before start, because glDrawArrays still counts from the beginning of
    // each slot's data.
    needed = start + count;
  }
  std::vector<GLuint> padded;
  // Where each slot's vertices are read from in this draw.
  GLuint slot_name[kVertexSlots] = {};
  size_t slot_offset[kVertexSlots] = {};
  bool slot_ready[kVertexSlots] = {};
  const Program::Plan& plan = PlanFor(program);
  for (const Program::Binding& binding : plan.bindings) {
    const UINT slot = binding.slot;
    // Several inputs often share a slot; its vertices are prepared once, for the first of them.
    if (slot_ready[slot]) continue;
    slot_ready[slot] = true;
    auto* buffer = static_cast<Buffer*>(vertex_buffers_[slot]);
    const UINT stride = strides_[slot];
    GLuint name = buffer != nullptr ? buffer->name : 0;
    size_t offset = offsets_[slot];
    const size_t bytes = static_cast<size_t>(needed) * stride;
    if (buffer != nullptr && stride != 0) {
      // Whole vertices behind the offset: 1000 bytes with offset 200 and stride 32 hold 25. If the
      // offset is at or past the end the count is 0, which also avoids an unsigned wrap.
      const size_t have = buffer->shadow.size() > offset ? (buffer->shadow.size() - offset) / stride : 0;
      if (have < needed) {
        // With 25 vertices held and 30 needed at stride 32, the copy has 960 zeroed bytes plus 16,
        // and the first 800 come from the buffer. The copy begins at the slot's offset, so its own
        // offset becomes 0.
        std::vector<uint8_t> copy(bytes + 16, 0);
        std::memcpy(copy.data(), buffer->shadow.data() + offset, have * stride);
        padded.push_back(0);
        glGenBuffers(1, &padded.back());
        name = padded.back();
        glBindBuffer(GL_ARRAY_BUFFER, name);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(copy.size()), copy.data(), GL_STREAM_DRAW);
        offset = 0;
      } else if (buffer->desc_.usage != D3D11_USAGE_DYNAMIC ||
                 !Stream(buffer->shadow.data() + offset, bytes, &name, &offset)) {
        buffer->EnsureUploaded(offset + bytes);
      }
    } else if (buffer != nullptr) {
      buffer->EnsureUploaded(buffer->shadow.size());
    }
    slot_name[slot] = name;
    slot_offset[slot] = offset;
  }
  BindInputs(plan, slot_name, slot_offset, -1);
  const GLenum mode = TopologyOf(topology_);
  if (indexed) {
    auto* buffer = static_cast<Buffer*>(index_buffer_);
    buffer->EnsureUploaded(buffer->shadow.size());
    // The index binding is part of the vertex array object, so it must be made while that object
    // is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->name);
    const size_t size = index_format_ == DXGI_FORMAT_R32_UINT ? 4 : 2;
    // The last pointer argument is again a byte offset: 32-bit indices with start 12 and offset 0
    // begin at byte 48. OpenGL adds the base to each index itself.
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(index_offset_ + static_cast<size_t>(start) * size), base);
  } else {
    glDrawArrays(mode, static_cast<GLint>(start), static_cast<GLsizei>(count));
  }
  gl::CountDrawSent();
  // Safe to delete right after the call: OpenGL keeps the storage until the draw that reads it is
  // done.
  if (!padded.empty()) glDeleteBuffers(static_cast<GLsizei>(padded.size()), padded.data());
}

}  // namespace gl_device_detail

// Creates the device for an adapter. Both outputs are cleared before any check, so a caller sees
// null after a failure. Either may be omitted, and omitting both tests whether a device can be
// made.
HRESULT CreateGlDevice(IDXGIAdapter* adapter, int driver_type, void*, UINT, const D3D_FEATURE_LEVEL* levels,
                       UINT level_count, UINT sdk_version, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                       ID3D11DeviceContext** context) {
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (adapter == nullptr || driver_type != D3D_DRIVER_TYPE_UNKNOWN || sdk_version != D3D11_SDK_VERSION)
    return E_INVALIDARG;
  // The context offers level 11_0 and nothing above: the list must allow it.
  bool allowed = levels == nullptr;
  // One entry at or below 11_0 is enough: a list of 11_1 and 11_0 passes, and one of 11_1 alone
  // does not. A null list allows everything; a non-null list with a count of 0 allows nothing.
  for (UINT i = 0; i < level_count && levels != nullptr; ++i)
    if (levels[i] <= D3D_FEATURE_LEVEL_11_0) allowed = true;
  if (!allowed) return E_INVALIDARG;
  Session* session = AcquireSession();
  if (session == nullptr) return E_FAIL;
  const gl::ContextLimits& limits = gl::GetContextLimits(session->context);
  // What level 11_0 promises its callers: textures of 16384 and eight targets at once. A lesser
  // context is refused here and not at some later call.
  if (limits.max_texture_size < 16384 || limits.max_draw_buffers < 8 || limits.max_color_attachments < 8) {
    ReleaseSession(session);
    return E_FAIL;
  }
  auto* made = new Device(session);
  ReleaseSession(session);  // the device holds its own
  if (level != nullptr) *level = D3D_FEATURE_LEVEL_11_0;
  // Must come before the possible release below: with no device wanted, this reference is what
  // keeps the context alive once the device is gone.
  if (context != nullptr) made->GetImmediateContext(context);
  if (device != nullptr) {
    *device = made;
  } else {
    made->Release();
  }
  return S_OK;
}

// Entry for shaders going away. Without a live context there are no programs to forget.
void ForgetProgramsOfShader(uint64_t serial) {
  if (g_context != nullptr) g_context->ForgetShader(serial);
}

// Lets code that holds no context send the queue before it touches something queued draws use; it
// does nothing when no device is alive.
void SendQueuedDraws() {
  if (g_context != nullptr) g_context->SendQueuedDraws();
}

}  // namespace platform::d3d11::gl_runtime
