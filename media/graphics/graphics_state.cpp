/*
 * Chooses the renderer at start and routes drawing calls to it. Back ends register a table of
 * entry points per API type; the selection step tries the tables in order and records the result
 * in one shared state, and the forwarding functions then reach the table that this state's
 * api_type names. Requests about which renderer to use only change that state, so they have to
 * come before the library is initialised. Most forwarding functions check nothing themselves; the
 * lock functions for graphs and the back screen look in the table first and fail when the entry is
 * empty.
 */
#include "media/graphics/graphics_state.h"

#include "media/graphics/platform_dispatch.h"
#include "media/graphics/screen_mode.h"
#include "media/window/window_state.h"
#include "media/graphics/screen_present.h"
#include "media/soft/mem_img.h"
#include "media/window/library_init.h"
#include "platform/absent/dynamic_module.h"

namespace ZiDiv {

namespace graphics_state_detail {

// The Direct3D 9 slot: its device start looks for the system library, which is never there,
// so the choice falls through to the software renderer.
int TryStartDirect3D9() {
  platform::DynamicModule* module = platform::LoadDynamicModule("d3d9.dll");
  if (module == nullptr) return -1;
  // Finding the library changes nothing: the module is given back and the start still fails, so
  // this slot never becomes the device in use.
  platform::FreeDynamicModule(module);
  return -1;
}

// Only the start entry is filled in; the others stay as GraphicsBackend{} leaves them. The
// selection needs no more, because a failed start moves on.
const GraphicsBackend kDirect3D9Absent = [] {
  GraphicsBackend table{};
  table.try_start_device = TryStartDirect3D9;
  return table;
}();

// Indexed by API type, so the Direct3D values must stay below 3. A null slot means that no back
// end was registered, and the selection passes over it.
const GraphicsBackend* g_tables[3] = {nullptr, &kDirect3D9Absent, nullptr};
GraphicsSystemState g_state{};
int (*g_model_flush)() = nullptr;
// Set by a Direct3D 9 back end that wants to hear of requests at once; while null, the request is
// only kept in g_state.
int (*g_d3d9_selection)(int use_ex) = nullptr;

// Null for the software renderer and for any other API value, which also keeps the index inside
// g_tables. It looks only at api_type, so it can give a table before the device has started.
const GraphicsBackend* Active() {
  if (g_state.api_type != kGraphicsApiDirect3D11 && g_state.api_type != kGraphicsApiDirect3D9)
    return nullptr;
  return g_tables[g_state.api_type];
}

int g_empty_entries = 0;

// Clears the whole state, then sets the one value that must not start at zero: there is always at
// least one render target.
void DefaultState() {
  g_state = GraphicsSystemState{};
  g_state.render_target_count = 1;
}

// Runs DefaultState during static initialisation. It has to stay below g_state, because variables
// of one file are initialised in the order of their definitions.
const bool g_defaulted = (DefaultState(), true);

}  // namespace graphics_state_detail

// FlushPendingDrawing only reads this flag; clearing it is left to the code that draws the models.
int ModelPendingDrawFlag = 0;

// Returns -1, so a call to an empty entry looks like any other failure to the caller, and the
// count lets it be told apart.
int ReportEmptyBackendEntry() {
  ++graphics_state_detail::g_empty_entries;
  return -1;
}

int GetEmptyBackendEntryCount() { return graphics_state_detail::g_empty_entries; }

void SetModelFlushPendingDraw(int (*flush)()) { graphics_state_detail::g_model_flush = flush; }

// The back end's waiting vertices go out before the model drawing, so a change in this order
// changes what ends up on top.
void FlushPendingDrawing() {
  Graphics_Platform_FlushVertices(0);
  if (ModelPendingDrawFlag != 0 && graphics_state_detail::g_model_flush != nullptr)
    graphics_state_detail::g_model_flush();
}

// Keeps the pointer, not a copy, so the table must outlive its use. API types other than the two
// Direct3D ones are ignored without an error; null empties a slot.
void SetGraphicsBackend(int api_type, const GraphicsBackend* table) {
  if (api_type == kGraphicsApiDirect3D11 || api_type == kGraphicsApiDirect3D9)
    graphics_state_detail::g_tables[api_type] = table;
}

void SetDirect3D9Selection(int (*select)(int use_ex)) { graphics_state_detail::g_d3d9_selection = select; }

// Can be null, so callers test it before they read an entry.
const GraphicsBackend* GetActiveGraphicsBackend() { return graphics_state_detail::Active(); }

GraphicsSystemState& GetGraphicsSystemState() { return graphics_state_detail::g_state; }
int GetGraphicsApiType() { return graphics_state_detail::g_state.api_type; }
int IsGraphicsStarted() { return graphics_state_detail::g_state.started; }
// Both tests are needed: Graphics_Platform_SelectBackend sets api_type before it knows whether the
// device starts, so the API type alone does not prove that there is one.
int IsHardwareImageMode() {
  const GraphicsSystemState& s = graphics_state_detail::g_state;
  return s.api_type != kGraphicsApiSoftware && s.device_in_use != 0 ? 1 : 0;
}

// Each pointer may be null when the caller does not need that value; the result is 0 in every
// case.
int GetScreenSize(int* width, int* height, int* color_bits) {
  const GraphicsSystemState& s = graphics_state_detail::g_state;
  if (width != nullptr) *width = s.screen_width;
  if (height != nullptr) *height = s.screen_height;
  if (color_bits != nullptr) *color_bits = s.screen_color_bits;
  return 0;
}

int SetHardwareDrawBeforeInit(int flag) {
  if (IsMediaLibraryInitialised() == 1) return -1;
  // The state holds the refusal, not the permission, so the flag is turned round: 1 stores 0 and 0
  // stores 1.
  graphics_state_detail::g_state.software_requested = flag != 0 ? 0 : 1;
  return 0;
}

// Turned round like the software flag. With 0 the selection skips Direct3D 11 and starts with
// Direct3D 9.
int SetAllowDirect3D11(int flag) {
  if (IsMediaLibraryInitialised() == 1) return -1;
  graphics_state_detail::g_state.direct3d11_disallowed = flag != 0 ? 0 : 1;
  return 0;
}

// 0 selects the software renderer (it does not fall into a Direct3D 9 request), 1 allows
// hardware drawing.
int SetUseHardwareBeforeInit(int flag) { return SetHardwareDrawBeforeInit(flag); }

// Takes 0 to 3 and fails for anything else, or once the library is initialised. Neither failure
// changes the state.
int SetGraphicsBackendRequest(int request) {
  if (request < 0 || request > 3) return -1;
  if (IsMediaLibraryInitialised() != 0) return -1;
  GraphicsSystemState& s = graphics_state_detail::g_state;
  switch (request) {
    case 0:  // software
      // Leaves direct3d11_disallowed as it was: after request 1 and then 0, a later
      // SetHardwareDrawBeforeInit(1) still skips Direct3D 11.
      s.software_requested = 1;
      break;
    case 1:  // Direct3D 9; 9Ex is a choice inside that back end
    case 2:
      // The front end keeps the choice too: the back end's start takes it up, also in a program
      // that has no Direct3D 9 back end to ask now.
      s.software_requested = 0;
      s.direct3d11_disallowed = 1;
      // Request 1 stores 1 here and passes 0 to the selection function; request 2 stores 0 and
      // passes 1.
      s.d3d9_ex_disabled = request == 1 ? 1 : 0;
      // The state is already changed at this point, so a failure from the selection function is
      // reported but does not undo the request.
      if (graphics_state_detail::g_d3d9_selection != nullptr)
        return graphics_state_detail::g_d3d9_selection(request == 2 ? 1 : 0);
      break;
    default:  // Direct3D 11
      s.software_requested = 0;
      s.direct3d11_disallowed = 0;
      break;
  }
  return 0;
}

// Before initialisation this tells what was asked for, afterwards what was got: with no device
// found, the answer goes from 1 to 0.
int IsHardwareDrawing() {
  const GraphicsSystemState& s = graphics_state_detail::g_state;
  if (IsMediaLibraryInitialised() == 0) return s.software_requested == 0 ? 1 : 0;
  return s.device_in_use;
}

int GetNoHalfPixelOffset() { return graphics_state_detail::g_state.no_half_pixel_offset; }

// The flag is stored even without a device. With one, the mode is first switched off and then on
// again if wanted, so setting it twice applies it afresh.
int SetUseGdiDialogMode(int flag) {
  graphics_state_detail::g_state.gdi_dialog_mode = flag;
  if (graphics_state_detail::g_state.device_in_use != 0 && Graphics_Platform_IsDeviceCreated() != 0) {
    Graphics_Platform_SetDialogBoxMode(0);
    if (flag != 0) Graphics_Platform_SetDialogBoxMode(1);
  }
  return 0;
}

int GetUseGdiDialogMode() { return graphics_state_detail::g_state.gdi_dialog_mode; }

// Only Direct3D 9 has this mode; for the other renderers the call succeeds and does nothing.
int Graphics_Platform_SetDialogBoxMode(int flag) {
  if (graphics_state_detail::g_state.api_type != kGraphicsApiDirect3D9) return 0;
  return DispatchToBackend(&GraphicsBackend::set_dialog_box_mode, flag);
}

// There is no such object, so callers must be ready for null.
void* GetDirectDraw7Object() { return nullptr; }

int GetSupportedShaderVersion() {
  return DispatchToBackend(&GraphicsBackend::supported_shader_version);
}

int Graphics_Platform_IsDeviceCreated() {
  return DispatchToBackend(&GraphicsBackend::is_device_created);
}

// Tries Direct3D 11, then Direct3D 9, and falls back to software. Returns -1 only when a
// full-screen display mode is refused; finding no device is not a failure.
int Graphics_Platform_SelectBackend() {
  using namespace graphics_state_detail;
  GraphicsSystemState& s = g_state;
  // Cleared first, so that a software request or a run of failed starts leaves IsHardwareImageMode
  // at 0.
  s.device_in_use = 0;
  if (s.software_requested == 0) {
    const int order[2] = {kGraphicsApiDirect3D11, kGraphicsApiDirect3D9};
    for (int api : order) {
      if (api == kGraphicsApiDirect3D11 && s.direct3d11_disallowed != 0) continue;
      // Set before the start is tried, so that anything dispatched while the device starts reaches
      // the table being tried.
      s.api_type = api;
      const GraphicsBackend* table = g_tables[api];
      // With no Direct3D 11 table and the built-in Direct3D 9 one, the first pass stops at the
      // null table, the second gets -1, and software is chosen.
      if (table != nullptr && table->try_start_device != nullptr && table->try_start_device() == 0) {
        s.device_in_use = 1;
        break;
      }
    }
    // The loop leaves api_type at the last API it tried, which would still lead dispatches to that
    // table.
    if (s.device_in_use == 0) s.api_type = kGraphicsApiSoftware;
  }
  // The vertical-blank object is never there (its absence is ignored). Full screen with a fit
  // other than 0 takes its display mode now, on a device as in software; a refusal fails the
  // start, and a device already started for it is shut down again, so that the next start
  // (the fallbacks of a mode change) begins with none.
  if (GetWindowSystemState().window_mode == 0 && GetScreenModeState().fit_in_force != 0 &&
      ApplyDisplayMode() != 0) {
    if (s.device_in_use != 0) {
      // The shutdown finds the started back end through api_type, which still names the API whose
      // start succeeded.
      Graphics_Platform_End();
      s.device_in_use = 0;
    }
    return -1;
  }
  return 0;
}

// Folds the result to two values: 0 and positive results become 0, and any negative one becomes
// -1.
int Graphics_Platform_AfterStartDevice() {
  return DispatchToBackend(&GraphicsBackend::after_start_device) < 0 ? -1 : 0;
}

int Graphics_Platform_SetupDeviceState() {
  return DispatchToBackend(&GraphicsBackend::setup_device_state);
}

int Graphics_Platform_End() { return DispatchToBackend(&GraphicsBackend::shutdown); }

int Graphics_Platform_CreateOrigImageTextures(GraphOrigImage* image, int async) {
  return DispatchToBackend(&GraphicsBackend::create_orig_image_textures, image, async);
}

// Frees the device side of an image; the record itself is only passed through, so its owner still
// has to free it.
int Graphics_Platform_ReleaseOrigImageTextures(GraphOrigImage* image) {
  return DispatchToBackend(&GraphicsBackend::release_orig_image_textures, image);
}

int Graphics_Platform_SelectTextureFormat(const GraphOrigImage* image, int image_code,
                                          int alpha_code) {
  return DispatchToBackend(&GraphicsBackend::select_texture_format, image,
                           image_code, alpha_code);
}

// Both the rectangle and the images go on as pointers without a check here, so they must stay
// valid for the length of the call.
int Graphics_Platform_BltImageToTexture(const IntRect* source_rect, int dest_x, int dest_y,
                                        GraphHandleData* graph, const BASEIMAGE* image,
                                        const BASEIMAGE* alpha, int blend_graph,
                                        int color_key_option, int image_coordinates, int async) {
  return DispatchToBackend(&GraphicsBackend::blt_image_to_texture, source_rect,
                           dest_x, dest_y, graph, image, alpha, blend_graph,
                           color_key_option, image_coordinates, async);
}

int Graphics_Platform_FillImage(GraphOrigImage* image, int red, int green, int blue, int alpha,
                                int async) {
  return DispatchToBackend(&GraphicsBackend::fill_image, image, red, green, blue,
                           alpha, async);
}

int Graphics_Platform_BltImageToImage(const IntRect* source_rect, int dest_x, int dest_y,
                                      GraphHandleData* source, int source_surface, int source_mip,
                                      GraphHandleData* dest) {
  return DispatchToBackend(&GraphicsBackend::blt_image_to_image, source_rect, dest_x,
                           dest_y, source, source_surface, source_mip, dest);
}

int Graphics_Platform_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph,
                                int transparent, int integer) {
  return DispatchToBackend(&GraphicsBackend::draw_image, x, y, xf, yf, graph,
                           transparent, integer);
}

