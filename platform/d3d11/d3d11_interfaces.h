/*
 * Declares the calls through which the back end creates graphics objects, sets pipeline state,
 * draws and presents. A factory entry point leads to adapters, an adapter goes into the device
 * entry point, and that yields a device with its context. The device makes resources first, then
 * views of them, shaders and state objects; the context binds these and draws. A swap chain, made
 * by the factory for that device, supplies the texture to draw into and presents it. Nothing here
 * holds state: the classes are pure virtual, and the implementation keeps counts and bindings.
 */
#pragma once
// The Direct3D 11 and DXGI interfaces the device back end calls, as abstract classes of our
// own. Objects are reference counted: every creation hands out one reference, Release gives
// one back and destroys the object at zero. QueryInterface hands out another reference to the
// same object seen through another of its interfaces, or E_NOINTERFACE.
//
// Two implementations stand behind these declarations: the OpenGL one of this folder, and the
// recording one the tests use (tests/support).
#include <cstddef>

#include "platform/d3d11/d3d11_types.h"

namespace platform::d3d11 {

// Single, non-virtual root, so any interface pointer here converts implicitly to IUnknown*. An
// implementation class that derives from two of these interfaces gets two IUnknown bases, and must
// choose one path when it converts.
class IUnknown {
 public:
  // The result travels as void*, so no pointer adjustment happens on the caller's side. An
  // implementation has to convert to the exact interface named by `id` before storing, or the
  // caller's cast back reads the wrong vtable.
  virtual HRESULT QueryInterface(InterfaceId id, void** object) = 0;
  // Copying a raw pointer does not count as a reference; a second owner needs its own AddRef.
  // Creation gives 1, AddRef makes 2, and two Release calls bring it to 0.
  virtual UINT AddRef() = 0;
  virtual UINT Release() = 0;

 protected:
  // Protected, so `delete` through an interface pointer does not compile outside the hierarchy and
  // lifetime has to go through Release. Virtual, so a delete made inside a shared base still runs
  // the most derived destructor.
  virtual ~IUnknown() = default;
};

enum class ResourceKind { kBuffer, kTexture2D, kTexture3D };

class ID3D11Resource : public IUnknown {
 public:
  // Tells the holder of a plain ID3D11Resource, such as one obtained from a view, which derived
  // class to cast to. GetDesc is declared per class because the description structs differ, so the
  // kind has to be known first.
  virtual ResourceKind GetKind() = 0;
};
class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};
class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
class ID3D11Texture3D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

// Common way back from a view to its resource. The derived classes keep view uses apart at compile
// time: a shader resource view cannot be passed where a render target view is expected.
class ID3D11View : public IUnknown {
 public:
  // Hands out a reference to the viewed resource.
  virtual void GetResource(ID3D11Resource** resource) = 0;
};
class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};
class ID3D11RenderTargetView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};
class ID3D11DepthStencilView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

// The state objects offer a description to read and no setter, so changing one setting means
// creating another object through the device and binding that.
class ID3D11SamplerState : public IUnknown {
 public:
  virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};
class ID3D11RasterizerState : public IUnknown {
 public:
  virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
class ID3D11DepthStencilState : public IUnknown {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
class ID3D11BlendState : public IUnknown {
 public:
  virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
// The shader classes add no methods. Their separate types make passing a vertex shader to
// PSSetShader a compile error.
class ID3D11VertexShader : public IUnknown {};
class ID3D11PixelShader : public IUnknown {};
class ID3D11GeometryShader : public IUnknown {};
class ID3D11HullShader : public IUnknown {};
class ID3D11DomainShader : public IUnknown {};
class ID3D11ComputeShader : public IUnknown {};
class ID3D11InputLayout : public IUnknown {};

// Works as a state machine: the setters bind objects, and a later draw uses whatever is bound
// then. Map is the only call of its own that returns an HRESULT; the others give the caller no
// direct sign of failure.
class ID3D11DeviceContext : public IUnknown {
 public:
  // `color[4]` is a plain pointer to the compiler, so a shorter array is not rejected; four
  // readable floats are required.
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth,
                                     uint8_t stencil) = 0;
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  virtual void Draw(UINT vertex_count, UINT start_vertex) = 0;
  // `base_vertex` is added to each index after it is read and may be negative: index 5 with base
  // 100 fetches vertex 105.
  virtual void DrawIndexed(UINT index_count, UINT start_index, int32_t base_vertex) = 0;
  // The mapped pointer is valid only after success and only until Unmap. Rows can be padded, so
  // copy row by row using the returned pitch: 100 texels of 4 bytes fill 400 bytes, yet the next
  // row may start at byte 512.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  // Direct3D numbers subresources as mip + slice * mip levels, so mip 1 of slice 2 with 4 levels
  // is 9. A null box means the whole subresource; otherwise its far edges are exclusive, so left
  // 16 and right 48 cover 32 texels. The pitches describe `data`, not the resource.
  virtual void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                 const void* data, UINT row_pitch, UINT depth_pitch) = 0;
  virtual void ResolveSubresource(ID3D11Resource* destination, UINT destination_subresource,
                                  ID3D11Resource* source, UINT source_subresource,
                                  DXGI_FORMAT format) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // The three arrays run in parallel with `count` entries each. First slot 2 with count 3 sets
  // slots 2, 3 and 4.
  virtual void IASetVertexBuffers(UINT first_slot, UINT count, ID3D11Buffer* const* buffers,
                                  const UINT* strides, const UINT* offsets) = 0;
  // `offset` is in bytes, while `start_index` of DrawIndexed counts indices: offset 100 and start
  // 6 with 16-bit indices begin at byte 112.
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader) = 0;
  virtual void VSSetConstantBuffers(UINT first_slot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader) = 0;
  virtual void PSSetShaderResources(UINT first_slot, UINT count,
                                    ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetSamplers(UINT first_slot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void PSSetConstantBuffers(UINT first_slot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  // In Direct3D a null factor stands for four ones, and each bit of `sample_mask` enables one
  // sample, so 0xffffffff keeps them all.
  virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sample_mask) = 0;
  // The reference value is passed at binding and is not part of the state object, so one object
  // serves many reference values.
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) = 0;
  // A depth-only pass uses count 0 with a depth view. Direct3D does not allow a subresource to be
  // bound for output and shader reading at once, so unbind it on one side before using it on the
  // other.
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depth) = 0;
  virtual void ClearState() = 0;
  virtual void Flush() = 0;
};

