/*
 * Declares free functions over two shared records: one holds the loaded modules and interface
 * pointers, the other the object counts. Calls on the device or context take neither as an
 * argument, so they act on whatever the shared state holds at that moment. Order matters:
 * libraries come first, then the factory, then the device with its context, and teardown runs the
 * other way. Swap chains, outputs and views are passed in by the caller, who keeps hold of them.
 */
#pragma once
// The one place where the Direct3D 11 back end touches the device interfaces: the two system
// libraries, the DXGI factory, the adapter, the device and its immediate context, one thin
// counted wrapper per method the back end calls, and the counts of live objects.
//
// A create wrapper raises its kind's count when the method returns S_OK exactly; a release
// wrapper lowers it before releasing, whatever the release returns, so a count can fall below
// zero. The Async twins take a last flag: set, the call is handed to the main thread (a loader
// thread waits for it there) and its result comes back.
#include <cstdint>

#include "platform/d3d11/d3d11_interfaces.h"
#include "platform/d3d11/d3d11_runtime.h"

namespace ZiDiv {

namespace d3d = platform::d3d11;

// Live objects of each kind, in the order of the dump.
enum D3D11ObjectKind {
  // The values start at 0 and index the count array. Geometry shaders have create and release
  // wrappers but no kind here, so they cannot show up in the counts.
  kD3D11Buffer, kD3D11Texture2D, kD3D11Texture3D, kD3D11ShaderResourceView, kD3D11RenderTargetView,
  kD3D11DepthStencilView, kD3D11InputLayout, kD3D11VertexShader, kD3D11PixelShader, kD3D11BlendState,
  // The last name is the array size, here 13, so a new kind goes before it.
  kD3D11DepthStencilState, kD3D11RasterizerState, kD3D11SamplerState, kD3D11ObjectKindCount
};
struct D3D11ObjectCounters {
  // Signed, so that one release too many reads as -1 and not as a huge positive number.
  int32_t count[kD3D11ObjectKindCount];
};
// Lives for the process and is never reset.
D3D11ObjectCounters& GetD3D11ObjectCounters();

// These are raw COM pointers: copying one out of the record takes no reference, so a copy must not
// outlive the release of the original.
struct D3D11ApiState {
  d3d::RuntimeModule* d3d11_module;
  d3d::RuntimeModule* dxgi_module;
  d3d::IDXGIFactory* factory;
  d3d::IDXGIFactory2* factory2;  // the factory itself when it came from CreateDXGIFactory2
  // Choosing an adapter by GPU preference needs this interface, which older systems do not offer.
  d3d::IDXGIFactory6* factory6;
  d3d::IDXGIAdapter* adapter;
  // Each numbered adapter interface extends the one before it, and the higher ones exist only on
  // newer systems.
  d3d::IDXGIAdapter1* adapter1;
  d3d::IDXGIAdapter2* adapter2;
  d3d::IDXGIAdapter3* adapter3;
  d3d::IDXGIAdapter4* adapter4;
  d3d::ID3D11Device* device;
  // An immediate context must not be used by two threads at once, so a loader thread goes through
  // the Async twins with the flag set.
  d3d::ID3D11DeviceContext* context;
  d3d::IDXGIDevice1* dxgi_device1;
  // Compared with the D3D_FEATURE_LEVEL values. The back end's SupportedShaderVersion turns the
  // 9.x levels into 200, 10.x into 400, 11.0 and 11.1 into 500, and any other value into 0.
  int32_t feature_level;
};
// Returns a reference to the shared record, so a change made through it is seen by every later
// call.
D3D11ApiState& GetD3D11ApiState();

// ---- Life cycle ----
int D3D11Api_LoadD3D11Library();
int D3D11Api_LoadDxgiLibrary(int log);
// The code behind the interfaces lives in the library, so they must be released before it is
// unloaded.
int D3D11Api_UnloadD3D11Library();
int D3D11Api_UnloadDxgiLibrary(int log);
// The function that creates the factory is an export of the DXGI library, so that library has to
// be loaded first.
int D3D11Api_CreateDxgiFactory(int log);
int D3D11Api_ReleaseDxgiFactory();
int D3D11Api_CreateDevice();  // the adapter choice and device creation (d3d11_device.cpp)
// Objects made on a device hold a reference to it, so the device itself lives on until the last of
// them is released.
int D3D11Api_ReleaseDevice();
// The lost-device check asks this first and stops on 0; only an existing device that also reports
// itself removed leads to a rebuild.
int D3D11Api_IsDeviceCreated();
// 1 when the device exists and reports itself removed (lost with everything made on it).
int D3D11Api_IsDeviceRemoved();
// Direct3D reports a number of quality levels for a format and sample count. 0 means the pair is
// unsupported; 4 levels mean that qualities 0 to 3 are valid.
int D3D11Api_CheckMultiSampleParam(d3d::DXGI_FORMAT format, uint32_t* count, uint32_t* quality, int strict);
// A loader thread waits for the result, so count and quality may point at the caller's local
// variables.
int D3D11Api_CheckMultiSampleParamAsync(d3d::DXGI_FORMAT format, uint32_t* count, uint32_t* quality, int strict,
                                        int async);
// After a full teardown, a positive count means objects still unreleased, a negative one more
// releases than counted creations.
int D3D11Api_DumpObjectCounts();

// ---- Immediate context ----
void D3D11Api_ClearDepthStencilView(d3d::ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil);
int D3D11Api_ClearDepthStencilViewAsync(d3d::ID3D11DepthStencilView* view, uint32_t flags, float depth,
                                        uint8_t stencil, int async);
// Clears the whole view, whatever viewport is set; color holds red, green, blue and alpha in that
// order.
void D3D11Api_ClearRenderTargetView(d3d::ID3D11RenderTargetView* view, const float color[4]);
int D3D11Api_ClearRenderTargetViewAsync(d3d::ID3D11RenderTargetView* view, const float color[4], int async);
// Destination comes first. The two must be different resources of the same type and size with
// compatible formats; nothing is scaled, and no error comes back.
void D3D11Api_CopyResource(d3d::ID3D11Resource* destination, d3d::ID3D11Resource* source);
// Count comes before start: Draw(6, 12) uses vertices 12 to 17.
void D3D11Api_Draw(uint32_t count, uint32_t start);
// base is added to each index read, so index 2 with base 100 fetches vertex 102; it may be
// negative.
void D3D11Api_DrawIndexed(uint32_t count, uint32_t start, int32_t base);
// On success the mapped pointer holds only until the matching unmap. Step between rows by the
// returned row pitch, which can be larger than width times pixel size.
d3d::HRESULT D3D11Api_Map(d3d::ID3D11Resource* resource, uint32_t subresource, d3d::D3D11_MAP type, uint32_t flags,
                          d3d::D3D11_MAPPED_SUBRESOURCE* mapped);
d3d::HRESULT D3D11Api_MapAsync(d3d::ID3D11Resource* resource, uint32_t subresource, d3d::D3D11_MAP type,
                               uint32_t flags, d3d::D3D11_MAPPED_SUBRESOURCE* mapped, int async);
int D3D11Api_UnmapAsync(d3d::ID3D11Resource* resource, uint32_t subresource, int async);
// A null box writes the whole subresource. Box ends are exclusive, so left 10 and right 20 cover
// 10 texels. Subresources count mip levels first: with 5 levels, level 1 of slice 2 is 1 + 2 * 5 =
// 11.
void D3D11Api_UpdateSubresource(d3d::ID3D11Resource* resource, uint32_t subresource, const d3d::D3D11_BOX* box,
                                const void* data, uint32_t row_pitch, uint32_t depth_pitch);
int D3D11Api_UpdateSubresourceAsync(d3d::ID3D11Resource* resource, uint32_t subresource, const d3d::D3D11_BOX* box,
                                    const void* data, uint32_t row_pitch, uint32_t depth_pitch, int async);
// Turns a multisampled source into a single-sampled destination of the same size; format says how
// to read the samples when the textures are typeless.
void D3D11Api_ResolveSubresource(d3d::ID3D11Resource* destination, uint32_t destination_subresource,
                                 d3d::ID3D11Resource* source, uint32_t source_subresource, d3d::DXGI_FORMAT format);
void D3D11Api_IASetInputLayout(d3d::ID3D11InputLayout* layout);
// The three arrays run in parallel with count entries each; first 2 and count 3 fill slots 2, 3
// and 4.
void D3D11Api_IASetVertexBuffers(uint32_t first, uint32_t count, d3d::ID3D11Buffer* const* buffers,
                                 const uint32_t* strides, const uint32_t* offsets);
// The format must be a 16-bit or 32-bit unsigned index. The offset is in bytes, so 12 skips six
// 16-bit indices.
void D3D11Api_IASetIndexBuffer(d3d::ID3D11Buffer* buffer, d3d::DXGI_FORMAT format, uint32_t offset);
void D3D11Api_IASetPrimitiveTopology(d3d::D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11Api_VSSetShader(d3d::ID3D11VertexShader* shader);
void D3D11Api_VSSetConstantBuffers(uint32_t first, uint32_t count, d3d::ID3D11Buffer* const* buffers);
void D3D11Api_PSSetShader(d3d::ID3D11PixelShader* shader);
// A texture still bound as a render target cannot be read here: the runtime binds null in its
// place. Unbind it as a target first.
void D3D11Api_PSSetShaderResources(uint32_t first, uint32_t count, d3d::ID3D11ShaderResourceView* const* views);
void D3D11Api_PSSetSamplers(uint32_t first, uint32_t count, d3d::ID3D11SamplerState* const* samplers);
void D3D11Api_PSSetConstantBuffers(uint32_t first, uint32_t count, d3d::ID3D11Buffer* const* buffers);
// Null switches the stage off; a shader left bound here would go on affecting later draws.
void D3D11Api_GSSetShader(d3d::ID3D11GeometryShader* shader);
void D3D11Api_HSSetShader(d3d::ID3D11HullShader* shader);
void D3D11Api_DSSetShader(d3d::ID3D11DomainShader* shader);
void D3D11Api_CSSetShader(d3d::ID3D11ComputeShader* shader);
void D3D11Api_RSSetState(d3d::ID3D11RasterizerState* state);
void D3D11Api_RSSetViewports(uint32_t count, const d3d::D3D11_VIEWPORT* viewports);
// A null factor stands for 1, 1, 1, 1. A sample_mask with all bits set lets every sample be
// written.
void D3D11Api_OMSetBlendState(d3d::ID3D11BlendState* state, const float factor[4], uint32_t sample_mask);
void D3D11Api_OMSetDepthStencilState(d3d::ID3D11DepthStencilState* state, uint32_t stencil_ref);
// Replaces the whole set of targets: slots past count are unbound, and a null depth leaves no
// depth target.
void D3D11Api_OMSetRenderTargets(uint32_t count, d3d::ID3D11RenderTargetView* const* views,
                                 d3d::ID3D11DepthStencilView* depth);

// ---- Device ----
d3d::HRESULT D3D11Api_CreateBuffer(const d3d::D3D11_BUFFER_DESC* desc, const d3d::D3D11_SUBRESOURCE_DATA* data,
                                   d3d::ID3D11Buffer** buffer);
// With a null buffer pointer Direct3D only validates the description and returns S_FALSE, which is
// not counted because nothing was made.
d3d::HRESULT D3D11Api_CreateBufferAsync(const d3d::D3D11_BUFFER_DESC* desc, const d3d::D3D11_SUBRESOURCE_DATA* data,
                                        d3d::ID3D11Buffer** buffer, int async);
d3d::HRESULT D3D11Api_CreateTexture2D(const d3d::D3D11_TEXTURE2D_DESC* desc, const d3d::D3D11_SUBRESOURCE_DATA* data,
                                      d3d::ID3D11Texture2D** texture);
// Initial data needs one entry per subresource: 5 mip levels in 2 slices take 10 entries.
d3d::HRESULT D3D11Api_CreateTexture2DAsync(const d3d::D3D11_TEXTURE2D_DESC* desc,
                                           const d3d::D3D11_SUBRESOURCE_DATA* data, d3d::ID3D11Texture2D** texture,
                                           int async);
d3d::HRESULT D3D11Api_CreateTexture3DAsync(const d3d::D3D11_TEXTURE3D_DESC* desc,
                                           const d3d::D3D11_SUBRESOURCE_DATA* data, d3d::ID3D11Texture3D** texture,
                                           int async);
// A null desc gives a view of the whole resource in its own format, which a typeless resource does
// not allow. The view keeps its resource alive.
d3d::HRESULT D3D11Api_CreateShaderResourceView(d3d::ID3D11Resource* resource,
                                               const d3d::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               d3d::ID3D11ShaderResourceView** view);
d3d::HRESULT D3D11Api_CreateShaderResourceViewAsync(d3d::ID3D11Resource* resource,
                                                    const d3d::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    d3d::ID3D11ShaderResourceView** view, int async);
d3d::HRESULT D3D11Api_CreateRenderTargetView(d3d::ID3D11Resource* resource,
                                             const d3d::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             d3d::ID3D11RenderTargetView** view);
d3d::HRESULT D3D11Api_CreateRenderTargetViewAsync(d3d::ID3D11Resource* resource,
                                                  const d3d::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  d3d::ID3D11RenderTargetView** view, int async);
d3d::HRESULT D3D11Api_CreateDepthStencilView(d3d::ID3D11Resource* resource,
                                             const d3d::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             d3d::ID3D11DepthStencilView** view);
d3d::HRESULT D3D11Api_CreateDepthStencilViewAsync(d3d::ID3D11Resource* resource,
                                                  const d3d::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  d3d::ID3D11DepthStencilView** view, int async);
// code is compiled vertex shader code: the elements are checked against its input signature, so
// the layout fits only shaders with a matching one.
d3d::HRESULT D3D11Api_CreateInputLayout(const d3d::D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                        const void* code, size_t code_size, d3d::ID3D11InputLayout** layout);
d3d::HRESULT D3D11Api_CreateVertexShader(const void* code, size_t size, d3d::ID3D11VertexShader** shader);
d3d::HRESULT D3D11Api_CreateVertexShaderAsync(const void* code, size_t size, d3d::ID3D11VertexShader** shader,
                                              int async);
d3d::HRESULT D3D11Api_CreateGeometryShader(const void* code, size_t size, d3d::ID3D11GeometryShader** shader);
d3d::HRESULT D3D11Api_CreateGeometryShaderAsync(const void* code, size_t size, d3d::ID3D11GeometryShader** shader,
                                                int async);
d3d::HRESULT D3D11Api_CreatePixelShader(const void* code, size_t size, d3d::ID3D11PixelShader** shader);
d3d::HRESULT D3D11Api_CreatePixelShaderAsync(const void* code, size_t size, d3d::ID3D11PixelShader** shader,
                                             int async);
// Direct3D returns the existing object for an identical state description, so two creations can
// raise the count to 2 for one object. Each still needs its own release.
d3d::HRESULT D3D11Api_CreateBlendState(const d3d::D3D11_BLEND_DESC* desc, d3d::ID3D11BlendState** state);
d3d::HRESULT D3D11Api_CreateDepthStencilState(const d3d::D3D11_DEPTH_STENCIL_DESC* desc,
                                              d3d::ID3D11DepthStencilState** state);
d3d::HRESULT D3D11Api_CreateRasterizerState(const d3d::D3D11_RASTERIZER_DESC* desc,
                                            d3d::ID3D11RasterizerState** state);
d3d::HRESULT D3D11Api_CreateSamplerState(const d3d::D3D11_SAMPLER_DESC* desc, d3d::ID3D11SamplerState** state);
// Success alone does not mean the format suits a given use; test the bit for that use in support.
d3d::HRESULT D3D11Api_CheckFormatSupport(d3d::DXGI_FORMAT format, uint32_t* support);

// ---- Releases (the count of the kind goes down first) ----
uint32_t D3D11Api_ReleaseBuffer(d3d::ID3D11Buffer* object);
uint32_t D3D11Api_ReleaseBufferAsync(d3d::ID3D11Buffer* object, int async);
uint32_t D3D11Api_ReleaseTexture2D(d3d::ID3D11Texture2D* object);
uint32_t D3D11Api_ReleaseTexture2DAsync(d3d::ID3D11Texture2D* object, int async);
uint32_t D3D11Api_ReleaseTexture3D(d3d::ID3D11Texture3D* object);
uint32_t D3D11Api_ReleaseTexture3DAsync(d3d::ID3D11Texture3D* object, int async);
uint32_t D3D11Api_ReleaseShaderResourceView(d3d::ID3D11ShaderResourceView* object);
uint32_t D3D11Api_ReleaseRenderTargetView(d3d::ID3D11RenderTargetView* object);
uint32_t D3D11Api_ReleaseDepthStencilView(d3d::ID3D11DepthStencilView* object);
uint32_t D3D11Api_ReleaseDepthStencilViewAsync(d3d::ID3D11DepthStencilView* object, int async);
uint32_t D3D11Api_ReleaseInputLayout(d3d::ID3D11InputLayout* object);
uint32_t D3D11Api_ReleaseVertexShader(d3d::ID3D11VertexShader* object);
uint32_t D3D11Api_ReleaseVertexShaderAsync(d3d::ID3D11VertexShader* object, int async);
uint32_t D3D11Api_ReleaseGeometryShader(d3d::ID3D11GeometryShader* object);
uint32_t D3D11Api_ReleasePixelShader(d3d::ID3D11PixelShader* object);
uint32_t D3D11Api_ReleasePixelShaderAsync(d3d::ID3D11PixelShader* object, int async);
uint32_t D3D11Api_ReleaseBlendState(d3d::ID3D11BlendState* object);
uint32_t D3D11Api_ReleaseDepthStencilState(d3d::ID3D11DepthStencilState* object);
uint32_t D3D11Api_ReleaseRasterizerState(d3d::ID3D11RasterizerState* object);
uint32_t D3D11Api_ReleaseSamplerState(d3d::ID3D11SamplerState* object);
// Releases any interface without touching a count.
uint32_t D3DApi_Release(d3d::IUnknown* object);

// ---- DXGI ----
d3d::HRESULT D3D11Api_EnumAdapters(uint32_t index, d3d::IDXGIAdapter** adapter);
// id must name the interface type that adapter points to, since the void pointer hides a mismatch.
// Ask D3D11Api_HasDxgiFactory6 first.
d3d::HRESULT D3D11Api_EnumAdapterByGpuPreference(uint32_t index, d3d::DXGI_GPU_PREFERENCE preference,
                                                 d3d::InterfaceId id, void** adapter);
int D3D11Api_HasDxgiFactory();
int D3D11Api_HasDxgiFactory6();
d3d::HRESULT D3D11Api_MakeWindowAssociation(d3d::WindowRef window, uint32_t flags);
d3d::HRESULT D3D11Api_CreateSwapChain(d3d::DXGI_SWAP_CHAIN_DESC* desc, d3d::IDXGISwapChain** swap_chain);
d3d::HRESULT D3D11Api_CreateSwapChainForHwnd(d3d::WindowRef window, const d3d::DXGI_SWAP_CHAIN_DESC1* desc,
                                             const d3d::DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                             d3d::IDXGIOutput* restrict_to_output, d3d::IDXGISwapChain** swap_chain);
d3d::HRESULT D3D11Api_AdapterEnumOutputs(d3d::IDXGIAdapter* adapter, uint32_t index, d3d::IDXGIOutput** output);
// The texture comes with a reference of its own, which the caller must release before the buffers
// can be resized.
d3d::HRESULT D3D11Api_SwapChainGetBuffer(d3d::IDXGISwapChain* swap_chain, uint32_t index, d3d::ID3D11Texture2D** texture);
d3d::HRESULT D3D11Api_SwapChainGetContainingOutput(d3d::IDXGISwapChain* swap_chain, d3d::IDXGIOutput** output);
// Interval 0 presents without waiting for vertical blank; 1 waits for the next one. A removed
// device is reported through the result.
d3d::HRESULT D3D11Api_SwapChainPresent(d3d::IDXGISwapChain* swap_chain, uint32_t sync_interval, uint32_t flags);
// Fails while a back buffer or a view of one is still referenced. Zero width and height take the
// window's client size, and a zero count keeps the present number.
d3d::HRESULT D3D11Api_SwapChainResizeBuffers(d3d::IDXGISwapChain* swap_chain, uint32_t count, uint32_t width,
                                             uint32_t height, d3d::DXGI_FORMAT format, uint32_t flags);
// target must be null when leaving full screen, and a swap chain has to leave it before its final
// release.
d3d::HRESULT D3D11Api_SwapChainSetFullscreenState(d3d::IDXGISwapChain* swap_chain, int fullscreen,
                                                  d3d::IDXGIOutput* target);
d3d::HRESULT D3D11Api_OutputWaitForVBlank(d3d::IDXGIOutput* output);
d3d::HRESULT D3DApi_GetDesc(d3d::IDXGISwapChain* swap_chain, d3d::DXGI_SWAP_CHAIN_DESC* desc);
void D3D11Api_ViewGetDesc(d3d::ID3D11RenderTargetView* view, d3d::D3D11_RENDER_TARGET_VIEW_DESC* desc);
void D3D11Api_ViewGetDesc(d3d::ID3D11ShaderResourceView* view, d3d::D3D11_SHADER_RESOURCE_VIEW_DESC* desc);
// Adds a reference that the caller must drop. D3DApi_Release fits, since a counted release would
// lower a count that this call never raised.
void D3D11Api_ViewGetResource(d3d::ID3D11View* view, d3d::ID3D11Resource** resource);
void D3D11Api_Texture2DGetDesc(d3d::ID3D11Texture2D* texture, d3d::D3D11_TEXTURE2D_DESC* desc);

}  // namespace ZiDiv
