/*
 * Keeps three kinds of evidence while a routine draws: text lines in call order, the geometry of
 * draws from memory, and the state last set. A state-setting call normally goes through Log, which
 * appends its line and answers success; where a test can ask for a refusal, the line is written
 * before the refusal, so a failed attempt still shows. Set the refusal switches and allowances
 * before running the routine, then read the public fields. Textures, surfaces and buffers are held
 * as plain pointers with no reference taken, so they must outlive any look at them through this
 * device.
 */
#pragma once
// A device that records every call made to it as a line of text ("SetRenderState 22 1") and
// answers with success, or with a failure for the render states a test refuses. Put in the
// call layer's device slot, it lets a test see exactly which device calls a back-end routine
// makes. Creations are refused: nothing under test here creates objects.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/d3d9_interfaces.h"

namespace d3d9_test {

using namespace platform::d3d9;

// A volume texture with memory for its texels that counts its references (released at 0).
class RecordedVolume final : public IDirect3DVolumeTexture9 {
 public:
  // Four bytes are reserved per texel whatever format was asked for. Widening width to size_t
  // first makes the whole product size_t, so it cannot wrap at 32 bits. A 16 x 16 x 16 volume gets
  // 16384 bytes, all zero.
  RecordedVolume(UINT width, UINT height, UINT depth, bool refuse_lock)
      : width_(width), height_(height), depth_(depth), refuse_lock_(refuse_lock),
        texels(size_t{width} * height * depth * 4) {}
  UINT AddRef() override { return ++references; }
  // Reaching 0 destroys nothing: the device's volumes list owns the object, so a test can still
  // read references and texels after the code under test has let go.
  UINT Release() override { return --references; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DVOLUME_DESC*) override { return D3DERR_INVALIDCALL; }
  // Level, box and flags are ignored: the caller gets the whole volume from its first texel. For
  // 16 x 16 x 16 the row pitch is 64 and the slice pitch 1024, with no padding, so texel (x, y, z)
  // starts at z * 1024 + y * 64 + x * 4. A refused lock leaves the caller's structure untouched.
  HRESULT LockBox(UINT, D3DLOCKED_BOX* locked, const D3DBOX*, DWORD) override {
    if (refuse_lock_) return D3DERR_INVALIDCALL;
    locked->row_pitch = static_cast<int32_t>(width_ * 4);
    locked->slice_pitch = static_cast<int32_t>(width_ * height_ * 4);
    locked->bits = texels.data();
    return S_OK;
  }
  HRESULT UnlockBox(UINT) override { return S_OK; }
  // Starts at 1 for the reference the creating call hands to its caller.
  UINT references = 1;

 private:
  UINT width_, height_, depth_;
  bool refuse_lock_;

 public:
  // Stays readable without a lock, so a test can check what was written after the unlock. The
  // vector is never resized here, which keeps the pointer given out by LockBox valid.
  std::vector<uint8_t> texels;
};

// Reference counting is inert: AddRef and Release answer 1 and destroy nothing, so whoever
// declares the device decides how long it lives and must clear the call layer's slot before it
// goes.
class RecordingDevice final : public IDirect3DDevice9 {
 public:
  // Not every method leaves a line. Plain queries such as TestCooperativeLevel and GetDeviceCaps,
  // the frame latency setting, and creations other than volume textures are silent; shader
  // creations are counted in shaders_made instead.
  std::vector<std::string> calls;
  // Volume textures it may still make (each later one is refused), whether their locks are
  // refused, the ones made, and what each stage was last given.
  int volume_creations_allowed = 0;
  // Copied into each volume as it is made, so changing it affects later volumes only.
  bool refuse_volume_lock = false;
  std::vector<std::unique_ptr<RecordedVolume>> volumes;
  // A stage set to null keeps an entry holding null, while a stage never set has no entry. The
  // recorded SetTexture line gives only the stage, so this map is where to see which texture it
  // got.
  std::map<DWORD, IDirect3DBaseTexture9*> bound;
  std::set<DWORD> refused_render_states;
  bool refuse_viewport = false;
  // All zero until a test fills it in, so by default the device reports no capability bits and
  // limits of 0.
  D3DCAPS9 caps{};
  UINT surface_width = 320, surface_height = 240;

  // Overloads the device's own Clear, which takes arguments and is recorded. This one empties the
  // text lines only: primitives, volumes, bound textures, targets and counters carry over.
  void Clear() { calls.clear(); }
  // Matches the start of the line, not whole words: "SetRenderState 2" also counts "SetRenderState
  // 22 1", and "SetTexture" also counts "SetTextureStageState" lines. End the prefix with a space
  // to pin down a number or name that has more after it. An empty prefix counts every line.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

