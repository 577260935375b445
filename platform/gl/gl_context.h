#pragma once
// An OpenGL 3.3 core context for the graphics device stand-ins.
//
// With a display the context lives on a hidden window of the window system and draws into any
// window made able to carry it (platform::SetGlCapableWindows); headless, it is an EGL context
// on Mesa's surfaceless platform with no window at all. Either way drawing goes into
// framebuffer objects, and a window is only ever shown by copying into its framebuffer 0.
//
// One context at a time is current on the calling thread; main thread only.
#include <cstdint>

#include "platform/win32/window_system.h"

namespace platform::gl {

struct Context;

// What the context offers, read once it was made.
struct ContextLimits {
  int max_texture_size;
  int max_3d_texture_size;
  int max_draw_buffers;
  int max_color_attachments;
  int max_samples;
  int clip_control;     // the depth range after projection can be set to 0 to 1
  int s3tc;             // the three block-compressed formats of DXT1, DXT3 and DXT5
  int bptc;             // the block-compressed format of BC7
  int max_anisotropy;   // the largest degree of anisotropic filtering; 1 without it
  int texture_view;     // textures of fixed storage, and views of their layers and levels
  int mirror_once;      // addressing that mirrors a texture once about 0, then clamps
  // The driver rasterises on the processor (Mesa's llvmpipe or softpipe): every pixel a shader
  // runs for costs processor time, and a shader's untaken texture reads are paid all the same.
  int software_rasteriser;
  char renderer[128];   // the driver's renderer text
};

// Makes a context for this run: on a window system with a display when one runs and is not
// headless, else surfaceless. Null when no OpenGL 3.3 core context can be had (or when
// contexts are refused for a test); LastContextError then says why.
Context* CreateContext();
void DestroyContext(Context* context);
// Makes the context current without a window; 0 or -1.
int MakeContextCurrent(Context* context);
int IsHeadlessContext(const Context* context);
const ContextLimits& GetContextLimits(const Context* context);
const char* LastContextError();

// Makes the context current on the window, so that framebuffer 0 is the window's; -1 when the
// window cannot carry it (headless contexts have no windows: always -1). The context stays on
// the window until it is unbound or made current elsewhere (MakeContextCurrent keeps it there
// while the window lives), since every switch of drawable makes the driver finish its work.
int BindContextToWindow(Context* context, WindowHandle window);
// Makes the context current without a window again (before a window it was bound to goes).
int UnbindContextFromWindow(Context* context);
// The window's size in framebuffer pixels; -1 for an unknown window.
int GetWindowFramebufferSize(WindowHandle window, int* width, int* height);
// Sets how many vertical blanks a swap waits for (0: none); 0 or -1 (then it does not wait).
int SetSwapInterval(Context* context, int interval);
// Shows the window's framebuffer 0 (the context must be bound to the window).
int SwapWindowBuffers(Context* context, WindowHandle window);

// The draws the device stand-ins have sent to OpenGL since the program started (each counts the
// draws it sends), for the benchmarks that weigh a device's draws.
void CountDrawSent();
uint64_t GetDrawsSent();

// How many textures queued draws may read through one sampler on the context (up to
// kSeveralTextures of gl_shader_text.h): on a processor rasteriser 1, since there the form's choice
// of sampler costs every pixel the reads of all of them, far more than the draws it saves.
int SeveralTexturesLimit(const Context* context);
// For tests: the limit on every context (0: each context's own again).
void SetSeveralTexturesForTest(int count);

// For tests: while set, CreateContext refuses, as on a machine without OpenGL 3.3.
void SetContextsRefusedForTest(int refused);
// For tests: while set, contexts made report no DXT block formats (s3tc 0), as on a driver
// without them.
void HideBlockFormatsForTest(int hidden);

// Ends the surfaceless display, and with it the driver's threads, when no headless context is
// left: 1 when it was ended, 0 when there was none or a context still lives. The program's end
// does this by itself.
int EndIdleDisplays();

}  // namespace platform::gl
