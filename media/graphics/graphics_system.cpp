/*
 * Brings the graphics layer up and takes it down, makes shader handles, and publishes its entry
 * points in a table of function pointers. A start settles the screen size and depth, registers the
 * handle types, selects a back end, and then prepares either the device or software screens before
 * fonts and masks. A step that fails calls the shutdown, which reads the started flag to choose
 * between clearing up a partial start and a full teardown. Font and model code joins in through
 * hooks held in globals, so those have to be set before the start or shutdown that should call
 * them.
 */
#include "media/graphics/graphics_system.h"

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/core/vector_math.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shadow_maps.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/soft_image.h"
#include "media/image/color_pack.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/window/media_modules.h"

namespace ZiDiv {

namespace graphics_system_detail {

// Each hook stays null until its setter runs. Those run through Call count as success when null,
// while the keep and restore pair answers -1.
int (*g_font_initialize)() = nullptr;
int (*g_font_terminate)() = nullptr;
int (*g_font_recreate)() = nullptr;
int (*g_font_keep)() = nullptr;
int (*g_font_restore)() = nullptr;
int (*g_delete_models)() = nullptr;
int (*g_delete_model_bases)() = nullptr;
int (*g_delete_live2d)() = nullptr;

int Call(int (*hook)()) { return hook != nullptr ? hook() : 0; }

// The create callbacks: the record's back-end pointer points at its own back-end area.
template <typename Record>
int InitBackEndPointer(HandleHeader* record) {
  // The cast relies on the header being the record's first member. The stored pointer leads into
  // the record itself, so a record copied elsewhere byte for byte would still point at the old
  // one's area.
  auto* r = reinterpret_cast<Record*>(record);
  r->backend = r->backend_area;
  return 0;
}
constexpr HandleCreateAction InitShaderHandleData = InitBackEndPointer<ShaderHandleData>;
constexpr HandleCreateAction InitShaderConstantBufferHandleData =
    InitBackEndPointer<ShaderConstantBufferHandleData>;
constexpr HandleCreateAction InitBufferHandleData = InitBackEndPointer<BufferHandleData>;

int DeleteShaderHandleData(HandleHeader* record) {
  auto* shader = reinterpret_cast<ShaderHandleData*>(record);
  // Draws that still select the shader draw without one rather than with a dead handle.
  DrawSettings& settings = const_cast<DrawSettings&>(GetDrawSettings());
  if (settings.vertex_shader == shader->header.handle) settings.vertex_shader = 0;
  if (settings.pixel_shader == shader->header.handle) settings.pixel_shader = 0;
  if (settings.user_shader3 == shader->header.handle) settings.user_shader3 = 0;
  if (shader->code != nullptr) ZIDIV_FREE(shader->code);
  shader->code = nullptr;
  Graphics_Platform_ReleaseUserShader(shader);
  return 0;
}

int DeleteShaderConstantBufferHandleData(HandleHeader* record) {
  Graphics_Platform_ReleaseShaderConstantBufferHandle(record);
  return 0;
}

int DeleteBufferHandleData(HandleHeader* record) {
  auto* buffer = reinterpret_cast<BufferHandleData*>(record);
  if (buffer->system_copy != nullptr) ZIDIV_FREE(buffer->system_copy);
  buffer->system_copy = nullptr;
  Graphics_Platform_ReleaseBufferHandleObject(record);
  return 0;
}

int DeleteShadowMapHandleData(HandleHeader* record) {
  // The slots drop the handle before its textures go, so that no slot is left naming a map without
  // textures.
  ForgetShadowMapInSlots(record->handle);
  Graphics_Platform_ReleaseShadowMapTextures(record);
  return 0;
}

// The test that lets shutdown run after any part of a start: the deletes and ends below pass over
// a type whose manager is absent or not initialised.
bool TypeStarted(HandleType type) {
  HandleManager* manager = GetHandleManager(type);
  return manager != nullptr && manager->initialised != 0;
}

void DeleteAllOfType(HandleType type) {
  if (TypeStarted(type)) DeleteAllHandlesOfType(type, nullptr);
}

void EndType(HandleType type) {
  if (TypeStarted(type)) TerminateHandleType(type);
}

// One row of the table that RegisterHandleTypes walks. The create action may be null for a record
// that needs no set-up of its own, as for Graph and ShadowMap; remove releases what a record owns
// when its handle is deleted.
struct TypeRegistration {
  HandleType type;
  int record_size;
  int limit;
  HandleCreateAction create;
  HandleDeleteAction remove;
  const char16_t* name;
};

// The handle types of graphics, in the order they are registered.
const TypeRegistration kTypes[] = {
    {HandleType::Graph, GraphRecordSize(4), kGraphHandleLimit, nullptr, DeleteGraphHandleData,
     u"Graph"},
    {HandleType::Shader, sizeof(ShaderHandleData), kShaderHandleLimit,
     InitShaderHandleData, DeleteShaderHandleData, u"Shader"},
    {HandleType::ShaderConstantBuffer, sizeof(ShaderConstantBufferHandleData),
     kShaderConstantBufferHandleLimit, InitShaderConstantBufferHandleData,
     DeleteShaderConstantBufferHandleData, u"ShaderConstantBuffer"},
    {HandleType::VertexBuffer, sizeof(BufferHandleData), kBufferHandleLimit,
     InitBufferHandleData, DeleteBufferHandleData, u"VertexBuffer"},
    {HandleType::IndexBuffer, sizeof(BufferHandleData), kBufferHandleLimit,
     InitBufferHandleData, DeleteBufferHandleData, u"IndexBuffer"},
    {HandleType::ShadowMap, sizeof(ShadowMapHandleData), kShadowMapHandleLimit, nullptr,
     DeleteShadowMapHandleData, u"ShadowMap"},
};

// Types already started are skipped, so a repeated call adds just what is missing. The first
// failure stops the loop and leaves the earlier types registered: if ShadowMap, the last row,
// fails, the other five remain until EndGraphicsSystem ends them.
int RegisterHandleTypes() {
  for (const TypeRegistration& t : kTypes) {
    if (!TypeStarted(t.type) &&
        InitHandleType(t.type, t.record_size, t.limit, t.create, t.remove, t.name) != 0)
      return -1;
  }
  return 0;
}

// Ends the types in the order ShadowMap, VertexBuffer, IndexBuffer, Shader,
// ShaderConstantBuffer, Graph.
void EndHandleTypes() {
  for (HandleType type : {HandleType::ShadowMap, HandleType::VertexBuffer, HandleType::IndexBuffer,
                          HandleType::Shader, HandleType::ShaderConstantBuffer, HandleType::Graph})
    EndType(type);
}

// A shader's background creation: the handle, its kind, and the code with its size, which the
// back end takes over (it frees the code when done, as its free-code option says).
struct ShaderLoad {
  int handle, kind;
  void* code;
  int size;
};

void PackShaderLoad(uint8_t* block, int* offset, const void* arguments) {
  const auto* load = static_cast<const ShaderLoad*>(arguments);
  // The block has no field names, so these four must be written in the order and with the widths
  // that RunCreateShaderAsync reads them back: handle, kind, code pointer, size.
  PackAsyncParamInt(block, offset, load->handle);
  PackAsyncParamInt(block, offset, load->kind);
  PackAsyncParamLong(block, offset, static_cast<int64_t>(reinterpret_cast<intptr_t>(load->code)));
  PackAsyncParamInt(block, offset, load->size);
}

// On a loader thread: the device object of the handle made from the code that went with the
// load, which the back end keeps a copy of and frees; the result stored in the handle and its
// pending load ended, a failed one's handle deleted. A handle gone in the meantime leaves the
// code to free here.
void RunCreateShaderAsync(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  const int handle = UnpackAsyncParamInt(block, &offset);
  const int kind = UnpackAsyncParamInt(block, &offset);
  void* code = reinterpret_cast<void*>(static_cast<intptr_t>(UnpackAsyncParamLong(block, &offset)));
  const int size = UnpackAsyncParamInt(block, &offset);
  int result = -1;
  // The lookup must not wait: the load pending on this handle is the one running here, and waiting
  // for it would never end.
  if (GetShaderData(handle, 1) != nullptr) {
    // The first 1 is the free-code option, which passes the code to the back end; the second says
    // that the call comes from inside a load.
    result = Graphics_Platform_CreateUserShader(handle, kind, code, size, 1, 1);
  } else {
    ZIDIV_FREE(code);
  }
  EndHandleAsyncLoad(handle, result, result != 0);
}

// Fills in defaults for values not set yet. One missing side replaces both, so 800 by 0 comes back
// as 640 by 480, not 800 by 480. The three pointers are read here and may not be null.
int GetScreenModeEntry(int* width, int* height, int* color_bits) {
  GetScreenSize(width, height, color_bits);
  if (*width == 0 || *height == 0) {
    *width = 640;
    *height = 480;
  }
  if (*color_bits == 0) *color_bits = 16;
  return 0;
}

}  // namespace graphics_system_detail

// Replaces the three hooks together: a call that leaves out recreate also clears one set earlier.
void SetGraphicsFontHooks(int (*initialize)(), int (*terminate)(), int (*recreate)()) {
  graphics_system_detail::g_font_initialize = initialize;
  graphics_system_detail::g_font_terminate = terminate;
  graphics_system_detail::g_font_recreate = recreate;
}

int RecreateFontsAfterRestore() { return graphics_system_detail::Call(graphics_system_detail::g_font_recreate); }

void SetGraphicsFontSettingsHooks(int (*keep)(), int (*restore)()) {
  graphics_system_detail::g_font_keep = keep;
  graphics_system_detail::g_font_restore = restore;
}

// Without a font module nothing is kept.
int KeepDefaultFontSettings() {
  return graphics_system_detail::g_font_keep != nullptr ? graphics_system_detail::g_font_keep() : -1;
}

int RestoreDefaultFontSettings() {
  return graphics_system_detail::g_font_restore != nullptr ? graphics_system_detail::g_font_restore() : -1;
}

void SetGraphicsModelHooks(int (*delete_all_models)(), int (*delete_all_model_bases)(),
                           int (*delete_all_live2d_models)()) {
  graphics_system_detail::g_delete_models = delete_all_models;
  graphics_system_detail::g_delete_model_bases = delete_all_model_bases;
  graphics_system_detail::g_delete_live2d = delete_all_live2d_models;
}

namespace graphics_system_detail {

int StartGraphicsSystemBody() {
  GraphicsSystemState& s = GetGraphicsSystemState();
  if (s.screen_width == 0 || s.screen_height == 0) SetScreenSizeValues(640, 480);
  SetProjectionScreenSize(s.screen_width, s.screen_height);
  // A depth that was not set becomes 16, and the format of memory images is set to match it: 565
  // is 5 + 6 + 5 = 16 bits.
  if (s.screen_color_bits == 0) {
    s.screen_color_bits = 16;
    SetMemImgScreenFormat(kMemImgFormatRgb565);
  }
  // The handle types come first, and a failure there skips the back-end selection. The started
  // flag is still 0 here, so EndGraphicsSystem takes its short path.
  if (RegisterHandleTypes() != 0 || Graphics_Platform_SelectBackend() != 0) {
    EndGraphicsSystem();
    return -1;
  }
  // Set before the screens and the device are made ready, so that a failure from here on takes the
  // full teardown, including Graphics_Platform_End.
  s.started = 1;
  if (s.device_in_use != 0) {
    Graphics_Platform_SetupDeviceState();
    SetScreenColorFormat(nullptr);
  } else {
    // A software screen that cannot be made leaves nothing to draw on: the start fails.
    if (CreateSoftwareScreens() != 0) {
      EndGraphicsSystem();
      return -1;
    }
    SetScreenColorFormat(GetSoftwareScreenImage()->base->color_data);
  }
  ResetDrawSettings();
  BuildMemImgTables();
  // The results of the font hook and of StartMaskManager are not looked at: graphics starts even
  // if either fails.
  Call(g_font_initialize);
  StartMaskManager();
  if (Graphics_Platform_AfterStartDevice() != 0) {
    EndGraphicsSystem();
    return -1;
  }
  // Each round clears the draw screen and presents it. Where a present swaps buffers, a single
  // round would clear one of them and leave the rest as they were.
  for (int i = 0; i < 6; ++i) {
    ClearDrawScreen();
    Graphics_Platform_PresentFrame();
  }
  return 0;
}

}  // namespace graphics_system_detail

int StartGraphicsSystem() {
  GraphicsSystemState& s = GetGraphicsSystemState();
  if (s.started != 0) return 0;
  // The flag covers the whole start, failed or not, and is what is_device_busy in the module table
  // reports.
  s.busy = 1;
  const int result = graphics_system_detail::StartGraphicsSystemBody();
  s.busy = 0;
  return result;
}

int EndGraphicsSystem() {
  using namespace graphics_system_detail;
  // Runs before the started test, so the font module's terminate hook must cope with a call that
  // had no matching initialize, as after a failed start.
  Call(g_font_terminate);
  GraphicsSystemState& s = GetGraphicsSystemState();
  if (s.started == 0) {
    // A start that failed half-way may have made some of what a start makes: it goes (each
    // release does nothing where nothing was made).
    EndMaskManager();
    ReleaseAllLights();
    ReleaseSoftwareScreens();
    ReleaseDisplayInfo();
    EndHandleTypes();
    ReleaseShapeWorkBuffers();
    return 0;
  }
  s.ending = 1;
  EndMaskManager();
  Call(g_delete_models);
  Call(g_delete_model_bases);
  Call(g_delete_live2d);
  if (TypeStarted(HandleType::Graph)) DeleteAllHandlesOfType(HandleType::Graph, IsGraphKeptOnReleaseAll);
  DeleteAllOfType(HandleType::ShadowMap);
  Graphics_Platform_ReleaseTransferPools();
  DeleteAllOfType(HandleType::VertexBuffer);
  DeleteAllOfType(HandleType::IndexBuffer);
  DeleteAllOfType(HandleType::ShaderConstantBuffer);
  DeleteAllOfType(HandleType::Shader);
  // Every light goes, the default one too.
  ReleaseAllLights();
  ReleaseSoftwareScreens();
  SetScreenColorFormat(nullptr);
  // The back end ends after the deletes above, because the delete callbacks still call it to
  // release device objects, and before the handle types end.
  Graphics_Platform_End();
  ReleaseDisplayInfo();
  EndHandleTypes();
  ReleaseShapeWorkBuffers();
  // The flags drop last. With started back at 0 a later StartGraphicsSystem runs in full and
  // selects its back end again.
  s.ending = 0;
  s.started = 0;
  s.device_in_use = 0;
  return 0;
}

int ReleaseAllGraphHandles() {
  using namespace graphics_system_detail;
  if (TypeStarted(HandleType::Graph)) DeleteAllHandlesOfType(HandleType::Graph, IsGraphKeptOnReleaseAll);
  // The result speaks for the shadow maps alone; -1 can mean that their type is not started. The
  // transfer pools are released whatever it is.
  const int result = TypeStarted(HandleType::ShadowMap)
                         ? DeleteAllHandlesOfType(HandleType::ShadowMap, nullptr)
                         : -1;
  Graphics_Platform_ReleaseTransferPools();
  return result;
}

// Makes the handle first and then fills it, either here or on a loader thread. A non-zero option
// hands the code over, and since ZIDIV_FREE may release it, such code has to come from the
// matching allocator. A call from inside a load takes the direct route, so one load does not queue
// another.
int CreateShaderFromCode(int kind, const void* code, int size, int option, int async, int inside_load) {
  using namespace graphics_system_detail;
  // A shader needs a device that runs programmable shaders (one that offers a shader model).
  if (Graphics_Platform_IsDeviceCreated() == 0 || GetSupportedShaderVersion() == 0 || IsGraphicsStarted() == 0)
    return -1;
  if (code == nullptr || size <= 0) return -1;
  // Both routes below identify the shader by this handle, so it exists before the device object,
  // and each failure after this point deletes it.
  const int handle = CreateHandle(HandleType::Shader, 0, -1);
  if (handle < 0) return -1;
  // The back end keeps the handle's copy of the code (and frees the code given it when the
  // option says so).
  if (async != 0 && inside_load == 0) {
    // The device object is made on a loader thread, from code that goes with the load: the
    // caller's own when the option hands it over, else a copy, so that the caller's code may go
    // as soon as this returns.
    void* load_code = const_cast<void*>(code);
    if (option == 0) {
      load_code = ZIDIV_ALLOC(static_cast<size_t>(size));
      if (load_code == nullptr) {
        DeleteHandle(handle);
        return -1;
      }
      std::memcpy(load_code, code, static_cast<size_t>(size));
    }
    const ShaderLoad load{handle, kind, load_code, size};
    if (QueuePackedHandleLoad(handle, RunCreateShaderAsync, PackShaderLoad, &load) != 0) {
      // Nothing was queued, so no loader thread will free the code: it goes here, whether it is
      // the copy or the caller's handed-over block.
      ZIDIV_FREE(load_code);
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  if (Graphics_Platform_CreateUserShader(handle, kind, code, size, option, inside_load) != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

// Option 0 leaves the code with the caller, who may drop it on return even when the load is in the
// background, because CreateShaderFromCode copies it.
int CreatePixelShaderFromCode(const void* code, int size) {
  return CreateShaderFromCode(1, code, size, 0, GetAsyncLoadFlag(), 0);
}

ShaderHandleData* GetShaderData(int handle, int no_wait) {
  // A handle of another type is turned away here, as its record would be read with the wrong
  // layout. The started test comes first, since without it there is no manager to look in.
  if (!graphics_system_detail::TypeStarted(HandleType::Shader) || handle < 0 ||
      HandleTypeOf(handle) != HandleType::Shader)
    return nullptr;
  return reinterpret_cast<ShaderHandleData*>(GetReadyHandleRecord(HandleType::Shader, handle, no_wait));
}

ShadowMapHandleData* GetShadowMapData(int handle, int no_wait) {
  if (!graphics_system_detail::TypeStarted(HandleType::ShadowMap) || handle < 0 ||
      HandleTypeOf(handle) != HandleType::ShadowMap)
    return nullptr;
  return reinterpret_cast<ShadowMapHandleData*>(GetReadyHandleRecord(HandleType::ShadowMap, handle, no_wait));
}

static_assert(kFrontScreenTarget == kDrawScreenFront, "the window's front screen is the graphics' front screen");

// Stores function pointers and starts nothing. The lambdas capture nothing, which is what lets
// them convert to plain function pointers; they adapt entries that read a field or need fixed
// arguments.
void InstallGraphicsModule() {
  GraphicsModule& module = GetGraphicsModule();
  module.start_soft_image_manager = StartSoftImageManager;
  module.start_graphics_system = StartGraphicsSystem;
  module.set_draw_target_screen = SetDrawTargetScreen;
  module.get_draw_target_screen = GetDrawTargetScreen;
  module.release_all_soft_image_handles = ReleaseAllSoftImageHandles;
  module.end_graphics_system = EndGraphicsSystem;
  module.end_soft_image_manager = EndSoftImageManager;
  module.get_screen_mode = graphics_system_detail::GetScreenModeEntry;
  module.half_resolution_emulation = [] { return GetScreenModeState().half_resolution != 0 ? 1 : 0; };
  module.reset_graphics_restore_callback = [] { return SetGraphicsRestoreCallback(nullptr); };
  module.has_graphics_restore_callback = HasGraphicsRestoreCallback;
  module.represent_screen = RepresentScreen;
  module.switch_present_vsync_wait = SwitchPresentVSyncWait;
  module.release_idle_work_textures = Graphics_Platform_ReleaseIdleWorkTextures;
  module.is_device_busy = [] { return GetGraphicsSystemState().busy; };
  module.change_graphics_mode = [] { return ChangeGraphicsMode(-1, -1, -1, 1, -1, 0); };
  module.full_screen_fit_mode = GetFullScreenFitModeInUse;
  module.get_background_color = [](int* red, int* green, int* blue) {
    const DrawSettings& settings = GetDrawSettings();
    // With no background set the answer is 0 and the three outputs keep what the caller had in
    // them.
    if (settings.background_set == 0) return 0;
    *red = settings.background[0];
    *green = settings.background[1];
    *blue = settings.background[2];
    return 1;
  };
  module.selected_display = GetSelectedDisplay;
  module.display_point_to_screen = ConvertDisplayPointToScreen;
  module.check_device_lost = Graphics_Platform_CheckDeviceLost;
  module.enable_mask_screen = EnableMaskScreen;
  module.is_mask_screen_enabled = IsMaskScreenEnabled;
  module.graphics_device_in_use = [] { return GetGraphicsSystemState().device_in_use; };
  module.reapply_gdi_dialog_mode = [] { return SetUseGdiDialogMode(GetUseGdiDialogMode()); };
  module.display_has_mode = [](int width, int height, int color_bits) {
    const int display = GetSelectedDisplay();
    const int count = GetModeCountOfDisplay(display);
    // A negative count becomes -1, kept apart from the 0 for a list without a match.
    if (count < 0) return -1;
    for (int i = 0; i < count; ++i) {
      const DisplayModeEntry mode = GetModeOfDisplay(i, display);
      // All three values have to agree: a 640 by 480 mode at 32 bits does not answer a request for
      // 640 by 480 at 16.
      if (mode.width == width && mode.height == height && mode.color_bits == color_bits) return 1;
    }
    return 0;
  };
  module.hardware_drawing_allowed = IsHardwareDrawing;
  module.set_screen_mode = SetScreenMode;
  module.display_refresh_rate = GetDisplayRefreshRate;
  module.graphics_api_type = [] { return GetGraphicsSystemState().api_type; };
  module.set_fullscreen_state = Graphics_Platform_SetFullscreenState;
  module.release_device_objects = Graphics_Platform_ReleaseDeviceObjects;
  module.restore_graphics_device = RestoreGraphicsDevice;
  module.display_mode_changed = [] { return GetScreenModeState().display_changed; };
  module.directdraw_object_exists = [] { return GetDirectDraw7Object() != nullptr ? 1 : 0; };
}

}  // namespace ZiDiv
