// Arbitrary bytes laid out by a text box as a coded text: the first byte chooses the choice
// layout (bit 0), a doubled screen (bit 1) and the double text scale (bit 2); the rest is the
// text. Measuring and drawing must stay inside the text and the line lists, and end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/shell/shell_globals.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_box.h"
#include "tests/support/fuzz_engine.h"
#include "tests/support/recording_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  if (size < 1) return 0;
  shell_test_support::RecordingGraphics graphics;
  engine::GetFontCache().iconHandles = {0, 5};
  engine::GetFontCache().iconWidths[1] = 24;
  engine::GetFontCache().iconHeights[1] = 24;
  engine::GetFontCache().textScale = (data[0] & 4) != 0 ? 200 : 100;
  engine::GetShellGlobals().window_scale = (data[0] & 2) != 0 ? 2 : 1;
  engine::TextBox box;
  box.choiceLayout = data[0] & 1;
  box.choiceCount = 3;
  box.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  int32_t width = 0;
  int32_t height = 0;
  box.Measure(width, height);
  box.showAll = 1;
  box.laidOutText.clear();
  box.Render(1, 0.0, 1.0, 1.0);
  if (box.readPos < 0 || static_cast<size_t>(box.readPos) > box.workText.size() + 4) __builtin_trap();
  engine::GetShellGlobals().window_scale = 1;
  return 0;
}
