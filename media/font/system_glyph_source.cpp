// The glyph source of fonts made from the system's faces, over the platform's font stand-in:
// the font and its cell metrics (made twice when the face has leading, so that the glyphs
// come out at the size asked for), kerning pairs, glyph bitmaps, face tests and lists.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/font/font_faces.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "platform/gdi/font_system.h"

namespace ZiDiv {

namespace system_glyph_detail {

// The default face of fonts made without a face name.
const char kDefaultFace[] = "ＭＳ ゴシック";

// Per-font state hung on gdi->state. CreateFont makes it on first use and reuses it when the font
// is made again; ReleaseFont drops only the platform font, while ReleaseSource frees everything.
struct SystemFontState {
  platform::GdiFont font = nullptr;
  int ascent = 0;  // of the font made, in its own (supersampled) pixels, read by the batch
  // Between BeginRendering and EndRendering: glyphs are rendered in batches only, with the
  // text metrics read when the batch opened.
  bool batch_open = false;
  uint8_t* glyph_buffer = nullptr;  // tracked memory, grown when a glyph needs more
  size_t glyph_buffer_size = 0;
  std::vector<uint8_t> dib;  // cell x cell bytes for fonts drawn as whole text
  int dib_size = 0;
};

SystemFontState* StateOf(FontHandleData* font) {
  return static_cast<SystemFontState*>(font->gdi->state);
}

// Passing -1 as units converts up to the terminator. The result is held to 1023 bytes, and the
// forced zero at the end guarantees that building the string stops inside the buffer.
std::string ToUtf8(const void* text, CharCodeFormat format, int units) {
  char buffer[1024] = {};
  ConvertCodeFormatString(text, units, format, buffer, sizeof(buffer), kCharCodeUtf8);
  buffer[sizeof(buffer) - 1] = 0;
  return buffer;
}

void SetFaceFromUtf8(FontHandleData* font, const std::string& face) {
  std::memset(font->face, 0, sizeof(font->face));
  ConvertCodeFormatString(face.c_str(), -1, kCharCodeUtf8, font->face, sizeof(font->face),
                          GetWideCharCodeFormat());
  font->face[kFontFaceUnits - 1] = 0;
}

// The factor by which the font is made larger than asked, to be reduced when the glyph is cached.
// It must agree with the kind RenderGlyph chooses: 4 here goes with kGlyphBits1x4. Plain
// anti-aliasing gets 1, because its grey levels come from the platform.
int SupersampleScale(int type) {
  switch (type) {
    case kFontTypeAntialiasing4x4:
    case kFontTypeAntialiasing4x4Edge: return 4;
    case kFontTypeAntialiasing8x8:
    case kFontTypeAntialiasing8x8Edge: return 8;
    case kFontTypeAntialiasing16x16:
    case kFontTypeAntialiasing16x16Edge: return 16;
    default: return 1;
  }
}

// Clears the pointer after destroying the font, so the repeated calls from CreateFont and the
// release functions never destroy one font twice.
void ReleaseObject(SystemFontState* state) {
  if (state != nullptr && state->font != nullptr) {
    platform::DestroyGdiFontObject(state->font);
    state->font = nullptr;
  }
}

// The font of one pass: the face (or, with an empty face, the default face) at the height,
// with the fallbacks for a face that cannot be made. Null after logging the failure.
platform::GdiFont MakePassFont(FontHandleData* font, const std::string& face, int height,
                               int face_test, int* char_set_index) {
  const int weight = font->base.thickness * 100;
  const int italic = font->base.italic;
  platform::GdiFont made = nullptr;
  if (face.empty()) {
    made = platform::CreateGdiFontObject(kDefaultFace, height, weight, italic, *char_set_index);
  } else {
    if (face_test != 0) {
      // The installed test uses the bare name, but the font is still made with its leading '@'. A
      // face not found under this index falls back to 0, written through the pointer so that the
      // second pass and the font's record use it too.
      const std::string tested = face[0] == '@' ? face.substr(1) : face;
      if (platform::IsFaceInstalled(tested, *char_set_index) != 1) *char_set_index = 0;
    }
    struct Settings {
      int height, weight, italic;
    } settings{height, weight, italic};
    // The lambda captures nothing; height, weight and italic reach it through the context pointer,
    // which stays valid because settings outlives the call.
    auto make = [](const std::string& name, int index, void* context) -> void* {
      const auto* given = static_cast<const Settings*>(context);
      return platform::CreateGdiFontObject(name, given->height, given->weight, given->italic, index);
    };
    // A named face leaves here even when it is null: the default faces below serve only requests
    // without a face name.
    return static_cast<platform::GdiFont>(MakeNamedFaceFont(face, *char_set_index, make, &settings));
  }
  if (made == nullptr) made = platform::CreateGdiFontObject(kDefaultFace, height, weight, 0, 0);
  if (made == nullptr) made = platform::CreateGdiFontObject("", height, weight, 0, 0);
  if (made == nullptr) LogAddUtf16Text(u"フォントの作成に失敗しました\n");
  return made;
}

}  // namespace system_glyph_detail

void* MakeNamedFaceFont(const std::string& face, int char_set_index, FaceFontMaker make, void* context) {
  // The caller's index goes first, then 0 and 1, and the first font made wins. The index that
  // worked is not reported back.
  for (const int index : {char_set_index, 0, 1}) {
    if (void* made = make(face, index, context)) return made;
  }
  LogAddUtf16Text(u"指定のフォントの作成に失敗しました\n");
  return nullptr;
}

KerningPair* BuildKerningTable(const platform::GdiKerningPair* pairs, size_t count, int scale) {
  // Null means either no pairs or a failed allocation, so a caller must test the count itself to
  // tell them apart. The table returned is tracked memory that the caller owns.
  if (count == 0) return nullptr;
  // The pairs are sorted in a temporary list, the last read first so that the stable sort
  // leaves the pairs of one key newest first.
  auto* sorted = count <= SIZE_MAX / sizeof(platform::GdiKerningPair)
                     ? static_cast<platform::GdiKerningPair*>(ZIDIV_ALLOC(sizeof(platform::GdiKerningPair) * count))
                     : nullptr;
  if (sorted == nullptr) {
    LogAddUtf16Text(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
    return nullptr;
  }
  std::reverse_copy(pairs, pairs + count, sorted);
  std::stable_sort(sorted, sorted + count,
                   [](const platform::GdiKerningPair& a, const platform::GdiKerningPair& b) {
                     // The first code fills the high half of the key, so (0x41, 0x56) becomes
                     // 0x00410056 and all pairs with one first code lie together. The kerning
                     // lookup in text drawing depends on this: it stops at the first pair with
                     // another first code, and takes the newest of duplicate pairs.
                     return (uint32_t{a.first} << 16 | a.second) < (uint32_t{b.first} << 16 | b.second);
                   });
  auto* table = count <= SIZE_MAX / sizeof(KerningPair)
                    ? static_cast<KerningPair*>(ZIDIV_ALLOC_ZEROED(sizeof(KerningPair) * count))
                    : nullptr;
  if (table == nullptr) {
    LogAddUtf16Text(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
    FreeTrackedMemory(sorted);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    table[i].first = sorted[i].first;
    table[i].second = sorted[i].second;
    // Brings the amount back to unscaled pixels, rounding up only from three quarters: at scale 4,
    // 10 gives 11 / 4 = 2 and 11 gives 12 / 4 = 3.
    table[i].amount = (sorted[i].amount + scale / 4) / scale;
  }
  FreeTrackedMemory(sorted);
  return table;
}

namespace system_glyph_detail {

int MakeKerningTable(FontHandleData* font, platform::GdiFont made, int scale) {
  const std::vector<platform::GdiKerningPair> pairs = platform::GetGdiKerningPairs(made);
  // Zeroed before anything can fail, so a count never stands without its table. The caller must
  // have freed the old table, because the pointer is simply overwritten.
  font->base.kerning_pair_count = 0;
  if (pairs.empty()) return 0;
  KerningPair* table = BuildKerningTable(pairs.data(), pairs.size(), scale);
  if (table == nullptr) return -1;
  font->kerning = table;
  font->base.kerning_pair_count = static_cast<uint32_t>(pairs.size());
  return 0;
}

// Makes the platform font at the supersampled size, corrects its height in a second pass, tests
// whether it has outlines, then writes the metrics in final pixels and the kerning table. The
// outline test has to come before the metrics, since it may change both type and scale. On failure
// the state object stays until ReleaseSource.
int CreateFont(const FontCreateParams*, FontHandleData* font, int face_test) {
  auto* state = static_cast<SystemFontState*>(font->gdi->state);
  if (state == nullptr) {
    state = new SystemFontState;
    font->gdi->state = state;
  }
  ReleaseObject(state);
  // Decided afresh by the outline test below; a value left from an earlier face would send glyphs
  // down the wrong path.
  font->gdi->text_out = 0;
  int scale = SupersampleScale(font->type);
  const int h = scale * font->base.size;
  int a = 0;
  int first_cell_height = 0;
  int extra_height = 0;
  std::string face = ToUtf8(font->face, GetWideCharCodeFormat(), -1);
  int char_set_index = font->base.char_set_index;
  platform::GdiTextMetrics metrics{};
  for (int pass = 0; pass < 2; ++pass) {
    ReleaseObject(state);
    state->font = MakePassFont(font, face, h + a, face_test, &char_set_index);
    if (state->font == nullptr) return -1;
    // From here on the face is the one really made, so the second pass and the font's record name
    // the same face. An empty name stays empty and keeps choosing the default.
    if (!face.empty()) face = platform::GdiFontFaceName(state->font);
    platform::GetGdiTextMetrics(state->font, &metrics);
    const int leading = metrics.internal_leading + metrics.external_leading;
    if (pass == 0) {
      // The second pass makes the em as tall as the height asked for. A leading as large as
      // the cell leaves no em to scale up, so such a font keeps its first size.
      if (leading <= 0 || leading >= metrics.height) break;
      first_cell_height = metrics.height;
      // Worked example: size 12 at scale 4 gives h = 48. If the first cell is 64 high with a
      // leading of 16, 48 / (1 - 0.25) = 64, so a = 16 and the second pass asks for 64.
      a = static_cast<int>(static_cast<float>(h) /
                           (1.0f - static_cast<float>(leading) / static_cast<float>(first_cell_height))) -
          h;
    } else {
      // The growth between the passes, in final pixels: a cell going from 64 to 85 at scale 4
      // gives 21 / 4 = 5. Layout takes it off the line advance again and raises the text by half
      // of it.
      extra_height = (metrics.height - first_cell_height) / scale;
    }
  }
  platform::GdiGlyphMetrics space{};
  // The null buffer asks only for the size. A space may well need 0 bytes, so only a negative
  // answer means that the face has no outlines.
  if (platform::GetGdiGlyphOutline(state->font, 32, platform::kGdiBitmap, &space, nullptr, 0) < 0) {
    // A face without outlines draws whole text: no grey levels, and its fixed sizes are real
    // pixels. The type changes here, before the glyph cache chooses its layout by it.
    font->gdi->text_out = 1;
    if (FontTypeIsAntialiased(font->type)) font->type = FontTypeHasEdge(font->type) ? 1 : 0;
    extra_height *= scale;
    scale = 1;
  }
  if (!face.empty()) SetFaceFromUtf8(font, face);
  font->base.char_set_index = static_cast<uint16_t>(char_set_index);
  // A second cell smaller than the first would make this negative, and the unsigned cast would
  // turn that into a huge height.
  font->base.extra_height = static_cast<uint16_t>(std::max(0, extra_height));
  // This width is also the side of the square cell in the cache texture and the text DIB. Italic
  // adds 35 percent for the slant: with a maximum of 64 at scale 4, upright gives 16 + 4 = 20 and
  // italic (2160 + 540) / 100 = 27.
  font->base.max_width = static_cast<uint16_t>(
      font->base.italic != 0 ? (metrics.max_char_width * 135 / scale + 540) / 100
                             : metrics.max_char_width / scale + 4);
  font->base.cell_height = static_cast<uint16_t>(metrics.height / scale + 1);
  font->base.ascent = static_cast<int16_t>(metrics.ascent / scale);
  if (font->kerning != nullptr) {
    FreeTrackedMemory(font->kerning);
    font->kerning = nullptr;
  }
  if (MakeKerningTable(font, state->font, scale) != 0) {
    ReleaseObject(state);
    return -1;
  }
  return 0;
}

void ReleaseFont(FontHandleData* font) { ReleaseObject(StateOf(font)); }

// Must run after CreateFont, which sets both text_out and max_width. Fonts with outlines need no
// DIB and succeed at once.
int CreateTextOutDib(const FontCreateParams*, FontHandleData* font, int) {
  SystemFontState* state = StateOf(font);
  if (state == nullptr || font->gdi->text_out == 0) return 0;
  const int cell = font->base.max_width;
  state->dib.assign(static_cast<size_t>(cell) * cell, 0);
  state->dib_size = cell;
  return 0;
}

void ReleaseSource(FontHandleData* font) {
  SystemFontState* state = StateOf(font);
  ReleaseObject(state);
  if (state != nullptr && state->glyph_buffer != nullptr) FreeTrackedMemory(state->glyph_buffer);
  delete state;
  // Later calls find null here and take their no-state branch instead of following a deleted
  // pointer.
  font->gdi->state = nullptr;
}

int BeginRendering(FontHandleData* font) {
  SystemFontState* state = StateOf(font);
  platform::GdiTextMetrics metrics{};
  if (state == nullptr || state->font == nullptr ||
      platform::GetGdiTextMetrics(state->font, &metrics) != 0) {
    LogAddUtf16Text(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  state->ascent = metrics.ascent;
  state->batch_open = true;
  return 0;
}

void EndRendering(FontHandleData* font) {
  if (SystemFontState* state = StateOf(font)) state->batch_open = false;
}

int RenderGlyph(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code, uint32_t variant,
                int update) {
  SystemFontState* state = StateOf(font);
  if (state == nullptr || state->font == nullptr) return -1;
  if (!state->batch_open) {
    // Outside a batch there is nothing to render with: the glyph cannot be had.
    LogAddUtf16Text(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // Spaces are marked 1 for the ASCII space and 2 for the ideographic one.
  const int space = code == 32 ? 1 : code == 0x3000 ? 2 : 0;
  if (font->gdi->text_out != 0) {
    int width = 0, height = 0;
    const int cell = state->dib_size;
    // Pixels are clamped to the cell but the advance is not: with a cell of 20 and a width of 23,
    // 20 columns are cached while the pen still moves 23.
    if (platform::GdiTextOut(state->font, code, variant, state->dib.data(), cell, cell, cell,
                             &width, &height) != 0) {
      return -1;
    }
    // The extent may pass the cell; only the cell's pixels exist.
    return RasterizeGlyphToCache(font, slot, code, variant, space, kGlyphDibBytes,
                                 state->dib.data(), std::clamp(width, 0, cell),
                                 std::clamp(height, 0, cell), cell, 0, 0, width, update);
  }
  int format = platform::kGdiBitmap;
  int kind = kGlyphBits1;
  switch (font->type) {
    case kFontTypeAntialiasing4x4:
    case kFontTypeAntialiasing4x4Edge: kind = kGlyphBits1x4; break;
    case kFontTypeAntialiasing8x8:
    case kFontTypeAntialiasing8x8Edge: kind = kGlyphBits1x8; break;
    case kFontTypeAntialiasing16x16:
    case kFontTypeAntialiasing16x16Edge: kind = kGlyphBits1x16; break;
    case kFontTypeAntialiasing:
    case kFontTypeAntialiasingEdge:
      // A 32-bit texture cache keeps 64 levels; the memory cache takes 16.
      if (font->texture_cache != 0 && font->cache_bits == 32) {
        format = platform::kGdiGray8;
        kind = kGlyphGray64;
      } else {
        format = platform::kGdiGray4;
        kind = kGlyphGray16;
      }
      break;
    default: break;
  }
  uint32_t request = code;
  // Codes beyond 16 bits and variant forms are looked up as glyph indexes first; the flag tells
  // the platform that the request is an index and no longer a character.
  if (code > 0xFFFF || variant != 0) {
    request = platform::GetGdiGlyphIndex(state->font, code, variant);
    format |= platform::kGdiGlyphIndex;
  }
  platform::GdiGlyphMetrics gm{};
  // This first call fetches only the byte count and the metrics. The pixels follow once the buffer
  // is large enough.
  const long size = platform::GetGdiGlyphOutline(state->font, request, format, &gm, nullptr, 0);
  if (size < 0) {
    LogAddUtf16Text(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (space != 0) {
    return RasterizeGlyphToCache(font, slot, code, variant, space, kind, nullptr, 0, 0, 0, 0, 0,
                                 gm.cell_inc_x, update);
  }
  // A glyph without ink is still cached for its advance, and it never reaches the division by
  // pitch below.
  if (size == 0) {
    return RasterizeGlyphToCache(font, slot, code, variant, 0, kGlyphBits1, nullptr, 0, 0, 0, 0,
                                 0, gm.cell_inc_x, update);
  }
  const bool bitmap = (format & ~platform::kGdiGlyphIndex) == platform::kGdiBitmap;
  // A bitmap packs 8 pixels into a byte, grey levels take a byte each, and rows are padded to 4
  // bytes. A bitmap 35 pixels wide has 5 bytes a row and a pitch of 8, so 320 bytes make 40 rows.
  const int row_bytes = bitmap ? (gm.black_box_x + 7) / 8 : gm.black_box_x;
  const int pitch = (row_bytes + 3) / 4 * 4;
  const int rows = static_cast<int>(size / pitch);
  // Room for the glyph with blank rows before and after it. With 40 rows of 8 bytes, needed is 320
  // + 336 = 656 and the glyph starts at 41 * 8 = 328, leaving 328 bytes: its own 320 and one blank
  // row.
  const size_t needed = static_cast<size_t>(size) + static_cast<size_t>(rows + 2) * pitch;
  if (state->glyph_buffer_size < needed) {
    void* grown = ReallocTrackedMemory(state->glyph_buffer, needed, __FILE__, __LINE__);
    if (grown == nullptr) {
      LogAddUtf16Text(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
    state->glyph_buffer = static_cast<uint8_t*>(grown);
    state->glyph_buffer_size = needed;
  }
  // The buffer is shared by all glyphs of the font, so pixels of the previous one must go before
  // the blank rows can be relied on.
  std::memset(state->glyph_buffer, 0, needed);
  uint8_t* bits = state->glyph_buffer + static_cast<size_t>(rows + 1) * pitch;
  if (platform::GetGdiGlyphOutline(state->font, request, format, &gm, bits,
                                   needed - static_cast<size_t>(rows + 1) * pitch) < 0) {
    LogAddUtf16Text(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // The top offset is the ascent less the glyph's height above the baseline, both in supersampled
  // pixels: 52 - 44 puts the glyph 8 rows below the cell's top.
  return RasterizeGlyphToCache(font, slot, code, variant, 0, kind, bits, gm.black_box_x, rows,
                               pitch, gm.origin_x, state->ascent - gm.origin_y, gm.cell_inc_x,
                               update);
}

// The entries are matched by position. ReleaseFont and ReleaseSource share a signature, so
// swapping them would still compile.
const GlyphSource kSystemGlyphSource = {
    "system", CreateFont, ReleaseFont, CreateTextOutDib, ReleaseSource,
    BeginRendering, EndRendering, RenderGlyph,
};

}  // namespace system_glyph_detail

const GlyphSource* SystemGlyphSource() { return &system_glyph_detail::kSystemGlyphSource; }

// The name goes from the narrow text format through UTF-16, where it is cut at 31 units, to UTF-8.
// All negative indexes are passed on as -1.
int IsFontFaceInstalled(const char* face, int char_set_index) {
  if (face == nullptr) return -1;
  char16_t wide[32] = {};
  ConvertCodeFormatString(face, -1, GetCharCodeFormat(), wide, sizeof(wide), kCharCodeUtf16Le);
  wide[31] = 0;
  const std::string name = system_glyph_detail::ToUtf8(wide, kCharCodeUtf16Le, -1);
  return platform::IsFaceInstalled(name, char_set_index < 0 ? -1 : char_set_index);
}

// Each name takes a fixed entry of 64 bytes, terminator included, so the buffer needs 64 times the
// count returned. A null buffer only counts, and a max_count of 0 or less sets no limit.
int EnumFontFaceNames(char* buffer, int max_count, int japanese_only) {
  std::vector<std::string> names;
  if (platform::ListFaceNames(japanese_only != 0, &names) < 0) return -1;
  int count = static_cast<int>(names.size());
  if (max_count > 0 && count > max_count) count = max_count;
  if (buffer != nullptr) {
    for (int i = 0; i < count; ++i) {
      char* entry = buffer + static_cast<size_t>(i) * 64;
      std::memset(entry, 0, 64);
      ConvertCodeFormatString(names[static_cast<size_t>(i)].c_str(), -1, kCharCodeUtf8, entry, 64,
                              GetCharCodeFormat());
      entry[63] = 0;
    }
  }
  return count;
}

int AddPrivateFontFile(const char16_t* path) {
  if (path == nullptr) return -1;
  return platform::AddPrivateFontFile(system_glyph_detail::ToUtf8(path, GetWideCharCodeFormat(), -1));
}

// Converts the path exactly as AddPrivateFontFile does, so the same path yields the same UTF-8
// name for both.
int RemovePrivateFontFile(const char16_t* path) {
  if (path == nullptr) return -1;
  return platform::RemovePrivateFontFile(system_glyph_detail::ToUtf8(path, GetWideCharCodeFormat(), -1));
}

}  // namespace ZiDiv
