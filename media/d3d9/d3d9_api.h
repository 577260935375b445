#pragma once
// The one place that calls the Direct3D 9 interfaces: the loaded "d3d9.dll", the Direct3D
// object (plain or 9Ex), the device and its implicit swap chain, and one thin operation per
// interface method, returning the method's result unchanged. Callers test
// D3D9Api_IsDirect3DCreated or D3D9Api_IsDeviceCreated first. Main thread only; the Async
// twins hand a call made on a loader thread to the main thread and wait for its result.
//
// The vertical-blank object has no stand-in on this system (nothing waits for a vertical blank
// outside a present), so its creation reports it missing and its measurement and waits do
// nothing; the present's swap interval paces the program instead.
#include <cstdint>

#include "platform/d3d9/d3d9_runtime.h"

namespace ZiDiv {

using platform::d3d9::D3DCAPS9;
using platform::d3d9::D3DCOLOR;
using platform::d3d9::D3DFORMAT;
using platform::d3d9::D3DPRESENT_PARAMETERS;
using platform::d3d9::HRESULT;
using platform::d3d9::IDirect3D9;
using platform::d3d9::IDirect3DDevice9;
using platform::d3d9::IDirect3DSurface9;
using platform::d3d9::IDirect3DSwapChain9;
using platform::d3d9::IDirect3DTexture9;
using platform::d3d9::IDirect3DCubeTexture9;
using platform::d3d9::IDirect3DBaseTexture9;
using platform::d3d9::IDirect3DVolumeTexture9;

struct D3D9ApiState {
  platform::d3d9::D3D9Module* module;
  IDirect3D9* direct3d;
  IDirect3D9* direct3d_ex;  // the same object when the 9Ex variant was made
  int ex_disabled;
  IDirect3DDevice9* device;
  IDirect3DSwapChain9* swap_chain;
  D3DPRESENT_PARAMETERS present_parameters;
  int mixed_processing;
  uint32_t creation_vertex_shader_version;
};
D3D9ApiState& GetD3D9ApiState();
// How many calls the Async twins have handed to the main thread since the program started.
int D3D9Api_GetPostedCallCount();

int D3D9Api_LoadLibrary();
int D3D9Api_UnloadLibrary();
int D3D9Api_IsDirect3DCreated();
int D3D9Api_IsDeviceCreated();
int D3D9Api_IsDirect3D9Ex();
int D3D9Api_TestCooperativeLevel();
int D3D9Api_CreateDirect3D();
int D3D9Api_ReleaseDirect3D();
int D3D9Api_CreateDevice();
int D3D9Api_ReleaseDevice();
int D3D9Api_CheckMultiSampleParam(D3DFORMAT format, int* count, int* quality, int strict);
int D3D9Api_CheckMultiSampleParamAsync(D3DFORMAT format, int* count, int* quality, int strict, int async);
// The quality level kept for a multisample count, from the two quality-level counts the
// checks of the colour and depth formats gave.
int ClampMultisampleQuality(int quality, uint32_t colour_levels, uint32_t depth_levels);

// Direct3D object.
HRESULT D3D9Api_CheckDeviceFormat(uint32_t adapter, uint32_t type, D3DFORMAT adapter_format, uint32_t usage,
                                  uint32_t resource, D3DFORMAT format);
HRESULT D3D9Api_CheckDepthStencilMatch(uint32_t adapter, uint32_t type, D3DFORMAT adapter_format,
                                       D3DFORMAT target_format, D3DFORMAT depth_format);
HRESULT D3D9Api_GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                     platform::d3d9::D3DADAPTER_IDENTIFIER9* identifier);
uintptr_t D3D9Api_GetAdapterMonitor(uint32_t adapter);
HRESULT D3D9Api_GetDeviceCaps(uint32_t adapter, uint32_t type, D3DCAPS9* caps);

