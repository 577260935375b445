/*
 * Lets font tests run the font module without system fonts or real textures, then look at what it
 * asked for. Two call tables stand in for the glyph source and the graphics calls; their functions
 * read settings from two shared structs and log rendered codes, graphs, blits and releases there.
 * SetUp resets the structs and installs the tables but does not start the module, so a test can
 * change settings first and then call StartModule or MakeFont.
 */
#include "tests/media/font/font_fixture.h"

#include <cstring>

#include "media/core/handle.h"
#include "media/core/neighbour_hooks.h"
#include "media/graphics/graphics_system.h"
#include "tests/media/font/stand_in_graphics.h"

namespace font_test {

namespace {

FakeSourceSettings g_fake;
RecordingGraphics g_recorded;

int FakeCreateFont(const ZiDiv::FontCreateParams*, ZiDiv::FontHandleData* font, int) {
  // Noted before the failure exit, so a test can tell which thread tried even when no font was
  // made.
  g_fake.created_on = std::this_thread::get_id();
  if (g_fake.fail_create) return -1;
  font->base.max_width = static_cast<uint16_t>(g_fake.max_width);
  font->base.cell_height = static_cast<uint16_t>(g_fake.cell_height);
  font->base.ascent = static_cast<int16_t>(g_fake.ascent);
  std::memset(font->face, 0, sizeof(font->face));
  // The clear above supplies the terminating zero; the copy stops at 255 units and adds none.
  for (size_t i = 0; i < g_fake.made_face.size() && i < 255; ++i) font->face[i] = g_fake.made_face[i];
  return 0;
}
void FakeRelease(ZiDiv::FontHandleData*) {}
int FakeDib(const ZiDiv::FontCreateParams*, ZiDiv::FontHandleData*, int) { return 0; }
int FakeBegin(ZiDiv::FontHandleData*) {
  ++g_fake.batches;
  return 0;
}
int FakeRender(ZiDiv::FontHandleData* font, ZiDiv::GlyphCacheEntry* slot, uint32_t code,
               uint32_t variant, int update) {
  g_fake.rendered.push_back(code);
  const int kind = FakeKindFor(font);
  // A space has no pixels: it goes in with a null bitmap and a fixed advance of 9, whatever
  // glyph_width says.
  if (code == 32) {
    return ZiDiv::RasterizeGlyphToCache(font, slot, code, variant, 1, kind, nullptr, 0, 0, 0, 0, 0, 9, update);
  }
  const SourceBitmap b = FakeGlyphBitmap(code, kind, g_fake.glyph_width, g_fake.glyph_height);
  return ZiDiv::RasterizeGlyphToCache(font, slot, code, variant, 0, kind, b.bits.data(), b.width,
                                      b.height, b.pitch, b.origin_x, b.origin_y, b.advance, update);
}

const ZiDiv::GlyphSource kFake = {"fake", FakeCreateFont, FakeRelease, FakeDib, FakeRelease,
                                  FakeBegin, FakeRelease, FakeRender};

int RecHardware() {
  // The hardware query doubles as the mark of which thread is setting up a glyph cache.
  g_recorded.cache_made_on = std::this_thread::get_id();
  return g_recorded.hardware;
}
int RecDevice() { return g_recorded.device; }
int RecMaxTexture() { return g_recorded.max_texture; }
int RecScreen(int* w, int* h, int* bits) {
  *w = g_recorded.screen_width;
  *h = g_recorded.screen_height;
  *bits = g_recorded.screen_bits;
  return 0;
}
int RecMakeGraph(int bits, int alpha, int width, int height) {
  if (g_recorded.fail_texture) return -1;
  const int h = g_recorded.next_handle++;
  g_recorded.graphs.push_back({h, bits, alpha, width, height, -1});
  return h;
}
int RecDerived(int x, int, int width, int height, int source) {
  const int h = g_recorded.next_handle++;
  // For a derived graph the bits field holds x, y is dropped, and derived_from is the source
  // handle instead of -1.
  g_recorded.graphs.push_back({h, x, 0, width, height, source});
  return h;
}
int RecLostFlag(int graph, int* flag) {
  g_recorded.lost_flags.emplace_back(graph, flag);
  return 0;
}
// An unknown handle still returns 0 and leaves both outputs as they were.
int RecTextureSize(int graph, int* w, int* h) {
  for (const RecordedGraph& g : g_recorded.graphs) {
    if (g.handle == graph) {
      *w = g.width;
      *h = g.height;
    }
  }
  return 0;
}
int RecBlt(const ZiDiv::BASEIMAGE*, int left, int top, int right, int bottom, int graph) {
  g_recorded.blts.push_back({left, top, right, bottom, graph});
  return 0;
}
int RecRelease(int graph) {
  g_recorded.released.push_back(graph);
  return 0;
}
int RecGraphSize(int, int* w, int* h) {
  *w = 8;
  *h = 16;
  return 0;
}
int RecMakeGraphs(const void*, size_t, int, int, int, int, int, int32_t*) { return -1; }
int RecValid(int) { return 1; }

const ZiDiv::FontGraphicsCalls kRecording = {
    RecHardware, RecDevice,      RecMaxTexture, RecScreen, font_stand_in::TextureFormat,    RecMakeGraph, RecDerived,
    RecLostFlag, RecTextureSize, RecBlt,        RecRelease, RecGraphSize, RecMakeGraphs, RecValid,
};

}  // namespace

FakeSourceSettings& FakeSource() { return g_fake; }
const ZiDiv::GlyphSource* FakeGlyphSource() { return &kFake; }
RecordingGraphics& Recorded() { return g_recorded; }
const ZiDiv::FontGraphicsCalls* RecordingGraphicsCalls() { return &kRecording; }

// A force_kind of 0 or more wins over the type. Types 2 and 3 also depend on the cache: 64 levels
// need a 32-bit texture cache, otherwise 16 levels are used.
int FakeKindFor(const ZiDiv::FontHandleData* font) {
  if (g_fake.force_kind >= 0) return g_fake.force_kind;
  switch (font->type) {
    case 0x12: case 0x13: return ZiDiv::kGlyphBits1x4;
    case 0x22: case 0x23: return ZiDiv::kGlyphBits1x8;
    case 0x32: case 0x33: return ZiDiv::kGlyphBits1x16;
    case 2: case 3: return font->texture_cache != 0 && font->cache_bits == 32 ? ZiDiv::kGlyphGray64 : ZiDiv::kGlyphGray16;
    default: return ZiDiv::kGlyphBits1;
  }
}

SourceBitmap FakeGlyphBitmap(uint32_t code, int kind, int width, int height) {
  SourceBitmap b;
  b.kind = kind;
  const int w = kind == 1 ? 4 : kind == 2 ? 8 : kind == 3 ? 16 : 1;
  // With kind 1 and a 6 x 7 glyph, w is 4: the bitmap is 22 x 26 instead of 24 x 28, and the
  // advance is 32.
  b.width = width * w - (w > 1 ? w / 2 : 0);  // a partial last column of blocks
  b.height = height * w - (w > 1 ? w / 2 : 0);
  b.origin_x = w;
  b.origin_y = 2 * w + (w > 1 ? w / 2 : 0);  // the block grid starts above the bitmap
  b.advance = (width + 2) * w;
  const int bits = kind == 0 || (kind >= 1 && kind <= 3) ? 1 : kind == 4 ? 4 : 8;
  // Rows are padded to 4 bytes: 22 one-bit pixels need 3 bytes and take 4.
  b.pitch = ((b.width * bits + 7) / 8 + 3) / 4 * 4;
  b.bits.assign(static_cast<size_t>(b.pitch) * b.height, 0);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      // The pattern value runs from 0 to 16 and depends on position and code, so a shifted or
      // swapped glyph shows up; codes 17 apart share a bitmap. For code 65, x 0 gives 2 (ink in
      // the one-bit kinds) and x 1 gives 9 (none).
      const uint32_t h = (static_cast<uint32_t>(x) * 7 + static_cast<uint32_t>(y) * 13 + code * 5) % 17;
      uint8_t* row = &b.bits[static_cast<size_t>(y) * b.pitch];
      switch (kind) {
        case 0: case 1: case 2: case 3:
          if (h % 3 != 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          break;
        // Two pixels share a byte, the even x in the high half; 16 wraps to 0 to fit four bits.
        case 4: row[x / 2] |= static_cast<uint8_t>((h % 16) << (x % 2 == 0 ? 4 : 0)); break;
        case 5: row[x] = h % 3 == 0 ? 0 : static_cast<uint8_t>(h * 3); break;
        case 6: row[x] = static_cast<uint8_t>(h); break;           // 0..16
        case 7: row[x] = static_cast<uint8_t>(h * 4); break;       // 0..64
        default: row[x] = static_cast<uint8_t>(h * 15 + (h == 17 ? 0 : h % 2)); break;  // 0..255
      }
    }
  }
  return b;
}

