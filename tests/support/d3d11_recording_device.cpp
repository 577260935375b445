/*
 * Stands in for Direct3D 11 and DXGI in tests: the objects do no rendering, but log calls and keep
 * the state a test wants to inspect. InstallRecordingDevice creates the shared recording and hands
 * over a table of entry points; through CreateFactory and CreateDevice the code under test then
 * obtains the factory, device, context and swap chain. These objects write into that one recording
 * and read its setup to decide what to refuse. A recording must therefore be installed before any
 * object is made.
 */
#include "tests/support/d3d11_recording_device.h"

#include "platform/d3d11/ref_counted.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

using namespace platform::d3d11;

namespace d3d11_recording_detail {

// The one recording that all objects write to. Installing replaces it; uninstalling leaves it in
// place, so a test can still read it and late releases are still counted.
std::unique_ptr<RecordingDevice> g_device;
// Static because the runtime is given its address, which has to stay valid after
// InstallRecordingDevice returns.
D3D11Runtime g_runtime{};

// The thread that installed the recording; calls from any other thread count as foreign.
std::thread::id g_owner;
// A std::mutex is not recursive and Record takes it. Methods that also change the recording
// themselves therefore call Record first and lock afterwards; the other order would deadlock.
std::mutex g_record_lock;

void Record(const std::string& text) {
  const std::lock_guard<std::mutex> hold(g_record_lock);
  if (std::this_thread::get_id() != g_owner) ++g_device->foreign_calls;
  g_device->calls.push_back(text);
}

// Records the call and what it leaves bound under `what`.
void Bind(const std::string& text, const std::string& what, const void* object) {
  Record(text);
  const std::lock_guard<std::mutex> hold(g_record_lock);
  // Binding null stores a null entry instead of removing the key, so a test can tell an unbound
  // state from one that was never set.
  g_device->bound[what] = object;
}

// False (and the call recorded as failed) when this creating call is the one set to fail.
bool Creates(const char* method) {
  // The counter goes up before the comparison, which makes the setting 1-based and lets 0 match
  // nothing. With fail_creation = 2 the first creating call succeeds, the second fails and the
  // third succeeds again, because a failed call is counted too.
  if (++g_device->creations == g_device->setup.fail_creation) {
    Record(std::string(method) + " failed");
    return false;
  }
  Record(method);
  return true;
}

// Every recorded object counts itself while it lives.
template <class Interface>
class Rec : public RefCounted<Interface> {
 public:
  // Counts on the recording of the moment, so constructing an object needs one installed.
  Rec() { ++g_device->live; }

