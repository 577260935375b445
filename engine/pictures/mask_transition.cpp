/*
 * Draws mask images onto the shell's mask screen and logs each operation in two vectors kept in
 * step, maskSteps for the numbers and maskStepNames for the image. LoadImage turns game pixels
 * into screen pixels, and DrawAt draws and then logs through Set. Reload plays the log back
 * through DrawAt directly, so scaling and centring are not applied a second time. A fill empties
 * the log before it is entered, so a replay begins at the last fill.
 */
#include "engine/pictures/mask_transition.h"

#include <algorithm>

#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"

namespace engine {

namespace {
// Stands in the x slot of a step to mark a fill. DrawAt keeps x at -9998 or above, so a recorded
// draw cannot be taken for one.
constexpr int32_t kFillStep = -9999;
}  // namespace

MaskTransition& GetMaskTransition() {
  static MaskTransition mask;
  return mask;
}

// Both vectors must change together, because Reload reads the name of step i at the same index.
void MaskTransition::Set(int32_t op, int32_t x, int32_t y, int32_t value, const std::string& name) {
  if (recordingSteps <= 0) return;
  if (op == -1) {
    // The fill value goes in the third slot, the one that holds the mode in a draw step.
    maskSteps.assign(1, {kFillStep, -1, value});
    maskStepNames.assign(1, std::string());
  } else if (op == 1) {
    maskSteps.push_back({x, y, value});
    maskStepNames.push_back(name);
  }
}

// Logs the new screen as a fill with 0, so a later replay starts from the same state.
void MaskTransition::MakeScreenOnce() {
  if (maskScreenMade != 0) return;
  GetShellGraphics().MakeMaskScreen();
  maskScreenMade = 1;
  Set(-1, 0, 0, 0, std::string());
}

void MaskTransition::DrawAt(int32_t x, int32_t y, int32_t mode, const std::string& name) {
  // Raised before both the draw and the record, so a replay lands on the same spot: -9999 is drawn
  // and logged as -9998.
  x = std::max(x, -9998);
  if (mode != 0 && mode != 1) return;
  GetShellGraphics().DrawMaskToMaskScreen(x, y, maskHandles[name], mode);
  Set(1, x, y, mode, name);
}

// The name is entered even when loading fails, so a bad file is tried and reported once until
// Reset or Reload empties the map.
void MaskTransition::LoadOnce(const std::string& name) {
  if (maskHandles.find(name) != maskHandles.end()) return;
  const int32_t handle = GetShellGraphics().LoadMaskFromFile(DataFolderPath() + name);
  maskHandles[name] = handle;
  if (handle == -1) {
    GetDataServices().ReportError(
        MessageCatalog::TextUtf8("■LoadGraphic error:以下のファイルが見つかりません"), name,
        MessageCatalog::TextUtf8("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
  }
}

void MaskTransition::LoadImage(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name) {
  MakeScreenOnce();
  ShellGraphics& graphics = GetShellGraphics();
  LoadOnce(name);
  const int64_t scale = GetShellGlobals().window_scale;
  // Multiplied in 64 bits, so a large coordinate cannot overflow before it is clamped for DrawAt.
  int64_t screen_x = static_cast<int64_t>(x) * scale;
  int64_t screen_y = static_cast<int64_t>(y) * scale;
  if (centre == 1) {
    int width = 0;
    int height = 0;
    graphics.GetMaskDimensions(maskHandles[name], width, height);
    // Halves truncate toward zero: a width of 5 moves the image 2 pixels left. The size is not
    // scaled, since the position is already in screen pixels.
    screen_x += -width / 2;
    screen_y += -height / 2;
  }
  DrawAt(static_cast<int32_t>(std::clamp<int64_t>(screen_x, INT32_MIN, INT32_MAX)),
         static_cast<int32_t>(std::clamp<int64_t>(screen_y, INT32_MIN, INT32_MAX)), mode, name);
}

// The screen itself stays made, so the next LoadImage draws on it without creating another. Its
// log shrinks to the one fill.
void MaskTransition::Reset() {
  for (const auto& [name, handle] : maskHandles) GetShellGraphics().ReleaseMaskHandle(handle);
  maskHandles.clear();
  if (maskScreenMade == 1) {
    GetShellGraphics().ClearMaskScreen(0);
    Set(-1, 0, 0, 0, std::string());
  }
}

void MaskTransition::Reload() {
  ShellGraphics& graphics = GetShellGraphics();
  // Recording is off during the replay; otherwise every DrawAt would append its step to the log
  // again.
  recordingSteps = 0;
  // The old handles must be forgotten before the replay, or LoadOnce would find the names and keep
  // handles that are released below.
  maskHandles.clear();
  graphics.ReleaseMaskScreen();
  graphics.ReleaseAllMaskHandles();
  graphics.MakeMaskScreen();
  maskScreenMade = 1;
  const std::vector<std::array<int32_t, 3>> steps = maskSteps;
  const std::vector<std::string> names = maskStepNames;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i][0] == kFillStep) {
      graphics.ClearMaskScreen(steps[i][2]);
      continue;
    }
    // The recorded position is a screen position already: it is drawn as it stands.
    const std::string& name = names[i];
    LoadOnce(name);
    DrawAt(steps[i][0], steps[i][1], steps[i][2], name);
  }
  recordingSteps = 1;
}

}  // namespace engine