// Device.
HRESULT D3D9Api_BeginScene();
HRESULT D3D9Api_EndScene();
HRESULT D3D9Api_Clear(uint32_t count, const platform::d3d9::RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                      uint32_t stencil);
HRESULT D3D9Api_ColorFill(IDirect3DSurface9* surface, const platform::d3d9::RECT* rect, D3DCOLOR color);
HRESULT D3D9Api_ColorFillAsync(IDirect3DSurface9* surface, const platform::d3d9::RECT* rect, D3DCOLOR color,
                               int async);
HRESULT D3D9Api_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                              uint32_t pool, IDirect3DTexture9** texture, void* shared);
HRESULT D3D9Api_CreateTextureAsync(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   D3DFORMAT format, uint32_t pool, IDirect3DTexture9** texture, void* shared,
                                   int async);
HRESULT D3D9Api_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                  IDirect3DCubeTexture9** texture, void* shared);
HRESULT D3D9Api_CreateCubeTextureAsync(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                       uint32_t pool, IDirect3DCubeTexture9** texture, void* shared, int async);
HRESULT D3D9Api_UpdateTexture(IDirect3DTexture9* source, IDirect3DTexture9* destination);
HRESULT D3D9Api_UpdateTextureAsync(IDirect3DTexture9* source, IDirect3DTexture9* destination, int async);
HRESULT D3D9Api_UpdateTexture(IDirect3DCubeTexture9* source, IDirect3DCubeTexture9* destination);
HRESULT D3D9Api_UpdateTextureAsync(IDirect3DCubeTexture9* source, IDirect3DCubeTexture9* destination, int async);
HRESULT D3D9Api_CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                    D3DFORMAT format, uint32_t pool, IDirect3DVolumeTexture9** texture, void* shared);
HRESULT D3D9Api_UpdateTexture(IDirect3DVolumeTexture9* source, IDirect3DVolumeTexture9* destination);
HRESULT D3D9Api_CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multisample,
                                   uint32_t quality, int lockable, IDirect3DSurface9** surface, void* shared);
HRESULT D3D9Api_CreateRenderTargetAsync(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multisample,
                                        uint32_t quality, int lockable, IDirect3DSurface9** surface, void* shared,
                                        int async);
HRESULT D3D9Api_CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multisample,
                                          uint32_t quality, int discard, IDirect3DSurface9** surface, void* shared);
HRESULT D3D9Api_CreateDepthStencilSurfaceAsync(uint32_t width, uint32_t height, D3DFORMAT format,
                                               uint32_t multisample, uint32_t quality, int discard,
                                               IDirect3DSurface9** surface, void* shared, int async);
HRESULT D3D9Api_CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                            IDirect3DSurface9** surface, void* shared);
HRESULT D3D9Api_CreateOffscreenPlainSurfaceAsync(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                                 IDirect3DSurface9** surface, void* shared, int async);
HRESULT D3D9Api_GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t type, IDirect3DSurface9** surface);
HRESULT D3D9Api_GetDepthStencilSurface(IDirect3DSurface9** surface);
HRESULT D3D9Api_GetDeviceCapsOfDevice(D3DCAPS9* caps);
HRESULT D3D9Api_GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* system_surface);
HRESULT D3D9Api_SetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT D3D9Api_SetDialogBoxMode(int enable);
HRESULT D3D9Api_SetRenderState(uint32_t state, uint32_t value);
HRESULT D3D9Api_SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
HRESULT D3D9Api_SetScissorRect(const platform::d3d9::RECT* rect);
HRESULT D3D9Api_SetViewport(const platform::d3d9::D3DVIEWPORT9* viewport);
HRESULT D3D9Api_SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
HRESULT D3D9Api_SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
HRESULT D3D9Api_SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
HRESULT D3D9Api_SetFVF(uint32_t fvf);
HRESULT D3D9Api_SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count);
HRESULT D3D9Api_SetVertexShaderConstantI(uint32_t start, const int* values, uint32_t count);
HRESULT D3D9Api_SetVertexShaderConstantB(uint32_t start, const int* values, uint32_t count);
HRESULT D3D9Api_SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count);
HRESULT D3D9Api_SetPixelShaderConstantI(uint32_t start, const int* values, uint32_t count);
HRESULT D3D9Api_SetPixelShaderConstantB(uint32_t start, const int* values, uint32_t count);
HRESULT D3D9Api_CreateVertexShader(const void* code, uint32_t size, platform::d3d9::IDirect3DVertexShader9** shader);
HRESULT D3D9Api_CreatePixelShader(const void* code, uint32_t size, platform::d3d9::IDirect3DPixelShader9** shader);
HRESULT D3D9Api_CreateVertexShaderAsync(const void* code, uint32_t size, platform::d3d9::IDirect3DVertexShader9** shader,
                                        int async);
