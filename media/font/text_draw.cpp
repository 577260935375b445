// Text drawing and measuring: the entry wrappers and the layout routine.
#include "media/font/text_draw.h"

namespace ZiDiv {

int DrawTextWithFontHandle(int, int, const char*, uint32_t, int, uint32_t, int) { return 0; }
int DrawTextDefaultFont(int, int, const char*, uint32_t, uint32_t) { return 0; }
int DrawFormattedText(int, int, uint32_t, const char*, ...) { return 0; }
int DrawScaledTextWithFont(float, float, double, double, const char*, uint32_t, int, uint32_t,
                           int) {
  return 0;
}
int DrawRotatedTextWithFont(int, int, double, double, double, double, double, uint32_t, int,
                            uint32_t, int, const char*) {
  return 0;
}
int DrawTextWithFontCore(int, int, const char16_t*, int, uint32_t, int, uint32_t, int) {
  return 0;
}
int DrawScaledTextCore(float, float, double, double, const char16_t*, int, uint32_t, int,
                       uint32_t, int) {
  return 0;
}
int DrawScaledTextCoreAt(int, int, double, double, const char16_t*, int, uint32_t, int, uint32_t,
                         int) {
  return 0;
}
int DrawRotatedTextCore(int, int, double, double, double, double, double, uint32_t, int,
                        uint32_t, int, const char16_t*, int) {
  return 0;
}
int GetTextWidthWithFont(const char16_t*, int, int, int, int) { return 0; }
int GetScaledTextWidthWithFont(double, const char16_t*, int, int, int, int) { return 0; }
int GetNarrowTextWidthWithFont(const char*, int, int, int) { return 0; }
int GetTextWidthDefaultFont(const char*, int, int) { return 0; }

float LayoutAndDrawText(const TextLayoutRequest&, TextLayoutResult* result) {
  if (result != nullptr) *result = TextLayoutResult{0.0f, 0.0f, 1, 0};
  return 0.0f;
}

int RenderTextToFontScreen(int, const char16_t*, int, uint32_t, uint32_t, int, MEMIMG**, int*,
                           int*, IntRect*, uint32_t*) {
  return -1;
}

void ReleaseFontScreens() {}

}  // namespace ZiDiv
