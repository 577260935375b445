#pragma once
// The Direct3D 9 and 9Ex interfaces the device back end calls, as abstract classes of our own.
// Objects are reference counted: every creation hands out one reference, Release gives one
// back and destroys the object at zero.
//
// Two implementations stand behind these declarations: the OpenGL one of this folder, and any
// a test installs through the runtime (d3d9_runtime.h). The OpenGL one keeps this interface's
// pixel centres: a pixel's centre lies on whole coordinates, so pre-transformed vertices drawn
// at x - 0.5 cover the pixels they cover on the original.
#include "platform/d3d9/d3d9_types.h"

namespace platform::d3d9 {

class IUnknown9 {
 public:
  virtual UINT AddRef() = 0;
  virtual UINT Release() = 0;

 protected:
  virtual ~IUnknown9() = default;
};

class IDirect3DSurface9 : public IUnknown9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

// What every kind of texture shares: the kind (D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE or
// D3DRTYPE_VOLUMETEXTURE), so a texture stage takes any of them.
class IDirect3DBaseTexture9 : public IUnknown9 {
 public:
  virtual D3DRESOURCETYPE GetType() = 0;
};

// Levels (0 at creation: the whole chain down to 1 x 1), every level half the one above (never
// below 1), each a surface counted with the texture. A stage samples them by its sampler's mip
// filter, level bias and highest level allowed. A level is locked and unlocked as its surface is.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual DWORD GetLevelCount() = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

// Six square faces (positive X, negative X, positive Y, negative Y, positive Z, negative Z),
// each with the texture's levels, every level half the edge of the one above (never below 1).
// A face's level is a surface of its own, counted with the texture: it is locked, written
// through UpdateSurface, filled and drawn to as any surface of its pool and usage is.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual DWORD GetLevelCount() = 0;
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

// Texels in slices of rows (width x height x depth) with one level. A box of a system-memory or
// managed texture is locked and written in place; a default-pool one receives its texels from a
// system-memory twin through UpdateTexture. Bound to a stage it is read by the pixel shader's
// sampler3D of that stage.
class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual DWORD GetLevelCount() = 0;
  virtual HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) = 0;
  virtual HRESULT UnlockBox(UINT level) = 0;
};

// Shader objects made from our shader code: a first line "//!stage vertex" or "//!stage pixel",
// then GLSL 3.30 that reads the device's constant registers as the arrays vs_c/vs_i/vs_b or
// ps_c/ps_i/ps_b. A vertex shader takes the pre-transformed vertex at locations 0-4 (position,
// diffuse, first uv, specular, second uv), the target's size as target_size and the depth
// mapping as depth_map, and hands on v_diffuse, v_uv, v_specular, v_uv1; a pixel shader reads
// the texture of stage s as stage_texture<s> and leaves its result in `colour`.
class IDirect3DVertexShader9 : public IUnknown9 {};
class IDirect3DPixelShader9 : public IUnknown9 {};
// A vertex declaration (the layout of a vertex a shader reads). While one is bound (set after
// the last FVF code) with a vertex shader, draws read each element of stream 0 into the shader
// input named by its usage and usage index: in_position0, in_blend_weight0, in_blend_indices0,
// in_normal0, in_texcoord0..7, in_tangent0, in_binormal0, in_color0..1. Floats are read as
// they are, colours as B, G, R, A bytes scaled to 0..1, four unsigned bytes as 0..255. Such a
// shader writes gl_Position as this interface's clip space (depth 0..w, y up, pixel centres on
// whole coordinates); the device turns it into OpenGL's. Inputs no element feeds read 0, 0, 0, 1.
class IDirect3DVertexDeclaration9 : public IUnknown9 {};

class IDirect3DSwapChain9 : public IUnknown9 {
 public:
  virtual HRESULT Present(const RECT* source, const RECT* destination, uintptr_t window, const void* dirty,
                          DWORD flags) = 0;
};

// A vertex or index buffer: Lock hands out `size` bytes from `offset` (0 bytes: to the end), to
// be given back by Unlock; a range past the buffer's length is refused.
class IDirect3DVertexBuffer9 : public IUnknown9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

class IDirect3DIndexBuffer9 : public IUnknown9 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

