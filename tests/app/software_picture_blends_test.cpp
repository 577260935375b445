// Pictures in every blend, at their own size and doubled, with and without a tint, played by the
// built program on the software renderer, on a 32-bit screen and on a desktop of 16 bits a pixel
// (R5G6B5): every pixel of each is the colour the software renderer's rule for that blend gives,
// worked out here per channel from the picture's pixel (its alpha among 255, 0 and values
// between) and the screen beneath. The same game on each device (Direct3D 11 and the older
// Direct3D 9): every pixel is the blend's exact colour, rounded once, within one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace software_picture_blends_test {

constexpr int kCapturedFrame = 20;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kPictureWidth = 13, kPictureHeight = 9;

using Rgb = std::array<int, 3>;

// The screen beneath: a picture over the whole screen whose channels run through their values.
Rgb Beneath(int x, int y) { return {(x * 3) & 255, (y * 5 + x) & 255, (x + y * 2) & 255}; }

// The picture drawn in each blend: channels that run through their values, and an alpha of 255,
// 128, 0, 77 or 200 by the pixel.
Rgb PictureColour(int x, int y) {
  return {(x * 19 + y * 7) & 255, (x * 37 + y * 23 + 100) & 255, (255 - x * 11 - y * 29) & 255};
}
int PictureAlpha(int x, int y) {
  static constexpr int kAlphas[5] = {255, 128, 0, 77, 200};
  return kAlphas[(x + 2 * y) % 5];
}

std::string Png(int width, int height, Rgb (*colour)(int, int), int (*alpha)(int, int)) {
  testsupport::RgbaPixels p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]),
                                     static_cast<uint8_t>(alpha ? alpha(x, y) : 255)});
    }
  return testsupport::BuildRgbaPng(p);
}

int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// One drawn picture: its blend index (0 normal, 1 add, 2 subtract, 3 multiply, 4 inverted), its
// opacity, its tint per channel (100 neutral; tints below darken by trunc((t - 100) x 2.55)) and
// its zoom.
struct Drawn {
  int blend, opacity;
  Rgb tint;
  int zoom;
  int x, y;
};

// The draw brightness a tint gives.
Rgb BrightnessOf(const Rgb& tint) {
  Rgb b{};
  for (size_t c = 0; c < 3; ++c) b[c] = 255 + static_cast<int>((tint[c] - 100) * 2.55);
  return b;
}

// The widths of the channels (red, green, blue) of a screen: 8 each on 32 bits, 5, 6, 5 on 16.
using Widths = std::array<int, 3>;
constexpr Widths kDeep{8, 8, 8}, kShallow{5, 6, 5};

