/*
 * Turns the game's loaded settings into screen size, tile size and frame step, computing them anew
 * on each call so that a change in the data or the window scale shows at once. The AtLeastOne
 * variants keep the results usable as divisors.
 */
#include "engine/shell/shell_globals.h"

#include "engine/data/basic_data.h"
#include "engine/data/engine_services.h"

namespace engine {
namespace shell_globals_detail {

constexpr size_t kOptionTileSize = 0;
constexpr size_t kOptionFrameRate = 4;
constexpr size_t kNumberEditorVersion = 15;
constexpr size_t kNumberScreenWidth = 16;
constexpr size_t kNumberScreenHeight = 17;

// An index past the end of the loaded numbers reads as 0, so the screen size is 0 until they are
// there.
int32_t Number(size_t index) {
  const BasicData& data = GetBasicData();
  return index < data.numbers.size() ? data.numbers[index] : 0;
}

int32_t Option(size_t index) {
  const BasicData& data = GetBasicData();
  return index < data.options.size() ? data.options[index] : 0;
}

}  // namespace shell_globals_detail

ShellGlobals& GetShellGlobals() {
  static ShellGlobals globals;
  return globals;
}

int32_t ScreenWidth() {
  return shell_globals_detail::Number(shell_globals_detail::kNumberScreenWidth) * WindowScaleAtLeastOne();
}

int32_t ScreenHeight() {
  return shell_globals_detail::Number(shell_globals_detail::kNumberScreenHeight) * WindowScaleAtLeastOne();
}

int32_t TileSize() {
  const int32_t size = shell_globals_detail::Option(shell_globals_detail::kOptionTileSize);
  return size == 16 || size == 32 || size == 40 || size == 48 ? size : 32;
}

// The rate is read as a signed byte: 128 to 255 turn negative, count as 1 and give a step of 60,
// while 120 gives 0.
int32_t FrameStep() {
  const int32_t rate = static_cast<int8_t>(shell_globals_detail::Option(shell_globals_detail::kOptionFrameRate));
  return 60 / (rate < 1 ? 1 : rate);
}

int32_t EditorVersion() { return shell_globals_detail::Number(shell_globals_detail::kNumberEditorVersion); }

int32_t FrameStepAtLeastOne() {
  const int32_t step = FrameStep();
  return step > 0 ? step : 1;
}

int32_t WindowScaleAtLeastOne() {
  const int32_t scale = GetShellGlobals().window_scale;
  return scale > 0 ? scale : 1;
}

// The services must have their neighbours installed before this is called.
ShellNeighbours& GetShellNeighbours() { return *Services().neighbours; }

bool TestPlayRunning() { return GetShellGlobals().test_play != 0; }

}  // namespace engine
