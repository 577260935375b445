#pragma once
// Starting and ending the graphics system: the back-end choice, the handle types of graphics,
// the software screens and the first clears; the release of every graph; the shader, buffer
// and shadow-map handles (records only until a device back end makes their objects); and the
// entries that library start-up and shutdown call.
#include <cstdint>

#include "media/core/handle.h"

namespace ZiDiv {

inline constexpr int kShaderHandleLimit = 4096;
inline constexpr int kShaderConstantBufferHandleLimit = 32768;
inline constexpr int kBufferHandleLimit = 16384;
inline constexpr int kShadowMapHandleLimit = 8192;
inline constexpr int kBackEndObjectBytes = 64;

struct ShaderHandleData {
  HandleHeader header;
  int32_t kind;  // 0 vertex shader, 1 pixel shader
  void* code;    // an owned copy
  int32_t code_size;
  void* backend;  // points at backend_area
  alignas(16) uint8_t backend_area[kBackEndObjectBytes];
};

struct ShaderConstantBufferHandleData {
  HandleHeader header;
  void* backend;
  alignas(16) uint8_t backend_area[kBackEndObjectBytes];
};

struct BufferHandleData {
  HandleHeader header;
  int32_t element_count;
  int32_t element_size;
  void* system_copy;
  void* backend;
  alignas(16) uint8_t backend_area[kBackEndObjectBytes];
};

// 0 on success (also when already started), -1 on failure.
int StartGraphicsSystem();
// Always 0.
int EndGraphicsSystem();
// Deletes every graph that is not kept, every shadow map, and the back end's transfer pools;
// the shadow-map deletion's result.
int ReleaseAllGraphHandles();

// The font module starts and ends with graphics through these, and rebuilds its fonts after
// a graphics restore; null does nothing.
void SetGraphicsFontHooks(int (*initialize)(), int (*terminate)(), int (*recreate)() = nullptr);
// Rebuilds every font through the font module's hook (the last step of a graphics restore).
int RecreateFontsAfterRestore();
// The font module's keeping of the default font's settings across a screen-mode change, which
// ends and starts the font module again: `keep` remembers the settings of the default font (0,
// or -1 when there is none), `restore` makes what was kept the settings of the default font made
// next (0, or -1 when nothing was kept).
void SetGraphicsFontSettingsHooks(int (*keep)(), int (*restore)());
int KeepDefaultFontSettings();
int RestoreDefaultFontSettings();
// The model layer's deletes that graphics shutdown calls; null does nothing.
void SetGraphicsModelHooks(int (*delete_all_models)(), int (*delete_all_model_bases)(),
                           int (*delete_all_live2d_models)());

// A Shader handle (kind 0 vertex, 1 pixel) holding a copy of the code and its device object, or
// -1. With `async` (and not inside a load) the handle comes back at once with its creation
// pending on a loader thread: it is usable once that ends, and deleted when that fails.
int CreateShaderFromCode(int kind, const void* code, int size, int option, int async = 0, int inside_load = 0);
// A pixel shader, made in the background when the asynchronous-load switch is on.
int CreatePixelShaderFromCode(const void* code, int size);
ShaderHandleData* GetShaderData(int handle, int no_wait = 0);
struct ShadowMapHandleData;
ShadowMapHandleData* GetShadowMapData(int handle, int no_wait = 0);

// Fills the graphics entries of the library's module table with this front end's.
void InstallGraphicsModule();

}  // namespace ZiDiv