// The software renderer's result over the screen pixel `d` for the picture pixel `s` of alpha
// `a`, drawn with its transparency on, every channel at its width: alpha 0 leaves the screen,
// alpha 255 is drawn without the alpha factor, any other alpha weighs by it. p is the opacity;
// s' the channel after the brightness b, trunc(s x b / 255) unless all three are 255.
Rgb Blended(const Drawn& w, const Rgb& s, int a, const Rgb& d, const Widths& bits = kDeep) {
  if (a == 0) return d;
  const bool with_alpha = a != 255;
  const bool deep = bits[0] == 8;
  const Rgb b = BrightnessOf(w.tint);
  const bool white = b[0] == 255 && b[1] == 255 && b[2] == 255;
  const auto bright = [&](int v, size_t c) { return white ? v : v * b[c] / 255; };
  const int p = w.opacity;
  // Blend index to mode: normal 1 (at 255 a plain copy, 0), add 2, subtract 3, multiply by the
  // opacity 11, inverted 10.
  static constexpr int kModes[5] = {1, 2, 3, 11, 10};
  int mode = kModes[w.blend];
  if (mode == 1 && p == 255) mode = 0;
  Rgb r{};
  if (mode == 2 || mode == 3) {
    // The source terms packed into a pixel, added to or subtracted from the screen pixel whole,
    // with guard bits that saturate each channel.
    const int shifts[3] = {deep ? 16 : 11, deep ? 8 : 5, 0};
    uint32_t q = 0, dw = 0;
    for (size_t c = 0; c < 3; ++c) {
      int term;
      if (deep) {
        term = with_alpha ? bright(s[c], c) * a * p / 65536 : bright(s[c], c) * p / 255;
      } else {
        // On 16 bits the brightness reads the alpha product, and the opacity comes last.
        term = (with_alpha ? bright(s[c] * a / 256, c) : bright(s[c], c)) * p / 255;
      }
      q |= static_cast<uint32_t>(term) << shifts[c];
      dw |= static_cast<uint32_t>(d[c]) << shifts[c];
    }
    uint32_t out;
    if (deep && mode == 2) {
      const uint32_t sum = (q & 0x00FEFEFFu) + (dw & 0x00FEFEFFu);
      const uint32_t carry = sum & 0x01010100u;
      out = (carry - (carry >> 8)) | sum | ((q | dw) & 0x00010100u);
    } else if (deep) {
      const uint32_t diff = (dw | 0x01010100u) - (q & 0xFEFEFEFFu);
      const uint32_t guard = diff & 0x01010100u;
      out = (guard - (guard >> 8)) & diff;
    } else if (mode == 2) {
      const uint32_t sum = (q & 0xF7DFu) + (dw & 0xF7DFu);
      const uint32_t carry = sum & 0x10820u;
      out = ((carry - (carry >> 5)) | sum | ((q | dw) & 0x0820u)) & 0xFFFFu;
    } else {
      const uint32_t diff = (dw | 0x10820u) - (q & 0xF7DFu);
      const uint32_t guard = diff & 0x10820u;
      out = (guard - (guard >> 5)) & diff & 0xFFFFu;
    }
    for (size_t c = 0; c < 3; ++c) r[c] = static_cast<int>((out >> shifts[c]) & ((1u << bits[c]) - 1));
    return r;
  }
  for (size_t c = 0; c < 3; ++c) {
    const int64_t dv = d[c], top = (1 << bits[c]) - 1;
    int64_t t = bright(s[c], c);  // what the screen moves toward
    if (mode == 10) t = bright(static_cast<int>(top - s[c]), c);
    if (mode == 11) t = t * dv >> bits[c];
    if (mode == 0) {
      r[c] = with_alpha ? FloorDiv(256 * dv + (t - dv) * a, 256) : static_cast<int>(t);
    } else if (with_alpha) {
      r[c] = FloorDiv(65536 * dv + (t - dv) * a * p, 65536);
    } else {
      // By the opacity alone: over 256 on 32 bits, over 255 truncated toward the screen on 16.
      r[c] = deep ? FloorDiv(256 * dv + (t - dv) * p, 256) : static_cast<int>(dv + p * (t - dv) / 255);
    }
    if (mode == 11 && !deep && c == 1 && white && with_alpha) {
      // Multiplying green on 16 bits, with the alpha and no tint, keeps five more bits of the
      // product: h = floor(s x d / 2) in place of 32 m.
      const int64_t h = s[c] * dv / 2;
      r[c] = FloorDiv(2097152 * dv + (h - 32 * dv) * a * p, 2097152);
    }
  }
  return r;
}

Rgb PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 4;
  return {static_cast<uint8_t>(frame[at]), static_cast<uint8_t>(frame[at + 1]), static_cast<uint8_t>(frame[at + 2])};
}

// Every blend at an opacity below full (and the normal blend at full as well), at zoom 100 (drawn
// at a point) and 200 (drawn scaled), neutral and with a tint of (100, 50, 0): brightness
// (255, 128, 1).
std::vector<Drawn> Pictures() {
  std::vector<Drawn> out;
  const std::pair<int, int> blends[] = {{0, 255}, {0, 128}, {1, 200}, {2, 200}, {3, 200}, {4, 200}, {4, 255}};
  int n = 0;
  for (const auto& [blend, opacity] : blends)
    for (const Rgb& tint : {Rgb{100, 100, 100}, Rgb{100, 50, 0}})
      for (const int zoom : {100, 200}) {
        out.push_back({blend, opacity, tint, zoom, 7 + (n % 14) * 45, 11 + (n / 14) * 31});
        ++n;
      }
  return out;
}

