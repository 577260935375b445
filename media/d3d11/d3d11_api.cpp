/*
 * Forwards Direct3D 11 and DXGI calls to the device, context and factories held in g_api, or to
 * the object passed in, and keeps a tally per object kind in g_counters. Creation of the counted
 * kinds goes through Counted and their release through ReleaseCounted, so the tallies show what is
 * still held. Functions with an async flag wrap their call in a lambda, which MaybePost runs at
 * once or hands to the main thread while the caller waits. The libraries must be loaded before the
 * factory is made, and the device and factory released before the libraries are unloaded.
 */
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_internal.h"

#include <algorithm>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/d3d11/d3d11_state_cache.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_api_detail {

D3D11ObjectCounters g_counters{};
D3D11ApiState g_api{};


// Counts on an exact S_OK, not on success in general. Direct3D 11 answers S_FALSE when a null
// output pointer asks it merely to check the arguments; that yields no object, so counting it
// would inflate the tally.
HRESULT Counted(HRESULT result, D3D11ObjectKind kind) {
  if (result == S_OK) ++g_counters.count[kind];
  return result;
}

// Takes one off for every Release call, not when the last reference goes, so each counted creation
// needs exactly one release under the same kind. The object must not be null. The result is the
// reference count that Release reports.
template <class Object>
UINT ReleaseCounted(Object* object, D3D11ObjectKind kind) {
  --g_counters.count[kind];
  return object->Release();
}

// Runs the call on the main thread and hands its result back: the loader thread that asks
// waits inside RequestMainThreadCall, so the call may use the caller's stack.
template <class Call>
struct PostedCall {
  // Must stay the first member: Run receives a pointer to the request alone and casts it back to
  // the PostedCall that holds it.
  MainThreadRequest request;
  Call* call;
  static int Run(MainThreadRequest* request) {
    auto* self = reinterpret_cast<PostedCall*>(request);
    return static_cast<int>((*self->call)());
  }
};

template <class Call>
int Post(Call call) {
  PostedCall<Call> posted{{&PostedCall<Call>::Run, 0, 0}, &call};
  return RequestMainThreadCall(&posted.request);
}

// Direct with the flag clear, posted with it set.
template <class Call>
int MaybePost(int async, Call call) {
  // Both paths give an int. An HRESULT keeps its bits on the way: 0x80004005 arrives as
  // -2147467259 and still compares unequal to S_OK.
  if (async != 0) return Post(call);
  return static_cast<int>(call());
}

}  // namespace d3d11_api_detail

using namespace d3d11_api_detail;

D3D11ObjectCounters& GetD3D11ObjectCounters() { return g_counters; }
D3D11ApiState& GetD3D11ApiState() { return g_api; }

// ---- Life cycle ----------------------------------------------------------------------------

int D3D11Api_LoadD3D11Library() {
  Log(u"d3d11.dll の読み込み.... ");
  g_api.d3d11_module = LoadRuntimeModule("d3d11.dll");
  Outcome(g_api.d3d11_module != nullptr);
  return g_api.d3d11_module != nullptr ? 0 : -1;
}

// The log flag affects the messages alone. On failure the d3d11.dll handle has been given up as
// well, so the caller has nothing left to unload.
int D3D11Api_LoadDxgiLibrary(int log) {
  if (log != 0) Log(u"dxgi.dll の読み込み.... ");
  g_api.dxgi_module = LoadRuntimeModule("dxgi.dll");
  if (log != 0) Outcome(g_api.dxgi_module != nullptr);
  if (g_api.dxgi_module == nullptr) {
    // Without DXGI nothing of the back end can start: let a later start begin from scratch.
    FreeRuntimeModule(g_api.d3d11_module);
    g_api.d3d11_module = nullptr;
    return -1;
  }
  return 0;
}

// Clearing the handle makes a repeated call do nothing. Objects made through the library must be
// gone by then, because their code lives in the module.
int D3D11Api_UnloadD3D11Library() {
  if (g_api.d3d11_module != nullptr) {
    Log(u"d3d11.dll の解放 1\n");
    FreeRuntimeModule(g_api.d3d11_module);
    g_api.d3d11_module = nullptr;
  }
  return 0;
}