 protected:
  ~Rec() override {
    // Without a recording there are no counters left to update.
    if (g_device == nullptr) return;
    --g_device->live;
    // The last release is a device call too.
    const std::lock_guard<std::mutex> hold(g_record_lock);
    if (std::this_thread::get_id() != g_owner) ++g_device->foreign_calls;
    // The address is taken as the interface type, the form in which callers hold the object, so it
    // can be compared with the pointers in `bound`.
    g_device->destroyed.push_back(static_cast<const Interface*>(this));
  }
};

// A buffer backed by real memory of byte_width zero bytes. Map hands out this memory,
// UpdateSubresource copies into it and RecordedBufferBytes reads it back. Initial data given to
// CreateBuffer is not copied in.
class Buffer final : public Rec<ID3D11Buffer> {
 public:
  explicit Buffer(const D3D11_BUFFER_DESC& d) : desc(d), bytes(d.byte_width) {}
  ResourceKind GetKind() override { return ResourceKind::kBuffer; }
  void GetDesc(D3D11_BUFFER_DESC* d) override { *d = desc; }
  D3D11_BUFFER_DESC desc;
  std::vector<uint8_t> bytes;
};
class Texture2D final : public Rec<ID3D11Texture2D> {
 public:
  explicit Texture2D(const D3D11_TEXTURE2D_DESC& d) : desc(d) {}
  // The texels a map shows, made on the first map: most textures a device start makes (the
  // swap chain's buffers among them) are never mapped.
  uint8_t* Mapped() {
    // Reserves 16 bytes per texel whatever the format, more than the width * 4 row pitch that Map
    // reports: a 64 x 32 texture gets 32768 bytes, of which rows at that pitch span 8192. The
    // size_t keeps the product from wrapping at 32 bits. Later maps find the vector filled and
    // return the same memory with its contents.
    if (bytes.empty()) bytes.resize(size_t{desc.width} * desc.height * 16);
    return bytes.data();
  }
  ResourceKind GetKind() override { return ResourceKind::kTexture2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* d) override { *d = desc; }
  D3D11_TEXTURE2D_DESC desc;
  std::vector<uint8_t> bytes;
};
class Texture3D final : public Rec<ID3D11Texture3D> {
 public:
  explicit Texture3D(const D3D11_TEXTURE3D_DESC& d) : desc(d) {}
  ResourceKind GetKind() override { return ResourceKind::kTexture3D; }
  void GetDesc(D3D11_TEXTURE3D_DESC* d) override { *d = desc; }
  D3D11_TEXTURE3D_DESC desc;
};

// A view of any kind: it holds a reference on its resource, so the resource lives at least as long
// as the view. The resource must not be null.
template <class Interface, class Desc>
class View final : public Rec<Interface> {
 public:
  View(ID3D11Resource* r, const Desc& d) : resource(r), desc(d) { resource->AddRef(); }
  // Runs before the base destructor, so when the view held the last reference, the resource comes
  // before the view in `destroyed`.
  ~View() override { resource->Release(); }
  void GetResource(ID3D11Resource** r) override {
    // The caller gets a reference of its own and has to release it, as COM requires.
    resource->AddRef();
    *r = resource;
  }
  void GetDesc(Desc* d) override { *d = desc; }
  ID3D11Resource* resource;
  Desc desc;
};

// A state object that keeps a copy of its description, so GetDesc returns exactly what the
// creating call was given.
template <class Interface, class Desc>
class State final : public Rec<Interface> {
 public:
  explicit State(const Desc& d) : desc(d) {}
  void GetDesc(Desc* d) override { *d = desc; }
  Desc desc;
};

// For objects that matter only by identity and lifetime, such as shaders and input layouts.
template <class Interface>
class Plain final : public Rec<Interface> {};

// Common path of the creating calls: clear the result, ask Creates whether this call may succeed,
// then build a `Made` from the arguments. A failure thus leaves null in `*out`. With a null `out`
// the call is still recorded and counted, but nothing is built.
template <class Made, class Out, class... Arguments>
HRESULT Make(const char* method, Out** out, Arguments... arguments) {
  if (out != nullptr) *out = nullptr;
  if (!Creates(method)) return E_FAIL;
  if (out != nullptr) *out = new Made(arguments...);
  return S_OK;
}

std::string Number(long long value) { return std::to_string(value); }

// The immediate context. Calls are logged as text; those whose effect tests look up also store the
// bound object, by slot where there are several.
class Context final : public Rec<ID3D11DeviceContext> {
 public:
  void ClearRenderTargetView(ID3D11RenderTargetView*, const float c[4]) override {
    // Colors are logged as whole numbers from 0 to 255, cut off and not rounded: 0.5 becomes 127.
    // Alpha is left out.
    Record("ClearRenderTargetView " + Number(static_cast<int>(c[0] * 255)) + " " + Number(static_cast<int>(c[1] * 255)) +
           " " + Number(static_cast<int>(c[2] * 255)));
  }
  void ClearDepthStencilView(ID3D11DepthStencilView*, UINT, float, uint8_t) override { Record("ClearDepthStencilView"); }
  void CopyResource(ID3D11Resource*, ID3D11Resource*) override { Record("CopyResource"); }
  void Draw(UINT count, UINT start) override {
    Record("Draw " + Number(count) + " " + Number(start));
    const std::lock_guard<std::mutex> hold(g_record_lock);
    // Copies the state in force, because later calls overwrite `bound` before a test gets to look.
    // DrawIndexed takes no such copy.
    g_device->bound_at_draw = g_device->bound;
    for (int i = 0; i < 4; ++i) g_device->blend_factor_at_draw[i] = g_device->blend_factor[i];
    g_device->sample_mask_at_draw = g_device->sample_mask;
  }
  void DrawIndexed(UINT count, UINT start, int32_t base) override {
    Record("DrawIndexed " + Number(count) + " " + Number(start) + " " + Number(base));
  }
  HRESULT Map(ID3D11Resource* resource, UINT, D3D11_MAP, UINT, D3D11_MAPPED_SUBRESOURCE* mapped) override {
    Record("Map");
    *mapped = D3D11_MAPPED_SUBRESOURCE{};
    if (resource->GetKind() == ResourceKind::kBuffer) {
      // The kind is checked before the cast, which holds only for resources made by this device.
      auto* b = static_cast<Buffer*>(resource);
      // The pointer leads straight into the buffer's own bytes, so what the caller writes is there
      // even before Unmap.
      mapped->data = b->bytes.data();
      mapped->row_pitch = b->desc.byte_width;
      return S_OK;
    }
    if (resource->GetKind() == ResourceKind::kTexture2D) {
      auto* t = static_cast<Texture2D*>(resource);
      mapped->data = t->Mapped();
      mapped->row_pitch = t->desc.width * 4;
      return S_OK;
    }
    // Other kinds, 3D textures among them, cannot be mapped; the result has already been cleared.
    return E_INVALIDARG;
  }
  void Unmap(ID3D11Resource*, UINT) override { Record("Unmap"); }
  void UpdateSubresource(ID3D11Resource* resource, UINT, const D3D11_BOX* box, const void* data, UINT, UINT) override {
    Record("UpdateSubresource");
    // A buffer keeps what is written into it, for the tests that read it back.
    if (resource != nullptr && resource->GetKind() == ResourceKind::kBuffer && data != nullptr) {
      auto* b = static_cast<Buffer*>(resource);
      // For buffers the box counts in bytes, and no box means the whole buffer. A box from 16 to
      // 48 copies the first 32 bytes of `data` to offset 16.
      const size_t left = box != nullptr ? box->left : 0;
      const size_t right = box != nullptr ? box->right : b->bytes.size();
      // A range that is reversed or runs past the end is recorded as a call but copies nothing.
      if (left <= right && right <= b->bytes.size())
        std::memcpy(b->bytes.data() + left, static_cast<const uint8_t*>(data), right - left);
    }
  }
  void ResolveSubresource(ID3D11Resource*, UINT, ID3D11Resource*, UINT, DXGI_FORMAT) override {
    Record("ResolveSubresource");
  }
  void IASetInputLayout(ID3D11InputLayout* l) override { Bind("IASetInputLayout", "IASetInputLayout", l); }
  void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT*) override {
    // Only the first stride goes into the text, 0 if no strides are given.
    Record("IASetVertexBuffers " + Number(first) + " " + Number(count) + " " + Number(strides != nullptr ? strides[0] : 0));
    const std::lock_guard<std::mutex> hold(g_record_lock);
    // Only slot 0 is tracked; a call that starts at a higher slot leaves the entry as it was.
    if (first == 0 && count > 0) g_device->bound["IASetVertexBuffers 0"] = buffers != nullptr ? buffers[0] : nullptr;
  }
  void IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT format, UINT) override { Record("IASetIndexBuffer " + Number(format)); }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override { Record("IASetPrimitiveTopology " + Number(t)); }
  void VSSetShader(ID3D11VertexShader* v) override { Bind("VSSetShader", "VSSetShader", v); }
  void VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const*) override {
    Record("VSSetConstantBuffers " + Number(first) + " " + Number(count));
  }
  void PSSetShader(ID3D11PixelShader* p) override { Bind("PSSetShader", "PSSetShader", p); }
  void PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) override {
    Record("PSSetShaderResources " + Number(first) + " " + Number(count));
    const std::lock_guard<std::mutex> hold(g_record_lock);
    // One entry per slot: first = 2 and count = 2 set "PSSetShaderResources 2" and
    // "PSSetShaderResources 3". Slots outside the range keep what they had.
    for (UINT i = 0; i < count; ++i) g_device->bound["PSSetShaderResources " + Number(first + i)] = views[i];
  }
  void PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) override {
    Record("PSSetSamplers " + Number(first) + " " + Number(count));
    const std::lock_guard<std::mutex> hold(g_record_lock);
    for (UINT i = 0; i < count; ++i) g_device->bound["PSSetSamplers " + Number(first + i)] = samplers[i];
  }
  void PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const*) override {
    Record("PSSetConstantBuffers " + Number(first) + " " + Number(count));
  }
  void GSSetShader(ID3D11GeometryShader*) override { Record("GSSetShader"); }
  void HSSetShader(ID3D11HullShader*) override { Record("HSSetShader"); }
  void DSSetShader(ID3D11DomainShader*) override { Record("DSSetShader"); }
  void CSSetShader(ID3D11ComputeShader*) override { Record("CSSetShader"); }
  void RSSetState(ID3D11RasterizerState* r) override { Bind("RSSetState", "RSSetState", r); }
  void RSSetViewports(UINT, const D3D11_VIEWPORT* v) override {
    // Only the first viewport is logged, with fractions cut off, so at least one must be passed.
    Record("RSSetViewports " + Number(static_cast<long long>(v[0].top_left_x)) + " " +
           Number(static_cast<long long>(v[0].top_left_y)) + " " + Number(static_cast<long long>(v[0].width)) + " " +
           Number(static_cast<long long>(v[0].height)));
  }
  void OMSetBlendState(ID3D11BlendState* b, const float* factor, UINT mask) override {
    Bind("OMSetBlendState", "OMSetBlendState", b);
    const std::lock_guard<std::mutex> hold(g_record_lock);
    // Factor and mask are values, not objects, so they are kept beside `bound`, and Draw copies
    // them along with it.
    for (int i = 0; i < 4; ++i) g_device->blend_factor[i] = factor != nullptr ? factor[i] : 1.0f;
    g_device->sample_mask = mask;
  }
  void OMSetDepthStencilState(ID3D11DepthStencilState* d, UINT) override {
    Bind("OMSetDepthStencilState", "OMSetDepthStencilState", d);
  }
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override {
    Record("OMSetRenderTargets " + Number(count));
    const std::lock_guard<std::mutex> hold(g_record_lock);
    // This call replaces the whole set of targets, unlike the slot-wise calls above: with count =
    // 1, slots 1 to 7 become null. `views` is not read when count is 0.
    for (UINT i = 0; i < 8; ++i) g_device->bound["OMSetRenderTargets " + Number(i)] = i < count ? views[i] : nullptr;
    g_device->bound["OMSetRenderTargets depth"] = depth;
  }
  void ClearState() override { Record("ClearState"); }
  void Flush() override { Record("Flush"); }
};

