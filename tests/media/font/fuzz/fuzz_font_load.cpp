// Loads arbitrary bytes as a font data file and caches every glyph it names. The first byte
// chooses the edge size (bits 0-2) and a texture cache (bit 3) on stand-in graphics calls.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/font/font_file.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/image/base_image.h"

namespace fuzz_font_load {

int g_hardware = 0;
int Hardware() { return g_hardware; }
int One() { return 1; }
int Valid(int) { return 1; }
int MaxTexture() { return 512; }
int Screen(int* w, int* h, int* bits) {
  *w = 64;
  *h = 48;
  *bits = 32;
  return 0;
}
const ZiDiv::ColorFormat* Format(int alpha, int, int is_32bit) {
  static ZiDiv::ColorFormat argb, a1r5g5b5, a4r4g4b4;
  static bool made = false;
  if (!made) {
    ZiDiv::InitColorFormatFromMasks(&argb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0);
    ZiDiv::InitColorFormatFromMasks(&a1r5g5b5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
    ZiDiv::InitColorFormatFromMasks(&a4r4g4b4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0);
    made = true;
  }
  return is_32bit ? &argb : alpha ? &a4r4g4b4 : &a1r5g5b5;
}
int MakeGraph(int, int, int, int) { return 1; }
int Derived(int, int, int, int, int) { return 2; }
int LostFlag(int, int*) { return 0; }
int Size(int, int* w, int* h) {
  *w = *h = 512;
  return 0;
}
int Blt(const ZiDiv::BASEIMAGE*, int, int, int, int, int) { return 0; }
int Release(int) { return 0; }
int Graphs(const void*, size_t, int, int, int, int, int, int32_t*) { return -1; }
const ZiDiv::FontGraphicsCalls kCalls = {Hardware, One, MaxTexture, Screen, Format, MakeGraph, Derived,
                                         LostFlag, Size, Blt, Release, Size, Graphs, Valid};

bool Start() {
  ZiDiv::SetFontGraphicsCalls(&kCalls);
  ZiDiv::SetFontCacheCharCount(3);  // a small ring, so that slots are reused
  return ZiDiv::InitializeFontModule() == 0;
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace fuzz_font_load

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_font_load;
  static const bool started = Start();
  if (!started || size < 1) return 0;
  const int edge = data[0] & 7;
  g_hardware = (data[0] & 8) != 0 ? 1 : 0;
  ZiDiv::FontCreateParams params;
  ZiDiv::CopyFontCreateDefaults(&params);
  const int handle = ZiDiv::CreateFontFromFileImage(&params, data + 1, size - 1, edge, -1, 0);
  if (handle < 0) return 0;
  ZiDiv::FontHandleData* font = ZiDiv::GetFontHandleData(handle);
  const ZiDiv::FontFileImage& f = font->file;
  for (uint32_t code = 0; code < 0x10000; ++code) {
    if (f.code_table[code] != nullptr) ZiDiv::FindGlyph(font, code, 0);
  }
  for (int i = 0; i < f.long_record_count; ++i) ZiDiv::FindGlyph(font, U32(f.long_records[i]), 0);
  ZiDiv::FindGlyph(font, 0x41, 0xE0100);
  const char16_t text[] = u"AB\U00020000 x";
  ZiDiv::CacheTextGlyphs(font, text, -1, nullptr, nullptr, nullptr);
  ZiDiv::DeleteHandle(handle);
  return 0;
}