class IDirect3DDevice9 : public IUnknown9 {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swap_chain) = 0;
  virtual HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* destination, uintptr_t window, const void* dirty) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void* shared) = 0;
  // Render targets and depth surfaces may have several samples a pixel (a count from 2 that
  // CheckDeviceMultiSampleType offers, quality 0), and are then not lockable. Such a surface is
  // drawn into and cleared; StretchRect resolves it (into a surface of one sample, or copies it to
  // one of as many, rectangle for rectangle) and draws a colour surface of one sample into it;
  // UpdateSurface writes every sample of a pixel; GetRenderTargetData does not read it.
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                            IDirect3DSurface9** surface, void* shared) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* shared) = 0;
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT SetRenderState(DWORD state, DWORD value) = 0;
  virtual HRESULT GetRenderState(DWORD state, DWORD* value) = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                              const RECT* destination_rect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* system_surface) = 0;
  virtual HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                                const POINT* destination_point) = 0;
  // Cube textures (levels 0: the whole chain down to 1 x 1). A render-target cube texture is
  // in the default pool.
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void* shared) = 0;
  // Every level of a system-memory texture into a default-pool one of the same format and size
  // (of its level 0); the source needs at least the destination's levels.
  virtual HRESULT UpdateTexture(IDirect3DTexture9* source, IDirect3DTexture9* destination) = 0;
  // Every face and level of a system-memory cube texture into a default-pool one of the same
  // format and edge; the source needs at least the destination's levels.
  virtual HRESULT UpdateTexture(IDirect3DCubeTexture9* source, IDirect3DCubeTexture9* destination) = 0;
  // Volume textures (levels 0: as many as 1; only one level is made). Default-pool ones are not
  // lockable.
  virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                      void* shared) = 0;
  // A whole system-memory volume texture into a default-pool one of the same format and size.
  virtual HRESULT UpdateTexture(IDirect3DVolumeTexture9* source, IDirect3DVolumeTexture9* destination) = 0;
  virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
  // Drawing of pre-transformed vertices (positions in target pixels, centres on whole
  // coordinates) through texture stages 0 and 1. A stage holds one texture of any kind; a new
  // one (or null) replaces what it held.
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, DWORD state, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, DWORD state, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, DWORD state, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, DWORD state, DWORD* value) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices,
                                  UINT stride) = 0;
  // Shader constants: 256 vertex float, 224 pixel float, 16 integer and 16 boolean registers of
  // each kind; a run past the end is refused whole.
  virtual HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count) = 0;
  virtual HRESULT SetVertexShaderConstantI(UINT start, const int* values, UINT count) = 0;
  virtual HRESULT SetVertexShaderConstantB(UINT start, const BOOL* values, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantI(UINT start, const int* values, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantB(UINT start, const BOOL* values, UINT count) = 0;
  // 9Ex devices only (others answer D3DERR_INVALIDCALL); D3DERR_NOTAVAILABLE where the frames
  // queued ahead cannot be bounded.
  virtual HRESULT SetMaximumFrameLatency(UINT frames) = 0;
  // Shader objects (code as described at IDirect3DVertexShader9, `size` bytes long) and their
  // binding; null unbinds.
  virtual HRESULT CreateVertexShader(const void* code, UINT size, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* code, UINT size, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  // A declaration from elements up to D3DDECL_END (at most 64).
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  // Fixed-function lighting, material and transforms.
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  // Vertex and index buffers (16- or 32-bit indices) and the indexed draw from stream 0: vertex
  // base_vertex + index for each of the primitives' indices from start_index; every index must
  // lie in [min_index, min_index + vertex_count) and every vertex inside the stream's buffer.
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer) = 0;
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base_vertex, UINT min_index, UINT vertex_count,
                                       UINT start_index, UINT primitive_count) = 0;
  // The indexed draw from memory: every index (16 or 32 bits) must lie in
  // [min_index, min_index + vertex_count) of the `stride`-byte vertices at `vertices`.
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT vertex_count,
                                         UINT primitive_count, const void* indices, D3DFORMAT index_format,
                                         const void* vertices, UINT stride) = 0;
};

class IDirect3D9 : public IUnknown9 {
 public:
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                                    D3DRESOURCETYPE resource, D3DFORMAT format) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format,
                                         D3DFORMAT target_format, D3DFORMAT depth_format) = 0;
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE multisample, DWORD* quality_levels) = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual uintptr_t GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, uintptr_t focus_window, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
  // 9Ex objects only (others answer D3DERR_INVALIDCALL).
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, uintptr_t focus_window, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* full_screen_mode,
                                 IDirect3DDevice9** device) = 0;
};

// The 9Ex object is the same object seen through its creation entry.
using IDirect3D9Ex = IDirect3D9;

using Direct3DCreate9Entry = IDirect3D9* (*)(UINT sdk_version);
using Direct3DCreate9ExEntry = HRESULT (*)(UINT sdk_version, IDirect3D9Ex** object);

}  // namespace platform::d3d9
