/*
 * Pairs each dispatch function with its device table entry, so that a test can check both by
 * walking one list. The macro turns a pair of names into a row, PlatformDispatchRows keeps the
 * rows in one shared list, and EmptyDispatchRows runs them against a given table. The two checks
 * in a row are independent: one looks only at the table it is handed, the other calls the real
 * dispatch function, which is given no table. Nothing here compares the rows with the members of
 * GraphicsBackend, so an entry added there is covered only once a row is added too.
 */
#pragma once
// Every operation of the front end's platform dispatch, listed by the name of its dispatch
// function (a row whose function is missing, or named otherwise, does not compile): first those
// that call the device routine of the same verb, then those whose routines differ from device to
// device. Each row names the entry of a device table the operation reaches, and calls its
// dispatch function with every argument zero, as software mode may (no row reaches a device
// there, and each answers 0).
#include <string>
#include <vector>

#include "media/graphics/device_transforms.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_present.h"

namespace testsupport {

// Holds plain pointers and no state of its own, so rows can be copied freely and a failing check
// can report the row by name.
struct DispatchRow {
  // Points at a string literal made by the macro, so it stays valid for the whole run and nobody
  // frees it.
  const char* name;
  // Tells whether the entry is set in the table passed in. It only compares the pointer with null
  // and does not call it, so a table can be checked without its device being started.
  bool (*filled)(const ZiDiv::GraphicsBackend& table);
  // Calls the dispatch function itself and hands back its result unchanged. What the call reaches
  // depends on the program's state at that moment, so the caller must have the wanted mode set up
  // first.
  int (*call_with_zeros)();
};

// The compiler works out the parameter types from the function pointer, so rows with quite
// different signatures share this one helper and a changed parameter list needs no edit here. The
// return type is fixed: a function that returns something other than int does not match, and its
// row fails to compile.
template <class... Arguments>
int CallWithZeros(int (*function)(Arguments...)) {
  // The empty braces make a zero value for each parameter type: 0 for a number, null for a
  // pointer. A function without parameters is called with none.
  return function(Arguments{}...);
}

// A macro is needed because one name serves both as text and as code, and the other picks a
// member. The row for fill_image gets the name "Graphics_Platform_FillImage", a test of
// table.fill_image and a call of ZiDiv::Graphics_Platform_FillImage. Both names are written out
// since neither follows from the other: G_D3D_DrawCircle lacks the usual prefix, and
// DrawTrianglePrimitive goes with draw_triangle. The lambdas capture nothing, which is what lets
// them convert to the plain function pointers of DispatchRow.
#define OSTEL_DISPATCH_ROW(function, entry)                                                        \
  ::testsupport::DispatchRow {                                                                     \
    #function, [](const ::ZiDiv::GraphicsBackend& table) { return table.entry != nullptr; },      \
        [] { return ::testsupport::CallWithZeros(&::ZiDiv::function); }                            \
  }

// The list is built on the first call and shared by later ones, also from other sources that
// include this header, since the function is inline. The reference stays valid until the program's
// static objects are destroyed.
inline const std::vector<DispatchRow>& PlatformDispatchRows() {
  // The order here is the order in which tests visit the rows and in which empty entries are
  // reported. No check depends on a row's position, so a new row can go into the group it belongs
  // to.
  static const std::vector<DispatchRow> rows = {
      // Images and textures.
      OSTEL_DISPATCH_ROW(Graphics_Platform_BltImageToTexture, blt_image_to_texture),
      OSTEL_DISPATCH_ROW(Graphics_Platform_FillImage, fill_image),
      OSTEL_DISPATCH_ROW(Graphics_Platform_BltImageToImage, blt_image_to_image),
      OSTEL_DISPATCH_ROW(Graphics_Platform_GetPixel, get_pixel),
      // Draw target.
      OSTEL_DISPATCH_ROW(Graphics_Platform_ClearDrawScreen, clear_draw_screen),
      OSTEL_DISPATCH_ROW(Graphics_Platform_LockDrawTarget, lock_draw_target),
      OSTEL_DISPATCH_ROW(Graphics_Platform_UpdateDrawTargetFlag, update_draw_target_flag),
      OSTEL_DISPATCH_ROW(Graphics_Platform_EnsureSubBackBuffer, ensure_sub_back_buffer),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetDrawTargets, set_draw_targets),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ApplyDrawArea, apply_draw_area),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ApplyDrawTargetDepth, apply_draw_target_depth),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetShaderRenderTarget, set_shader_render_target),
      // Image drawing.
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawImage, draw_image),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawImageStretched, draw_image_stretched),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawImageQuad, draw_image_quad),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawImageRotated, draw_image_rotated),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawImageRotatedFast, draw_image_rotated_fast),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawQuadShape, draw_quad_shape),
      // Draw state.
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetAdditiveColor, set_additive_color),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetDrawFilterMode, set_draw_filter_mode),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetTextureAddressModeUV, set_texture_address_mode_uv),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetTextureTransform, set_texture_transform),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetFogColor, set_fog_color),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetFogEnable, set_fog_enable),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetFogMode, set_fog_mode),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetFogStartEnd, set_fog_start_end),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetLightEnable, set_light_enable),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetLightState, set_light_state),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ApplyProjectionMatrix, apply_projection_matrix),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetViewMatrix, set_view_matrix),
      // Shaders and buffers.
      OSTEL_DISPATCH_ROW(Graphics_Platform_CreateUserShader, create_user_shader),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseUserShader, release_user_shader),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseBufferHandleObject, release_buffer_handle_object),
      // Masks.
      OSTEL_DISPATCH_ROW(Graphics_Platform_CreateMaskTextures, create_mask_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CarryOverMaskTextures, carry_over_mask_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_BeginMaskedDraw, begin_masked_draw),
      OSTEL_DISPATCH_ROW(Graphics_Platform_EndMaskedDraw, end_masked_draw),
      OSTEL_DISPATCH_ROW(Graphics_Platform_FillMaskTexture, fill_mask_texture),
      OSTEL_DISPATCH_ROW(Graphics_Platform_EnableMaskTarget, enable_mask_target),
      OSTEL_DISPATCH_ROW(Graphics_Platform_UpdateMaskTexture, update_mask_texture),
      // The operations whose targets differ from device to device.
      OSTEL_DISPATCH_ROW(Graphics_Platform_SelectTextureFormat, select_texture_format),
      OSTEL_DISPATCH_ROW(Graphics_Platform_IsDeviceCreated, is_device_created),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CreateOrigImageTextures, create_orig_image_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseOrigImageTextures, release_orig_image_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CacheViewMatrix, cache_view_matrix),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CacheWorldMatrix, cache_world_matrix),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetWorldMatrix, set_world_matrix),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetLighting, set_lighting),
      OSTEL_DISPATCH_ROW(G_D3D_DrawCircle, draw_circle),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawThickCircle, draw_thick_circle),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawOval, draw_oval),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawThickOval, draw_thick_oval),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawFilledBox, draw_filled_box),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawBoxOutline, draw_box_outline),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawLineSegment, draw_line_segment),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawVertexList2D, draw_vertex_list_2d),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawImageQuadBatch, draw_image_quad_batch),
      OSTEL_DISPATCH_ROW(Graphics_Platform_DrawTrianglePrimitive, draw_triangle),
      OSTEL_DISPATCH_ROW(Graphics_Platform_FlushVertices, flush_vertices),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetBlendImageSettings, set_blend_image_settings),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ApplyDrawColor, apply_draw_color),
      OSTEL_DISPATCH_ROW(Graphics_Platform_AfterSetDrawTarget, after_set_draw_target),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CheckDrawTargetImage, check_draw_target_image),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetMaxAnisotropyAll, set_max_anisotropy_all),
      OSTEL_DISPATCH_ROW(Graphics_Platform_RefreshShaderIndex, refresh_shader_index),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CopyMovieFrameToImage, copy_movie_frame_to_image),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseTransferPools, release_transfer_pools),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseShaderConstantBufferHandle, release_shader_constant_buffer_handle),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetIndexBufferHandleData, set_index_buffer_handle_data),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetVertexBufferHandleData, set_vertex_buffer_handle_data),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseShadowMapTextures, release_shadow_map_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_UpdateShadowMapVSConstants, update_shadow_map_vs_constants),
      OSTEL_DISPATCH_ROW(Graphics_Platform_UpdateShadowMapPSConstants, update_shadow_map_ps_constants),
      OSTEL_DISPATCH_ROW(Graphics_Platform_InvalidateShaderState, invalidate_shader_state),
      OSTEL_DISPATCH_ROW(Graphics_Platform_UnlockDrawTarget, unlock_draw_target),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetupDeviceState, setup_device_state),
      OSTEL_DISPATCH_ROW(Graphics_Platform_AfterStartDevice, after_start_device),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseDeviceObjects, release_device_objects),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReapplyDeviceState, reapply_device_state),
      OSTEL_DISPATCH_ROW(Graphics_Platform_CheckDeviceLost, check_device_lost),
      OSTEL_DISPATCH_ROW(Graphics_Platform_SetFullscreenState, set_fullscreen_state),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseIdleWorkTextures, release_idle_work_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_KeepOldMaskTextures, keep_old_mask_textures),
      OSTEL_DISPATCH_ROW(Graphics_Platform_ReleaseMaskTextures, release_mask_textures),
  };
  // Callers get the list itself, const, and not a copy, so they cannot change what other tests
  // see.
  return rows;
}

#undef OSTEL_DISPATCH_ROW

// The names of the rows whose entry `table` leaves empty.
inline std::vector<std::string> EmptyDispatchRows(const ZiDiv::GraphicsBackend& table) {
  // Stays empty when the table fills each listed entry, so a test can compare the result with an
  // empty list and see the missing names when it fails.
  std::vector<std::string> empty;
  // Goes through the whole list without stopping at the first gap, so one run names all the
  // missing entries. Two rows that shared an entry would both be named.
  for (const DispatchRow& row : PlatformDispatchRows())
    if (!row.filled(table)) empty.emplace_back(row.name);
  // The names are copied into strings, so the result does not depend on the table that was
  // checked.
  return empty;
}

}  // namespace testsupport
