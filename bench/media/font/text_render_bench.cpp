// 200 Japanese characters (10 lines of 20) in IPA Gothic at 24 pixels, font types 0 (plain)
// and 0x22 (8 x 8 supersampled), drawn into the 640 x 480 software screen: with the font's
// glyph cache emptied before each draw (cold: every glyph made by the system glyph source)
// and with every glyph cached (warm). The peers in the same run: FreeType loading and rendering each glyph at 24 pixels
// and blending it by its grey levels into a 32-bit buffer (cold), and the same blend of
// glyphs rendered beforehand (warm). The font is from Debian's fonts-ipafont-gothic.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/soft/mem_img.h"
#include "tests/media/font/software_font_setup.h"

namespace text_render_bench {

// Draws one fixed text through the library's text call and through a small FreeType renderer.
// DrawText serves both library benchmarks: it makes a font, draws once untimed, then times further
// draws, with or without emptying the cache in between. The two peers share one Peer, with its
// face and screen buffer, and use the same pen movement and the same Blend; they differ in whether
// glyphs are rendered inside the loop or before it. Graphics, text and peer are function statics,
// built on first use and kept for later runs.
constexpr const char* kFontPath = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSize = 24;

// 200 different characters: hiragana, katakana and common kanji, a line feed after every 20.
const std::u16string& Text() {
  // 60 + 60 + 80 gives the 200 characters; with nine line feeds the string holds 209 units.
  static const std::u16string text = [] {
    std::u16string t;
    const char16_t ranges[][2] = {{u'あ', 60}, {u'ア', 60}, {u'一', 80}};
    int n = 0;
    for (const auto& r : ranges) {
      for (int i = 0; i < r[1]; ++i) {
        // The kanji are taken 37 code points apart, the last at 79 * 37 = 2,923 past the first,
        // while the kana are consecutive.
        t.push_back(static_cast<char16_t>(r[0] + (r[0] == u'一' ? i * 37 : i)));
        // The test on n leaves out a line feed after the last character.
        if (++n % 20 == 0 && n < 200) t.push_back(u'\n');
      }
    }
    return t;
  }();
  return text;
}

// Start-up is tried once per process; later calls return the first result, even a failure.
bool StartGraphics() {
  static const bool started = [] {
    ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
    return font_test::StartSoftwareFontGraphics(kWidth, kHeight);
  }();
  return started;
}

// The cache settings are made before the font is created. A count of 256 leaves room for the 200
// different characters, which the warm case relies on.
int MakeFont(int type) {
  ZiDiv::SetFontCacheUseTexture(0);
  ZiDiv::SetFontCacheCharCount(256);
  return ZiDiv::CreateFontToHandle("IPAGothic", kSize, 4, type, 1, -1, 0, -1);
}

void Draw(benchmark::State& state, int font) {
  if (ZiDiv::DrawTextWithFontCore(0, 0, Text().c_str(), -1, 0xFFFFFF, font, 0, 0) != 0) {
    state.SkipWithError("draw failed");
  }
}

// Cold: the glyph cache is emptied (untimed) before every draw.
void DrawText(benchmark::State& state, bool cold) {
  if (!StartGraphics()) {
    state.SkipWithError("graphics did not start");
    return;
  }
  ZiDiv::DeleteAllFontHandles();
  const int font = MakeFont(static_cast<int>(state.range(0)));
  if (font < 0) {
    state.SkipWithError("no font");
    return;
  }
  ZiDiv::FontHandleData* record = ZiDiv::GetFontHandleData(font);
  // This untimed draw fills the cache, so the first timed warm draw already finds its glyphs
  // there.
  Draw(state, font);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      ZiDiv::ResetGlyphCache(record);
      state.ResumeTiming();
    }
    Draw(state, font);
  }
  ZiDiv::DeleteAllFontHandles();
}

void BM_TextCold(benchmark::State& state) { DrawText(state, true); }
void BM_TextWarm(benchmark::State& state) { DrawText(state, false); }

// ---- The peer: FreeType and a plain alpha blend ---------------------------------------------

struct Peer {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // One 32-bit value per pixel, row after row. It is not cleared between draws, so text is blended
  // over earlier text.
  std::vector<uint32_t> screen = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
  bool Open() {
    if (face != nullptr) return true;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontPath, 0, &face) != 0) return false;
    // The size is set once, at opening, and holds for both peers.
    FT_Set_Pixel_Sizes(face, 0, kSize);
    return true;
  }
};
Peer& ThePeer() {
  static Peer peer;
  return peer;
}