int D3D11Api_UnloadDxgiLibrary(int log) {
  if (g_api.dxgi_module != nullptr) {
    if (log != 0) Log(u"dxgi.dll の解放 1\n");
    FreeRuntimeModule(g_api.dxgi_module);
    g_api.dxgi_module = nullptr;
  }
  return 0;
}

// Tries the newest creation entry first and falls back to older ones. An existing factory is
// released beforehand, since the assignments below would otherwise overwrite its pointers and lose
// the references. Returns 0 once any factory exists, even without version 6, and -1 when the last
// form fails too.
int D3D11Api_CreateDxgiFactory(int log) {
  if (g_api.factory != nullptr) D3D11Api_ReleaseDxgiFactory();
  auto say = [log](const char16_t* text) {
    if (log != 0) Log(text);
  };
  // CreateDXGIFactory2, then 1, then the first form.
  say(u"API CreateDXGIFactory2 のアドレスを取得します.... ");
  auto create2 = reinterpret_cast<CreateDXGIFactory2Entry>(FindRuntimeEntry(g_api.dxgi_module, "CreateDXGIFactory2"));
  if (create2 != nullptr) {
    say(u"成功\n");
    say(u"IDXGIFactory2 を作成します.... ");
    void* made = nullptr;
    if (create2(0, InterfaceId::kDxgiFactory2, &made) == S_OK && made != nullptr) {
      say(u"成功\n");
      // factory and factory2 point to one object and share its single reference. When an older
      // form supplies the factory instead, factory2 stays null.
      g_api.factory2 = static_cast<IDXGIFactory2*>(made);
      g_api.factory = g_api.factory2;
    } else {
      say(u"失敗\n");
    }
  } else {
    say(u"失敗\n");
  }
  const struct {
    const char* entry;
    const char16_t* address;
    const char16_t* make;
    InterfaceId id;
  } older[] = {
      {"CreateDXGIFactory1", u"API CreateDXGIFactory1 のアドレスを取得します.... ", u"IDXGIFactory1 を作成します.... ",
       InterfaceId::kDxgiFactory1},
      {"CreateDXGIFactory", u"API CreateDXGIFactory のアドレスを取得します.... ", u"IDXGIFactory を作成します.... ",
       InterfaceId::kDxgiFactory},
  };
  // A missing entry or a failed creation moves on to the next form, and the last form returns -1
  // for either. Past the loop factory is therefore never null, which the QueryInterface call below
  // relies on.
  for (const auto& form : older) {
    if (g_api.factory != nullptr) break;
    say(form.address);
    auto create = reinterpret_cast<CreateDXGIFactoryEntry>(FindRuntimeEntry(g_api.dxgi_module, form.entry));
    if (create == nullptr) {
      say(u"失敗\n");
      if (form.id == InterfaceId::kDxgiFactory) return -1;
      continue;
    }
    say(u"成功\n");
    say(form.make);
    void* made = nullptr;
    if (create(form.id, &made) == S_OK && made != nullptr) {
      say(u"成功\n");
      g_api.factory = static_cast<IDXGIFactory*>(made);
    } else {
      say(u"失敗\n");
      if (form.id == InterfaceId::kDxgiFactory) return -1;
    }
  }
  say(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  void* six = nullptr;
  // Version 6 is asked of the factory already made rather than created separately. It brings a
  // reference of its own, and without it factory6 stays null and the function still succeeds.
  if (g_api.factory->QueryInterface(InterfaceId::kDxgiFactory6, &six) == S_OK && six != nullptr) {
    g_api.factory6 = static_cast<IDXGIFactory6*>(six);
    say(u"成功\n");
  } else {
    say(u"失敗\n");
  }
  return 0;
}

// factory2 is cleared but not released, because it shares the reference of factory; releasing both
// would drop one too many. factory6 holds its own reference and is released separately.
int D3D11Api_ReleaseDxgiFactory() {
  if (g_api.factory != nullptr) g_api.factory->Release();
  g_api.factory = nullptr;
  g_api.factory2 = nullptr;
  if (g_api.factory6 != nullptr) g_api.factory6->Release();
  g_api.factory6 = nullptr;
  return 0;
}

// Drops everything in g_api that came from the device or the factory, but leaves the library
// handles and the object tallies alone. Each pointer is nulled after its release, so a second
// call, or one after a start that got only part of the way, is harmless.
int D3D11Api_ReleaseDevice() {
  if (g_api.context != nullptr) {
    // ClearState drops the bindings and the references they hold, and Flush lets Direct3D carry
    // out destruction it has put off. Both need the context, so they come before its Release.
    g_api.context->ClearState();
    g_api.context->Flush();
    g_api.context->Release();
    g_api.context = nullptr;
  }
  // Takes the pointer by reference so that it can null the field in g_api itself; one lambda
  // serves all the interface types.
  auto release = [](auto*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
  };
  release(g_api.dxgi_device1);
  release(g_api.device);
  release(g_api.adapter);
  release(g_api.adapter1);
  release(g_api.adapter2);
  release(g_api.adapter3);
  release(g_api.adapter4);
  D3D11Api_ReleaseDxgiFactory();
  return 0;
}

int D3D11Api_IsDeviceCreated() { return g_api.device != nullptr ? 1 : 0; }

int D3D11Api_IsDeviceRemoved() {
  // The conditional operator binds last, so a missing device gives 0, and GetDeviceRemovedReason
  // is never called on null.
  return g_api.device != nullptr && g_api.device->GetDeviceRemovedReason() != S_OK ? 1 : 0;
}

// Lowers count and quality in place to what both the given format and D16 accept, or, with strict
// set, fails with -1 at the first refusal. For example, take count 8 and quality 5, where the
// format reports no levels from 8 down to 5 and four at 4, and D16 reports two at 4. The count
// becomes 4 and the quality min(5, min(4, 2) - 1) = 1. The device must exist unless the count is 0
// or 1.
int D3D11Api_CheckMultiSampleParam(DXGI_FORMAT format, uint32_t* count, uint32_t* quality, int strict) {
  // A count of 0 asks for no sampling as 1 does; lowering it would wrap round and ask the device
  // some four billion times.
  if (*count <= 1) {
    *quality = 0;
    return 0;
  }
  // Walks the shared count downwards until the device reports at least one quality level for the
  // format. It changes the caller's count directly, so the second run starts from where the first
  // one stopped.
  auto lowest_accepted = [&](DXGI_FORMAT f, UINT* levels) -> int {
    for (;;) {
      *levels = 0;
      if (g_api.device->CheckMultisampleQualityLevels(f, *count, levels) == S_OK && *levels > 0) return 0;
      // In strict mode the count keeps the value that was refused and the quality is zeroed, so
      // the caller can see which count failed.
      if (strict != 0) {
        *quality = 0;
        return -1;
      }
      --*count;
      // Reaching 1 is a success without multisampling, and levels is still 0 at this point.
      if (*count <= 1) return 0;
    }
  };
  UINT first = 0, second = 0;
  if (lowest_accepted(format, &first) != 0) return -1;
  // Has to come before the subtraction at the end: levels may be 0 here, and 0 - 1 in unsigned
  // arithmetic would wrap to the largest value and leave the quality unlimited.
  if (*count <= 1) {
    *count = 1;
    *quality = 0;
    return 0;
  }
  // Direct3D 11 wants a render target and the depth buffer bound with it to agree in sample count
  // and quality, so a 16-bit depth format has to accept the count as well.
  if (lowest_accepted(DXGI_FORMAT_D16_UNORM, &second) != 0) return -1;
  if (*count <= 1) {
    *count = 1;
    *quality = 0;
    return 0;
  }
  *quality = std::min<uint32_t>(*quality, std::min(first, second) - 1);
  return 0;
}

int D3D11Api_CheckMultiSampleParamAsync(DXGI_FORMAT format, uint32_t* count, uint32_t* quality, int strict,
                                        int async) {
  // The lambda copies the pointers, not the values, so the results land in the caller's variables
  // even when the main thread does the work.
  return MaybePost(async, [=] { return D3D11Api_CheckMultiSampleParam(format, count, quality, strict); });
}

int D3D11Api_DumpObjectCounts() {
  // Indexed by D3D11ObjectKind, so the order must follow that enumeration, and a new kind needs
  // its text at the matching place.
  static const char16_t* const kNames[kD3D11ObjectKindCount] = {
      u"ID3D11Buffer : %d", u"ID3D11Texture2D : %d", u"ID3D11Texture3D : %d", u"ID3D11ShaderResourceView : %d",
      u"ID3D11RenderTargetView : %d", u"ID3D11DepthStencilView : %d", u"ID3D11InputLayout : %d",
      u"ID3D11VertexShader : %d", u"ID3D11PixelShader : %d", u"ID3D11BlendState : %d",
      u"ID3D11DepthStencilState : %d", u"ID3D11RasterizerState : %d", u"ID3D11SamplerState : %d"};
  Log(u"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) {
    const int count = g_counters.count[kind];
    // Kinds with a zero or negative tally are neither printed nor added to the total, so an excess
    // of releases in one kind cannot hide live objects of another.
    if (count <= 0) continue;
    LogFormatUtf16(kNames[kind], count);
    total += count;
  }
  LogFormatUtf16(u"Direct3D11 のオブジェクト合計数 : %d", total);
  return 0;
}

// ---- Immediate context -------------------------------------------------------------------------

void D3D11Api_ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
  // The functions of this section use g_api.context without a null check, so it must be set first.
  // The immediate context is not thread-safe, which is why calls from a loader thread have to go
  // through the async forms.
  g_api.context->ClearDepthStencilView(view, flags, depth, stencil);
}
int D3D11Api_ClearDepthStencilViewAsync(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil,
                                        int async) {
  // Points into this frame, which stays alive until MaybePost returns, and that is after the clear
  // has run on either path.
  const float* depth_at = &depth;
  return MaybePost(async, [=] {
    D3D11Api_ClearDepthStencilView(view, flags, *depth_at, stencil);
    // The context call has no result, but MaybePost converts what the lambda returns to int, so
    // the lambda has to supply one.
    return 0;
  });
}
void D3D11Api_ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  g_api.context->ClearRenderTargetView(view, color);
}
int D3D11Api_ClearRenderTargetViewAsync(ID3D11RenderTargetView* view, const float color[4], int async) {
  // A local array captured by value is copied whole into the lambda, whereas capturing the color
  // parameter would copy just its pointer.
  const float copy[4] = {color[0], color[1], color[2], color[3]};
  return MaybePost(async, [=] {
    D3D11Api_ClearRenderTargetView(view, copy);
    return 0;
  });
}
void D3D11Api_CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  g_api.context->CopyResource(destination, source);
}
void D3D11Api_Draw(uint32_t count, uint32_t start) { g_api.context->Draw(count, start); }
void D3D11Api_DrawIndexed(uint32_t count, uint32_t start, int32_t base) {
  g_api.context->DrawIndexed(count, start, base);
}
HRESULT D3D11Api_Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  return g_api.context->Map(resource, subresource, type, flags, mapped);
}
HRESULT D3D11Api_MapAsync(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
                          D3D11_MAPPED_SUBRESOURCE* mapped, int async) {
  // The mapped structure is filled before the caller resumes, so its address may be used as soon
  // as the result has been checked.
  return MaybePost(async, [=] { return D3D11Api_Map(resource, subresource, type, flags, mapped); });
}
int D3D11Api_UnmapAsync(ID3D11Resource* resource, uint32_t subresource, int async) {
  return MaybePost(async, [=] {
    g_api.context->Unmap(resource, subresource);
    return 0;
  });
}
void D3D11Api_UpdateSubresource(ID3D11Resource* resource, uint32_t subresource, const D3D11_BOX* box,
                                const void* data, uint32_t row_pitch, uint32_t depth_pitch) {
  g_api.context->UpdateSubresource(resource, subresource, box, data, row_pitch, depth_pitch);
}
int D3D11Api_UpdateSubresourceAsync(ID3D11Resource* resource, uint32_t subresource, const D3D11_BOX* box,
                                    const void* data, uint32_t row_pitch, uint32_t depth_pitch, int async) {
  // Neither the box nor the pixel data is copied here, just their addresses. Both must stay valid
  // until the call returns, which is enough because the caller waits for a posted update.
  return MaybePost(async, [=] {
    D3D11Api_UpdateSubresource(resource, subresource, box, data, row_pitch, depth_pitch);
    return 0;
  });
}
void D3D11Api_ResolveSubresource(ID3D11Resource* destination, uint32_t destination_subresource,
                                 ID3D11Resource* source, uint32_t source_subresource, DXGI_FORMAT format) {
  g_api.context->ResolveSubresource(destination, destination_subresource, source, source_subresource, format);
}
// The set calls from here to the end of the section pass their arguments straight on. They neither
// remember the last value nor skip a repeated one, so any such filtering has to happen before they
// are called.
void D3D11Api_IASetInputLayout(ID3D11InputLayout* layout) { g_api.context->IASetInputLayout(layout); }
void D3D11Api_IASetVertexBuffers(uint32_t first, uint32_t count, ID3D11Buffer* const* buffers,
                                 const uint32_t* strides, const uint32_t* offsets) {
  g_api.context->IASetVertexBuffers(first, count, buffers, strides, offsets);
}
void D3D11Api_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) {
  g_api.context->IASetIndexBuffer(buffer, format, offset);
}
void D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  g_api.context->IASetPrimitiveTopology(topology);
}
void D3D11Api_VSSetShader(ID3D11VertexShader* shader) { g_api.context->VSSetShader(shader); }
void D3D11Api_VSSetConstantBuffers(uint32_t first, uint32_t count, ID3D11Buffer* const* buffers) {
  g_api.context->VSSetConstantBuffers(first, count, buffers);
}
void D3D11Api_PSSetShader(ID3D11PixelShader* shader) { g_api.context->PSSetShader(shader); }
void D3D11Api_PSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views) {
  g_api.context->PSSetShaderResources(first, count, views);
}
void D3D11Api_PSSetSamplers(uint32_t first, uint32_t count, ID3D11SamplerState* const* samplers) {
  g_api.context->PSSetSamplers(first, count, samplers);
}
void D3D11Api_PSSetConstantBuffers(uint32_t first, uint32_t count, ID3D11Buffer* const* buffers) {
  g_api.context->PSSetConstantBuffers(first, count, buffers);
}
void D3D11Api_GSSetShader(ID3D11GeometryShader* shader) { g_api.context->GSSetShader(shader); }
void D3D11Api_HSSetShader(ID3D11HullShader* shader) { g_api.context->HSSetShader(shader); }
void D3D11Api_DSSetShader(ID3D11DomainShader* shader) { g_api.context->DSSetShader(shader); }
void D3D11Api_CSSetShader(ID3D11ComputeShader* shader) { g_api.context->CSSetShader(shader); }
void D3D11Api_RSSetState(ID3D11RasterizerState* state) { g_api.context->RSSetState(state); }
void D3D11Api_RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) {
  g_api.context->RSSetViewports(count, viewports);
}
void D3D11Api_OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sample_mask) {
  g_api.context->OMSetBlendState(state, factor, sample_mask);
}
void D3D11Api_OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencil_ref) {
  g_api.context->OMSetDepthStencilState(state, stencil_ref);
}
void D3D11Api_OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                                 ID3D11DepthStencilView* depth) {
  g_api.context->OMSetRenderTargets(count, views, depth);
}

