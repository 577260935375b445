// The DXGI half of the OpenGL runtime: one adapter named after the context's renderer, the
// window system's displays as its outputs, and swap chains whose back buffer is a texture that
// a present copies into the window.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/d3d11/d3d11_runtime.h"
#include "platform/d3d11/gl_objects.h"
#include "platform/gl/gl_window_image.h"

namespace platform::d3d11::gl_runtime {

// Declared ahead of its use so that OpenGlD3D11Runtime at the end can put its address in the
// runtime table.
HRESULT CreateGlDevice(IDXGIAdapter* adapter, int driver_type, void* software, UINT flags,
                       const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk_version,
                       ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);

namespace gl_dxgi_detail {

// Widens the text one byte to one unit, with no decoding. The size counts the terminator, so 32
// units hold at most 31 characters and longer text is cut. Null text gives an empty string. The
// size must be at least 1, because the terminator is written in every case.
void CopyText(const char* text, char16_t* out, size_t units) {
  size_t i = 0;
  // The unsigned cast stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  for (; text != nullptr && text[i] != 0 && i + 1 < units; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

// Holds only a display index and asks the window system again on each call, so a description
// follows the display's current state and fails once the index no longer resolves.
class Output final : public RefCounted<IDXGIOutput1> {
 public:
  explicit Output(int index) : index_(index) {}
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    if (id == InterfaceId::kDxgiOutput || id == InterfaceId::kDxgiOutput1) {
      // The reference added here belongs to the caller, who must release it.
      AddRef();
      *object = static_cast<IDXGIOutput1*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    DisplayInfo info{};
    if (GetDisplayInfo(index_, &info) != 0) return DXGI_ERROR_NOT_FOUND;
    *desc = DXGI_OUTPUT_DESC{};
    char name[64] = "";
    // A display with no usable name is numbered from one, so index 0 becomes DISPLAY1.
    if (GetDisplayName(index_, name, sizeof name) != 0 || name[0] == 0)
      std::snprintf(name, sizeof name, "DISPLAY%d", index_ + 1);
    CopyText(name, desc->device_name, 32);
    desc->desktop_coordinates = {info.bounds.left, info.bounds.top, info.bounds.right, info.bounds.bottom};
    desc->attached_to_desktop = 1;
    desc->rotation = DXGI_MODE_ROTATION_IDENTITY;
    // Shifted by one so that the first display does not get the value 0, which would look like no
    // monitor.
    desc->monitor = static_cast<MonitorRef>(index_ + 1);
    return S_OK;
  }
  // Waits one refresh period of the display's mode.
  HRESULT WaitForVBlank() override {
    DisplayInfo info{};
    // The fallback of 60 also keeps a zero rate out of the division below. At 60 the sleep is
    // 16666 microseconds, at 144 it is 6944.
    const int rate = GetDisplayInfo(index_, &info) == 0 && info.refresh_rate > 0 ? info.refresh_rate : 60;
    std::this_thread::sleep_for(std::chrono::microseconds(1000000 / rate));
    return S_OK;
  }

 private:
  int index_;
};

class Adapter final : public Object<IDXGIAdapter4> {
 public:
  using Object<IDXGIAdapter4>::Object;
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    // These interfaces extend one another in a single chain, so one pointer to the newest serves
    // every id in the list.
    if (id == InterfaceId::kDxgiAdapter || id == InterfaceId::kDxgiAdapter1 || id == InterfaceId::kDxgiAdapter2 ||
        id == InterfaceId::kDxgiAdapter3 || id == InterfaceId::kDxgiAdapter4) {
      AddRef();
      *object = static_cast<IDXGIAdapter4*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    *output = nullptr;
    // This result ends a caller's enumeration: with two displays, indexes 0 and 1 give outputs and
    // 2 gives DXGI_ERROR_NOT_FOUND.
    if (static_cast<int>(index) >= GetDisplayCount()) return DXGI_ERROR_NOT_FOUND;
    *output = new Output(static_cast<int>(index));
    return S_OK;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    *desc = DXGI_ADAPTER_DESC{};
    CopyText(gl::GetContextLimits(session()->context).renderer, desc->description, 128);
    // A constant is enough because there is one adapter. Separate Adapter objects report the same
    // identifier and so compare as the same device.
    desc->adapter_luid = {1, 0};
    return S_OK;
  }
};

// The display that holds most of the rectangle, else the first.
int ContainingDisplay(const ScreenRect& rect) {
  // An entry is pushed for each display even if its lookup fails, so a position in this list
  // equals the display index and the result can go straight to Output.
  std::vector<RECT> displays;
  for (int i = 0; i < GetDisplayCount(); ++i) {
    DisplayInfo info{};
    GetDisplayInfo(i, &info);
    displays.push_back({info.bounds.left, info.bounds.top, info.bounds.right, info.bounds.bottom});
  }
  return ContainingOutputIndex({rect.left, rect.top, rect.right, rect.bottom}, displays.data(),
                               static_cast<int>(displays.size()));
}

// Has one back buffer texture, whatever buffer count the description records. MakeBackBuffer must
// succeed after construction before the chain is handed out, since Present uses the texture
// without a null check.
class SwapChain final : public Object<IDXGISwapChain> {
 public:
  SwapChain(Session* session, const DXGI_SWAP_CHAIN_DESC& desc) : Object<IDXGISwapChain>(session), desc_(desc) {}
  ~SwapChain() override {
    if (gl::IsHeadlessContext(session()->context) == 0) gl::UnbindContextFromWindow(session()->context);
    if (back_buffer_ != nullptr) back_buffer_->Release();
  }
  // Makes the back buffer; false when it cannot be made.
  bool MakeBackBuffer() {
    if (back_buffer_ != nullptr) back_buffer_->Release();
    // Cleared before the checks below, so a failed call leaves null, which the destructor and
    // GetBuffer test for, and not a pointer to a released texture.
    back_buffer_ = nullptr;
    const GlFormat* format = FindGlFormat(desc_.buffer_desc.format);
    if (format == nullptr || !format->renderable || desc_.buffer_desc.width == 0 || desc_.buffer_desc.height == 0)
      return false;
    D3D11_TEXTURE2D_DESC t{};
    t.width = desc_.buffer_desc.width;
    t.height = desc_.buffer_desc.height;
    t.mip_levels = 1;
    t.array_size = 1;
    t.format = desc_.buffer_desc.format;
    t.sample_desc = desc_.sample_desc;
    t.usage = D3D11_USAGE_DEFAULT;
    // The two usage bits are translated independently: a buffer with both can be sampled and drawn
    // to.
    if ((desc_.buffer_usage & DXGI_USAGE_SHADER_INPUT) != 0) t.bind_flags |= D3D11_BIND_SHADER_RESOURCE;
    if ((desc_.buffer_usage & DXGI_USAGE_RENDER_TARGET_OUTPUT) != 0) t.bind_flags |= D3D11_BIND_RENDER_TARGET;
    // OpenGL calls act on the thread's current context, so the session's context is selected
    // before the texture is made.
    gl::MakeContextCurrent(session()->context);
    back_buffer_ = new Texture2D(session(), t, format);
    return true;
  }
  HRESULT Present(UINT sync_interval, UINT) override {
    if (session()->removed) return DXGI_ERROR_DEVICE_REMOVED;
    // Draws still waiting have to be sent before the back buffer is read, or they would be absent
    // from this frame.
    SendQueuedDraws();
    gl::Context* context = session()->context;
    const WindowRef window = desc_.output_window;
    if (IsWindowAlive(window) == 0) return DXGI_ERROR_INVALID_CALL;
    int width = 0, height = 0;
    // The window may differ in size from the back buffer. A 1280 by 720 buffer in a 1920 by 1080
    // window is presented from {0, 0, 1280, 720} to {0, 0, 1920, 1080}.
    if (gl::GetWindowImageSize(context, window, &width, &height) != 0) return DXGI_ERROR_INVALID_CALL;
    const int bw = static_cast<int>(back_buffer_->desc_.width), bh = static_cast<int>(back_buffer_->desc_.height);
    gl::MakeContextCurrent(context);
    // The back buffer is attached for reading in every case, but it matters when the picture below
    // carries texture name 0, which happens for a multisampled buffer or a target other than
    // GL_TEXTURE_2D.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, session()->read_framebuffer);
    AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, back_buffer_, 0, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Row 0 of the back buffer is the top of the picture, as in the window's picture.
    // A multisampled buffer is read through the framebuffer, which resolves it.
    const gl::WindowImageSource picture{back_buffer_->Multisampled() || back_buffer_->target != GL_TEXTURE_2D ? 0u : back_buffer_->name, bw, bh};
    const int shown = gl::PresentToWindowImage(context, window, picture, {0, 0, bw, bh}, {0, 0, width, height}, 1,
                                               static_cast<int>(sync_interval));
    // The context and the framebuffer are selected again because the present may have left others
    // bound, and the detach must reach the session's read framebuffer.
    gl::MakeContextCurrent(context);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, session()->read_framebuffer);
    // A texture attached to a framebuffer that is not bound keeps its storage after deletion, so
    // leaving it attached could hold an old back buffer's memory after a resize.
    AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Nothing shows a headless window: the frame is finished all the same.
    if (gl::IsHeadlessContext(context) != 0) glFinish();
    return shown == 0 ? S_OK : DXGI_ERROR_INVALID_CALL;
  }
  HRESULT GetBuffer(UINT index, InterfaceId id, void** surface) override {
    *surface = nullptr;
    // Index 0 is the only buffer, even if the description asks for more.
    if (index != 0 || id != InterfaceId::kD3D11Texture2D || back_buffer_ == nullptr) return DXGI_ERROR_INVALID_CALL;
    // The caller owns this reference. Until it is released, ResizeBuffers refuses to replace the
    // texture.
    back_buffer_->AddRef();
    *surface = static_cast<ID3D11Texture2D*>(back_buffer_);
    return S_OK;
  }
  // Full screen is the window covering its display at the desktop's own mode.
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
    auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(desc_.output_window));
    if (sdl != nullptr) SDL_SetWindowFullscreen(sdl, fullscreen != 0 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Only the window and this flag change. The back buffer keeps its size, and Present maps it
    // onto whatever size the window then has.
    desc_.windowed = fullscreen != 0 ? 0 : 1;
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    *desc = desc_;
    return S_OK;
  }
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    // Buffers still held elsewhere cannot be replaced.
    if (back_buffer_ != nullptr && back_buffer_->References() > 1) return DXGI_ERROR_INVALID_CALL;
    // Each zero side is filled in separately from the window: a request of 0 by 600 in an 800 by
    // 500 framebuffer gives 800 by 600.
    if (width == 0 || height == 0) {
      int w = 0, h = 0;
      gl::GetWindowFramebufferSize(desc_.output_window, &w, &h);
      width = width == 0 ? static_cast<UINT>(w) : width;
      height = height == 0 ? static_cast<UINT>(h) : height;
    }
    // Kept for the failure path, since MakeBackBuffer reads its size and format from the
    // description and so needs the new values stored first.
    const DXGI_SWAP_CHAIN_DESC before = desc_;
    // A count of zero and an unknown format mean keep the present value, while the flags are
    // replaced each time.
    if (count != 0) desc_.buffer_count = count;
    desc_.buffer_desc.width = width;
    desc_.buffer_desc.height = height;
    if (format != DXGI_FORMAT_UNKNOWN) desc_.buffer_desc.format = format;
    desc_.flags = flags;
    // By now the old texture is already released, so a failure rebuilds one from the saved
    // description. Its size and format return, but not its former contents.
    if (!MakeBackBuffer()) {
      desc_ = before;
      MakeBackBuffer();
      return DXGI_ERROR_INVALID_CALL;
    }
    return S_OK;
  }
  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    *output = nullptr;
    ScreenRect rect{};
    if (GetWindowClientRect(desc_.output_window, &rect) != 0 || GetDisplayCount() < 1) return DXGI_ERROR_NOT_FOUND;
    *output = new Output(ContainingDisplay(rect));
    return S_OK;
  }

 private:
  DXGI_SWAP_CHAIN_DESC desc_;
  Texture2D* back_buffer_ = nullptr;
};

