#pragma once
// The Direct3D 9 back end: start-up and stop, device creation and the capability probe, the
// present with the sub back buffer, device loss and restore, draw targets, the screen depth
// surface and read-back.
#include <cstdint>

#include "media/d3d9/d3d9_api.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct BASEIMAGE;
struct D3D9TextureObjects;

inline constexpr int kD3D9FormatCount = 54;

struct D3D9BackendState {
  int device_started;
  int scene_open;
  // Probe results.
  D3DCAPS9 device_caps;
  int vs20, ps20, vs30, ps30;
  int texture_blend_stages;
  int temp_register;
  int native_subtract;
  D3DFORMAT screen_format;
  IDirect3DSurface9* back_buffer;
  int back_buffer_lock;
  D3DFORMAT format_table[kD3D9FormatCount];
  // The mask screen's colour buffer (the screen's format, drawn into) and its mask texture,
  // whose alpha holds the mask bytes; D3DFMT_UNKNOWN when the device offers none usable.
  D3DFORMAT mask_color_format;
  D3DFORMAT mask_alpha_format;
  char16_t driver_name[512];
  char16_t driver_description[512];
  // Sub back buffer.
  IDirect3DTexture9* sub_texture;
  IDirect3DSurface9* sub_surface;
  int sub_width, sub_height;
  // The full-brightness volume texture (made when the shaders are usable).
  IDirect3DVolumeTexture9* max_brightness_volume;
  // Screen depth surface.
  IDirect3DSurface9* depth_surface;
  int depth_width, depth_height, depth_bits;
  // Read-back lock: the locked pooled system-memory surface and its pool entry (-1: none), or
  // the surface locked in place.
  IDirect3DSurface9* lock_copy;
  int lock_copy_entry;
  IDirect3DSurface9* lock_direct;
  // The render target bound to slot 0.
  IDirect3DSurface9* bound_target;
  // The graph piece drawn into through each render-target slot and its face, so that what is
  // drawn into a piece's samples reaches its texture as drawing leaves it.
  D3D9TextureObjects* slot_objects[8];
  int slot_faces[8];
  // Circle span offsets.
  float span_start_offset, span_end_offset;
  // Margin repaints still owed.
  int margin_repaints;
  // The base shaders are in use (programmable drawing on).
  int shaders_usable;
  // Vertical-blank timing: the period (all ones while unmeasured) and the last blank.
  uint64_t vblank_period;
  uint64_t last_vblank;
};
D3D9BackendState& GetD3D9BackendState();

// Start-up and stop.
int Graphics_D3D9_StartDevice();
int Graphics_D3D9_TryStartDevice();
int Graphics_D3D9_AfterStartDevice();
int Graphics_D3D9_SetUseD3D9Ex(int use);
int Graphics_D3D9_ReleaseAllImageTextures();
int Graphics_D3D9_ReleaseAll();
int Graphics_D3D9_StopDevice();
int Graphics_D3D9_Shutdown();
// The span-start offset the half-pixel test settles on, from the two pixels it read at each
// offset tried (left pixel lit, right pixel lit, as compared with the background).
float ChooseSpanStartOffset(bool left_lit_first, bool right_lit_first, bool left_lit_second,
                            bool right_lit_second);

// Device creation and the probe.
int Graphics_D3D9_CreateDeviceAndProbe();
// Fills the texture and depth rows of the format table for a screen format and colour depth;
// -1 when a required colour format is missing.
int Graphics_D3D9_ProbeFormats(D3DFORMAT screen_format, int color_bits);
// What the back end and the front end keep of the device's capabilities: texture stages, render
// targets, shader models, blending, texture shapes and sizes, primitive and index limits.
void Graphics_D3D9_TakeDeviceCaps(const D3DCAPS9& caps);
// 0 when the depth format can be made as a depth surface and matches the render-target format
// on the adapter, else -1.
int Graphics_D3D9_CheckDepthFormat(uint32_t adapter, uint32_t type, D3DFORMAT adapter_format, D3DFORMAT target_format,
                                   D3DFORMAT depth_format);
// The Direct3D 9 name of a format without its prefix ("X8R8G8B8"), or "" for one unnamed.
const char16_t* D3D9FormatName(D3DFORMAT format);

