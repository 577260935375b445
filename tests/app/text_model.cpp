#include "tests/app/text_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "tests/media/font/stand_in_graphics.h"
#include "tests/support/font_packages.h"

namespace text_model {

namespace {

// The font types of the program's text: anti-aliased 8 x 8 without and with an edge, plain
// without and with an edge.
int TypeOf(int edge, bool antialiased) {
  if (antialiased) return edge > 0 ? 0x23 : 0x22;
  return edge > 0 ? 1 : 0;
}

// The alpha of a texture cell pixel in 255ths.
uint8_t AlphaOf(const ZiDiv::BASEIMAGE& image, int x, int y) {
  const ZiDiv::ColorFormat& f = image.color_format;
  uint32_t p = 0;
  std::memcpy(&p, static_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch +
                      static_cast<size_t>(x) * f.bytes_per_pixel,
              f.bytes_per_pixel);
  const uint32_t top = (1u << f.alpha_width) - 1;
  return static_cast<uint8_t>(((p & f.alpha_mask) >> f.alpha_shift) * 255 / top);
}

uint8_t Channel(uint32_t colour, int c) { return static_cast<uint8_t>(colour >> (16 - 8 * c) & 255); }

// Calls `pixel(index, dx, dy)` for each pixel of the glyph that lies inside the frame, with the
// frame's byte index.
template <typename Pixel>
void ForEachPixel(const Glyph& g, const PlacedCharacter& c, int width, size_t frame_size, Pixel pixel) {
  const int height = static_cast<int>(frame_size / 4 / static_cast<size_t>(width));
  for (int dy = 0; dy < g.height; ++dy) {
    const int y = c.y + g.top + dy;
    if (y < 0 || y >= height) continue;
    for (int dx = 0; dx < g.width; ++dx) {
      const int x = c.x + g.left + dx;
      if (x < 0 || x >= width) continue;
      pixel((static_cast<size_t>(y) * width + x) * 4, dx, dy);
    }
  }
}

}  // namespace

GlyphCells::GlyphCells(std::string face) : face_(std::move(face)) {
  testsupport::UsePackageFonts();
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
  ZiDiv::SetLogFileEnabled(0);
  ZiDiv::SetGlyphSource(nullptr);
  font_stand_in::SetGraphics(0, 4096);
  ZiDiv::SetFontGraphicsCalls(font_stand_in::Graphics());
  if (ZiDiv::InitializeFontModule() != 0) error_ = "the font module did not start";
}

GlyphCells::~GlyphCells() {
  ZiDiv::TerminateFontModule();
  ZiDiv::ResetFontModuleForTest();
  ZiDiv::SetFontGraphicsCalls(nullptr);
}

// The program's font for the character: its text box asks for a texture cache of 250
// characters, thickness 5 and character set 7; the stand-in's hardware switch decides the cache.
int GlyphCells::Font(const PlacedCharacter& c, bool texture) {
  const auto key = std::make_tuple(c.size, c.edge, c.antialiased, texture);
  if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  font_stand_in::SetGraphics(texture ? 1 : 0, 4096);
  ZiDiv::SetFontCacheUseTexture(1);
  ZiDiv::SetFontCacheCharCount(250);
  const int handle =
      ZiDiv::CreateFontToHandle(face_.c_str(), c.size, 5, TypeOf(c.edge, c.antialiased), 7, c.edge, 0, -1);
  ZiDiv::SetFontCacheCharCount(0);
  fonts_[key] = handle;
  if (handle < 0) error_ = "no font of " + face_ + " at " + std::to_string(c.size);
  return handle;
}

int GlyphCells::Ascent(const PlacedCharacter& c) {
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(Font(c, false));
  return f == nullptr ? 0 : f->base.ascent;
}

int GlyphCells::ExtraHeight(const PlacedCharacter& c) {
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(Font(c, false));
  return f == nullptr ? 0 : f->base.extra_height;
}

const Glyph* GlyphCells::Of(const PlacedCharacter& c) {
  const auto key = std::make_tuple(c.size, c.edge, c.antialiased, c.code);
  if (const auto found = glyphs_.find(key); found != glyphs_.end()) return &found->second;
  ZiDiv::FontHandleData* memory = ZiDiv::GetFontHandleData(Font(c, false));
  ZiDiv::FontHandleData* texture = ZiDiv::GetFontHandleData(Font(c, true));
  if (memory == nullptr || texture == nullptr || memory->texture_cache != 0 || texture->texture_cache != 1) {
    error_ = "the two caches of " + face_ + " at " + std::to_string(c.size) + " were not made";
    return nullptr;
  }
  const ZiDiv::GlyphCacheEntry* m = ZiDiv::FindGlyph(memory, c.code, 0);
  const ZiDiv::GlyphCacheEntry* t = ZiDiv::FindGlyph(texture, c.code, 0);
  if (m == nullptr || t == nullptr) return nullptr;
  if (m->draw_x != t->draw_x || m->draw_y != t->draw_y || m->width != t->width || m->height != t->height) {
    error_ = "the two caches place a glyph apart";
    return nullptr;
  }
  Glyph g;
  g.left = m->draw_x;
  g.top = m->draw_y - memory->base.extra_height / 2;
  g.width = m->width;
  g.height = m->height;
  const size_t n = static_cast<size_t>(g.width) * g.height;
  g.memory.resize(n);
  g.glyph_alpha.resize(n);
  g.edge_alpha.resize(n, 0);
  const int cell = texture->base.max_width;
  const bool edge_font = c.edge > 0;
  for (int y = 0; y < g.height; ++y) {
    const uint8_t* row = ZiDiv::GetMemoryCellRow(memory, m->slot_index, y);
    for (int x = 0; x < g.width; ++x) {
      const size_t at = static_cast<size_t>(y) * g.width + x;
      g.memory[at] = memory->memory_bits == 1 ? (row[x >> 3] >> (7 - (x & 7)) & 1) : row[x];
      const int tx = t->column * cell + 1 + x, ty = t->row * cell + 1 + y;
      g.glyph_alpha[at] = AlphaOf(texture->cache_image, tx, ty);
      if (edge_font) g.edge_alpha[at] = AlphaOf(texture->cache_image, tx + texture->sheet_width, ty);
    }
  }
  return &glyphs_.emplace(key, std::move(g)).first->second;
}

std::string SoftwareFrame(std::string frame, int width, const std::vector<PlacedCharacter>& text,
                          GlyphCells& cells) {
  for (const PlacedCharacter& c : text) {
    const Glyph* g = cells.Of(c);
    if (g == nullptr) continue;
    ForEachPixel(*g, c, width, frame.size(), [&](size_t at, int dx, int dy) {
      const int v = g->memory[static_cast<size_t>(dy) * g->width + dx];
      uint32_t colour = 0;
      int alpha = 0;
      if (!c.antialiased) {
        if (v == 1) colour = c.colour, alpha = 255;
        else if (v == 2 && c.edge > 0) colour = c.edge_colour, alpha = 255;
      } else if (c.edge == 0) {
        colour = c.colour;
        alpha = 16 * v;
      } else {
        const int gl = v & 15, e = v >> 4;
        if (gl == 15) {
          colour = c.colour, alpha = 255;
        } else if (gl == 0) {
          colour = c.edge_colour, alpha = 16 * e;
        } else {
          alpha = 16 * gl + (15 - gl) * e;
          const int f = gl * 4096 / alpha;
          for (int ch = 0; ch < 3; ++ch) {
            const int t = Channel(c.colour, ch), d = Channel(c.edge_colour, ch);
            colour |= static_cast<uint32_t>(d + (t - d) * f / 256) << (16 - 8 * ch);
          }
        }
      }
      if (alpha == 0) return;
      for (int ch = 0; ch < 3; ++ch) {
        uint8_t& p = reinterpret_cast<uint8_t&>(frame[at + static_cast<size_t>(ch)]);
        // Plain fonts write their marks straight into the screen; anti-aliased ones reach it
        // through the font screen's blend, whose transparency copies a pixel of alpha 255.
        p = static_cast<uint8_t>(c.antialiased && alpha != 255 ? SoftwareBlend(p, Channel(colour, ch), alpha)
                                                               : Channel(colour, ch));
      }
    });
  }
  return frame;
}

std::string DeviceFrame(std::string frame, int width, const std::vector<PlacedCharacter>& text, GlyphCells& cells) {
  for (const PlacedCharacter& c : text) {
    const Glyph* g = cells.Of(c);
    if (g == nullptr) continue;
    ForEachPixel(*g, c, width, frame.size(), [&](size_t at, int dx, int dy) {
      const size_t i = static_cast<size_t>(dy) * g->width + dx;
      for (int ch = 0; ch < 3; ++ch) {
        uint8_t& p = reinterpret_cast<uint8_t&>(frame[at + static_cast<size_t>(ch)]);
        int v = p;
        if (c.edge > 0 && g->edge_alpha[i] != 0) v = DeviceBlend(v, Channel(c.edge_colour, ch), g->edge_alpha[i]);
        if (g->glyph_alpha[i] != 0) v = DeviceBlend(v, Channel(c.colour, ch), g->glyph_alpha[i]);
        p = static_cast<uint8_t>(v);
      }
    });
  }
  return frame;
}

namespace {

// For each software level s (the memory level less one; alpha 16 s, 0 leaving the pixel), the
// device alphas of the same coverage: 8 x 8 supersampled glyphs (coverage c of 64: memory level
// c / 4, texture level c) and grey glyphs (a value v of 255: memory level (16 v + 127) / 255,
// texture level (64 v + 127) / 255); a texture level L is alpha 4 (L - 1).
std::array<std::vector<int>, 16> DeviceAlphasBySoftwareLevel() {
  std::array<std::vector<int>, 16> alphas{};
  const auto add = [&](int memory_level, int texture_level) {
    const size_t s = static_cast<size_t>(memory_level >= 1 ? memory_level - 1 : 0);
    alphas[s].push_back(texture_level >= 1 ? 4 * (texture_level - 1) : 0);
  };
  for (int c = 0; c <= 64; ++c) add(c / 4, c);
  for (int v = 0; v <= 255; ++v) add((16 * v + 127) / 255, (64 * v + 127) / 255);
  for (std::vector<int>& a : alphas) {
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
  }
  return alphas;
}

}  // namespace

TextDeparture CompareWithText(const std::string& device, const std::string& software, int above, int below,
                              std::vector<uint32_t> colours, uint32_t shadow, int width) {
  colours.push_back(shadow);
  // The channel values of the colours; for each pair of them (under, over), each pair of software
  // levels and each software value: the backgrounds that give that value, an interval since the
  // blends never fall as the background grows.
  std::vector<int> values;
  for (uint32_t c : colours)
    for (int ch = 0; ch < 3; ++ch) values.push_back(Channel(c, ch));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  const auto index_of = [&](int v) {
    return static_cast<size_t>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
  };
  const size_t k = values.size();
  struct Interval {
    int16_t low = 256, high = -1;
  };
  std::vector<Interval> backgrounds(k * k * 256 * 256);
  const auto at_of = [&](size_t t1, size_t t2, int s1, int s2, int value) {
    const size_t levels = static_cast<size_t>(s1) * 16 + static_cast<size_t>(s2);
    return ((t1 * k + t2) * 256 + levels) * 256 + static_cast<size_t>(value);
  };
  for (size_t t1 = 0; t1 < k; ++t1)
    for (size_t t2 = 0; t2 < k; ++t2)
      for (int s1 = 0; s1 < 16; ++s1)
        for (int s2 = 0; s2 < 16; ++s2)
          for (int bg = 0; bg < 256; ++bg) {
            const int sw = SoftwareBlend(SoftwareBlend(bg, values[t1], 16 * s1), values[t2], 16 * s2);
            Interval& i = backgrounds[at_of(t1, t2, s1, s2, sw)];
            i.low = static_cast<int16_t>(std::min(static_cast<int>(i.low), bg));
            i.high = static_cast<int16_t>(std::max(static_cast<int>(i.high), bg));
          }
  const std::array<std::vector<int>, 16> alphas = DeviceAlphasBySoftwareLevel();

  // A pixel is text when for some colour, software levels s1 (of the shadow) and s2 (of the
  // glyph) and device alphas d1 and d2 of the same coverages, one background per channel gives
  // both the software value and the device value (within the rounding): a glyph pixel over its
  // shadow's pixel over the background. One layer alone is shadow level 0 under it. `strong`: a
  // level of at least 8 (alpha 128), the inside of a glyph's stroke.
  const auto explains = [&](const int* sw, const int* dev, bool strong) {
    for (const uint32_t colour : colours) {
      size_t t1[3], t2[3];
      for (int ch = 0; ch < 3; ++ch) {
        t1[ch] = index_of(Channel(shadow, ch));
        t2[ch] = index_of(Channel(colour, ch));
      }
      for (int s1 = 0; s1 < 16; ++s1)
        for (int s2 = 0; s2 < 16; ++s2) {
          if (strong && s1 < 8 && s2 < 8) continue;
          const Interval* bg[3];
          bool possible = true;
          for (int ch = 0; ch < 3 && possible; ++ch) {
            bg[ch] = &backgrounds[at_of(t1[ch], t2[ch], s1, s2, sw[ch])];
            possible = bg[ch]->high >= 0;
          }
          if (!possible) continue;
          for (const int d1 : alphas[static_cast<size_t>(s1)])
            for (const int d2 : alphas[static_cast<size_t>(s2)]) {
              bool fits = true;
              for (int ch = 0; ch < 3 && fits; ++ch) {
                const int low = DeviceBlend(DeviceBlend(bg[ch]->low, values[t1[ch]], d1), values[t2[ch]], d2);
                const int high = DeviceBlend(DeviceBlend(bg[ch]->high, values[t1[ch]], d1), values[t2[ch]], d2);
                fits = dev[ch] >= low - below && dev[ch] <= high + above;
              }
              if (fits) return true;
            }
        }
    }
    return false;
  };

  // Each pixel: 0 within rounding, 1 text of a strong level, 2 text of weak levels only, 3
  // neither. Weak levels alone fit small changes of any pixel, so text pixels count only in a
  // group of departing pixels that touch one another (8 neighbours) and hold a strong one: the
  // faint edges of a glyph lie around its stroke.
  const size_t count = std::min(device.size(), software.size()) / 4;
  const int height = static_cast<int>(count / static_cast<size_t>(width));
  std::vector<uint8_t> kind(count, 0);
  TextDeparture d;
  for (size_t i = 0; i < count; ++i) {
    int dev[3], sw[3];
    bool rounding = true;
    for (int ch = 0; ch < 3; ++ch) {
      dev[ch] = static_cast<uint8_t>(device[4 * i + static_cast<size_t>(ch)]);
      sw[ch] = static_cast<uint8_t>(software[4 * i + static_cast<size_t>(ch)]);
      rounding = rounding && dev[ch] - sw[ch] <= above && sw[ch] - dev[ch] <= below;
    }
    if (rounding) continue;
    kind[i] = explains(sw, dev, true) ? 1 : explains(sw, dev, false) ? 2 : 3;
  }
  std::vector<uint8_t> seen(count, 0);
  std::vector<size_t> group, stack;
  size_t first = 0;
  for (size_t start = 0; start < count; ++start) {
    if (kind[start] == 0 || seen[start] != 0) continue;
    // The group of departing pixels that touch this one.
    group.clear();
    stack.assign(1, start);
    seen[start] = 1;
    bool strong = false;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      group.push_back(i);
      strong = strong || kind[i] == 1;
      const int x = static_cast<int>(i % static_cast<size_t>(width));
      const int y = static_cast<int>(i / static_cast<size_t>(width));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const size_t n = static_cast<size_t>(ny) * width + nx;
          if (kind[n] == 0 || seen[n] != 0) continue;
          seen[n] = 1;
          stack.push_back(n);
        }
    }
    for (const size_t i : group) {
      if (strong && kind[i] != 3) {
        ++d.text_pixels;
        for (size_t ch = 0; ch < 3; ++ch) {
          const int dev = static_cast<uint8_t>(device[4 * i + ch]), sw = static_cast<uint8_t>(software[4 * i + ch]);
          d.most_apart = std::max(d.most_apart, std::abs(dev - sw));
        }
        continue;
      }
      // The first departing pixel, row by row.
      if (d.pixels++ == 0 || i < first) first = i;
    }
  }
  if (d.pixels != 0) {
    d.first_x = static_cast<int>(first % static_cast<size_t>(width));
    d.first_y = static_cast<int>(first / static_cast<size_t>(width));
  }
  return d;
}

}  // namespace text_model