// The game: the screen beneath over the whole screen, then every picture of Pictures().
void WriteGame(const testsupport::TempFolder& folder, const std::vector<Drawn>& pictures) {
  testsupport::CommandListBuilder b;
  b.Command(150, ostel_program::ShowPictureFile(1, 0, 0), {"Picture/beneath.png"});
  int number = 2;
  for (const Drawn& w : pictures) {
    const int32_t tint = w.tint[0] * 65536 + w.tint[1] * 256 + w.tint[2];
    // Option word (blend in bits 8 up), number, frames, cells across and down, cell, opacity, x, y,
    // zoom, angle, text variable, tint, delay.
    b.Command(150, {w.blend << 8, number++, 0, 1, 1, 1, w.opacity, w.x, w.y, w.zoom, 0, 0, tint, 0},
              {"Picture/drawn.png"});
  }
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files.emplace_back("Picture/beneath.png", Png(kScreenWidth, kScreenHeight, &Beneath, nullptr));
  content.extra_files.emplace_back("Picture/drawn.png",
                                   Png(kPictureWidth, kPictureHeight, &PictureColour, &PictureAlpha));
  testsupport::WriteGameFolder(folder.path(), content);
}

// A colour of the pictures' files as a screen of these widths holds it: each channel's top bits.
Rgb Narrowed(const Rgb& rgb, const Widths& bits) {
  return {rgb[0] >> (8 - bits[0]), rgb[1] >> (8 - bits[1]), rgb[2] >> (8 - bits[2])};
}

// How many pixels of the captured frame are not the screen as the pictures leave it (each over
// the one beneath it, drawn in turn), the first few reported. A field of a 16-bit screen is
// captured widened to 8 bits, field x 255 / its largest value.
int WrongPixels(const std::string& frame, const std::vector<Drawn>& pictures, const Widths& bits) {
  std::vector<Rgb> want(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      want[static_cast<size_t>(y * kScreenWidth + x)] = Narrowed(Beneath(x, y), bits);
  for (const Drawn& w : pictures) {
    const int scale = w.zoom / 100;
    for (int y = 0; y < kPictureHeight * scale; ++y)
      for (int x = 0; x < kPictureWidth * scale; ++x) {
        Rgb& d = want[static_cast<size_t>((w.y + y) * kScreenWidth + w.x + x)];
        const int sx = x / scale, sy = y / scale;
        d = Blended(w, Narrowed(PictureColour(sx, sy), bits), PictureAlpha(sx, sy), d, bits);
      }
  }
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      Rgb expected = want[static_cast<size_t>(y * kScreenWidth + x)];
      for (size_t c = 0; c < 3; ++c) expected[c] = expected[c] * 255 / ((1 << bits[c]) - 1);
      const Rgb got = PixelAt(frame, x, y);
      if (got == expected) continue;
      if (++wrong <= 8)
        ADD_FAILURE() << x << "," << y << ": " << got[0] << "," << got[1] << "," << got[2] << " not " << expected[0]
                      << "," << expected[1] << "," << expected[2];
    }
  return wrong;
}

TEST(SoftwarePictureBlends, EveryPixelOfAPictureInEachBlendIsTheSoftwareRulesColour) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const std::vector<Drawn> pictures = Pictures();
  testsupport::TempFolder folder;
  WriteGame(folder, pictures);
  std::string frame;
  ASSERT_NO_FATAL_FAILURE(ostel_program::PlayToScreenCapture(folder, "software", "frames", kCapturedFrame, &frame));
  EXPECT_EQ(WrongPixels(frame, pictures, kDeep), 0);
}

// The same game on a desktop of 16 bits a pixel (a virtual X display of that depth with a window
// manager), where the screen and the pictures are R5G6B5. Skipped, saying so, where Xvfb or the
// window manager is missing.
TEST(SoftwarePictureBlends, OnA16BitDesktopEveryPixelIsTheRulesColourAtTheFieldsWidths) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  if (!testsupport::VirtualDesktop::ToolsExist())
    GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  testsupport::VirtualDesktop desktop(800, 600, 16);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const std::vector<Drawn> pictures = Pictures();
  testsupport::TempFolder folder;
  WriteGame(folder, pictures);
  const ostel_program::ProgramRun run = ostel_program::PlayCapturing(
      folder, "software", "frames", {kCapturedFrame}, kCapturedFrame + 2,
      "env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY " + desktop.Environment());
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "");
  const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / "frames", kCapturedFrame);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
  EXPECT_EQ(WrongPixels(frame, pictures, kShallow), 0);
}