// Presentation.
int Graphics_D3D9_PresentFrame();
int D3D9Api_PresentFrame();
int D3D9Api_PresentThroughScreenCopy(const platform::d3d9::RECT& source);
int Graphics_D3D9_SetupSubBackBuffer();
int Graphics_D3D9_EnsureSubBackBuffer(int create);
int Graphics_D3D9_SetDialogBoxMode(int enable);
// Where the present puts the screen in the window (window mode and full screen with fit mode
// 0): the scaled screen-mode size at the origin, or centred in the maximised client area with
// edges within a pixel snapped to it. With a tool bar of `toolbar_height` (> 0) over the
// client area, the picture's top and bottom are set again: ending at the client area's bottom
// when `bottom_aligned` (a window the user may resize, of no fixed client size), else starting
// just below the tool bar.
platform::d3d9::RECT PresentDestinationRect(int screen_width, int screen_height, int mode_width, int mode_height,
                                           double scale_x, double scale_y, bool auto_fit,
                                           const platform::d3d9::RECT& client, int toolbar_height,
                                           bool bottom_aligned);

// Loss and restore.
int Graphics_D3D9_CheckDeviceLost();
int Graphics_D3D9_RestoreGraphicsSystem(int change_mode, int width, int height, int color_bits, int refresh);
int Graphics_D3D9_RestoreDeviceStates();
// Every device object of the graphics made again on a new device: pooled transfer objects,
// graph textures, shadow maps, buffers and user shaders. Always 0.
int Graphics_D3D9_RecreateDeviceObjects();
// The ambient colour kept as four floats 0-1 packed into ARGB, each times 255 truncated.
uint32_t D3D9PackedAmbient(const float ambient[4]);
int Graphics_D3D9_ReapplyDeviceState();

// Draw targets, depth and read-back.
int Graphics_D3D9_MakeDepthSurface();
// The side of the screen depth surface for a screen side: the smallest power of two not below
// it (1 for 0 and 1).
int DepthSurfaceSide(int screen_side);
int Graphics_D3D9_ClearDrawScreen(const IntRect* rect);
int Graphics_D3D9_GetPixel(int x, int y);
// The colour of the pixel at the image's pixel pointer as 0xFF000000 | red << 16 | green << 8 |
// blue, read by the image's colour format.
uint32_t ReadPixelAsScreenColor(const BASEIMAGE& image);
int Graphics_D3D9_LockDrawTarget(const IntRect* rect, BASEIMAGE* out);
// A rectangle of the back screen read back, whatever the draw target is; the unlock ends it.
int Graphics_D3D9_LockBackScreen(const IntRect* rect, BASEIMAGE* out);
int Graphics_D3D9_UnlockDrawTarget();
// The frame a movie's decoder left in its decode surface copied into the graph's first texture
// (its image's whole rectangle). -1 without a device or a decode surface (no decoder of this
// system hands one over), or when the copy fails.
int Graphics_D3D9_CopyMovieFrameToImage(int movie, int graph);
// While the device runs, Theora movies decode their frames into surfaces of the device (1 from
// its start, 0 before it is released: every such surface goes then).
void Graphics_D3D9_OfferMovieSurfaces(int offer);
int Graphics_D3D9_ApplyDrawArea(const IntRect* area);
int Graphics_D3D9_SetScreenRenderTarget();
int Graphics_D3D9_ApplyDrawTargetDepth();
// The surface the screen is drawn into: the sub back buffer's when it exists, else the back
// buffer.
IDirect3DSurface9* D3D9ScreenSurface();
// Binds render target 0 (with the viewport of the whole surface).
int D3D9BindRenderTarget(IDirect3DSurface9* surface);

// Releases an object through the shared release and forgets it.
template <class Object>
void D3D9ReleaseAndClear(Object*& object) {
  if (object != nullptr) D3DApi_Release9(object);
  object = nullptr;
}
// The same, on the main thread when `async` is non-zero (a loader thread's release).
template <class Object>
void D3D9ReleaseAndClear(Object*& object, int async) {
  if (object != nullptr) D3D9Api_ReleaseAsync(object, async);
  object = nullptr;
}

}  // namespace ZiDiv