int Graphics_Platform_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1,
                                         float xf2, float yf2, GraphHandleData* graph,
                                         int transparent, int integer) {
  return DispatchToBackend(&GraphicsBackend::draw_image_stretched, x1, y1, x2, y2,
                           xf1, yf1, xf2, yf2, graph, transparent, integer);
}

int Graphics_Platform_DrawImageRotated(int x, int y, float xf, float yf, double scale,
                                       double angle, GraphHandleData* graph, int transparent,
                                       int turn_x, int turn_y) {
  return DispatchToBackend(&GraphicsBackend::draw_image_rotated, x, y, xf, yf,
                           scale, angle, graph, transparent, turn_x, turn_y);
}

// The array parameter is really a pointer, so the compiler does not check its length; the caller
// must supply eight floats, two for each of four corners.
int Graphics_Platform_DrawImageQuad(const float corners[8], GraphHandleData* graph,
                                    int transparent) {
  return DispatchToBackend(&GraphicsBackend::draw_image_quad, corners, graph,
                           transparent);
}

// The count is in quads, not in floats, so it must match the length of the caller's array, which
// cannot be checked here.
int Graphics_Platform_DrawImageQuadBatch(const float* quads, int quad_count,
                                         GraphHandleData* graph, int transparent) {
  return DispatchToBackend(&GraphicsBackend::draw_image_quad_batch, quads,
                           quad_count, graph, transparent);
}

