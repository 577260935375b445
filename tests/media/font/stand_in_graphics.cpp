/*
 * Answers the font module's graphics calls with fixed values, so that no device is needed.
 * SetGraphics changes two globals, which the functions in the call table read at each call, so a
 * new setting shows through a table already handed out.
 */
#include "tests/media/font/stand_in_graphics.h"

namespace font_stand_in {

namespace {

int g_hardware = 0;
int g_max_texture = 4096;

int Hardware() { return g_hardware; }
int Device() { return 1; }
int Valid(int) { return 1; }
int MaxTexture() { return g_max_texture; }
int Screen(int* w, int* h, int* bits) {
  *w = 640;
  *h = 480;
  *bits = 32;
  return 0;
}
int MakeGraph(int, int, int, int) { return 1; }
int Derived(int, int, int, int, int) { return 2; }
int LostFlag(int, int*) { return 0; }
// Any graph number reports a square of the maximum texture size; the table uses this function in
// two slots.
int Size(int, int* w, int* h) {
  *w = *h = g_max_texture;
  return 0;
}
int Blt(const ZiDiv::BASEIMAGE*, int, int, int, int, int) { return 0; }
int Release(int) { return 0; }
int Graphs(const void*, size_t, int, int, int, int, int, int32_t*) { return -1; }

// The entries are matched by position, so their order must follow the fields of FontGraphicsCalls.
const ZiDiv::FontGraphicsCalls kCalls = {Hardware, Device, MaxTexture, Screen, TextureFormat, MakeGraph,
                                         Derived,  LostFlag, Size,     Blt,    Release,       Size,
                                         Graphs,   Valid};

}  // namespace

const ZiDiv::ColorFormat* TextureFormat(int alpha, int, int is_32bit) {
  static ZiDiv::ColorFormat argb8, a1r5g5b5, a4r4g4b4;
  // The static initialiser fills the three formats once, on the first call; later calls return the
  // same pointers.
  static const bool made = [] {
    ZiDiv::InitColorFormatFromMasks(&argb8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0);
    ZiDiv::InitColorFormatFromMasks(&a1r5g5b5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
    ZiDiv::InitColorFormatFromMasks(&a4r4g4b4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0);
    return true;
  }();
  (void)made;
  if (is_32bit) return &argb8;
  return alpha ? &a4r4g4b4 : &a1r5g5b5;
}

void SetGraphics(int hardware, int max_texture) {
  g_hardware = hardware;
  g_max_texture = max_texture;
}

const ZiDiv::FontGraphicsCalls* Graphics() { return &kCalls; }

}  // namespace font_stand_in
