// The drawing services of the system state: screen tone and flash, the effect screen with its
// two filter layers, and the two screen captures.
#include <algorithm>
#include <cstdint>

#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace screen_effects_detail {

int Clamp255(int value) { return std::clamp(value, 0, 255); }

// target + (start - target) weighted by remaining over total, truncating toward zero; a total
// of 0 counts as 1.
int64_t Interpolate(int64_t target, int64_t start, int64_t remaining, int64_t total) {
  return target + (start - target) * remaining / std::max<int64_t>(total, 1);
}

int ToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace screen_effects_detail

// One tone is drawn in two passes: components above 0 add light in the additive pass, and those at
// 0 or below darken in the other. A tone of (-55, 100, 0) draws an additive box of (0, 100, 0) and
// sets a brightness of (200, 255, 255). The brightness stays set for later draws until a reset
// call restores 255.
void SystemState::DrawScreenTone(bool additive, bool reset, std::array<int, 3>* brightness_out) {
  using namespace screen_effects_detail;
  ShellGraphics& graphics = GetShellGraphics();
  if (reset) {
    graphics.SetBrightnessRGB(255, 255, 255);
    return;
  }
  const auto& c = tone.current;
  if (additive) {
    graphics.SetBlendModeAndParam(kBlendAdd, 255);
    graphics.SetBrightnessRGB(255, 255, 255);
    if (c[0] > 0 || c[1] > 0 || c[2] > 0) {
      graphics.DrawBoxShape(0, 0, ScreenWidth(), ScreenHeight(), Clamp255(c[0]),
                            Clamp255(c[1]), Clamp255(c[2]), 1);
    }
    return;
  }
  // With nothing to darken, both the brightness and brightness_out keep the values they had.
  if (c[0] > 0 && c[1] > 0 && c[2] > 0) return;
  std::array<int, 3> brightness{};
  for (int i = 0; i < 3; ++i) brightness[i] = c[i] <= 0 ? c[i] + 255 : 255;
  graphics.SetBrightnessRGB(brightness[0], brightness[1], brightness[2]);
  if (brightness_out != nullptr) *brightness_out = brightness;
}

// Each value is computed from the remaining count before that count drops. From 0 to 100 with
// total 10 and step 2, the calls give 0, 20, 40, 60, 80, 100.
void SystemState::StepScreenEffects() {
  using namespace screen_effects_detail;
  const int32_t step = FrameStepAtLeastOne();
  const int32_t r = tone.remaining;
  if (r >= 0) {
    for (int i = 0; i < 3; ++i) {
      tone.current[i] =
          static_cast<int16_t>(Interpolate(tone.target[i], tone.start[i], r, tone.total));
    }
    // Stopping at 0 first, even when the step overshoots, gives the exact target one call of its
    // own; -1 then ends the transition.
    tone.remaining = r == 0 ? -1 : static_cast<int16_t>(std::max(r - step, 0));
  }
  if (flash.remaining > 0) {
    flash.remaining = static_cast<int16_t>(std::max<int32_t>(flash.remaining - step, INT16_MIN));
  }
  // The layers count calls, not frame steps, and stand still while the effect is off.
  if (effect_active != 0) {
    for (EffectLayer& layer : effect_layers) {
      layer.color_remaining = std::max(layer.color_remaining - 1, 0);
      layer.blur_remaining = std::max(layer.blur_remaining - 1, 0);
    }
  }
  // Clearing the mark lets CaptureScreen serve a pending request again.
  for (ScreenCapture& capture : captures) capture.captured_frame = 0;
}

void SystemState::CreateEffectScreen() {
  if (effect_screen >= 0) return;
  effect_screen = GetShellGraphics().MakeScreenGraph(ScreenWidth(), ScreenHeight(), 0);
}