HRESULT D3D9Api_CreatePixelShaderAsync(const void* code, uint32_t size, platform::d3d9::IDirect3DPixelShader9** shader,
                                       int async);
HRESULT D3D9Api_SetVertexShader(platform::d3d9::IDirect3DVertexShader9* shader);
HRESULT D3D9Api_SetPixelShader(platform::d3d9::IDirect3DPixelShader9* shader);
HRESULT D3D9Api_SetVertexDeclaration(platform::d3d9::IDirect3DVertexDeclaration9* declaration);
HRESULT D3D9Api_SetLight(uint32_t index, const platform::d3d9::D3DLIGHT9* light);
HRESULT D3D9Api_LightEnable(uint32_t index, int enable);
HRESULT D3D9Api_SetMaterial(const platform::d3d9::D3DMATERIAL9* material);
HRESULT D3D9Api_GetMaterial(platform::d3d9::D3DMATERIAL9* material);
HRESULT D3D9Api_SetTransform(uint32_t state, const platform::d3d9::D3DMATRIX* matrix);
HRESULT D3D9Api_DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices, uint32_t stride);
HRESULT D3D9Api_StretchRect(IDirect3DSurface9* source, const platform::d3d9::RECT* source_rect,
                            IDirect3DSurface9* destination, const platform::d3d9::RECT* destination_rect,
                            uint32_t filter);
HRESULT D3D9Api_UpdateSurfaceAsync(IDirect3DSurface9* source, const platform::d3d9::RECT* source_rect,
                                   IDirect3DSurface9* destination, const platform::d3d9::POINT* point, int async);

// Resources.
HRESULT D3D9Api_SurfaceLockRect(IDirect3DSurface9* surface, platform::d3d9::D3DLOCKED_RECT* locked,
                                const platform::d3d9::RECT* rect, uint32_t flags);
HRESULT D3D9Api_SurfaceUnlockRect(IDirect3DSurface9* surface);
HRESULT D3D9Api_SurfaceLockRectAsync(IDirect3DSurface9* surface, platform::d3d9::D3DLOCKED_RECT* locked,
                                     const platform::d3d9::RECT* rect, uint32_t flags, int async);
HRESULT D3D9Api_SurfaceUnlockRectAsync(IDirect3DSurface9* surface, int async);
HRESULT D3D9Api_GetSurfaceLevel(IDirect3DTexture9* texture, uint32_t level, IDirect3DSurface9** surface);
HRESULT D3D9Api_GetSurfaceLevelAsync(IDirect3DTexture9* texture, uint32_t level, IDirect3DSurface9** surface,
                                     int async);
HRESULT D3D9Api_GetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, uint32_t face, uint32_t level,
                                       IDirect3DSurface9** surface, int async);
// Lock and Unlock of a texture's level, or of a cube texture's face level (twins only).
HRESULT D3D9Api_TextureLockRectAsync(IDirect3DTexture9* texture, uint32_t level, platform::d3d9::D3DLOCKED_RECT* locked,
                                     const platform::d3d9::RECT* rect, uint32_t flags, int async);
HRESULT D3D9Api_TextureUnlockRectAsync(IDirect3DTexture9* texture, uint32_t level, int async);
HRESULT D3D9Api_CubeTextureLockRectAsync(IDirect3DCubeTexture9* texture, uint32_t face, uint32_t level,
                                         platform::d3d9::D3DLOCKED_RECT* locked, const platform::d3d9::RECT* rect,
                                         uint32_t flags, int async);