// Acquires its session at the first successful adapter enumeration, shares it with each adapter
// made afterwards, and gives it up on destruction.
class Factory final : public RefCounted<IDXGIFactory6> {
 public:
  ~Factory() override { ReleaseSession(session_); }
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    if (id == InterfaceId::kDxgiFactory || id == InterfaceId::kDxgiFactory1 || id == InterfaceId::kDxgiFactory2 ||
        id == InterfaceId::kDxgiFactory6) {
      AddRef();
      *object = static_cast<IDXGIFactory6*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    *adapter = nullptr;
    // An index other than 0 fails before any session is acquired. If acquiring fails, the member
    // stays null and the next call tries again.
    if (index != 0 || (session_ == nullptr && (session_ = AcquireSession()) == nullptr)) return DXGI_ERROR_NOT_FOUND;
    *adapter = new Adapter(session_);
    return S_OK;
  }
  // With one adapter there is nothing to rank, so the preference is ignored.
  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE, InterfaceId id, void** adapter) override {
    IDXGIAdapter* found = nullptr;
    const HRESULT result = EnumAdapters(index, &found);
    *adapter = nullptr;
    if (result != S_OK) return result;
    // The query adds a reference of its own. The release that follows drops the one from
    // EnumAdapters, leaving the caller with one, or destroying the adapter if the id is not
    // supported.
    const HRESULT queried = found->QueryInterface(id, adapter);
    found->Release();
    return queried;
  }
  HRESULT MakeWindowAssociation(WindowRef, UINT) override { return S_OK; }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swap_chain) override {
    if (device == nullptr || desc == nullptr || swap_chain == nullptr) return DXGI_ERROR_INVALID_CALL;
    *swap_chain = nullptr;
    if (IsWindowAlive(desc->output_window) == 0) return DXGI_ERROR_INVALID_CALL;
    // The device must be an ID3D11Device made by this runtime, as these casts check nothing. The
    // session is taken from it and not from the factory, so the chain presents from the context
    // that the device draws with.
    auto* session = static_cast<Object<ID3D11Device>*>(static_cast<ID3D11Device*>(device))->session();
    auto* made = new SwapChain(session, *desc);
    if (!made->MakeBackBuffer()) {
      made->Release();
      return DXGI_ERROR_INVALID_CALL;
    }
    // Done once the back buffer exists, so a failed creation leaves the window's mode alone.
    if (desc->windowed == 0) made->SetFullscreenState(1, nullptr);
    *swap_chain = made;
    return S_OK;
  }
  HRESULT CreateSwapChainForHwnd(IUnknown* device, WindowRef window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput*,
                                 IDXGISwapChain** swap_chain) override {
    // Checked here because the fields are read before CreateSwapChain makes its own checks.
    if (desc == nullptr) return DXGI_ERROR_INVALID_CALL;
    DXGI_SWAP_CHAIN_DESC d{};
    d.buffer_desc = {desc->width, desc->height, fullscreen != nullptr ? fullscreen->refresh_rate : DXGI_RATIONAL{60, 1},
                     desc->format, 0, 0};
    d.sample_desc = desc->sample_desc;
    d.buffer_usage = desc->buffer_usage;
    d.buffer_count = desc->buffer_count;
    d.output_window = window;
    // Without a fullscreen description the chain starts windowed, and the refresh rate above is
    // 60/1.
    d.windowed = fullscreen != nullptr ? fullscreen->windowed : 1;
    d.swap_effect = desc->swap_effect;
    d.flags = desc->flags;
    return CreateSwapChain(device, &d, swap_chain);
  }

 private:
  Session* session_ = nullptr;
};

HRESULT CreateFactory(InterfaceId id, void** factory) {
  auto* made = new Factory;
  // A new object starts with one reference. A supported id raises it to two and the release
  // returns it to one, held by the caller. For an unsupported id the release destroys the factory.
  const HRESULT result = made->QueryInterface(id, factory);
  made->Release();
  return result;
}

HRESULT CreateFactory2(UINT, InterfaceId id, void** factory) { return CreateFactory(id, factory); }

}  // namespace gl_dxgi_detail

}  // namespace platform::d3d11::gl_runtime

namespace platform::d3d11 {

const D3D11Runtime& OpenGlD3D11Runtime() {
  // Built once, at the first call, and valid until the program ends, so callers may keep the
  // reference. CreateFactory fills two slots because the id passed in selects the interface.
  static const D3D11Runtime runtime{gl_runtime::CreateGlDevice, gl_runtime::gl_dxgi_detail::CreateFactory,
                                    gl_runtime::gl_dxgi_detail::CreateFactory,
                                    gl_runtime::gl_dxgi_detail::CreateFactory2, 0, 0};
  return runtime;
}

}  // namespace platform::d3d11
