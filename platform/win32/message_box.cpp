/*
 * Draws a message box into a pixel array: a plain face, left-aligned lines of text and one centred
 * OK button. Text goes through Glyph twice, first without a canvas to measure it and count missing
 * characters, then with one to draw it at the same advances. The measured width and the line count
 * set the picture's size, so the pixels are allocated between the two passes. Fonts owns the font
 * handles for one drawing, and Canvas clips its writes to the picture.
 */
#include "platform/win32/message_box.h"

#include <algorithm>

#include "platform/gdi/font_system.h"
#include "platform/win32/window_internal.h"

namespace platform {

namespace message_box_detail {

constexpr int kMargin = 24;
constexpr int kFontHeight = 16;
constexpr int kLineGap = 4;
constexpr int kButtonWidth = 88, kButtonHeight = 28, kButtonGap = 20, kBottomMargin = 14;
constexpr int kMinimumWidth = 240;
constexpr std::uint32_t kFace = 0xF0F0F0, kInk = 0x000000, kButtonFace = 0xE1E1E1, kButtonEdge = 0x7A7A7A;
// The faces the box draws with, each character with the first that has it: the Japanese UI face,
// then Korean, Chinese and Latin ones.
constexpr const char* kFaces[] = {"Meiryo UI", "Malgun Gothic", "Microsoft YaHei", "Segoe UI"};

std::vector<std::u32string> Lines(const std::string& text) {
  // Starting with one line means empty text still yields one, and a trailing newline adds an empty
  // line that takes up height.
  std::vector<std::u32string> lines(1);
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  while (*p != 0) {
    const char32_t c = window_system_detail::DecodeUtf8Character(p);
    if (c == U'\r') continue;
    if (c == U'\n') {
      lines.emplace_back();
      continue;
    }
    lines.back() += c;
  }
  return lines;
}

struct Fonts {
  std::vector<GdiFont> faces;
  int ascent = 0, height = 0;
  Fonts() {
    for (const char* face : kFaces) {
      GdiFont font = CreateGdiFontObject(face, kFontHeight, 400, 0, 0);
      if (font == nullptr) continue;
      GdiTextMetrics metrics{};
      // Only the first face loaded sets the line metrics, so characters from different faces share
      // one baseline and line height.
      if (GetGdiTextMetrics(font, &metrics) == 0 && faces.empty()) {
        ascent = metrics.ascent;
        height = metrics.height;
      }
      faces.push_back(font);
    }
    // Without usable metrics the nominal height stands in: ascent 16 * 4 / 5 = 12, height 16.
    if (height <= 0) {
      ascent = kFontHeight * 4 / 5;
      height = kFontHeight;
    }
  }
  ~Fonts() {
    for (GdiFont font : faces) DestroyGdiFontObject(font);
  }
  // A copy would destroy the same font handles a second time.
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  GdiFont For(char32_t c) const {
    for (GdiFont font : faces)
      if (GetGdiGlyphIndex(font, static_cast<std::uint32_t>(c), 0) != 0) return font;
    return nullptr;
  }
};

struct Canvas {
  MessageBoxPicture& picture;
  void Fill(int left, int top, int right, int bottom, std::uint32_t colour) {
    // Right and bottom are exclusive, and clamping to the picture lets callers pass rectangles
    // that hang over its edges.
    for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
      for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x)
        picture.pixels[static_cast<size_t>(y) * picture.width + x] = colour;
  }
  void Frame(int left, int top, int right, int bottom, std::uint32_t colour) {
    Fill(left, top, right, top + 1, colour);
    Fill(left, bottom - 1, right, bottom, colour);
    Fill(left, top, left + 1, bottom, colour);
    Fill(right - 1, top, right, bottom, colour);
  }
  // Ink of coverage a (0 to 64) over what is there.
  void Blend(int x, int y, int a, std::uint32_t ink) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height || a <= 0) return;
    std::uint32_t& p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
      const int under = static_cast<int>(p >> shift & 0xFF), over = static_cast<int>(ink >> shift & 0xFF);
      // Adding 32 rounds to the nearest value: black at coverage 16 over 0xF0 gives (240 * 48 +
      // 32) / 64 = 180.
      out |= static_cast<std::uint32_t>((under * (64 - a) + over * a + 32) / 64) << shift;
    }
    p = out;
  }
};