HRESULT D3D9Api_CubeTextureUnlockRectAsync(IDirect3DCubeTexture9* texture, uint32_t face, uint32_t level, int async);
// Runs body(data) here, or, from a loader thread (async non-zero), on the main thread; its result.
int D3D9Api_RunOnMainThread(int async, int (*body)(void*), void* data);
// Release of any Direct3D 9 object: the remaining reference count.
uint32_t D3D9Api_ReleaseAsync(platform::d3d9::IUnknown9* object, int async);
uint32_t D3DApi_Release9(platform::d3d9::IUnknown9* object);

// Vertex and index buffers, and the indexed draw from them.
HRESULT D3D9Api_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                   platform::d3d9::IDirect3DVertexBuffer9** buffer);
HRESULT D3D9Api_CreateVertexBufferAsync(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                        platform::d3d9::IDirect3DVertexBuffer9** buffer, int async);
HRESULT D3D9Api_CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                  platform::d3d9::IDirect3DIndexBuffer9** buffer);
HRESULT D3D9Api_CreateIndexBufferAsync(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                       platform::d3d9::IDirect3DIndexBuffer9** buffer, int async);
// Lock and Unlock of a vertex or an index buffer (the same method of both), with their twins.
HRESULT D3D9Api_LockBuffer(platform::d3d9::IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t size, void** data,
                           uint32_t flags);
HRESULT D3D9Api_LockBuffer(platform::d3d9::IDirect3DIndexBuffer9* buffer, uint32_t offset, uint32_t size, void** data,
                           uint32_t flags);
HRESULT D3D9Api_UnlockBuffer(platform::d3d9::IDirect3DVertexBuffer9* buffer);
HRESULT D3D9Api_UnlockBuffer(platform::d3d9::IDirect3DIndexBuffer9* buffer);
HRESULT D3D9Api_LockBufferAsync(platform::d3d9::IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t size,
                                void** data, uint32_t flags, int async);
HRESULT D3D9Api_LockBufferAsync(platform::d3d9::IDirect3DIndexBuffer9* buffer, uint32_t offset, uint32_t size,
                                void** data, uint32_t flags, int async);
HRESULT D3D9Api_UnlockBufferAsync(platform::d3d9::IDirect3DVertexBuffer9* buffer, int async);
HRESULT D3D9Api_UnlockBufferAsync(platform::d3d9::IDirect3DIndexBuffer9* buffer, int async);
HRESULT D3D9Api_CreateVertexDeclaration(const platform::d3d9::D3DVERTEXELEMENT9* elements,
                                        platform::d3d9::IDirect3DVertexDeclaration9** declaration);
HRESULT D3D9Api_SetStreamSource(uint32_t stream, platform::d3d9::IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                uint32_t stride);
HRESULT D3D9Api_SetIndices(platform::d3d9::IDirect3DIndexBuffer9* buffer);
HRESULT D3D9Api_DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index, uint32_t vertex_count,
                                     uint32_t start_index, uint32_t primitive_count);
HRESULT D3D9Api_DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                       uint32_t primitive_count, const void* indices, uint32_t index_format,
                                       const void* vertices, uint32_t stride);

// The vertical-blank object.
int DDraw7Api_Create();
int DDraw7Api_Release();
void DDraw7Api_MeasureVSyncTiming();
void DDraw7Api_WaitVSync();
// How long after the last vertical blank the wait sleeps before it blocks: the measured period
// less 3 ms, 4 ms while unmeasured (period all ones), never less than nothing for a period below
// 3 ms.
uint64_t VerticalBlankWaitThreshold(uint64_t period, uint64_t one_millisecond);
// The measured period from successive intervals: the mean of the first ten in a row each
// within the tolerance of the one before, all ones when there is no such run within the
// intervals given.
uint64_t MeasureVerticalBlankPeriod(const uint64_t* intervals, int count, uint64_t tolerance);

}  // namespace ZiDiv
