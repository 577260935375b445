#pragma once
// The message box's picture: its text laid out in lines with the system's faces (found through
// the font stand-in, so that the text reads whatever the locale) and an OK button below, on a
// light face. The window system stand-in shows it in a window of its own.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MessageBoxPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row after row
  // The OK button, in the picture's coordinates (right and bottom exclusive).
  int button_left = 0, button_top = 0, button_right = 0, button_bottom = 0;
  // Characters of the text that no face at hand has a glyph for (drawn as an empty box).
  int missing_glyphs = 0;
};

// Lays out and draws the box for UTF-8 text ("\r\n" and "\n" end lines).
MessageBoxPicture DrawMessageBoxPicture(const std::string& text);

}  // namespace platform
