#pragma once
// The font cache on the package font IPA Gothic: every face slot and the default face, drawn
// smoothed with the plain and edged font types of the software text drawing.
#include "engine/text_sound/font_cache.h"

namespace text_sound_test {

inline void UseIpaGothicFaces() {
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.faces = {"IPAGothic", "IPAGothic", "IPAGothic", "IPAGothic"};
  fonts.defaultFace = "IPAGothic";
  fonts.defaultQuality = 1;
  fonts.plainFontType = 34;
  fonts.edgeFontType = 35;
}

}  // namespace text_sound_test