// Colour and blur follow the same rule: a remaining count that differs from its total
// interpolates, so a finished transition keeps applying its target. Equal counts above 0 filter
// nothing, and equal counts at 0 or below apply a target that is not 0.
void SystemState::FilterEffectLayer(const EffectLayer& l, int32_t color_mode) {
  using namespace screen_effects_detail;
  ShellGraphics& graphics = GetShellGraphics();
  const int32_t r = l.color_remaining;
  const int32_t t = l.color_total;
  if (r != t) {
    graphics.RunGraphFilter(effect_screen, kFilterHsb, color_mode,
                            ToInt(Interpolate(l.target_hue, l.start_hue, r, t)),
                            ToInt(Interpolate(l.target_saturation, l.start_saturation, r, t)),
                            ToInt(Interpolate(l.target_brightness, l.start_brightness, r, t)), 0);
  } else if (r <= 0 &&
             (l.target_hue != 0 || l.target_saturation != 0 || l.target_brightness != 0)) {
    graphics.RunGraphFilter(effect_screen, kFilterHsb, color_mode, l.target_hue,
                            l.target_saturation, l.target_brightness, 0);
  }
  const int32_t b = l.blur_remaining;
  const int32_t u = l.blur_total;
  if (b != u) {
    // Strength is blur times 100, multiplied before dividing to keep the fraction. From 4 to 12
    // with 5 of 10 remaining it is 1200 - 400 = 800, which still takes the pixel width of 8.
    const int64_t strength = std::min<int64_t>(
        int64_t{l.target_blur} * 100 +
            (int64_t{l.start_blur} - l.target_blur) * b * 100 / std::max<int64_t>(u, 1),
        1600);
    graphics.RunGraphFilter(effect_screen, kFilterGauss, strength > 800 ? 16 : 8, ToInt(strength),
                            0, 0, 0);
  } else if (b <= 0 && l.target_blur != 0) {
    graphics.RunGraphFilter(effect_screen, kFilterGauss, l.target_blur > 8 ? 16 : 8,
                            ToInt(int64_t{l.target_blur} * 100), 0, 0, 0);
  }
}

// Kinds 0, 1 and 2 run in that order within a frame. While the effect is active, what is drawn
// between 0 and 1 passes through both layers' filters, and what is drawn between 1 and 2 through
// the second only.
void SystemState::ApplyScreenEffects(int kind) {
  ShellGraphics& graphics = GetShellGraphics();
  if (kind == 0) {
    graphics.SetDrawTargetScreen(effect_active != 0 ? effect_screen : kBackScreen);
  } else if (kind == 1) {
    if (effect_active != 0) FilterEffectLayer(effect_layers[0], effect_modes[0]);
  } else if (kind == 2) {
    if (effect_active != 0) {
      FilterEffectLayer(effect_layers[1], effect_modes[1]);
      graphics.SetDrawTargetScreen(kBackScreen);
      // The frame replaces the back screen, which still holds the frame before: the blend and
      // shade the frame's last draw left (a flash's fraction, a picture's addition) must not
      // mix the two.
      graphics.SetBlendModeAndParam(kBlendNormal, 255);
      graphics.SetBrightnessRGB(255, 255, 255);
      graphics.DrawGraphAt(0, 0, effect_screen, 0);
    }
  }
}

// Returns 1 only when a new capture was taken; kinds 1 and 2 pick the two captures.
int SystemState::CaptureScreen(int kind) {
  ShellGraphics& graphics = GetShellGraphics();
  if (kind == 99) {
    // After a graphics restore: the old graphs went with the device.
    for (ScreenCapture& capture : captures) {
      if (capture.soft_image.get() >= 0) {
        capture.graph = graphics.ConvertSoftImageToGraph(capture.soft_image.get());
      }
    }
    return 0;
  }
  if (kind != 1 && kind != 2) return 0;
  ScreenCapture& capture = captures[kind - 1];
  // A capture is taken when no graph exists yet, or on a pending request if none was taken since
  // the last StepScreenEffects. A request refused for that reason stays pending.
  if (!(capture.graph < 0 || (capture.pending == 1 && capture.captured_frame == 0))) return 0;
  // The soft image is made once and kept, since kind 99 rebuilds the graph from it.
  if (capture.soft_image.get() < 0) {
    capture.soft_image.reset(graphics.CreateEmptySoftImage(ScreenWidth(), ScreenHeight()));
  }
  graphics.CopyDrawScreenToSoftImage(capture.soft_image.get());
  // The old graph is released before its handle is overwritten, or it would leak.
  if (capture.graph >= 0) graphics.ReleaseGraphHandle(capture.graph);
  capture.graph = graphics.ConvertSoftImageToGraph(capture.soft_image.get());
  capture.pending = 0;
  capture.captured_frame = 1;
  return 1;
}

}  // namespace engine