int Graphics_Platform_DrawImageRotatedFast(float xf, float yf, float scale, float sine,
                                           float cosine, GraphHandleData* graph, int transparent,
                                           int turn_x, int turn_y) {
  return DispatchToBackend(&GraphicsBackend::draw_image_rotated_fast, xf, yf, scale,
                           sine, cosine, graph, transparent, turn_x, turn_y);
}

int Graphics_Platform_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
  return DispatchToBackend(&GraphicsBackend::draw_filled_box, x1, y1, x2, y2, colour);
}

int Graphics_Platform_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  return DispatchToBackend(&GraphicsBackend::draw_box_outline, x1, y1, x2, y2, colour);
}

int Graphics_Platform_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour) {
  return DispatchToBackend(&GraphicsBackend::draw_line_segment, x1, y1, x2, y2,
                           colour);
}

int Graphics_Platform_DrawTrianglePrimitive(int x1, int y1, int x2, int y2, int x3, int y3,
                                            uint32_t colour, int fill) {
  return DispatchToBackend(&GraphicsBackend::draw_triangle, x1, y1, x2, y2, x3, y3,
                           colour, fill);
}

int G_D3D_DrawCircle(int cx, int cy, int r, uint32_t colour, int fill) {
  return DispatchToBackend(&GraphicsBackend::draw_circle, cx, cy, r, colour, fill);
}