// The advance of a character, drawing it at (x, baseline) when a canvas is given.
int Glyph(const Fonts& fonts, char32_t c, Canvas* canvas, int x, int baseline, int* missing) {
  GdiFont font = fonts.For(c);
  if (font == nullptr) {
    // A character no face has is drawn as an empty box. At height 16 it advances 10 pixels, with
    // the box from x + 1 to x + 9.
    const int advance = fonts.height / 2 + 2;
    if (missing != nullptr) ++*missing;
    if (canvas != nullptr) canvas->Frame(x + 1, baseline - fonts.ascent + 2, x + advance - 1, baseline, kInk);
    return advance;
  }
  GdiGlyphMetrics metrics{};
  // The call without a buffer yields the byte count and the metrics. A size of 0 draws nothing but
  // still advances.
  const long size = GetGdiGlyphOutline(font, static_cast<std::uint32_t>(c), kGdiGray8, &metrics, nullptr, 0);
  if (size < 0) return fonts.height / 2;
  if (canvas != nullptr && size > 0) {
    std::vector<std::uint8_t> bits(static_cast<size_t>(size));
    GetGdiGlyphOutline(font, static_cast<std::uint32_t>(c), kGdiGray8, &metrics, bits.data(), bits.size());
    // Glyph rows are padded to four bytes: a glyph 5 pixels wide has a pitch of 8.
    const int pitch = (metrics.black_box_x + 3) / 4 * 4;
    for (int row = 0; row < metrics.black_box_y; ++row)
      for (int column = 0; column < metrics.black_box_x; ++column)
        canvas->Blend(x + metrics.origin_x + column, baseline - metrics.origin_y + row,
                      bits[static_cast<size_t>(row) * pitch + column], kInk);
  }
  return metrics.cell_inc_x;
}

int LineWidth(const Fonts& fonts, const std::u32string& line, int* missing) {
  int width = 0;
  for (char32_t c : line) width += Glyph(fonts, c, nullptr, 0, 0, missing);
  return width;
}

}  // namespace message_box_detail

MessageBoxPicture DrawMessageBoxPicture(const std::string& text) {
  using namespace message_box_detail;
  const Fonts fonts;
  const std::vector<std::u32string> lines = Lines(text);
  MessageBoxPicture picture;
  int text_width = 0;
  // Missing characters are counted in this pass alone. The drawing pass hands Glyph null, or each
  // would count twice.
  for (const std::u32string& line : lines) text_width = std::max(text_width, LineWidth(fonts, line, &picture.missing_glyphs));
  const int line_height = fonts.height + kLineGap;
  picture.width = std::max(text_width + 2 * kMargin, kMinimumWidth);
  const int text_bottom = kMargin + static_cast<int>(lines.size()) * line_height;
  // Two lines at font height 16 end at 24 + 2 * 20 = 64, which makes the picture 64 + 20 + 28 + 14
  // = 126 high.
  picture.height = text_bottom + kButtonGap + kButtonHeight + kBottomMargin;
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, kFace);
  Canvas canvas{picture};
  for (size_t i = 0; i < lines.size(); ++i) {
    int x = kMargin;
    const int baseline = kMargin + static_cast<int>(i) * line_height + fonts.ascent;
    for (char32_t c : lines[i]) x += Glyph(fonts, c, &canvas, x, baseline, nullptr);
  }
  picture.button_left = (picture.width - kButtonWidth) / 2;
  picture.button_top = text_bottom + kButtonGap;
  picture.button_right = picture.button_left + kButtonWidth;
  picture.button_bottom = picture.button_top + kButtonHeight;
  canvas.Fill(picture.button_left, picture.button_top, picture.button_right, picture.button_bottom, kButtonFace);
  canvas.Frame(picture.button_left, picture.button_top, picture.button_right, picture.button_bottom, kButtonEdge);
  const std::u32string ok = U"OK";
  int x = picture.button_left + (kButtonWidth - LineWidth(fonts, ok, nullptr)) / 2;
  // Centres the line height in the button, then goes down by the ascent: at height 16 the text
  // starts 6 pixels below the button's top.
  const int baseline = picture.button_top + (kButtonHeight - fonts.height) / 2 + fonts.ascent;
  for (char32_t c : ok) x += Glyph(fonts, c, &canvas, x, baseline, nullptr);
  return picture;
}

}  // namespace platform