// ---- Device -------------------------------------------------------------------------------------

HRESULT D3D11Api_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                              ID3D11Buffer** buffer) {
  // The device is used without a null check throughout this section. The kind given here must
  // match the one in the release function, or one tally would creep up while another sinks.
  return Counted(g_api.device->CreateBuffer(desc, data, buffer), kD3D11Buffer);
}
HRESULT D3D11Api_CreateBufferAsync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                   ID3D11Buffer** buffer, int async) {
  return MaybePost(async, [=] { return D3D11Api_CreateBuffer(desc, data, buffer); });
}
HRESULT D3D11Api_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Texture2D** texture) {
  return Counted(g_api.device->CreateTexture2D(desc, data, texture), kD3D11Texture2D);
}
HRESULT D3D11Api_CreateTexture2DAsync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Texture2D** texture, int async) {
  // The async forms call the direct function inside the lambda, so the object is counted once, on
  // the thread that creates it.
  return MaybePost(async, [=] { return D3D11Api_CreateTexture2D(desc, data, texture); });
}
HRESULT D3D11Api_CreateTexture3DAsync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Texture3D** texture, int async) {
  // There is no direct form for 3D textures, so the lambda does the counting itself.
  return MaybePost(async,
                   [=] { return Counted(g_api.device->CreateTexture3D(desc, data, texture), kD3D11Texture3D); });
}
HRESULT D3D11Api_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view) {
  return Counted(g_api.device->CreateShaderResourceView(resource, desc, view), kD3D11ShaderResourceView);
}
HRESULT D3D11Api_CreateShaderResourceViewAsync(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               ID3D11ShaderResourceView** view, int async) {
  return MaybePost(async, [=] { return D3D11Api_CreateShaderResourceView(resource, desc, view); });
}
HRESULT D3D11Api_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view) {
  return Counted(g_api.device->CreateRenderTargetView(resource, desc, view), kD3D11RenderTargetView);
}
HRESULT D3D11Api_CreateRenderTargetViewAsync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             ID3D11RenderTargetView** view, int async) {
  return MaybePost(async, [=] { return D3D11Api_CreateRenderTargetView(resource, desc, view); });
}
HRESULT D3D11Api_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view) {
  return Counted(g_api.device->CreateDepthStencilView(resource, desc, view), kD3D11DepthStencilView);
}
HRESULT D3D11Api_CreateDepthStencilViewAsync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             ID3D11DepthStencilView** view, int async) {
  return MaybePost(async, [=] { return D3D11Api_CreateDepthStencilView(resource, desc, view); });
}
// The code is that of a vertex shader: Direct3D checks the elements against its input signature,
// so the layout fits shaders with a compatible signature.
HRESULT D3D11Api_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* code,
                                   size_t code_size, ID3D11InputLayout** layout) {
  return Counted(g_api.device->CreateInputLayout(elements, count, code, code_size, layout), kD3D11InputLayout);
}
HRESULT D3D11Api_CreateVertexShader(const void* code, size_t size, ID3D11VertexShader** shader) {
  return Counted(g_api.device->CreateVertexShader(code, size, shader), kD3D11VertexShader);
}
HRESULT D3D11Api_CreateVertexShaderAsync(const void* code, size_t size, ID3D11VertexShader** shader, int async) {
  return MaybePost(async, [=] { return D3D11Api_CreateVertexShader(code, size, shader); });
}
HRESULT D3D11Api_CreateGeometryShader(const void* code, size_t size, ID3D11GeometryShader** shader) {
  // Geometry shaders have no tally, and D3D11Api_ReleaseGeometryShader does not lower one either.
  // Counting must be added to both or to neither.
  return g_api.device->CreateGeometryShader(code, size, shader);
}
HRESULT D3D11Api_CreateGeometryShaderAsync(const void* code, size_t size, ID3D11GeometryShader** shader,
                                           int async) {
  return MaybePost(async, [=] { return D3D11Api_CreateGeometryShader(code, size, shader); });
}
HRESULT D3D11Api_CreatePixelShader(const void* code, size_t size, ID3D11PixelShader** shader) {
  return Counted(g_api.device->CreatePixelShader(code, size, shader), kD3D11PixelShader);
}
HRESULT D3D11Api_CreatePixelShaderAsync(const void* code, size_t size, ID3D11PixelShader** shader, int async) {
  return MaybePost(async, [=] { return D3D11Api_CreatePixelShader(code, size, shader); });
}
// For a description equal to that of a living state object, Direct3D 11 returns the same object
// with another reference. Each such success is counted, so the tallies of the state kinds are of
// references handed out, not of distinct objects, and each needs its own release.
HRESULT D3D11Api_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  return Counted(g_api.device->CreateBlendState(desc, state), kD3D11BlendState);
}
HRESULT D3D11Api_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
  return Counted(g_api.device->CreateDepthStencilState(desc, state), kD3D11DepthStencilState);
}
HRESULT D3D11Api_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  return Counted(g_api.device->CreateRasterizerState(desc, state), kD3D11RasterizerState);
}
HRESULT D3D11Api_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  return Counted(g_api.device->CreateSamplerState(desc, state), kD3D11SamplerState);
}
HRESULT D3D11Api_CheckFormatSupport(DXGI_FORMAT format, uint32_t* support) {
  return g_api.device->CheckFormatSupport(format, support);
}