int Graphics_Platform_DrawOval(int cx, int cy, int rx, int ry, uint32_t colour, int fill) {
  return DispatchToBackend(&GraphicsBackend::draw_oval, cx, cy, rx, ry, colour,
                           fill);
}

int Graphics_Platform_DrawQuadShape(const float corners[8], uint32_t colour, int fill) {
  return DispatchToBackend(&GraphicsBackend::draw_quad_shape, corners, colour, fill);
}

int Graphics_Platform_DrawThickCircle(int cx, int cy, int r, uint32_t colour, int thickness) {
  return DispatchToBackend(&GraphicsBackend::draw_thick_circle, cx, cy, r, colour,
                           thickness);
}

int Graphics_Platform_DrawThickOval(int cx, int cy, int rx, int ry, uint32_t colour,
                                    int thickness) {
  return DispatchToBackend(&GraphicsBackend::draw_thick_oval, cx, cy, rx, ry,
                           colour, thickness);
}

int Graphics_Platform_DrawVertexList2D(const void* vertices, int count, int primitive_type,
                                       GraphHandleData* graph, int flags, int depth_and_fog, int tile) {
  return DispatchToBackend(&GraphicsBackend::draw_vertex_list_2d, vertices, count,
                           primitive_type, graph, flags, depth_and_fog, tile);
}

