// Loads arbitrary bytes as a font data file and caches every glyph it names. The first byte
// chooses the edge size (bits 0-2) and a texture cache (bit 3) on stand-in graphics calls.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/core/log.h"
#include "media/font/font_file.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "tests/media/font/stand_in_graphics.h"

namespace fuzz_font_load {

bool Start() {
  ZiDiv::SetLogFileEnabled(0);
  ZiDiv::SetFontGraphicsCalls(font_stand_in::Graphics());
  // Only font data files: the default font is the built-in one, not a system face.
  ZiDiv::SetGlyphSource(ZiDiv::AbsentGlyphSource());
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
  font_stand_in::SetGraphics((data[0] & 8) != 0 ? 1 : 0, 512);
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
