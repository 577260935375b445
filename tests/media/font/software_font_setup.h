#pragma once
// The font module over the real graphics front end in software mode, for tests and
// benchmarks: every setting back to its first state, and a started software screen.

namespace font_test {

// Ends graphics and the font module and puts every setting, glyph source and call table back.
void ResetSoftwareFontState();
// Installs the font module and starts the software front end with a screen of the colour
// depth (32 or 16 bits); the font module starts with it. True on success.
bool StartSoftwareFontGraphics(int width, int height, int color_bits = 32);

}  // namespace font_test