// Two integers must be behind values unless the back end is known to take less; the parameter is a
// plain pointer despite its size.
int Graphics_Platform_SetBlendImageSettings(GraphHandleData* blend, int kind, const int values[2]) {
  return DispatchToBackend(&GraphicsBackend::set_blend_image_settings, blend, kind,
                           values);
}

int Graphics_Platform_ClearDrawScreen(const IntRect* rect) {
  return DispatchToBackend(&GraphicsBackend::clear_draw_screen, rect);
}

// Without a device in use the software renderer shows the frame; otherwise the back end does, so
// callers need not know which is active.
int Graphics_Platform_PresentFrame() {
  if (IsHardwareImageMode() == 0) return SoftwarePresentFrame();
  return DispatchToBackend(&GraphicsBackend::present_frame);
}

int Graphics_Platform_LockDrawTarget(const IntRect* rect, BASEIMAGE* out) {
  return DispatchToBackend(&GraphicsBackend::lock_draw_target, rect, out);
}

// Also ends the locks made on a graph or on one of its face levels: the save code calls it after
// both, so there is one unlock for all of them.
int Graphics_Platform_UnlockDrawTarget() {
  return DispatchToBackend(&GraphicsBackend::unlock_draw_target);
}

// Looks at the entry directly, so a back end without it gives -1 and does not add to the
// empty-entry count.
int Graphics_Platform_LockGraph(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out) {
  const GraphicsBackend* table = GetActiveGraphicsBackend();
  if (table == nullptr || table->lock_graph == nullptr) return -1;
  return table->lock_graph(graph, rect, out);
}

