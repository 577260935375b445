// The dispatch of the device's draw targets, 2D transform, mask screen and buffer uploads: each call goes to
// the same entry of the chosen back end's table; in software mode it does nothing and reports 0.
#include "media/graphics/graphics_state.h"
#include "media/graphics/platform_dispatch.h"

namespace ZiDiv {

// The member pointer selects the table entry, so the arguments must keep the order and types of
// that entry's signature. A result of 0 does not prove that a device changed its targets, since
// software mode gives 0 as well.
int Graphics_Platform_SetDrawTargets(int target, int previous_surface, int previous_mip,
                                     GraphHandleData* graph, GraphHandleData* previous_graph,
                                     void* shadow_map) {
  return DispatchToBackend(&GraphicsBackend::set_draw_targets, target, previous_surface, previous_mip, graph,
                           previous_graph, shadow_map);
}
int Graphics_Platform_CheckDrawTargetImage(int handle, GraphHandleData* graph) {
  return DispatchToBackend(&GraphicsBackend::check_draw_target_image, handle, graph);
}
// Here `elements` comes before `count`, and neither the range nor the pointer is checked before
// the back end gets them.
int Graphics_Platform_SetVertexBufferHandleData(BufferHandleData* record, int first, const void* elements,
                                                int count) {
  return DispatchToBackend(&GraphicsBackend::set_vertex_buffer_handle_data, record, first, elements, count);
}
int Graphics_Platform_SetIndexBufferHandleData(BufferHandleData* record, int first, const void* elements,
                                               int count) {
  return DispatchToBackend(&GraphicsBackend::set_index_buffer_handle_data, record, first, elements, count);
}
int Graphics_Platform_UpdateDrawTargetFlag() {
  return DispatchToBackend(&GraphicsBackend::update_draw_target_flag);
}
int Graphics_Platform_ApplyProjectionMatrix() {
  return DispatchToBackend(&GraphicsBackend::apply_projection_matrix);
}
int Graphics_Platform_CreateMaskTextures(int width, int height) {
  return DispatchToBackend(&GraphicsBackend::create_mask_textures, width, height);
}
// Takes the old width and height, not the new ones: nothing in this layer remembers a mask size.
int Graphics_Platform_CarryOverMaskTextures(int old_width, int old_height) {
  return DispatchToBackend(&GraphicsBackend::carry_over_mask_textures, old_width, old_height);
}
int Graphics_Platform_KeepOldMaskTextures() {
  return DispatchToBackend(&GraphicsBackend::keep_old_mask_textures);
}
int Graphics_Platform_ReleaseMaskTextures() {
  return DispatchToBackend(&GraphicsBackend::release_mask_textures);
}
// No state is kept here about a masked draw being open, so pairing this call with
// Graphics_Platform_EndMaskedDraw is up to the caller. The rectangle is passed as a pointer,
// neither copied nor clipped on the way.
int Graphics_Platform_BeginMaskedDraw(const IntRect* rect) {
  return DispatchToBackend(&GraphicsBackend::begin_masked_draw, rect);
}
int Graphics_Platform_EndMaskedDraw(const IntRect* rect) {
  return DispatchToBackend(&GraphicsBackend::end_masked_draw, rect);
}
// The flag reaches the back end as given, not reduced to 0 or 1.
int Graphics_Platform_FillMaskTexture(int flag) {
  return DispatchToBackend(&GraphicsBackend::fill_mask_texture, flag);
}
int Graphics_Platform_EnableMaskTarget() {
  return DispatchToBackend(&GraphicsBackend::enable_mask_target);
}
// A null `rect` is not caught here; the back end's entry receives it unchanged.
int Graphics_Platform_UpdateMaskTexture(const IntRect* rect) {
  return DispatchToBackend(&GraphicsBackend::update_mask_texture, rect);
}

}  // namespace ZiDiv