// The rule's own values, worked by hand, so that the model above is no copy of what it checks.
TEST(SoftwarePictureBlends, TheRulesGiveTheWorkedValues) {
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  const Rgb neutral{100, 100, 100};
  // Normal at 128: half way, floored (255 over 0 and 0 over 255 both give 127).
  EXPECT_EQ(Blended({0, 128, neutral, 100, 0, 0}, white, 255, black), (Rgb{127, 127, 127}));
  EXPECT_EQ(Blended({0, 128, neutral, 100, 0, 0}, black, 255, white), (Rgb{127, 127, 127}));
  // Normal at 255 with alpha 128: weighed by the alpha alone.
  EXPECT_EQ(Blended({0, 255, neutral, 100, 0, 0}, white, 128, black), (Rgb{127, 127, 127}));
  // Add at 255 of 100 over 200 in every channel: 255 each (saturated).
  EXPECT_EQ(Blended({1, 255, neutral, 100, 0, 0}, Rgb{100, 100, 100}, 255, Rgb{200, 200, 200}), (Rgb{255, 255, 255}));
  // Subtract of nothing (opacity 1, source 200: term 0) from black: green and red come out 1.
  EXPECT_EQ(Blended({2, 1, neutral, 100, 0, 0}, Rgb{200, 200, 200}, 255, black), (Rgb{1, 1, 0}));
  // Multiply at 255 of white over white: 254; at 128 of black over 255: 127.
  EXPECT_EQ(Blended({3, 255, neutral, 100, 0, 0}, white, 255, white), (Rgb{254, 254, 254}));
  EXPECT_EQ(Blended({3, 128, neutral, 100, 0, 0}, black, 255, white), (Rgb{127, 127, 127}));
  // Inverted at 255: black over black moves 255/256 of the way to white (254); with the red
  // brightness 128 (tint 50) red goes to 127.
  EXPECT_EQ(Blended({4, 255, neutral, 100, 0, 0}, black, 255, black), (Rgb{254, 254, 254}));
  EXPECT_EQ(Blended({4, 255, Rgb{50, 100, 100}, 100, 0, 0}, black, 255, black), (Rgb{127, 254, 254}));
  // Tints: 50 gives 128, 0 gives 1.
  EXPECT_EQ(BrightnessOf(Rgb{100, 50, 0}), (Rgb{255, 128, 1}));
  // On 16 bits: normal at 128 moves 128/255 of the way, truncated toward the screen (blue 31
  // over 0: 15; 0 over 31: 16); inverted at 255 gives the exact complement; adding green 62 to
  // green 62 keeps 62 and carries 1 into red; multiplying green 7 into 9 at alpha 128 gives 5.
  EXPECT_EQ(Blended({0, 128, neutral, 100, 0, 0}, Rgb{0, 0, 31}, 255, black, kShallow), (Rgb{0, 0, 15}));
  EXPECT_EQ(Blended({0, 128, neutral, 100, 0, 0}, black, 255, Rgb{0, 0, 31}, kShallow), (Rgb{0, 0, 16}));
  EXPECT_EQ(Blended({4, 255, neutral, 100, 0, 0}, Rgb{31, 0, 5}, 255, Rgb{3, 40, 9}, kShallow), (Rgb{0, 63, 26}));
  EXPECT_EQ(Blended({1, 255, neutral, 100, 0, 0}, Rgb{0, 62, 0}, 255, Rgb{0, 62, 0}, kShallow), (Rgb{1, 62, 0}));
  EXPECT_EQ(Blended({3, 255, neutral, 100, 0, 0}, Rgb{0, 7, 0}, 128, Rgb{0, 9, 0}, kShallow)[1], 5);
  // Alpha 0 leaves the screen in every blend.
  for (int blend = 0; blend < 5; ++blend)
    EXPECT_EQ(Blended({blend, 200, neutral, 100, 0, 0}, white, 0, Rgb{1, 2, 3}), (Rgb{1, 2, 3})) << blend;
}

