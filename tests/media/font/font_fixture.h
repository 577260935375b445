#pragma once
// Fakes for the font tests: a glyph source with fixed bitmaps of every source kind, a
// recording stand-in for the graphics calls of the texture cache, and a fixture that starts
// the font module over them (or over the software graphics front end).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "media/image/base_image.h"

namespace font_test {

// A source bitmap as handed to the rasterizer.
struct SourceBitmap {
  int kind = 0;
  int width = 0;
  int height = 0;
  int pitch = 0;
  int origin_x = 0;
  int origin_y = 0;
  int advance = 0;
  std::vector<uint8_t> bits;
};

// The fixed bitmap of a code in a source kind: ink where (x + 2y + code) % 3 != 0 in the
// output grid, with varying values for the level kinds; supersampled kinds draw partial
// blocks.
SourceBitmap FakeGlyphBitmap(uint32_t code, int kind, int width, int height);

struct FakeSourceSettings {
  int max_width = 16;
  int cell_height = 16;
  int ascent = 14;
  int glyph_width = 6;   // output pixels
  int glyph_height = 7;
  int force_kind = -1;   // -1: the kind GDI gives for the font type
  bool fail_create = false;
  std::u16string made_face = u"Fake Sans";
  std::vector<uint32_t> rendered;  // codes, in order
  std::thread::id created_on;      // the thread that made the last font
  int batches = 0;
};

FakeSourceSettings& FakeSource();
const ZiDiv::GlyphSource* FakeGlyphSource();
// The kind the fake gives a font of this type (and cache).
int FakeKindFor(const ZiDiv::FontHandleData* font);

struct RecordedGraph {
  int handle;
  int bits;
  int alpha;
  int width;
  int height;
  int derived_from;  // -1 for a cache texture
};
struct RecordedBlt {
  int left, top, right, bottom, graph;
};
struct RecordingGraphics {
  int hardware = 0;
  int device = 1;
  int max_texture = 8192;
  int screen_width = 640;
  int screen_height = 480;
  int screen_bits = 32;
  bool fail_texture = false;
  std::vector<RecordedGraph> graphs;
  std::vector<RecordedBlt> blts;
  std::vector<int> released;
  std::vector<std::pair<int, int*>> lost_flags;
  int next_handle = 100;
  std::thread::id cache_made_on;  // the thread that last set up a glyph cache
};
RecordingGraphics& Recorded();
const ZiDiv::FontGraphicsCalls* RecordingGraphicsCalls();

// The font module over the fakes: the recording graphics calls and the fake glyph source.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the font module (which tries to make the default font).
  void StartModule();
  // A font from the fake source; the record.
  int MakeFont(int type, int edge = -1, int size = 16);
  static ZiDiv::FontHandleData* Font(int handle) { return ZiDiv::GetFontHandleData(handle); }
};

}  // namespace font_test
