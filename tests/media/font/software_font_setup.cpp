/*
 * Resets and starts the global state that the font module shares with the software graphics front
 * end. Because that state outlives a single test, a reset between runs keeps one run's settings
 * out of the next.
 */
#include "tests/media/font/software_font_setup.h"

#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"

namespace font_test {

void ResetSoftwareFontState() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
  ZiDiv::ResetGraphicsSystemStateForTest();
  ZiDiv::ClearDrawSettingsForTest();
  ZiDiv::ResetGraphCreateSettingsForTest();
  ZiDiv::TerminateFontModule();
  ZiDiv::ResetFontModuleForTest();
  ZiDiv::SetGlyphSource(nullptr);
  ZiDiv::SetFontGraphicsCalls(nullptr);
  ZiDiv::SetTextDrawCalls(nullptr);
}

bool StartSoftwareFontGraphics(int width, int height, int color_bits) {
  ZiDiv::InstallFontModule();
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  // The mode and the switches above are in place before StartGraphicsSystem runs.
  ZiDiv::SetScreenMode(width, height, color_bits, 60);
  ZiDiv::StartSoftImageManager();
  // Only this last result decides success; the results of the earlier calls are not looked at.
  return ZiDiv::StartGraphicsSystem() == 0;
}

}  // namespace font_test