void FontTest::SetUp() {
  // Ends whatever an earlier test left running; the result is ignored because ending a stopped
  // module returns -1.
  ZiDiv::TerminateFontModule();
  ZiDiv::ResetFontModuleForTest();
  // Each test starts with the module not installed in the core and the graphics front end: a
  // test that needs those calls installs the module itself.
  ZiDiv::GetNeighbourHooks().delete_font_handle = nullptr;
  ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
  ZiDiv::SetGraphicsFontSettingsHooks(nullptr, nullptr);
  g_fake = FakeSourceSettings{};
  g_recorded = RecordingGraphics{};
  ZiDiv::SetGlyphSource(&kFake);
  ZiDiv::SetFontGraphicsCalls(&kRecording);
}

void FontTest::TearDown() {
  // The module ends while the fakes are still installed, so its last calls reach the tables it ran
  // on.
  ZiDiv::TerminateFontModule();
  ZiDiv::ResetFontModuleForTest();
  ZiDiv::SetGlyphSource(nullptr);
  ZiDiv::SetFontGraphicsCalls(nullptr);
}

// ASSERT_EQ needs a void function, and a failure leaves only this call, not the test that made it.
void FontTest::StartModule() { ASSERT_EQ(ZiDiv::InitializeFontModule(), 0); }

int FontTest::MakeFont(int type, int edge, int size) {
  // A second start would return -1 and fail the assertion. The start may also add the default font
  // to the handle count.
  if (!ZiDiv::IsFontModuleInitialised()) StartModule();
  return ZiDiv::CreateFontToHandle(nullptr, size, -1, type, 0, edge, 0, -1);
}

}  // namespace font_test