// Here top is the distance from the line top down to the first bitmap row, not FreeType's height
// above the baseline. The zero defaults make an entry that draws nothing and does not move the
// pen.
struct GreyGlyph {
  int width = 0, rows = 0, pitch = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> bits;
};

// Blends white into the screen with the bitmap bytes as coverage from 0 to 255. Rows and pixels
// outside the screen are skipped one by one, so x0 and y0 may be negative.
void Blend(std::vector<uint32_t>& screen, int x0, int y0, const uint8_t* bits, int width,
           int rows, int pitch) {
  for (int y = 0; y < rows; ++y) {
    const int sy = y0 + y;
    if (sy < 0 || sy >= kHeight) continue;
    uint32_t* row = &screen[static_cast<size_t>(sy) * kWidth];
    for (int x = 0; x < width; ++x) {
      const int sx = x0 + x;
      const uint32_t a = bits[static_cast<ptrdiff_t>(y) * pitch + x];
      if (a == 0 || sx < 0 || sx >= kWidth) continue;
      const uint32_t d = row[sx];
      uint32_t out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t dc = d >> shift & 255;
        // Each channel moves towards 255 by its share: a channel of 100 with coverage 128 gains
        // 155 * 128 / 255 = 77 and becomes 177. Full coverage gives exactly 255. The work does not
        // depend on the old value, so drawing over earlier text costs the same.
        out |= (dc + ((255 - dc) * a) / 255) << shift;
      }
      row[sx] = out;
    }
  }
}

void BM_PeerCold(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.Open()) {
    state.SkipWithError("no font");
    return;
  }
  for (auto _ : state) {
    int pen = 0, line = 0;
    for (char16_t ch : Text()) {
      if (ch == u'\n') {
        pen = 0;
        line += kSize;
        continue;
      }
      if (FT_Load_Char(peer.face, ch, FT_LOAD_DEFAULT) != 0 ||
          FT_Render_Glyph(peer.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        // A character that fails is left out and the pen stays where it is.
        continue;
      }
      const FT_GlyphSlot slot = peer.face->glyph;
      // The baseline is 21 rows below the line top, so a glyph rising 20 rows above it starts at
      // row 1 of its line.
      Blend(peer.screen, pen + slot->bitmap_left, line + 21 - slot->bitmap_top, slot->bitmap.buffer,
            static_cast<int>(slot->bitmap.width), static_cast<int>(slot->bitmap.rows),
            slot->bitmap.pitch);
      pen += static_cast<int>(slot->advance.x >> 6);
    }
    benchmark::DoNotOptimize(peer.screen.data());
  }
}

void BM_PeerWarm(benchmark::State& state) {
  Peer& peer = ThePeer();
  if (!peer.Open()) {
    state.SkipWithError("no font");
    return;
  }
  std::vector<GreyGlyph> glyphs;
  for (char16_t ch : Text()) {
    GreyGlyph g;
    // A line feed or a failed character still adds an empty entry, so the entries stay in step
    // with the text.
    if (ch != u'\n' && FT_Load_Char(peer.face, ch, FT_LOAD_RENDER) == 0) {
      const FT_GlyphSlot slot = peer.face->glyph;
      g.width = static_cast<int>(slot->bitmap.width);
      g.rows = static_cast<int>(slot->bitmap.rows);
      g.pitch = slot->bitmap.pitch;
      g.left = slot->bitmap_left;
      g.top = 21 - slot->bitmap_top;
      g.advance = static_cast<int>(slot->advance.x >> 6);
      // The slot's bitmap is replaced by the next load, so the warm loop needs its own copy.
      g.bits.assign(slot->bitmap.buffer, slot->bitmap.buffer + static_cast<size_t>(g.pitch) * g.rows);
    }
    glyphs.push_back(std::move(g));
  }
  for (auto _ : state) {
    int pen = 0, line = 0;
    size_t i = 0;
    for (char16_t ch : Text()) {
      // The index advances before the line feed test because line feeds have entries too.
      const GreyGlyph& g = glyphs[i++];
      if (ch == u'\n') {
        pen = 0;
        line += kSize;
        continue;
      }
      Blend(peer.screen, pen + g.left, line + g.top, g.bits.data(), g.width, g.rows, g.pitch);
      pen += g.advance;
    }
    benchmark::DoNotOptimize(peer.screen.data());
  }
}

BENCHMARK(BM_TextCold)->Arg(0)->Arg(0x22)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextWarm)->Arg(0)->Arg(0x22)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerWarm)->Unit(benchmark::kMicrosecond);

}  // namespace text_render_bench
BENCHMARK_MAIN();