// ---- Releases -------------------------------------------------------------------------------------

uint32_t D3D11Api_ReleaseBuffer(ID3D11Buffer* object) { return ReleaseCounted(object, kD3D11Buffer); }
uint32_t D3D11Api_ReleaseBufferAsync(ID3D11Buffer* object, int async) {
  // The reference count passes through the int result of MaybePost and is turned back to unsigned
  // here; the other async releases do the same.
  return static_cast<uint32_t>(MaybePost(async, [=] { return D3D11Api_ReleaseBuffer(object); }));
}
uint32_t D3D11Api_ReleaseTexture2D(ID3D11Texture2D* object) { return ReleaseCounted(object, kD3D11Texture2D); }
uint32_t D3D11Api_ReleaseTexture2DAsync(ID3D11Texture2D* object, int async) {
  return static_cast<uint32_t>(MaybePost(async, [=] { return D3D11Api_ReleaseTexture2D(object); }));
}
uint32_t D3D11Api_ReleaseTexture3D(ID3D11Texture3D* object) { return ReleaseCounted(object, kD3D11Texture3D); }
uint32_t D3D11Api_ReleaseTexture3DAsync(ID3D11Texture3D* object, int async) {
  return static_cast<uint32_t>(MaybePost(async, [=] { return D3D11Api_ReleaseTexture3D(object); }));
}
uint32_t D3D11Api_ReleaseShaderResourceView(ID3D11ShaderResourceView* object) {
  // Must come before the release, which may destroy the view, while the pointer still names a
  // living object. This is the one release here that has to tell the state cache.
  Graphics_D3D11_StateCache_ForgetPSShaderResource(object);
  return ReleaseCounted(object, kD3D11ShaderResourceView);
}
uint32_t D3D11Api_ReleaseRenderTargetView(ID3D11RenderTargetView* object) {
  return ReleaseCounted(object, kD3D11RenderTargetView);
}
uint32_t D3D11Api_ReleaseDepthStencilView(ID3D11DepthStencilView* object) {
  return ReleaseCounted(object, kD3D11DepthStencilView);
}
uint32_t D3D11Api_ReleaseDepthStencilViewAsync(ID3D11DepthStencilView* object, int async) {
  return static_cast<uint32_t>(MaybePost(async, [=] { return D3D11Api_ReleaseDepthStencilView(object); }));
}
uint32_t D3D11Api_ReleaseInputLayout(ID3D11InputLayout* object) { return ReleaseCounted(object, kD3D11InputLayout); }
uint32_t D3D11Api_ReleaseVertexShader(ID3D11VertexShader* object) {
  return ReleaseCounted(object, kD3D11VertexShader);
}
uint32_t D3D11Api_ReleaseVertexShaderAsync(ID3D11VertexShader* object, int async) {
  return static_cast<uint32_t>(MaybePost(async, [=] { return D3D11Api_ReleaseVertexShader(object); }));
}
// Leaves the tallies alone, in step with the uncounted creation.
uint32_t D3D11Api_ReleaseGeometryShader(ID3D11GeometryShader* object) { return object->Release(); }
uint32_t D3D11Api_ReleasePixelShader(ID3D11PixelShader* object) { return ReleaseCounted(object, kD3D11PixelShader); }
uint32_t D3D11Api_ReleasePixelShaderAsync(ID3D11PixelShader* object, int async) {
  return static_cast<uint32_t>(MaybePost(async, [=] { return D3D11Api_ReleasePixelShader(object); }));
}
uint32_t D3D11Api_ReleaseBlendState(ID3D11BlendState* object) { return ReleaseCounted(object, kD3D11BlendState); }
uint32_t D3D11Api_ReleaseDepthStencilState(ID3D11DepthStencilState* object) {
  return ReleaseCounted(object, kD3D11DepthStencilState);
}
uint32_t D3D11Api_ReleaseRasterizerState(ID3D11RasterizerState* object) {
  return ReleaseCounted(object, kD3D11RasterizerState);
}
uint32_t D3D11Api_ReleaseSamplerState(ID3D11SamplerState* object) {
  return ReleaseCounted(object, kD3D11SamplerState);
}
// For objects that were never counted, such as outputs and swap chains. Using it on a counted kind
// would leave that tally one too high for good.
uint32_t D3DApi_Release(IUnknown* object) { return object->Release(); }