  UINT AddRef() override { return 1; }
  UINT Release() override { return 1; }
  HRESULT TestCooperativeLevel() override { return cooperative; }
  // What TestCooperativeLevel answers.
  HRESULT cooperative = S_OK;
  HRESULT GetDeviceCaps(D3DCAPS9* c) override {
    *c = caps;
    return S_OK;
  }
  HRESULT GetSwapChain(UINT, IDirect3DSwapChain9**) override { return D3DERR_INVALIDCALL; }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  HRESULT Present(const RECT*, const RECT*, uintptr_t, const void*) override { return Log("Present"); }
  HRESULT BeginScene() override { return Log("BeginScene"); }
  HRESULT EndScene() override { return Log("EndScene"); }
  HRESULT Clear(DWORD, const RECT*, DWORD, D3DCOLOR, float, DWORD) override { return Log("Clear"); }
  HRESULT ColorFill(IDirect3DSurface9*, const RECT*, D3DCOLOR) override { return Log("ColorFill"); }
  HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, void*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                             void*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**,
                                    void*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, void*) override {
    return D3DERR_INVALIDCALL;
  }
  // The render targets bound and the viewport last taken, as the device holds them.
  IDirect3DSurface9* targets[8] = {};
  D3DVIEWPORT9 viewport{};
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
    // An index of 8 or more is still recorded as a line but has no slot to be kept in.
    if (index < 8) targets[index] = surface;
    return Log("SetRenderTarget " + std::to_string(index));
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return Log("SetDepthStencilSurface"); }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    Log("SetViewport " + std::to_string(v->x) + " " + std::to_string(v->y) + " " + std::to_string(v->width) + " " +
        std::to_string(v->height));
    // The line is already written here, so a refused viewport shows in calls while viewport keeps
    // the last accepted one.
    if (refuse_viewport) return D3DERR_INVALIDCALL;
    viewport = *v;
    return S_OK;
  }
  // The four numbers are the edges left, top, right and bottom, unlike the viewport's line, which
  // gives a corner and then a width and height.
  HRESULT SetScissorRect(const RECT* r) override {
    return Log("SetScissorRect " + std::to_string(r->left) + " " + std::to_string(r->top) + " " +
               std::to_string(r->right) + " " + std::to_string(r->bottom));
  }
  HRESULT SetRenderState(DWORD state, DWORD value) override {
    Log("SetRenderState " + std::to_string(state) + " " + std::to_string(value));
    return refused_render_states.count(state) != 0 ? D3DERR_INVALIDCALL : S_OK;
  }
  // What StretchRect answers (after recording the call).
  HRESULT stretch_rect_result = S_OK;
  HRESULT StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*,
                      D3DTEXTUREFILTERTYPE) override {
    Log("StretchRect");
    return stretch_rect_result;
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT UpdateSurface(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const POINT*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, void*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT UpdateTexture(IDirect3DTexture9*, IDirect3DTexture9*) override { return D3DERR_INVALIDCALL; }
  HRESULT UpdateTexture(IDirect3DCubeTexture9*, IDirect3DCubeTexture9*) override { return D3DERR_INVALIDCALL; }
  // The line gives the three sides and the pool; levels, usage and format are dropped. With an
  // allowance of 2, the first two calls succeed and the third is recorded but refused, leaving the
  // caller's pointer unwritten.
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT, DWORD, D3DFORMAT, D3DPOOL pool,
                              IDirect3DVolumeTexture9** texture, void*) override {
    Log("CreateVolumeTexture " + std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(depth) + " " + std::to_string(pool));
    if (volume_creations_allowed <= 0) return D3DERR_INVALIDCALL;
    --volume_creations_allowed;
    // Each volume has its own allocation, so the pointers already handed out stay valid when the
    // vector grows.
    volumes.push_back(std::make_unique<RecordedVolume>(width, height, depth, refuse_volume_lock));
    *texture = volumes.back().get();
    return S_OK;
  }
  // No texels are copied, so uploaded data has to be looked for in the source volume.
  HRESULT UpdateTexture(IDirect3DVolumeTexture9*, IDirect3DVolumeTexture9*) override {
    return Log("UpdateTexture volume");
  }
  HRESULT SetDialogBoxMode(BOOL) override { return S_OK; }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    bound[stage] = texture;
    return Log("SetTexture " + std::to_string(stage));
  }
  HRESULT SetTextureStageState(DWORD stage, DWORD state, DWORD value) override {
    return Log("SetTextureStageState " + std::to_string(stage) + " " + std::to_string(state) + " " +
               std::to_string(value));
  }
  HRESULT SetSamplerState(DWORD sampler, DWORD state, DWORD value) override {
    return Log("SetSamplerState " + std::to_string(sampler) + " " + std::to_string(state) + " " +
               std::to_string(value));
  }
  HRESULT GetSamplerState(DWORD, DWORD, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetTextureStageState(DWORD, DWORD, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetFVF(DWORD fvf) override { return Log("SetFVF " + std::to_string(fvf)); }
  // The primitives drawn from memory: their type, count, vertex positions and the render
  // targets they were drawn into.
  struct Primitive {
    int type;
    UINT count;
    std::vector<float> xy;
    std::vector<IDirect3DSurface9*> targets;
    // Filled in for DrawPrimitiveUP only. It stays 0 for an indexed draw, whose text line ends
    // with the stride instead.
    UINT stride = 0;  // bytes from one vertex to the next
  };
  std::vector<Primitive> primitives;
  int indexed_draws = 0;  // of the primitives, those drawn through indices
  // Copies the positions out at once, since the caller's vertices need only last for the call.
  // Each vertex must begin with two floats, x then y; the rest is skipped.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override {
    // The bound targets are copied with the draw, so a later SetRenderTarget does not change what
    // this primitive says it was drawn into.
    Primitive p{static_cast<int>(type), count, {}, std::vector<IDirect3DSurface9*>(targets, targets + 8)};
    // Turns the primitive count into a vertex count. Two triangles take 6 vertices as a list, or 4
    // as a strip or fan, which share the last branch; three joined lines take 4. The positions
    // then hold two floats per vertex.
    const UINT n = type == D3DPT_POINTLIST      ? count
                   : type == D3DPT_LINELIST     ? count * 2
                   : type == D3DPT_LINESTRIP    ? count + 1
                   : type == D3DPT_TRIANGLELIST ? count * 3
                                                : count + 2;
    for (UINT i = 0; i < n && vertices != nullptr; ++i) {
      const auto* v = reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) + i * stride);
      p.xy.push_back(v[0]);
      p.xy.push_back(v[1]);
    }
    p.stride = stride;
    primitives.push_back(std::move(p));
    return Log("DrawPrimitiveUP");
  }
  // As in the five setters below, the first value is read whatever the count, so the pointer must
  // reach at least one. Later values are not recorded.
  HRESULT SetVertexShaderConstantF(UINT start, const float* v, UINT count) override {
    return Constants("VSF", start, count, v[0]);
  }
  HRESULT SetVertexShaderConstantI(UINT start, const int* v, UINT count) override {
    return Constants("VSI", start, count, static_cast<float>(v[0]));
  }
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* v, UINT count) override {
    return Constants("VSB", start, count, static_cast<float>(v[0]));
  }
  HRESULT SetPixelShaderConstantF(UINT start, const float* v, UINT count) override {
    return Constants("PSF", start, count, v[0]);
  }
  HRESULT SetPixelShaderConstantI(UINT start, const int* v, UINT count) override {
    return Constants("PSI", start, count, static_cast<float>(v[0]));
  }
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* v, UINT count) override {
    return Constants("PSB", start, count, static_cast<float>(v[0]));
  }
  HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }
  // Shader creations hand out one shared object when allowed (counted), else are refused.
  bool make_shaders = false;
  // Counts vertex and pixel shaders together; a refused creation adds 0.
  int shaders_made = 0;
  // How often the shared pixel shader was released, and on which thread last.
  int PixelShaderReleases() const { return pixel_shader_.releases; }
  // Equal to a default thread id until the first release. Neither this nor the count is
  // synchronised, so join the releasing thread before reading them.
  std::thread::id PixelShaderReleasedOn() const { return pixel_shader_.released_on; }
  HRESULT CreateVertexShader(const void*, UINT, IDirect3DVertexShader9** s) override {
    *s = make_shaders ? &vertex_shader_ : nullptr;
    shaders_made += make_shaders;
    return make_shaders ? S_OK : D3DERR_INVALIDCALL;
  }
  HRESULT CreatePixelShader(const void*, UINT, IDirect3DPixelShader9** s) override {
    *s = make_shaders ? &pixel_shader_ : nullptr;
    shaders_made += make_shaders;
    return make_shaders ? S_OK : D3DERR_INVALIDCALL;
  }
  // Objects appear as "null" or "set".
  HRESULT SetVertexShader(IDirect3DVertexShader9* s) override { return Log(Bound("SetVertexShader", s)); }
  HRESULT SetPixelShader(IDirect3DPixelShader9* s) override { return Log(Bound("SetPixelShader", s)); }
  // Nulls the caller's pointer as well as failing, as the refused shader creations do; the refused
  // buffer and texture creations leave it alone.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** d) override {
    *d = nullptr;
    return D3DERR_INVALIDCALL;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* d) override {
    return Log(Bound("SetVertexDeclaration", d));
  }
  // Nothing is read back from a device that only records.
  HRESULT GetRenderState(DWORD, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
    return Log("SetLight " + std::to_string(index) + " " + std::to_string(light->type));
  }
  HRESULT LightEnable(DWORD index, BOOL on) override {
    return Log("LightEnable " + std::to_string(index) + " " + std::to_string(on));
  }
  // The values are not kept: GetMaterial answers with the material field, which only a test
  // changes.
  HRESULT SetMaterial(const D3DMATERIAL9*) override { return Log("SetMaterial"); }
  HRESULT GetMaterial(D3DMATERIAL9* m) override {
    *m = material;
    return S_OK;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX*) override {
    return Log("SetTransform " + std::to_string(state));
  }
  D3DMATERIAL9 material{};
  HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9*, UINT offset, UINT stride) override {
    Log("SetStreamSource " + std::to_string(stream) + " " + std::to_string(offset) + " " + std::to_string(stride));
    return refuse_buffers ? D3DERR_INVALIDCALL : S_OK;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9*) override {
    Log("SetIndices");
    return refuse_buffers ? D3DERR_INVALIDCALL : S_OK;
  }
  // Makes both SetStreamSource and SetIndices fail after recording their lines.
  bool refuse_buffers = false;
  // Draws from bound buffers leave a text line only: they add no entry to primitives and do not
  // raise indexed_draws.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base, UINT min, UINT count, UINT start,
                               UINT primitives) override {
    return Log("DrawIndexedPrimitive " + std::to_string(type) + " " + std::to_string(base) + " " + std::to_string(min) +
               " " + std::to_string(count) + " " + std::to_string(start) + " " + std::to_string(primitives));
  }
  // Recorded as a primitive too, its positions gathered through the indices.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min, UINT count, UINT primitives, const void* indices,
                                 D3DFORMAT format, const void* vertices, UINT stride) override {
    Primitive p{static_cast<int>(type), primitives, {}, std::vector<IDirect3DSurface9*>(targets, targets + 8)};
    // Positions are gathered for triangle strips alone, where 2 triangles read 4 indices. Another
    // type is still recorded, with an empty position list.
    const UINT n = type == D3DPT_TRIANGLESTRIP ? primitives + 2 : 0;
    for (UINT i = 0; i < n && indices != nullptr && vertices != nullptr; ++i) {
      // Any format other than the 32-bit one is read as 16-bit indices. Each index counts from the
      // start of the vertex memory, so index 3 at stride 24 reads at byte 72; min and count go
      // only into the line.
      const UINT index = format == D3DFMT_INDEX32 ? static_cast<const uint32_t*>(indices)[i]
                                                   : static_cast<const uint16_t*>(indices)[i];
      const auto* v = reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) + index * stride);
      p.xy.push_back(v[0]);
      p.xy.push_back(v[1]);
    }
    ++indexed_draws;
    // The parameter of the same name hides the member, hence the explicit this.
    this->primitives.push_back(std::move(p));
    return Log("DrawIndexedPrimitiveUP " + std::to_string(type) + " " + std::to_string(min) + " " +
               std::to_string(count) + " " + std::to_string(primitives) + " " + std::to_string(format) + " " +
               std::to_string(stride));
  }

 private:
  // Shared objects count their releases and keep the thread of the last one.
  template <class Interface>
  struct Shared final : Interface {
    UINT AddRef() override { return 1; }
    // Answers 1 and frees nothing, because the object is a member of the device. Every creation of
    // a kind hands out the same object, so releases adds up over all of them.
    UINT Release() override {
      ++releases;
      released_on = std::this_thread::get_id();
      return 1;
    }
    int releases = 0;
    std::thread::id released_on;
  };
  Shared<IDirect3DVertexShader9> vertex_shader_;
  Shared<IDirect3DPixelShader9> pixel_shader_;
  // Always succeeds, so a method that may refuse calls it first and then returns its own answer.
  HRESULT Log(std::string line) {
    calls.push_back(std::move(line));
    return S_OK;
  }
  // Tells only whether something was bound, which keeps addresses out of the lines so they compare
  // equal from run to run.
  static std::string Bound(const char* call, const void* object) {
    return std::string(call) + (object != nullptr ? " set" : " null");
  }
  // "PSF 5 1 0.25": kind, first register, count and the first value.
  HRESULT Constants(const char* kind, UINT start, UINT count, float first) {
    // Six decimals are printed, then trailing zeros go and a bare point after them: 0.25 goes from
    // "0.250000" to "0.25", and 10 from "10.000000" through "10." to "10". The point stops the
    // trimming before the whole part's zeros. A value that rounds to zero at six decimals reads
    // "0", or "-0" if negative.
    std::string v = std::to_string(first);
    v.erase(v.find_last_not_of('0') + 1);
    if (!v.empty() && v.back() == '.') v.pop_back();
    return Log(std::string(kind) + " " + std::to_string(start) + " " + std::to_string(count) + " " + v);
  }
};

}  // namespace d3d9_test
