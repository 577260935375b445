/*
 * Draws the pictures of one number band in ascending order, so a higher number covers a lower one.
 * Picture::Draw gathers the two ends of the running move in a DrawState, lays the effects over
 * both, and interpolates them to the current place, size and angle. That geometry is worked out in
 * game pixels, then shifted by map scroll, map wrap, zoom and shake, and multiplied by the window
 * scale at the last moment. Along the way Draw stores the place it reached in the picture. Sized
 * pictures branch off to a shape or a frame, and the blend, brightness and filter settings are put
 * back at the end for whatever draws next.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/data/graph_functions.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"

namespace engine {
namespace picture_draw_detail {

constexpr double kPi = 3.1415926535;
// Large enough to make ordinary negative positions positive, so that truncation acts as rounding
// down.
constexpr double kBias = 10000;

// The media layer's blend mode of a picture blend index (others draw normally).
int BlendMode(int32_t blend) {
  static constexpr int kModes[5] = {1, 2, 3, 11, 10};
  return blend >= 0 && blend < 5 ? kModes[blend] : 1;
}

// A position interpolated on values biased by +10,000: fractions go down to the next pixel.
double BiasedPosition(double start, double target, int32_t left, int32_t total) {
  // Halfway from 0 to -5 is -2.5: biased it is 9997.5, cut to 9997, which gives -3. Plain
  // truncation would give -2, and a picture crossing zero would seem to pause there.
  return std::trunc(InterpolateDouble(start + kBias, target + kBias, left, total)) - kBias;
}

// Order is red, green, blue. The neutral tone 0x646464 splits into 100, 100, 100.
std::array<int32_t, 3> Channels(int32_t colour) {
  return {(colour >> 16) & 255, (colour >> 8) & 255, colour & 255};
}

// The values one draw works with: the move's start and target values with the effects on them.
struct DrawState {
  // The frames left count down: left equal to total is the start of the move, 0 is its target. The
  // total is a divisor and must stay at least 1.
  int32_t left = 0, total = 1;
  // Effects are added to the start and the target alike, so interpolating between them carries the
  // effect in full at any moment of the move.
  double start_x = 0, start_y = 0, target_x = 0, target_y = 0;
  std::array<double, 4> start_cx{}, start_cy{}, target_cx{}, target_cy{};
  double start_zx = 100, start_zy = 100, target_zx = 100, target_zy = 100;
  int32_t start_angle = 0, target_angle = 0;
  int32_t start_opacity = 0, target_opacity = 0;
  std::array<int32_t, 3> offset{};
  int32_t dx = 0, dy = 0;
  int32_t centre_x = 0, centre_y = 0, percent = 100;
};

// Moves a point by the zoom about a point and the offset effect.
int32_t ZoomAndOffset(int32_t v, int32_t centre, int32_t percent, int32_t shift) {
  // With centre 100 and 150 percent, a point at 200 gains 100 x 50 / 100 = 50 and lands on 250; at
  // 50 percent it lands on 150. At 100 percent only the shift remains.
  const int64_t zoomed = (int64_t{v} - centre) * (int64_t{percent} - 100) / 100;
  return ClampToInt32(zoomed + v + shift);
}

}  // namespace picture_draw_detail

using namespace picture_draw_detail;

namespace picture_draw_detail {

// Sums the flash, the peaked flash, the tone and the blink for each channel. Channel values count
// from 100 as neutral: above brightens, below darkens.
void ColourOffset(const Picture& p, DrawState& d) {
  std::array<double, 3> offset{};
  // The running sum is truncated after each addition, not once at the end, so changing the order
  // of the effects can change the result.
  const auto add = [&offset](size_t c, double value) { offset[c] = std::trunc(offset[c] + value); };
  for (size_t c = 0; c < 3; ++c) {
    if (p.flashFramesLeft > 0) {
      // Strongest at the start and fading evenly. A channel of 200 with 10 of 20 frames left adds
      // 2 x 100 x 2.55 x 10 / 20 = 255.
      add(c, 2 * (Channels(p.flashColor)[c] - 100) * 2.55 * p.flashFramesLeft / std::max(1, p.flashFrames));
    }
    if (p.peakFlashFramesLeft > 0) {
      // A flash shorter than two updates has no half-way point and adds nothing.
      const int32_t half = p.peakFlashFrames / 2;
      if (half > 0) {
        // Rises to full strength in the middle and falls again: with 20 frames, half is 10, and
        // the factor is 0 at 20 left, 1 at 10 left and 0 at the end.
        add(c, (Channels(p.peakFlashColor)[c] - 100) * 2.55 * (half - std::abs(p.peakFlashFramesLeft - half)) / half);
      }
    }
    const int32_t target = Channels(p.targetToneColor)[c];
    // Unlike a flash, the tone stays at its target once its frames have run out.
    const int32_t tone = p.toneFramesLeft > 0
                             ? InterpolateInt(Channels(p.startToneColor)[c], target, p.toneFramesLeft, p.toneFrames)
                             : target;
    add(c, 2 * (tone - 100) * 2.55);
    if (p.blinkPeriod > 0) {
      // Mode 0 goes from full strength at phase 0 to none at the period and rises again past it;
      // the other modes only fall, from 1 at phase 0 to 0 at the period.
      const double f = p.blinkMode == 0 ? std::abs(p.blinkPhase - p.blinkPeriod) / static_cast<double>(p.blinkPeriod)
                                        : (p.blinkPeriod - p.blinkPhase) / static_cast<double>(p.blinkPeriod);
      add(c, 2 * (Channels(p.blinkColor)[c] - 100) * 2.55 * f);
    }
  }
  for (size_t c = 0; c < 3; ++c) d.offset[c] = TruncToInt32(offset[c]);
}

// Adds the shake to the gliding offset, in 64 bits until the final clamp so that large amounts
// can't overflow.
void ShakeAndShift(const Picture& p, DrawState& d) {
  int64_t dx = InterpolateInt(p.startShiftX, p.targetShiftX, p.shiftFramesLeft, p.shiftFrames);
  int64_t dy = InterpolateInt(p.startShiftY, p.targetShiftY, p.shiftFramesLeft, p.shiftFrames);
  if (p.shakeCount > 0) {
    // Odd counts push one way and even counts the other, which makes the picture swing to both
    // sides as the count runs down.
    const int64_t s = p.shakeCount % 2 != 0 ? 1 : -1;
    const int64_t c = p.shakeCountdown;
    const int64_t period = std::max(1, p.shakeHalfPeriod);
    // A triangle over two half periods: for size 8 and period 4, countdowns of 2, 4 and 6 give 4,
    // 8 and 4, and both 0 and 8 give 0.
    const auto amount = [&](int64_t size) { return c < period ? c * size / period : size - size * (c - period) / period; };
    dx += s * amount(p.shakeX);
    dy += s * amount(p.shakeY);
  }
  d.dx = ClampToInt32(dx);
  d.dy = ClampToInt32(dy);
}

}  // namespace picture_draw_detail

void Picture::Draw() {
  // Nothing is updated on this exit, so the drawn place keeps the values of the last draw.
  if (hidden != 0 || imageStale != 0) return;
  // Held in the member itself, since the frame total divides in the interpolations below.
  if (moveFrames < 1) moveFrames = 1;
  DrawState d;
  d.left = std::max(0, moveFramesLeft);
  d.total = moveFrames;
  const int32_t L = d.left;
  const int32_t T = d.total;
  // An erased picture stands at its targets while it fades: position, corners, zoom and angle take
  // the target at both ends.
  const bool snap = erasing != 0;
  d.target_x = targetX, d.target_y = targetY;
  d.start_x = snap ? targetX : startX, d.start_y = snap ? targetY : startY;
  d.target_cx = targetCornerX, d.target_cy = targetCornerY;
  d.start_cx = snap ? targetCornerX : startCornerX, d.start_cy = snap ? targetCornerY : startCornerY;
  d.target_zx = targetZoomX, d.target_zy = targetZoomY;
  d.start_zx = snap ? targetZoomX : startZoomX, d.start_zy = snap ? targetZoomY : startZoomY;
  d.target_angle = targetAngle, d.start_angle = snap ? targetAngle : startAngle;
  d.target_opacity = targetOpacity, d.start_opacity = startOpacity;

  ColourOffset(*this, d);
  ShakeAndShift(*this, d);
  if (targetZoomPercent != 100 || startZoomPercent != 100) {
    // Once the glide is over the targets hold, so a finished zoom stays until another one replaces
    // it.
    const bool gliding = zoomFramesLeft > 0;
    d.centre_x = gliding ? InterpolateInt(startZoomCentreX, targetZoomCentreX, zoomFramesLeft, zoomFrames) : targetZoomCentreX;
    d.centre_y = gliding ? InterpolateInt(startZoomCentreY, targetZoomCentreY, zoomFramesLeft, zoomFrames) : targetZoomCentreY;
    d.percent = gliding ? InterpolateInt(startZoomPercent, targetZoomPercent, zoomFramesLeft, zoomFrames) : targetZoomPercent;
  }
  if (extraZoomActive != 0) {
    const int32_t ex = InterpolateInt(startExtraZoomX, targetExtraZoomX, extraZoomFramesLeft, extraZoomFrames);
    const int32_t ey = InterpolateInt(startExtraZoomY, targetExtraZoomY, extraZoomFramesLeft, extraZoomFrames);
    // The extra zoom is a percentage of the picture's own: 150 with an extra 200 becomes 300. The
    // pulse below is added after it in plain percentage points and isn't multiplied.
    d.target_zx *= ex / 100.0, d.start_zx *= ex / 100.0;
    d.target_zy *= ey / 100.0, d.start_zy *= ey / 100.0;
  }
  if (pulseHalfPeriod > 0 && pulseCountdown >= 0) {
    const int64_t half = pulseHalfPeriod;
    // Another triangle: with a half period of 10 and a countdown of 15, k is 5, so a pulse of 20
    // adds 10 points. The division is in integers and drops the fraction.
    const int64_t k = half - std::abs(int64_t{pulseCountdown} - half);
    d.target_zx += static_cast<double>(pulseZoomX * k / half), d.start_zx += static_cast<double>(pulseZoomX * k / half);
    d.target_zy += static_cast<double>(pulseZoomY * k / half), d.start_zy += static_cast<double>(pulseZoomY * k / half);
  }
  // This one switch covers the extra opacity as well as the extra angle.
  if (extraAngleActive != 0) {
    const int32_t ea = InterpolateInt(startExtraAngle, targetExtraAngle, extraAngleFramesLeft, extraAngleFrames);
    const int32_t eo = InterpolateInt(startExtraOpacity, targetExtraOpacity, extraOpacityFramesLeft, extraOpacityFrames);
    d.target_angle = ClampToInt32(int64_t{d.target_angle} + ea), d.start_angle = ClampToInt32(int64_t{d.start_angle} + ea);
    d.target_opacity = ClampToInt32(int64_t{d.target_opacity} + eo), d.start_opacity = ClampToInt32(int64_t{d.start_opacity} + eo);
  }
  // Angles are in tenths of a degree, a full turn being 3600. Angle and zoom must be settled here,
  // as the pivot below needs their current values.
  const int32_t angle = InterpolateInt(d.start_angle, d.target_angle, L, T);
  const double zoom_x = InterpolateDouble(d.start_zx, d.target_zx, L, T);
  const double zoom_y = InterpolateDouble(d.start_zy, d.target_zy, L, T);
  if (pivotActive != 0) {
    const double theta = angle * kPi / 1800;
    const double px = InterpolateInt(startPivotX, targetPivotX, pivotFramesLeft, pivotFrames);
    const double py = InterpolateInt(startPivotY, targetPivotY, pivotFramesLeft, pivotFrames);
    // The pivot is scaled by the zoom and turned with the picture, and the result moves the
    // picture. At 900, a quarter turn, and 100 percent, a pivot of 10, 0 gives a move of 0, 10.
    const double mx = std::trunc((std::cos(theta) * px * zoom_x - std::sin(theta) * py * zoom_y) / 100);
    const double my = std::trunc((std::sin(theta) * px * zoom_x + std::cos(theta) * py * zoom_y) / 100);
    d.start_x += mx, d.target_x += mx, d.start_y += my, d.target_y += my;
    for (size_t i = 0; i < 4; ++i) {
      d.start_cx[i] += mx, d.target_cx[i] += mx, d.start_cy[i] += my, d.target_cy[i] += my;
    }
  }

  const int32_t scale = WindowScaleAtLeastOne();
  const bool sized = sizeGiven != 0;
  const bool text = isTextPicture != 0 && !sized;
  // An upright picture must have a whole turn at both ends. A move from 0 to 3600 still counts as
  // rotated, though both ends look alike.
  const bool rotated = !text && !sized && cornerMode == 0 && !(d.target_angle == d.start_angle && d.target_angle % 3600 == 0);
  // Game-pixel geometry: a rectangle, a centre (rotated), four corners, or a text origin.
  std::array<int32_t, 4> xs{};
  std::array<int32_t, 4> ys{};
  // How many entries of xs and ys are in use: 2 for a rectangle, 1 for a centre, 4 for corners.
  // Text leaves them at zero and works with its own variables.
  int32_t points = 2;
  double text_x = 0, text_y = 0;
  double text_left = 0, text_top = 0, text_w = 0, text_h = 0;  // the text's unturned anchored rectangle
  int32_t rect_left = 0, rect_top = 0, rect_right = 0, rect_bottom = 0;  // rotated: the unrotated rectangle
  if (cornerMode != 0 && !text && !sized) {
    points = 4;
    for (size_t i = 0; i < 4; ++i) {
      // Cut to whole pixels before interpolating, without the downward rounding that the other
      // positions get.
      xs[i] = InterpolateInt(TruncToInt32(d.start_cx[i]), TruncToInt32(d.target_cx[i]), L, T);
      ys[i] = InterpolateInt(TruncToInt32(d.start_cy[i]), TruncToInt32(d.target_cy[i]), L, T);
    }
  } else if (text) {
    const double w = InterpolateDouble(startCellWidth, cellWidth, L, T) * zoom_x / 100;
    const double h = InterpolateDouble(startCellHeight, cellHeight, L, T) * zoom_y / 100;
    double ax = 0, ay = 0;
    PictureAnchorOffset(anchor, w, h, ax, ay);
    const double theta = angle * kPi / 1800;
    const double x = BiasedPosition(d.start_x, d.target_x, L, T);
    const double y = BiasedPosition(d.start_y, d.target_y, L, T);
    // The anchor offset is turned by the text's own angle before it is subtracted, which keeps the
    // anchor point on x, y while the text turns.
    text_x = x - (ax * std::cos(theta) - ay * std::sin(theta));
    text_y = y - (ax * std::sin(theta) + ay * std::cos(theta));
    text_left = x - ax, text_top = y - ay, text_w = w, text_h = h;
    // Text anchored at its top-left turns about its centre instead: half the size minus the turned
    // half size is added. At angle 0 both sums are zero.
    if (anchor == 0) {
      text_x += (w - (w * std::cos(theta) - h * std::sin(theta))) / 2;
      text_y += (h - (w * std::sin(theta) + h * std::cos(theta))) / 2;
    }
  } else {
    const int32_t cw = sized ? divisionsX : cellWidth;
    const int32_t ch = sized ? divisionsY : cellHeight;
    const int32_t scw = sized ? divisionsX : startCellWidth;
    const int32_t sch = sized ? divisionsY : startCellHeight;
    double sax = 0, say = 0, tax = 0, tay = 0;
    // The top-left corner is found at each end with that end's own anchor, size and zoom and only
    // then interpolated, so a move that changes the anchor glides instead of jumping.
    PictureAnchorOffset(startAnchor, scw * d.start_zx / 100, sch * d.start_zy / 100, sax, say);
    PictureAnchorOffset(anchor, cw * d.target_zx / 100, ch * d.target_zy / 100, tax, tay);
    const double left = BiasedPosition(d.start_x - sax, d.target_x - tax, L, T);
    const double top = BiasedPosition(d.start_y - say, d.target_y - tay, L, T);
    const double width = cw * zoom_x / 100;
    const double height = ch * zoom_y / 100;
    xs[0] = TruncToInt32(left), ys[0] = TruncToInt32(top), xs[1] = TruncToInt32(left + width), ys[1] = TruncToInt32(top + height);
    if (rotated) {
      // The unturned rectangle is kept beside the centre; the map wrap and the stored drawn place
      // use it.
      rect_left = xs[0], rect_top = ys[0], rect_right = xs[1], rect_bottom = ys[1];
      // The centre of the anchored rectangle.
      xs[0] = TruncToInt32(left + width / 2);
      ys[0] = TruncToInt32(top + height / 2);
      points = 1;
    }
  }

  if (mapLinked != 0) {
    // Counted afresh at every draw; the wrap below adds up the moves it makes.
    loopShiftX = loopShiftY = 0;
    const int32_t sx = MapScrollPixels(true);
    const int32_t sy = MapScrollPixels(false);
    for (int32_t i = 0; i < points; ++i) xs[i] = ClampToInt32(int64_t{xs[i]} - sx), ys[i] = ClampToInt32(int64_t{ys[i]} - sy);
    rect_left -= sx, rect_right -= sx, rect_top -= sy, rect_bottom -= sy;
    text_x -= sx, text_y -= sy;
    text_left -= sx, text_top -= sy;
    const auto loop = [&](bool horizontal) {
      if (!PictureMapLoops(horizontal)) return;
      const int64_t m = int64_t{PictureMapTiles(horizontal)} * TileSize();
      if (m <= 0) return;
      const int64_t screen = horizontal ? ScreenWidth() : ScreenHeight();
      const int64_t b = (screen - m) / 2;
      // A map smaller than the screen leaves a margin: with a screen of 320 and a map of 240, b is
      // 40, and a picture may reach -40 before it wraps. On a larger map the bound is 0.
      const int64_t lower = b >= 0 ? -b : 0;
      std::array<int32_t, 4>& v = horizontal ? xs : ys;
      int32_t& shift = horizontal ? loopShiftX : loopShiftY;
      // The second pass takes back a wrap that left the other side. With a screen of 320 and a map
      // of 640, -600 goes to 40 and stays, but -10 goes to 630, which is past the screen, and
      // returns to -10.
      for (int pass = 0; pass < 2; ++pass) {
        // The left (top) edge; a turned picture's is that of its unturned rectangle, not its centre.
        int64_t probe = rotated ? (horizontal ? rect_left : rect_top) : v[0];
        // Four corners are judged by their mean, so the whole quadrangle moves together.
        if (points == 4) probe = (int64_t{v[0]} + v[1] + v[2] + v[3]) / 4;
        if (text) probe = TruncToInt32(horizontal ? text_x : text_y);
        int64_t move = 0;
        if (probe < lower) move = m;
        if (probe > screen) move = -m;
        if (move == 0) break;
        for (int32_t i = 0; i < points; ++i) v[static_cast<size_t>(i)] = ClampToInt32(v[static_cast<size_t>(i)] + move);
        (horizontal ? rect_left : rect_top) += static_cast<int32_t>(move);
        (horizontal ? rect_right : rect_bottom) += static_cast<int32_t>(move);
        (horizontal ? text_x : text_y) += static_cast<double>(move);
        (horizontal ? text_left : text_top) += static_cast<double>(move);
        shift = ClampToInt32(shift + move);
      }
    };
    loop(true);
    loop(false);
  }
  // Zoom and shake come after the wrap, so a shake can't make a picture jump across the map. For a
  // rotated picture this moves only the centre; its size takes the percentage when it is drawn.
  for (int32_t i = 0; i < points; ++i) {
    xs[static_cast<size_t>(i)] = ZoomAndOffset(xs[static_cast<size_t>(i)], d.centre_x, d.percent, d.dx);
    ys[static_cast<size_t>(i)] = ZoomAndOffset(ys[static_cast<size_t>(i)], d.centre_y, d.percent, d.dy);
  }
  if (text) {
    text_x = ZoomAndOffset(TruncToInt32(text_x), d.centre_x, d.percent, d.dx);
    text_y = ZoomAndOffset(TruncToInt32(text_y), d.centre_y, d.percent, d.dy);
    textBox.originX = static_cast<float>(text_x * scale);
    textBox.originY = static_cast<float>(text_y * scale);
    // The place the mouse query tests: the text's rectangle, unturned, moved as every point is.
    drawnLeft = ZoomAndOffset(TruncToInt32(text_left), d.centre_x, d.percent, d.dx);
    drawnRight = ZoomAndOffset(TruncToInt32(text_left + text_w), d.centre_x, d.percent, d.dx);
    drawnTop = ZoomAndOffset(TruncToInt32(text_top), d.centre_y, d.percent, d.dy);
    drawnBottom = ZoomAndOffset(TruncToInt32(text_top + text_h), d.centre_y, d.percent, d.dy);
  }
  // The place is stored before the exits below, so a picture that is off the screen or fully
  // transparent still has a current one.
  if (points == 4) {
    for (size_t i = 0; i < 4; ++i) drawnCornerX[i] = xs[i], drawnCornerY[i] = ys[i];
  } else if (rotated) {
    drawnLeft = rect_left + d.dx, drawnRight = rect_right + d.dx;
    drawnTop = rect_top + d.dy, drawnBottom = rect_bottom + d.dy;
  } else if (!text) {
    drawnLeft = xs[0], drawnTop = ys[0], drawnRight = xs[1], drawnBottom = ys[1];
  }

  int32_t cell = -1;
  if (!text && !sized) {
    const int32_t cells = CellCount();
    // A running animation takes over from the pattern and is held to the last cell. Cells count
    // from 1, hence the subtraction below.
    const int32_t shown = animInterval > 0 ? std::min(animCurrent, cells) : pattern;
    // A pattern outside the cells draws nothing.
    if (shown <= 0 || shown > cells) return;
    cell = cellHandles[static_cast<size_t>(shown - 1)];
  }
  // Only upright rectangles are tested against the screen. The smaller and larger edges are picked
  // because a negative zoom swaps them.
  if (!text && cornerMode == 0 && !rotated) {
    const int32_t width = ScreenWidth() / scale;
    const int32_t height = ScreenHeight() / scale;
    if (std::min(xs[0], xs[1]) > width || std::min(ys[0], ys[1]) > height || std::max(xs[0], xs[1]) < 0 ||
        std::max(ys[0], ys[1]) < -10) {
      return;
    }
  }
  // The integer value decides whether anything shows: fading 255 to 0 with 1 of 300 frames left
  // gives 0 and stops here. No graphics setting has been changed yet, so none needs restoring.
  const int64_t opacity_int =
      (int64_t{d.start_opacity} - d.target_opacity) * L / T + d.target_opacity;
  const int32_t opacity = TruncToInt32(static_cast<double>(int64_t{d.start_opacity} - d.target_opacity) * L / T + d.target_opacity);
  if (opacity_int <= 0) return;

  ShellGraphics& graphics = GetShellGraphics();
  const MaskTransition& mask = GetMaskTransition();
  if (mask.maskScreenMade != 0) {
    // Other values of maskedDraw leave the mask as the picture drawn before set it.
    if (maskedDraw == 1) graphics.EnableMaskScreen(1);
    if (maskedDraw == 0 || maskedDraw == -1) graphics.EnableMaskScreen(0);
  }
  if (pointSampling == 1) graphics.SetDrawFilterMode(0);
  // An erase fades from the target opacity to nothing, whatever the start was: a target of 200
  // with 5 of 20 frames left draws at 50.
  const int32_t parameter = erasing != 0 ? TruncToInt32(static_cast<double>(L) * d.target_opacity / T) : opacity;
  std::array<int32_t, 3> tint{};
  bool second_pass = false;
  for (size_t c = 0; c < 3; ++c) {
    tint[c] = TruncToInt32(static_cast<double>(int64_t{startTint[c]} - targetTint[c]) * L / T + targetTint[c]);
    // Tested at both ends of the move rather than on the current value; a brightening at either
    // end asks for the second pass.
    if (int64_t{targetTint[c]} + d.offset[c] > 0 || int64_t{startTint[c]} + d.offset[c] > 0) second_pass = true;
  }
  const auto draw = [&] {
    GraphFunctions& graphs = GetGraphFunctions();
    if (text) {
      const double erase_angle = erasing != 0 ? d.target_angle : angle;
      const double sx = (erasing != 0 ? d.target_zx : zoom_x) * 0.01 * d.percent / 100;
      const double sy = (erasing != 0 ? d.target_zy : zoom_y) * 0.01 * d.percent / 100;
      textBox.Render(1, erase_angle * kPi / 1800, sx, sy);
      return;
    }
    const int32_t x1 = ClampToInt32(int64_t{xs[0]} * scale), y1 = ClampToInt32(int64_t{ys[0]} * scale);
    const int32_t x2 = ClampToInt32(int64_t{xs[1]} * scale), y2 = ClampToInt32(int64_t{ys[1]} * scale);
    if (sized && shapeKind >= 0) {
      DrawShape(x1, y1, x2, y2, scale);
      return;
    }
    if (sized) {
      DrawFrame(x1, y1, x2, y2, scale, angle * kPi / 1800);
      return;
    }
    int32_t graph = cell;
    // Made anew for each pass and released at the end of the same call, so the cut copies don't
    // pile up.
    if (cutOn != 0) graph = graphs.MakeDerivedGraph(cutX, cutY, cutWidth, cutHeight, cell);
    if (points == 4) {
      // The quadrangle goes round: the image's top-left on corner 1, its top-right on corner 2,
      // its bottom-right on corner 4 and its bottom-left on corner 3.
      const auto at = [&](size_t i, bool x) { return static_cast<float>(int64_t{x ? xs[i] : ys[i]} * scale); };
      graphics.DrawGraphOnQuad(at(0, true), at(0, false), at(1, true), at(1, false), at(3, true), at(3, false),
                               at(2, true), at(2, false), graph, 1);
    } else if (rotated) {
      const double radians = angle * kPi / 1800;
      if (EditorVersion() < 230) {
        // Here one factor serves both axes: the horizontal zoom, unless it is exactly 100, when
        // the vertical one is taken. Zooms of 100 and 150 draw at 150 both ways.
        const double one = (zoom_x == 100 ? zoom_y : zoom_x) * d.percent / 100 * 0.01 * scale;
        graphics.DrawGraphRotated(static_cast<float>(x1), static_cast<float>(y1), one, radians, graph, 1);
      } else {
        graphics.DrawGraphRotatedAroundPointF(static_cast<float>(x1), static_cast<float>(y1),
                                             static_cast<float>(cellWidth / 2), static_cast<float>(cellHeight / 2),
                                             zoom_x * d.percent / 100 * 0.01 * scale,
                                             zoom_y * d.percent / 100 * 0.01 * scale, radians, graph, 1);
      }
    } else {
      graphics.DrawGraphStretched(x1, y1, x2, y2, graph, 1);
    }
    if (cutOn != 0) graphs.ReleaseGraph(graph);
  };
  // The blend is taken from the target alone, so a change of blend shows from the first frame of a
  // move.
  graphics.SetBlendModeAndParam(BlendMode(targetBlend), parameter);
  // Brightness stops at 255, so this pass can only darken: a tint of -100 gives 155, while +60 is
  // cut to 255.
  graphics.SetBrightnessRGB(std::min<int64_t>(255, 255 + int64_t{tint[0]} + d.offset[0]),
                            std::min<int64_t>(255, 255 + int64_t{tint[1]} + d.offset[1]),
                            std::min<int64_t>(255, 255 + int64_t{tint[2]} + d.offset[2]));
  draw();
  if (second_pass) {
    // What the first pass cut off is added here: at +60 the picture is drawn again at brightness
    // 60 in additive blend. Negative channels are held to 0 and add nothing.
    graphics.SetBrightnessRGB(static_cast<int>(std::clamp<int64_t>(int64_t{tint[0]} + d.offset[0], 0, INT32_MAX)),
                              static_cast<int>(std::clamp<int64_t>(int64_t{tint[1]} + d.offset[1], 0, INT32_MAX)),
                              static_cast<int>(std::clamp<int64_t>(int64_t{tint[2]} + d.offset[2], 0, INT32_MAX)));
    graphics.SetBlendModeAndParam(kBlendAdd, parameter);
    draw();
  }
  graphics.SetBlendModeAndParam(kBlendNormal, 255);
  graphics.SetBrightnessRGB(255, 255, 255);
  if (pointSampling == 1) {
    graphics.SetDrawFilterMode(PictureDrawFilterMode());
  }
}

// Works in window pixels with the blend and brightness Draw has set. An unknown kind or triangle
// variant draws nothing.
void Picture::DrawShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t scale) {
  ShellGraphics& graphics = GetShellGraphics();
  constexpr unsigned kWhite = 0xFFFFFF;
  switch (shapeKind) {
    case 0: graphics.DrawBoxShape(x1, y1, x2, y2, 255, 255, 255, shapeFilled == 1 ? 1 : 0); break;
    case 1: graphics.DrawLineShape(x1, y1, x2, y2, kWhite, shapeFilled); break;
    case 2:
      // Edges 10 and 50 give a centre of 30 and a radius of 20. The absolute value keeps the
      // radius positive when the edges are swapped.
      graphics.DrawOvalShape(ClampToInt32((int64_t{x1} + x2) / 2), ClampToInt32((int64_t{y1} + y2) / 2),
                             ClampToInt32(std::abs(int64_t{x2} - x1) / 2), ClampToInt32(std::abs(int64_t{y2} - y1) / 2), kWhite,
                             shapeFilled, 1);
      break;
    case 3: {
      const int32_t mx = ClampToInt32((int64_t{x1} + x2) / 2);
      const int32_t my = ClampToInt32((int64_t{y1} + y2) / 2);
      // With the edges in normal order, the tip points down for 1, left for 2, right for 3 and up
      // for 4.
      switch (shapeVariant) {
        case 1: graphics.DrawTriangleShape(x1, y1, x2, y1, mx, y2, kWhite, shapeFilled); break;
        case 2: graphics.DrawTriangleShape(x2, y1, x2, y2, x1, my, kWhite, shapeFilled); break;
        case 3: graphics.DrawTriangleShape(x1, y1, x1, y2, x2, my, kWhite, shapeFilled); break;
        case 4: graphics.DrawTriangleShape(x1, y2, x2, y2, mx, y1, kWhite, shapeFilled); break;
        default: break;
      }
      break;
    }
    case 4:
    case 5: {
      const bool horizontal = shapeKind == 4;
      const int32_t digits = std::max(0, shapeVariant);
      // The variant is read as six decimal digits, three for each end colour, with 29 per step and
      // 9 held to 255. So 900009 runs from pure red to pure blue, and missing leading digits count
      // as 0.
      const auto digit = [digits](int32_t place) { return std::clamp(digits / place % 10 * 29, 0, 255); };
      const std::array<int32_t, 3> from{digit(100000), digit(10000), digit(1000)};
      const std::array<int32_t, 3> to{digit(100), digit(10), digit(1)};
      const int64_t lo = horizontal ? std::min(x1, x2) : std::min(y1, y2);
      const int64_t hi = horizontal ? std::max(x1, x2) : std::max(y1, y2);
      // One step is a game pixel, drawn as a strip of scale window pixels.
      const int64_t steps = (hi - lo) / scale;
      const auto box = [&](int64_t a, int64_t b, const std::array<int32_t, 3>& rgb) {
        if (horizontal) {
          graphics.DrawBoxShape(ClampToInt32(a), y1, ClampToInt32(b), y2, rgb[0], rgb[1], rgb[2], 1);
        } else {
          graphics.DrawBoxShape(x1, ClampToInt32(a), x2, ClampToInt32(b), rgb[0], rgb[1], rgb[2], 1);
        }
      };
      // Only the steps that touch the screen are drawn (a step covers [lo + i x scale, lo + (i + 1)
      // x scale)): the others would draw nothing, and a gradient as wide as a number holds would
      // otherwise cost billions of boxes a frame.
      const int64_t limit = horizontal ? ScreenWidth() : ScreenHeight();
      // With lo at -100 and a scale of 2, the first 50 strips lie left of the screen and are
      // skipped.
      const int64_t first = lo < 0 ? std::min(steps, -lo / scale) : 0;
      const int64_t end = limit > lo ? std::min(steps, (limit - lo + scale - 1) / scale) : 0;
      for (int64_t i = first; i < end; ++i) {
        std::array<int32_t, 3> rgb{};
        // The loop doesn't run when there are no steps, so the division is never by zero. From 255
        // to 0 in 5 steps the strips are 255, 204, 153, 102 and 51.
        for (size_t c = 0; c < 3; ++c) rgb[c] = static_cast<int32_t>(from[c] - i * (from[c] - to[c]) / steps);
        box(lo + i * scale, lo + (i + 1) * scale, rgb);
      }
      // The rest up to the far edge in the end colour (the whole shape when there are no steps).
      box(lo + steps * scale, hi, to);
      break;
    }
    default: break;
  }
}

// Nine cells in rows of three: 0, 2, 6 and 8 are the corners, 1, 3, 5 and 7 the edges, and 4 the
// middle. Corners keep their size while edges and middle fill what is left.
void Picture::DrawFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t scale, double angle) {
  ShellGraphics& graphics = GetShellGraphics();
  if (cellHandles.size() < 9) {
    // Not a three-by-three image: its one cell is stretched over the frame.
    if (!cellHandles.empty()) graphics.DrawGraphStretched(x1, y1, x2, y2, cellHandles[0], 1);
    return;
  }
  const int32_t cw = ClampToInt32(int64_t{cellWidth} * scale);
  const int32_t ch = ClampToInt32(int64_t{cellHeight} * scale);
  const auto cellAt = [&](size_t i) { return cellHandles[i]; };
  const auto stretch = [&](int64_t a, int64_t b, int64_t c, int64_t e, size_t i) {
    graphics.DrawGraphStretchedF(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                                 static_cast<float>(e), cellAt(i), 1);
  };
  graphics.DrawGraphStretched(x1, y1, ClampToInt32(int64_t{x1} + cw), ClampToInt32(int64_t{y1} + ch), cellAt(0), 1);
  graphics.DrawGraphStretched(ClampToInt32(int64_t{x2} - cw), y1, x2, ClampToInt32(int64_t{y1} + ch), cellAt(2), 1);
  graphics.DrawGraphStretched(x1, ClampToInt32(int64_t{y2} - ch), ClampToInt32(int64_t{x1} + cw), y2, cellAt(6), 1);
  graphics.DrawGraphStretched(ClampToInt32(int64_t{x2} - cw), ClampToInt32(int64_t{y2} - ch), x2, y2, cellAt(8), 1);
  // The inner rectangle between the corners: for a frame from 0 to 100 with cells of 16, it runs
  // from 16 to 84.
  const int64_t il = int64_t{x1} + cw, ir = int64_t{x2} - cw, it = int64_t{y1} + ch, ib = int64_t{y2} - ch;
  if (tileFrameEdges == 0) {
    stretch(il, y1, ir, it, 1);
    stretch(x1, it, il, ib, 3);
    stretch(ir, it, x2, ib, 5);
    stretch(il, ib, ir, y2, 7);
    stretch(il, it, ir, ib, 4);
    return;
  }
  const auto start = [](int64_t near, int64_t far, int64_t size) {
    // From 0 to 100 with a size of 16, (100 - 16 - 0) % 32 / 2 gives 10. A cell without size gives
    // 0 instead of a division by zero.
    return size > 0 ? static_cast<int32_t>(((far - size - near) % (2 * size)) / 2) : 0;
  };
  const int32_t ox = start(x1, x2, cw);
  const int32_t oy = start(y1, y2, ch);
  // The edges take the start offset only along the direction they run in; the middle takes both
  // offsets and is the one piece given the angle.
  graphics.DrawGraphTiled(ClampToInt32(il), y1, ClampToInt32(ir), ClampToInt32(it), ox, 0, scale, 0, cellAt(1), 1);
  graphics.DrawGraphTiled(x1, ClampToInt32(it), ClampToInt32(il), ClampToInt32(ib), 0, oy, scale, 0, cellAt(3), 1);
  graphics.DrawGraphTiled(ClampToInt32(ir), ClampToInt32(it), x2, ClampToInt32(ib), 0, oy, scale, 0, cellAt(5), 1);
  graphics.DrawGraphTiled(ClampToInt32(il), ClampToInt32(ib), ClampToInt32(ir), y2, ox, 0, scale, 0, cellAt(7), 1);
  graphics.DrawGraphTiled(ClampToInt32(il), ClampToInt32(it), ClampToInt32(ir), ClampToInt32(ib), ox, oy, scale, angle, cellAt(4), 1);
}

// The four bands cover the whole 32-bit range without overlap, so a picture belongs to exactly
// one. An unknown band returns at once.
void PictureList::DrawBand(int32_t band) {
  int32_t low = 0;
  int32_t high = 0;
  switch (band) {
    case 0: low = 0, high = 99999; break;
    case 1: low = 100000, high = INT32_MAX; break;
    case -1: low = -99999, high = -1; break;
    case -2: low = INT32_MIN, high = -100000; break;
    default: return;
  }
  for (size_t p = FindPosition(low); p < pictures.size() && pictures[p].number <= high; ++p) pictures[p].Draw();
  // The last picture may have left the mask on, so it is switched off before anything else is
  // drawn.
  if (GetMaskTransition().maskScreenMade != 0) GetShellGraphics().EnableMaskScreen(0);
}

}  // namespace engine
