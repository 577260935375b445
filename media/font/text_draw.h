#pragma once
// Drawing and measuring text with a font handle: plain, stretched or rotated, horizontal or
// vertical, with an edge colour, spacing, line spacing, kerning, line feeds and character
// images. One layout routine measures and draws for every entry.
//
// Colours are packed in the screen's colour format. Draw entries return 0 (also when nothing
// is drawn) or -1 (bad font, no device for a texture cache, no memory); width entries return
// the width in pixels or -1. A font of -2 is the default font. Wide texts are in the current
// wide format; narrow texts in the font's text format.
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct MEMIMG;

// ---- Narrow text ---------------------------------------------------------------------------
int DrawTextWithFontHandle(int x, int y, const char* text, uint32_t color, int font,
                           uint32_t edge_color, int vertical);
int DrawTextDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edge_color);
// Formats with the media layer's printf engine into 2,048 bytes of the default font's text
// format; default font, edge colour 0, horizontal.
int DrawFormattedText(int x, int y, uint32_t color, const char* format, ...);
int DrawScaledTextWithFont(float x, float y, double scale_x, double scale_y, const char* text,
                           uint32_t color, int font, uint32_t edge_color, int vertical);
// The text point (centre_x, centre_y) lands on (x, y); the text is scaled and turned about it.
int DrawRotatedTextWithFont(int x, int y, double scale_x, double scale_y, double centre_x,
                            double centre_y, double angle, uint32_t color, int font,
                            uint32_t edge_color, int vertical, const char* text);

// ---- Wide text (length in units; negative: up to the terminator) ---------------------------
int DrawTextWithFontCore(int x, int y, const char16_t* text, int length, uint32_t color,
                         int font, uint32_t edge_color, int vertical);
int DrawScaledTextCore(float x, float y, double scale_x, double scale_y, const char16_t* text,
                       int length, uint32_t color, int font, uint32_t edge_color, int vertical);
int DrawScaledTextCoreAt(int x, int y, double scale_x, double scale_y, const char16_t* text,
                         int length, uint32_t color, int font, uint32_t edge_color,
                         int vertical);
int DrawRotatedTextCore(int x, int y, double scale_x, double scale_y, double centre_x,
                        double centre_y, double angle, uint32_t color, int font,
                        uint32_t edge_color, int vertical, const char16_t* text, int length);

// ---- Measuring -----------------------------------------------------------------------------
// Length 0 measures up to the terminator, stopping after `maximum` units when that is 0 or
// more; other lengths ignore `maximum`.
int GetTextWidthWithFont(const char16_t* text, int length, int maximum, int font, int vertical);
int GetScaledTextWidthWithFont(double scale, const char16_t* text, int length, int maximum,
                               int font, int vertical);
// The first `limit` units (-1: the whole text) of narrow text in the font's text format.
int GetNarrowTextWidthWithFont(const char* text, int limit, int font, int vertical);
int GetTextWidthDefaultFont(const char* text, int limit, int vertical);

// ---- The layout routine ----------------------------------------------------------------------
struct TextLayoutRequest {
  int draw;              // 0 measures only
  int x, y;              // integer position
  float fx, fy;          // float position
  int integer_position;  // 1: x, y are used
  int stretch;
  float scale_x, scale_y;
  int rotate;
  float centre_x, centre_y;
  float angle;
  const char16_t* text;
  int length;            // units; negative: up to the terminator
  uint32_t color;
  uint32_t edge_color;
  MEMIMG* destination;   // software destination, or null for the graphics front end
  IntRect clip;
  int font;
  int vertical;
};

struct TextLayoutResult {
  float width;       // extent on the screen's x axis (along the line for horizontal text)
  float height;      // extent on the screen's y axis
  int line_count;
  int char_count;    // characters processed
  // An unscaled layout at whole pixels: the pixels its glyphs cover, relative to the position
  // (x, y); glyphs reach past the pen's extent (descenders, overhangs, italic tails). Empty
  // (all 0) when nothing is drawn.
  IntRect ink;
};

// Returns the widest pen extent, or -1.
float LayoutAndDrawText(const TextLayoutRequest& request, TextLayoutResult* result);

// ---- Software text -------------------------------------------------------------------------
// Renders the text into the font screen for stretched and rotated drawing: the screen, the size
// of the pixels its glyphs cover, the draw area and brightness to restore, and the font
// screen's pixel where the text's point (0, 0) lies (glyphs reach above and left of it). 0 or
// -1.
int RenderTextToFontScreen(int font, const char16_t* text, int length, uint32_t color,
                           uint32_t edge_color, int vertical, MEMIMG** font_screen,
                           int* width, int* height, IntRect* saved_area,
                           uint32_t* saved_brightness, int* origin_x, int* origin_y);

// Frees the two font screens (graphics end).
void ReleaseFontScreens();

// The graphics front end's draws that text on a texture cache makes, gathered in one table so
// that tests can record them. Null puts the front end's functions back.
struct TextDrawCalls {
  int (*draw_sub_rect)(int x, int y, int source_x, int source_y, int width, int height,
                       int graph);
  int (*draw_sub_rect_stretched_f)(float x1, float y1, float x2, float y2, int source_x,
                                   int source_y, int width, int height, int graph);
  int (*draw_graph_at)(int x, int y, int graph);
  int (*draw_graph_stretched_f)(float x1, float y1, float x2, float y2, int graph);
  // Corners top-left, top-right, bottom-right, bottom-left of the graph.
  int (*draw_quad_f)(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int graph);
  int (*set_brightness)(int red, int green, int blue);
  int (*get_brightness)(int* red, int* green, int* blue);
};
void SetTextDrawCalls(const TextDrawCalls* calls);

}  // namespace ZiDiv