// The device. Its creating calls go through Make, so each can be chosen to fail. It owns one
// reference on its single context, and GetImmediateContext gives out further ones.
class Device final : public Rec<ID3D11Device> {
 public:
  Device() : context(new Context) {}
  ~Device() override { context->Release(); }
  HRESULT QueryInterface(InterfaceId id, void** object) override;
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* d, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer** out) override {
    return Make<Buffer>("CreateBuffer", out, *d);
  }
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* d, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture2D** out) override {
    return Make<Texture2D>("CreateTexture2D", out, *d);
  }
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* d, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture3D** out) override {
    return Make<Texture3D>("CreateTexture3D", out, *d);
  }
  HRESULT CreateShaderResourceView(ID3D11Resource* r, const D3D11_SHADER_RESOURCE_VIEW_DESC* d,
                                   ID3D11ShaderResourceView** out) override {
    // A missing description is stored as an all-zero one, so GetDesc has something to return.
    return Make<View<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>>(
        "CreateShaderResourceView", out, r, d != nullptr ? *d : D3D11_SHADER_RESOURCE_VIEW_DESC{});
  }
  HRESULT CreateRenderTargetView(ID3D11Resource* r, const D3D11_RENDER_TARGET_VIEW_DESC* d,
                                 ID3D11RenderTargetView** out) override {
    // Without a description the view reports a 2D texture target of unknown format.
    return Make<View<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>>(
        "CreateRenderTargetView", out, r,
        d != nullptr ? *d : D3D11_RENDER_TARGET_VIEW_DESC{DXGI_FORMAT_UNKNOWN, D3D11_RTV_DIMENSION_TEXTURE2D, 0, 0, 1});
  }
  HRESULT CreateDepthStencilView(ID3D11Resource* r, const D3D11_DEPTH_STENCIL_VIEW_DESC* d,
                                 ID3D11DepthStencilView** out) override {
    return Make<View<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>>(
        "CreateDepthStencilView", out, r, d != nullptr ? *d : D3D11_DEPTH_STENCIL_VIEW_DESC{});
  }
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void*, size_t,
                            ID3D11InputLayout** out) override {
    std::vector<RecordedLayoutElement> recorded;
    for (UINT i = 0; i < count; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
      // The semantic name is copied into a string because the caller's pointer need not outlive
      // the call; null becomes empty.
      recorded.push_back({e.semantic_name != nullptr ? e.semantic_name : "", e.semantic_index, static_cast<int>(e.format),
                          e.input_slot, e.aligned_byte_offset, static_cast<int>(e.input_slot_class),
                          e.instance_data_step_rate});
    }
    // Stored before Make decides on success, so a failing call leaves its elements here as well.
    Recording().layouts.push_back(std::move(recorded));
    return Make<Plain<ID3D11InputLayout>>("CreateInputLayout", out);
  }
  // Shader code is not looked at, so tests can pass any bytes.
  HRESULT CreateVertexShader(const void*, size_t, ID3D11VertexShader** out) override {
    return Make<Plain<ID3D11VertexShader>>("CreateVertexShader", out);
  }
  HRESULT CreateGeometryShader(const void*, size_t, ID3D11GeometryShader** out) override {
    return Make<Plain<ID3D11GeometryShader>>("CreateGeometryShader", out);
  }
  HRESULT CreatePixelShader(const void*, size_t, ID3D11PixelShader** out) override {
    return Make<Plain<ID3D11PixelShader>>("CreatePixelShader", out);
  }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* d, ID3D11BlendState** out) override {
    return Make<State<ID3D11BlendState, D3D11_BLEND_DESC>>("CreateBlendState", out, *d);
  }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* d, ID3D11DepthStencilState** out) override {
    return Make<State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>>("CreateDepthStencilState", out, *d);
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* d, ID3D11RasterizerState** out) override {
    return Make<State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>>("CreateRasterizerState", out, *d);
  }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* d, ID3D11SamplerState** out) override {
    return Make<State<ID3D11SamplerState, D3D11_SAMPLER_DESC>>("CreateSamplerState", out, *d);
  }
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    Record("CheckFormatSupport " + Number(format));
    *support = 0;
    // A refused format fails with no flags set. For the others, flags are taken away by the two
    // sets below, so a format in neither set supports all three uses.
    if (g_device->setup.refused_formats.count(format) != 0) return E_FAIL;
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D;
    if (g_device->setup.not_depth.count(format) == 0) *support |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    if (g_device->setup.not_renderable.count(format) == 0) *support |= D3D11_FORMAT_SUPPORT_RENDER_TARGET;
    return S_OK;
  }
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) override {
    // An unsupported count is reported as 0 levels with S_OK, not as an error. With the default
    // setup, counts 1, 2 and 4 give 4 levels and 8 gives 0.
    Record("CheckMultisampleQualityLevels " + Number(format) + " " + Number(count));
    *levels = count == 1 || g_device->setup.sample_counts.count(count) != 0 ? 4 : 0;
    return S_OK;
  }
  void GetImmediateContext(ID3D11DeviceContext** out) override {
    context->AddRef();
    *out = context;
  }
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  // The recording device is never lost.
  HRESULT GetDeviceRemovedReason() override { return S_OK; }
  Context* context;
};