// A device's colour for the picture pixel `s` of alpha `a` over the screen pixel `d`, in exact
// arithmetic: the brightness scales the source (inverted first in the inverted blend), then the
// blend moves the screen by the alpha times the opacity, both in 255ths: normal toward the
// source, add and subtract by the source (clamped to 0..255), multiply toward source x screen /
// 255, inverted toward the inverted source.
double DeviceBlended(const Drawn& w, int s, int a, int d, size_t c) {
  const double weight = a / 255.0 * (w.opacity / 255.0);
  const double source = (w.blend == 4 ? 255 - s : s) * BrightnessOf(w.tint)[c] / 255.0;
  switch (w.blend) {
    case 1: return std::min(255.0, d + source * weight);
    case 2: return std::max(0.0, d - source * weight);
    case 3: return d + (source * d / 255.0 - d) * weight;
    default: return d + (source - d) * weight;
  }
}

// Every pixel of the captured frame against the exact colours: a device rounds the brightened
// source to a step of its texture and the blend's result to a step of the screen, so a channel
// lies within one step of the exact value rounded. Pixels no picture covers are the screen
// beneath exactly.
TEST(DevicePictureBlends, OnEachDeviceEveryPixelOfEachBlendIsItsExactColourWithinOneStep) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const std::vector<Drawn> pictures = Pictures();
  // Worked by hand: inverted at 200 of black over (10, 20, 30) with the red brightness 128 (tint
  // 50): red 10 + (128 - 10) x 200 / 255 = 102.5, green and blue 10 + 245 x 200 / 255 = 210.2 and
  // 30 + 225 x 200 / 255 = 206.5; multiply at 255 of 255 over 200: 200; add at 255 of 100 over 200:
  // 255; subtract at 128 of 200 over 50: 50 - 200 x 128 / 255 = -50.4, so 0.
  const Drawn inverted{4, 200, Rgb{50, 100, 100}, 100, 0, 0};
  EXPECT_NEAR(DeviceBlended(inverted, 0, 255, 10, 0), 10 + 118 * 200 / 255.0, 1e-9);
  EXPECT_NEAR(DeviceBlended(inverted, 0, 255, 30, 2), 30 + 225 * 200 / 255.0, 1e-9);
  EXPECT_DOUBLE_EQ(DeviceBlended({3, 255, Rgb{100, 100, 100}, 100, 0, 0}, 255, 255, 200, 0), 200.0);
  EXPECT_DOUBLE_EQ(DeviceBlended({1, 255, Rgb{100, 100, 100}, 100, 0, 0}, 100, 255, 200, 0), 255.0);
  EXPECT_DOUBLE_EQ(DeviceBlended({2, 128, Rgb{100, 100, 100}, 100, 0, 0}, 200, 255, 50, 0), 0.0);
  for (const char* path : {"d3d11", "d3d9"}) {
    SCOPED_TRACE(path);
    testsupport::TempFolder folder;
    WriteGame(folder, pictures);
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(ostel_program::PlayToScreenCapture(folder, path, "frames", kCapturedFrame, &frame));
    std::vector<bool> covered(static_cast<size_t>(kScreenWidth) * kScreenHeight);
    int wrong = 0;
    for (const Drawn& w : pictures) {
      const int scale = w.zoom / 100;
      for (int y = 0; y < kPictureHeight * scale; ++y)
        for (int x = 0; x < kPictureWidth * scale; ++x) {
          covered[static_cast<size_t>((w.y + y) * kScreenWidth + w.x + x)] = true;
          const Rgb beneath = Beneath(w.x + x, w.y + y), s = PictureColour(x / scale, y / scale);
          const int a = PictureAlpha(x / scale, y / scale);
          const Rgb got = PixelAt(frame, w.x + x, w.y + y);
          for (size_t c = 0; c < 3; ++c) {
            const double exact = DeviceBlended(w, s[c], a, beneath[c], c);
            if (std::abs(got[c] - std::lround(exact)) <= 1) continue;
            if (++wrong <= 8)
              ADD_FAILURE() << "blend " << w.blend << " at " << w.x + x << "," << w.y + y << " channel " << c << ": "
                            << got[c] << " not " << exact;
          }
        }
    }
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        if (!covered[static_cast<size_t>(y * kScreenWidth + x)] && PixelAt(frame, x, y) != Beneath(x, y) && ++wrong <= 8)
          ADD_FAILURE() << x << "," << y << " is not the screen beneath";
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace software_picture_blends_test