int Graphics_Platform_LockBackScreen(const IntRect* rect, BASEIMAGE* out) {
  const GraphicsBackend* table = GetActiveGraphicsBackend();
  if (table == nullptr || table->lock_back_screen == nullptr) return -1;
  return table->lock_back_screen(rect, out);
}

// Entry by entry like the graph lock. SaveGraphRectW tests the same entry before it chooses the
// whole-graph DDS path, so such a save does not start where this would fail.
int Graphics_Platform_LockGraphSurface(GraphHandleData* graph, int surface, int mip, const IntRect* rect,
                                       BASEIMAGE* out) {
  const GraphicsBackend* table = GetActiveGraphicsBackend();
  if (table == nullptr || table->lock_graph_surface == nullptr) return -1;
  return table->lock_graph_surface(graph, surface, mip, rect, out);
}

int Graphics_Platform_ApplyDrawColor() {
  return DispatchToBackend(&GraphicsBackend::apply_draw_color);
}

int Graphics_Platform_SetAdditiveColor(int red, int green, int blue) {
  return DispatchToBackend(&GraphicsBackend::set_additive_color, red, green, blue);
}

int Graphics_Platform_SetDrawFilterMode(int mode) {
  return DispatchToBackend(&GraphicsBackend::set_draw_filter_mode, mode);
}

int Graphics_Platform_SetTextureAddressModeUV(int mode_u, int mode_v, int sampler) {
  return DispatchToBackend(&GraphicsBackend::set_texture_address_mode_uv, mode_u,
                           mode_v, sampler);
}

int Graphics_Platform_SetFogEnable(int on) {
  return DispatchToBackend(&GraphicsBackend::set_fog_enable, on);
}

int Graphics_Platform_SetFogMode(int mode) {
  return DispatchToBackend(&GraphicsBackend::set_fog_mode, mode);
}

int Graphics_Platform_SetFogColor(uint32_t color) {
  return DispatchToBackend(&GraphicsBackend::set_fog_color, color);
}

int Graphics_Platform_SetFogStartEnd(float start, float end) {
  return DispatchToBackend(&GraphicsBackend::set_fog_start_end, start, end);
}

int Graphics_Platform_SetLighting(int on) {
  return DispatchToBackend(&GraphicsBackend::set_lighting, on);
}

int Graphics_Platform_SetLightEnable(int index, int on) {
  return DispatchToBackend(&GraphicsBackend::set_light_enable, index, on);
}

int Graphics_Platform_SetLightState(int index, const LightDescription* light) {
  return DispatchToBackend(&GraphicsBackend::set_light_state, index, light);
}

// FlushPendingDrawing passes 0 for async, the ordinary direct call.
int Graphics_Platform_FlushVertices(int async) {
  return DispatchToBackend(&GraphicsBackend::flush_vertices, async);
}

int Graphics_Platform_SetMaxAnisotropyAll(int value) {
  return DispatchToBackend(&GraphicsBackend::set_max_anisotropy_all, value);
}

int Graphics_Platform_ReleaseTransferPools() {
  return DispatchToBackend(&GraphicsBackend::release_transfer_pools);
}

int Graphics_Platform_CreateUserShader(int handle, int kind, const void* code, int size,
                                       int option, int async) {
  return DispatchToBackend(&GraphicsBackend::create_user_shader, handle, kind, code,
                           size, option, async);
}