class DxgiDevice final : public Rec<IDXGIDevice1> {
 public:
  HRESULT SetMaximumFrameLatency(UINT latency) override {
    Record("SetMaximumFrameLatency " + Number(latency));
    return S_OK;
  }
};

// Defined out here because it needs DxgiDevice. Each successful query makes a new object, which
// does not keep the device alive.
HRESULT Device::QueryInterface(InterfaceId id, void** object) {
  *object = nullptr;
  if (id != InterfaceId::kDxgiDevice1 || g_device->setup.no_dxgi_device1) return E_NOINTERFACE;
  *object = static_cast<IDXGIDevice1*>(new DxgiDevice);
  return S_OK;
}

class Output final : public Rec<IDXGIOutput1> {
 public:
  explicit Output(const RecordedOutput& o) : output(o) {}
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    if (id == InterfaceId::kDxgiOutput1 || id == InterfaceId::kDxgiOutput) {
      // The new pointer counts as another reference, which the caller has to release.
      AddRef();
      *object = static_cast<IDXGIOutput1*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetDesc(DXGI_OUTPUT_DESC* d) override {
    *d = DXGI_OUTPUT_DESC{};
    d->desktop_coordinates = output.rect;
    d->attached_to_desktop = output.attached;
    return S_OK;
  }
  HRESULT WaitForVBlank() override {
    // Returns at once, so tests do not wait for a display.
    Record("WaitForVBlank");
    return S_OK;
  }
  RecordedOutput output;
};

// An adapter stores only its index and looks up its outputs and description in the setup at each
// call, so that entry must still exist then.
class Adapter final : public Rec<IDXGIAdapter4> {
 public:
  explicit Adapter(size_t i) : index(i) {}
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    const InterfaceId later[4] = {InterfaceId::kDxgiAdapter1, InterfaceId::kDxgiAdapter2, InterfaceId::kDxgiAdapter3,
                                  InterfaceId::kDxgiAdapter4};
    // Refuses the interfaces from adapter_interfaces upward: with 2, IDXGIAdapter1 and
    // IDXGIAdapter2 are answered, IDXGIAdapter3 and IDXGIAdapter4 are not. The check for n >= 0
    // keeps a negative setting from reading before the array.
    for (int n = g_device->setup.adapter_interfaces; n < 4; ++n) {
      if (n >= 0 && id == later[n]) {
        *object = nullptr;
        return E_NOINTERFACE;
      }
    }
    AddRef();
    *object = static_cast<IDXGIAdapter4*>(this);
    return S_OK;
  }
  HRESULT EnumOutputs(UINT j, IDXGIOutput** out) override {
    const auto& outputs = g_device->setup.adapters[index].outputs;
    *out = nullptr;
    // Running past the end is how callers learn that the enumeration is over. Outputs found this
    // way are not creating calls and do not move the failure counter.
    if (j >= outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *out = new Output(outputs[j]);
    return S_OK;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* d) override {
    *d = DXGI_ADAPTER_DESC{};
    const std::u16string& text = g_device->setup.adapters[index].description;
    // Stops at 127 characters so that the cleared last one still ends the text.
    for (size_t i = 0; i < text.size() && i < 127; ++i) d->description[i] = text[i];
    // 256 shifted by 20 bits is 268435456 bytes, or 256 MiB.
    d->dedicated_video_memory = uint64_t{256} << 20;
    return S_OK;
  }
  size_t index;
};

// A swap chain with a single texture, which stands for every buffer index.
class SwapChain final : public Rec<IDXGISwapChain> {
 public:
  explicit SwapChain(const DXGI_SWAP_CHAIN_DESC& d) : desc(d) { MakeBuffer(); }
  ~SwapChain() override { buffer->Release(); }
  void MakeBuffer() {
    D3D11_TEXTURE2D_DESC t{desc.buffer_desc.width, desc.buffer_desc.height, 1, 1, desc.buffer_desc.format,
                           desc.sample_desc, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Overwrites the pointer without releasing it, so ResizeBuffers has to drop the old texture
    // first.
    buffer = new Texture2D(t);
  }
  HRESULT Present(UINT sync, UINT) override {
    Record("Present " + Number(sync));
    return S_OK;
  }
  HRESULT GetBuffer(UINT, InterfaceId, void** surface) override {
    *surface = nullptr;
    // Counts as a creating call although the texture exists already, so a test can make it fail.
    if (!Creates("GetBuffer")) return E_FAIL;
    buffer->AddRef();
    *surface = static_cast<ID3D11Texture2D*>(buffer);
    return S_OK;
  }
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
    Record("SetFullscreenState " + Number(fullscreen));
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* d) override {
    *d = desc;
    return S_OK;
  }
  HRESULT ResizeBuffers(UINT, UINT width, UINT height, DXGI_FORMAT, UINT) override {
    Record("ResizeBuffers " + Number(width) + " " + Number(height));
    // A refusal comes before any change: the old buffer and size stay in use.
    if (g_device->setup.refuse_resize) return E_FAIL;
    // Gives up only the chain's own reference. A texture still held from GetBuffer lives on at its
    // old size.
    buffer->Release();
    desc.buffer_desc.width = width;
    desc.buffer_desc.height = height;
    MakeBuffer();
    return S_OK;
  }
  HRESULT GetContainingOutput(IDXGIOutput** out) override {
    // The answer is the first output of the first adapter wherever the window is, so the setup
    // needs at least that one output.
    return Make<Output>("GetContainingOutput", out, g_device->setup.adapters[0].outputs.at(0));
  }
  DXGI_SWAP_CHAIN_DESC desc;
  Texture2D* buffer = nullptr;
};

class Factory final : public Rec<IDXGIFactory6> {
 public:
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    *object = nullptr;
    // The two switches make the factory look like an older one; any other interface asked for is
    // answered with this same object.
    if ((id == InterfaceId::kDxgiFactory6 && g_device->setup.no_factory6) ||
        (id == InterfaceId::kDxgiFactory2 && g_device->setup.no_factory2))
      return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDXGIFactory6*>(this);
    return S_OK;
  }
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** out) override {
    *out = nullptr;
    if (index >= g_device->setup.adapters.size()) return DXGI_ERROR_NOT_FOUND;
    *out = new Adapter(index);
    return S_OK;
  }
  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE, InterfaceId, void** out) override {
    IDXGIAdapter* adapter = nullptr;
    // The preference is ignored, so adapters come in setup order. The typed local is needed
    // because a void** cannot be passed as an IDXGIAdapter**.
    const HRESULT result = EnumAdapters(index, &adapter);
    *out = adapter;
    return result;
  }
  HRESULT MakeWindowAssociation(WindowRef, UINT flags) override {
    Record("MakeWindowAssociation " + Number(flags));
    return S_OK;
  }
  HRESULT CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC* d, IDXGISwapChain** out) override {
    return Make<SwapChain>("CreateSwapChain", out, *d);
  }
  HRESULT CreateSwapChainForHwnd(IUnknown*, WindowRef window, const DXGI_SWAP_CHAIN_DESC1* d,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* f, IDXGIOutput*, IDXGISwapChain** out) override {
    // Merges the newer description and the fullscreen one into the older structure, so both ways
    // of creating a swap chain share one class and GetDesc works for both. Both are read, so
    // neither may be null.
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.buffer_desc = {d->width, d->height, f->refresh_rate, d->format, 0, 0};
    desc.sample_desc = d->sample_desc;
    desc.buffer_usage = d->buffer_usage;
    desc.buffer_count = d->buffer_count;
    desc.output_window = window;
    desc.windowed = f->windowed;
    return Make<SwapChain>("CreateSwapChainForHwnd", out, desc);
  }
};