// ---- DXGI -------------------------------------------------------------------------------------------

HRESULT D3D11Api_EnumAdapters(uint32_t index, IDXGIAdapter** adapter) {
  // Needs a factory, which D3D11Api_HasDxgiFactory reports. DXGI ends the enumeration with
  // DXGI_ERROR_NOT_FOUND once the index passes the last adapter.
  return g_api.factory->EnumAdapters(index, adapter);
}
HRESULT D3D11Api_EnumAdapterByGpuPreference(uint32_t index, DXGI_GPU_PREFERENCE preference, InterfaceId id,
                                            void** adapter) {
  // factory6 may be null even after D3D11Api_CreateDxgiFactory has succeeded, so
  // D3D11Api_HasDxgiFactory6 must be asked first.
  return g_api.factory6->EnumAdapterByGpuPreference(index, preference, id, adapter);
}
int D3D11Api_HasDxgiFactory() { return g_api.factory != nullptr ? 1 : 0; }
int D3D11Api_HasDxgiFactory6() { return g_api.factory6 != nullptr ? 1 : 0; }
HRESULT D3D11Api_MakeWindowAssociation(WindowRef window, uint32_t flags) {
  return g_api.factory->MakeWindowAssociation(window, flags);
}
HRESULT D3D11Api_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swap_chain) {
  // Needs both the factory and the device. The swap chain is not counted, so D3DApi_Release is the
  // fitting release.
  return g_api.factory->CreateSwapChain(g_api.device, desc, swap_chain);
}
HRESULT D3D11Api_CreateSwapChainForHwnd(WindowRef window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                        IDXGIOutput* restrict_to_output, IDXGISwapChain** swap_chain) {
  // Needs factory2, which is set when CreateDXGIFactory2 made the factory and is null after a
  // fallback to an older form. Having a factory is therefore not enough to make this call.
  return g_api.factory2->CreateSwapChainForHwnd(g_api.device, window, desc, fullscreen, restrict_to_output,
                                                swap_chain);
}
HRESULT D3D11Api_AdapterEnumOutputs(IDXGIAdapter* adapter, uint32_t index, IDXGIOutput** output) {
  // The output comes with a reference that no tally records; drop it with D3DApi_Release.
  return adapter->EnumOutputs(index, output);
}
HRESULT D3D11Api_SwapChainGetBuffer(IDXGISwapChain* swap_chain, uint32_t index, ID3D11Texture2D** texture) {
  // Starts as null so that the caller's pointer has a defined value if GetBuffer fails without
  // writing. The cast from void* below is valid because the texture interface is the one asked
  // for.
  void* surface = nullptr;
  const HRESULT result = swap_chain->GetBuffer(index, InterfaceId::kD3D11Texture2D, &surface);
  *texture = static_cast<ID3D11Texture2D*>(surface);
  // GetBuffer adds a reference to the back buffer, and counting it as a texture lets
  // D3D11Api_ReleaseTexture2D balance it.
  return Counted(result, kD3D11Texture2D);
}
HRESULT D3D11Api_SwapChainGetContainingOutput(IDXGISwapChain* swap_chain, IDXGIOutput** output) {
  return swap_chain->GetContainingOutput(output);
}
HRESULT D3D11Api_SwapChainPresent(IDXGISwapChain* swap_chain, uint32_t sync_interval, uint32_t flags) {
  // The result is passed on whole, since DXGI also reports conditions such as an occluded window
  // through success codes other than S_OK.
  return swap_chain->Present(sync_interval, flags);
}
HRESULT D3D11Api_SwapChainResizeBuffers(IDXGISwapChain* swap_chain, uint32_t count, uint32_t width, uint32_t height,
                                        DXGI_FORMAT format, uint32_t flags) {
  // DXGI refuses to resize while back buffers are still referenced, so textures from
  // D3D11Api_SwapChainGetBuffer and the views made on them must be released first.
  return swap_chain->ResizeBuffers(count, width, height, format, flags);
}
HRESULT D3D11Api_SwapChainSetFullscreenState(IDXGISwapChain* swap_chain, int fullscreen, IDXGIOutput* target) {
  return swap_chain->SetFullscreenState(fullscreen, target);
}
// Blocks the calling thread until the output's next vertical blank.
HRESULT D3D11Api_OutputWaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }
HRESULT D3DApi_GetDesc(IDXGISwapChain* swap_chain, DXGI_SWAP_CHAIN_DESC* desc) { return swap_chain->GetDesc(desc); }
void D3D11Api_ViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) { view->GetDesc(desc); }
void D3D11Api_ViewGetDesc(ID3D11ShaderResourceView* view, D3D11_SHADER_RESOURCE_VIEW_DESC* desc) {
  view->GetDesc(desc);
}
// GetResource adds a reference that is not counted here. Give it back with D3DApi_Release; a
// counted release would push the tally of its kind one too low.
void D3D11Api_ViewGetResource(ID3D11View* view, ID3D11Resource** resource) { view->GetResource(resource); }
void D3D11Api_Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); }

}  // namespace ZiDiv