class ID3D11Device : public IUnknown {
 public:
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Buffer** buffer) = 0;
  // Initial data takes one entry per subresource: 3 mip levels in 2 slices need 6. Null leaves the
  // contents undefined.
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                  const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                  const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture3D** texture) = 0;
  // A null description views the whole resource in its own format.
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                         const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  // `code` is the shader's byte code: here the text of a GLSL shader behind a header that names
  // its inputs, constant buffers and textures (platform/d3d11/shader_code.h).
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                    const void* code, size_t code_size,
                                    ID3D11InputLayout** layout) = 0;
  // CreateInputLayout needs this same vertex shader code to match its elements to the shader's
  // inputs, so keep the bytes until the layouts are made.
  virtual HRESULT CreateVertexShader(const void* code, size_t code_size,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* code, size_t code_size,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* code, size_t code_size,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                          ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                        ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                     ID3D11SamplerState** state) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  // Success alone does not mean support: zero `levels` says the format and sample count cannot be
  // combined, and the highest usable quality is `levels` - 1.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count,
                                                UINT* levels) = 0;
  // Adds a reference to the context, which the caller has to release.
  virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  // S_OK while the device works; DXGI_ERROR_DEVICE_REMOVED once it was lost (every object of it
  // is then of no use, and a new device has to be made).
  virtual HRESULT GetDeviceRemovedReason() = 0;
};

// Not related to ID3D11Device by inheritance, so it is reached from a device through
// QueryInterface and not by a cast.
class IDXGIDevice1 : public IUnknown {
 public:
  virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;
};

class IDXGIOutput : public IUnknown {
 public:
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  virtual HRESULT WaitForVBlank() = 0;
};
class IDXGIOutput1 : public IDXGIOutput {};

class IDXGIAdapter : public IUnknown {
 public:
  // Count `index` up from 0 until the call fails with DXGI_ERROR_NOT_FOUND, releasing each output
  // received.
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};
// The numbered versions add no methods here; they are distinct types to ask for, and each still
// converts to the IDXGIAdapter* that device creation takes.
class IDXGIAdapter1 : public IDXGIAdapter {};
class IDXGIAdapter2 : public IDXGIAdapter1 {};
class IDXGIAdapter3 : public IDXGIAdapter2 {};
class IDXGIAdapter4 : public IDXGIAdapter3 {};

class IDXGISwapChain : public IUnknown {
 public:
  // An interval of 0 presents without waiting; n waits for n vertical blanks, so 2 on a 60 Hz
  // display gives at most 30 frames a second.
  virtual HRESULT Present(UINT sync_interval, UINT flags) = 0;
  // Hands out buffer 0 as a texture.
  virtual HRESULT GetBuffer(UINT index, InterfaceId id, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // Release every reference to the back buffers first, including views and context bindings, or
  // DXGI refuses the call. Zero sizes take the window's client area, and a zero count keeps the
  // present one.
  virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                UINT flags) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};

class IDXGIFactory : public IUnknown {
 public:
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT MakeWindowAssociation(WindowRef window, UINT flags) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                  IDXGISwapChain** swap_chain) = 0;
};
class IDXGIFactory1 : public IDXGIFactory {};
class IDXGIFactory2 : public IDXGIFactory1 {
 public:
  // A null `fullscreen` makes a windowed swap chain, and a null output leaves it unrestricted.
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, WindowRef window,
                                         const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                         IDXGIOutput* restrict_to_output,
                                         IDXGISwapChain** swap_chain) = 0;
};
class IDXGIFactory6 : public IDXGIFactory2 {
 public:
  // `index` follows the preference order, so 0 is the best match. `id` must name the interface
  // type that `adapter` points to.
  virtual HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference,
                                             InterfaceId id, void** adapter) = 0;
};

// The entry points of the two system libraries.
using D3D11CreateDeviceEntry = HRESULT (*)(IDXGIAdapter* adapter, int driver_type,
                                           void* software, UINT flags,
                                           const D3D_FEATURE_LEVEL* levels, UINT level_count,
                                           UINT sdk_version, ID3D11Device** device,
                                           D3D_FEATURE_LEVEL* level,
                                           ID3D11DeviceContext** context);
using CreateDXGIFactoryEntry = HRESULT (*)(InterfaceId id, void** factory);
using CreateDXGIFactory2Entry = HRESULT (*)(UINT flags, InterfaceId id, void** factory);

}  // namespace platform::d3d11