HRESULT CreateFactory(InterfaceId id, void** out) {
  Record("CreateDXGIFactory");
  auto* made = new Factory;
  // A successful query adds the caller's reference, and the Release below drops the one from
  // construction. If the query is refused, that Release destroys the factory.
  const HRESULT result = made->QueryInterface(id, out);
  made->Release();
  return result;
}
HRESULT CreateFactory2(UINT, InterfaceId id, void** out) { return CreateFactory(id, out); }

HRESULT CreateDevice(IDXGIAdapter*, int, void*, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device** device,
                     D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  *device = nullptr;
  *context = nullptr;
  // Checked before Creates, so a refused attempt does not use up a number in the failure counter.
  if (g_device->setup.refuse_levels) {
    Record("D3D11CreateDevice refused");
    return E_INVALIDARG;
  }
  if (!Creates("D3D11CreateDevice")) return E_FAIL;
  auto* made = new Device;
  *device = made;
  // Gives the caller a context reference separate from the device's own; both results have to be
  // released.
  made->GetImmediateContext(context);
  *level = D3D_FEATURE_LEVEL_11_0;
  return S_OK;
}

}  // namespace d3d11_recording_detail

using namespace d3d11_recording_detail;

// Counts calls with exactly this name or with arguments after it. The added space keeps "Draw"
// from counting "DrawIndexed 6 0 0", while "CreateBuffer" does include "CreateBuffer failed".
int RecordingDevice::Count(const std::string& method) const {
  int n = 0;
  for (const std::string& c : calls)
    if (c == method || c.rfind(method + " ", 0) == 0) ++n;
  return n;
}