// Takes the record, where creation takes the handle number, so the record must still exist when
// this is called.
int Graphics_Platform_ReleaseUserShader(void* record) {
  return DispatchToBackend(&GraphicsBackend::release_user_shader, record);
}

int Graphics_Platform_ReleaseBufferHandleObject(void* record) {
  return DispatchToBackend(&GraphicsBackend::release_buffer_handle_object, record);
}

int Graphics_Platform_ReleaseShaderConstantBufferHandle(void* record) {
  return DispatchToBackend(&GraphicsBackend::release_shader_constant_buffer_handle,
                           record);
}

int Graphics_Platform_ReleaseShadowMapTextures(void* record) {
  return DispatchToBackend(&GraphicsBackend::release_shadow_map_textures, record);
}

int Graphics_Platform_UpdateShadowMapVSConstants() {
  return DispatchToBackend(&GraphicsBackend::update_shadow_map_vs_constants);
}

int Graphics_Platform_UpdateShadowMapPSConstants() {
  return DispatchToBackend(&GraphicsBackend::update_shadow_map_ps_constants);
}

int Graphics_Platform_EnsureSubBackBuffer(int create) {
  return DispatchToBackend(&GraphicsBackend::ensure_sub_back_buffer, create);
}

int Graphics_Platform_ApplyDrawArea(const IntRect* area) {
  return DispatchToBackend(&GraphicsBackend::apply_draw_area, area);
}

// The graph goes on as a handle number, not as a GraphHandleData pointer as in the draw calls.
int Graphics_Platform_SetShaderRenderTarget(int slot, int graph, int surface, int mip) {
  return DispatchToBackend(&GraphicsBackend::set_shader_render_target, slot, graph,
                           surface, mip);
}

int Graphics_Platform_ApplyDrawTargetDepth() {
  return DispatchToBackend(&GraphicsBackend::apply_draw_target_depth);
}

int Graphics_Platform_GetPixel(int x, int y) { return DispatchToBackend(&GraphicsBackend::get_pixel, x, y); }

// Sixteen floats are read from a plain pointer, so a shorter array would not be caught by the
// compiler.
int Graphics_Platform_SetViewMatrix(const float matrix[16]) {
  return DispatchToBackend(&GraphicsBackend::set_view_matrix, matrix);
}

int Graphics_Platform_SetWorldMatrix(const float matrix[16]) {
  return DispatchToBackend(&GraphicsBackend::set_world_matrix, matrix);
}

int Graphics_Platform_RefreshShaderIndex() { return DispatchToBackend(&GraphicsBackend::refresh_shader_index); }

int Graphics_Platform_InvalidateShaderState() {
  return DispatchToBackend(&GraphicsBackend::invalidate_shader_state);
}

// Both arguments are handle numbers and are passed on without being looked up here.
int Graphics_Platform_CopyMovieFrameToImage(int movie, int graph) {
  return DispatchToBackend(&GraphicsBackend::copy_movie_frame_to_image, movie, graph);
}

int Graphics_Platform_ReleaseIdleWorkTextures() {
  return DispatchToBackend(&GraphicsBackend::release_idle_work_textures);
}

// Puts back the state and the tables of a fresh start. It does not shut a device down, and the
// empty-entry count runs on, so a test should compare counts before and after.
void ResetGraphicsSystemStateForTest() {
  using namespace graphics_state_detail;
  DefaultState();
  // The built-in table goes back, not null, so a test's own Direct3D 9 table is gone and the slot
  // again fails its start.
  g_tables[kGraphicsApiDirect3D9] = &kDirect3D9Absent;
  g_tables[kGraphicsApiDirect3D11] = nullptr;
  g_d3d9_selection = nullptr;
  ModelPendingDrawFlag = 0;
  g_model_flush = nullptr;
}

}  // namespace ZiDiv
