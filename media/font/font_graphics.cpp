/*
 * Routes the graphics calls that the font code makes through one replaceable table of function
 * pointers. The small adapters cut wider graphics functions down to the table's signatures by
 * fixing the remaining arguments, and kFrontEndCalls lists them beside functions that fit as they
 * are. Callers reach the current table through FontGraphics(), which reads a plain pointer without
 * a lock, so a table passed to SetFontGraphicsCalls must outlive its use.
 */
#include "media/font/font_graphics.h"

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

namespace font_graphics_detail {

int MaxTextureSize() { return GetGraphicsSystemState().max_texture_size; }

const ColorFormat* TextureColorFormat(int alpha, int color_key, int is_32bit) {
  return GetTextureColorData(alpha, color_key, is_32bit, 0);
}

int MakeCacheGraph(int bits, int alpha, int width, int height) {
  GraphCreateSettings settings;
  // The last argument is the opposite of alpha: alpha 1 passes 0 and alpha 0 passes 1.
  InitGraphCreateSettingsFixed(&settings, bits, alpha, alpha != 0 ? 0 : 1);
  return MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
}

int MakeDerived(int x, int y, int width, int height, int source) {
  return MakeDerivedGraph(x, y, width, height, source);
}

int BltImage(const BASEIMAGE* image, int left, int top, int right, int bottom, int graph) {
  IntRect rect{left, top, right, bottom};
  return BltBaseImageToGraphAt(image, nullptr, &rect, left, top, graph, 0);
}

int MakeGraphs(const void* image, size_t size, int count, int columns, int rows, int cell_width,
               int cell_height, int32_t* handles) {
  return MakeGraphsFromMemoryImage(image, size, count, columns, rows, cell_width, cell_height,
                                   handles, 1, 0, nullptr, 0);
}

// The initialisers are positional and must follow the field order of FontGraphicsCalls; two
// entries with the same signature could be swapped without a compile error.
const FontGraphicsCalls kFrontEndCalls = {
    IsHardwareImageMode,  Graphics_Platform_IsDeviceCreated, MaxTextureSize, GetScreenSize,
    TextureColorFormat,   MakeCacheGraph, MakeDerived,   SetGraphLostFlagPointer,
    GetGraphTextureSize,  BltImage,       ReleaseGraphHandle, GetGraphDimensions,
    MakeGraphs,           IsGraphHandleValid,
};

const FontGraphicsCalls* g_calls = &kFrontEndCalls;

}  // namespace font_graphics_detail

const FontGraphicsCalls& FontGraphics() { return *font_graphics_detail::g_calls; }

void SetFontGraphicsCalls(const FontGraphicsCalls* calls) {
  font_graphics_detail::g_calls = calls != nullptr ? calls : &font_graphics_detail::kFrontEndCalls;
}

const FontGraphicsCalls& FrontEndFontGraphicsCalls() { return font_graphics_detail::kFrontEndCalls; }

}  // namespace ZiDiv