// Here the prefix is compared as it is, so "Draw" also finds "DrawIndexed". A typical `from` is
// the size of `calls` noted earlier; one past the end gives an empty list.
std::vector<std::string> RecordingDevice::CallsSince(size_t from, const std::string& prefix) const {
  std::vector<std::string> out;
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i].rfind(prefix, 0) == 0) out.push_back(calls[i]);
  return out;
}

// The returned reference is valid until the next install. The calling thread becomes the owner, so
// install from the thread that is expected to make the device calls.
RecordingDevice& InstallRecordingDevice(const RecordingDeviceSetup& setup) {
  g_device = std::make_unique<RecordingDevice>();
  g_device->setup = setup;
  g_owner = std::this_thread::get_id();
  // A null entry stands for a function missing from its library. The first two factory entries
  // share one function, so both are logged as "CreateDXGIFactory".
  g_runtime = D3D11Runtime{CreateDevice,
                           setup.no_factory ? nullptr : CreateFactory,
                           setup.no_factory1 ? nullptr : CreateFactory,
                           setup.no_factory2 ? nullptr : CreateFactory2,
                           0,
                           setup.refuse_dxgi ? 1 : 0};
  SetD3D11Runtime(&g_runtime);
  return *g_device;
}

void UninstallRecordingDevice() { SetD3D11Runtime(nullptr); }

// Usable only once a recording has been installed.
RecordingDevice& Recording() { return *g_device; }

// The buffer must come from this device. The reference ends with the buffer, so copy the bytes if
// they are needed after its release.
const std::vector<uint8_t>& RecordedBufferBytes(ID3D11Buffer* buffer) { return static_cast<Buffer*>(buffer)->bytes; }

}  // namespace testsupport
